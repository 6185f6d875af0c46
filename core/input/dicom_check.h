// The checks of a DICOM file made before it is parsed: the walk over its
// element headers (dicom_prescan.h) against the limits.
#pragma once

#include <cstdint>
#include <vector>

#include "input_bytes.h"
#include "resource_limits.h"

namespace quelix {

struct DicomCheck {
    MemoryNeed need;             // the bytes that rendering the file needs
    uint64_t dataset_bytes = 0;  // of its data set, inflated for a deflated file
};

// The walk and the limits; quelix::Error naming what the file exceeds.
DicomCheck CheckDicom(const InputBytes &bytes, const Limits &limits);

}  // namespace quelix
