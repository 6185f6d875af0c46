// Reads the display attributes of a DICOM grayscale image through the
// toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "display_attributes.h"

class DcmFileFormat;

namespace quelix {

// Reads and checks the attributes, the rescale and the windows those of
// frame (from 0); refuses (quelix::Error) what cannot be shown as one
// grayscale sample per pixel, warns about values it replaces.
DicomAttributes ReadAttributes(DcmFileFormat &file, Diagnostics &diagnostics, int32_t frame = 0);

// 1.2.840.10008.1.2.4.201, .202 and .203, which the toolkit does not know.
bool IsHighThroughputJpeg2000(const std::string &uid);

// A decimal string as DICOM stores it ("  -1.5E2 "): nullopt unless the whole
// text is one finite number.
std::optional<double> ParseDecimal(const std::string &text);

}  // namespace quelix
