// A walk over the element headers of a DICOM file, without the DICOM
// toolkit and without keeping any value: it bounds the nesting of sequences
// before the toolkit's recursive parser sees the file, and reads what the
// pixel module announces so that the limits can be checked before decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource_limits.h"

namespace quelix {

struct DicomScan {
    Announced announced;
    int depth = 0;               // deepest nesting of sequences found
    uint64_t dataset_bytes = 0;  // bytes of the data set (inflated, for a deflated file)
    uint64_t elements = 0;       // elements and items, at every level
};

// Walks the file; quelix::Error when its sequences nest deeper than
// kMaxSequenceDepth, when a value runs past the end of the data, or when
// parsing its elements would take more than memory_limit. A deflated data
// set is inflated only up to memory_limit (dataset_bytes is then above it).
// A file the walk cannot follow to its end otherwise is not refused here:
// the toolkit reports what is wrong with it.
DicomScan ScanDicom(const uint8_t *data, size_t size, uint64_t memory_limit);

}  // namespace quelix
