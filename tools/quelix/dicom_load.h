// Hands a DICOM file's bytes to the toolkit only after the scan of its
// element headers: deep nesting and files over the limits are refused first.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <vector>

#include "resource_limits.h"

namespace quelix {

// The scan and the limits; returns the bytes that rendering the file needs.
uint64_t CheckDicom(const std::vector<uint8_t> &bytes, const Limits &limits);

// CheckDicom, then the toolkit's parse from memory; quelix::Error when either
// refuses the file.
void LoadDicom(DcmFileFormat &file, const std::vector<uint8_t> &bytes, const Limits &limits);

}  // namespace quelix
