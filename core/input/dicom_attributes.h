// The display attributes of a DICOM grayscale image from its parsed data
// set (an AttributeSource for ReadDisplayAttributes), and its transfer
// syntax.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "display_attributes.h"
#include "overlays.h"
#include "read_attributes.h"

namespace quelix {

class ParsedDicom;

// Reads and checks the attributes, the rescale and the windows those of
// frame (from 0); refuses (quelix::Error) what cannot be shown as one
// grayscale sample per pixel, warns about values it replaces.
DicomAttributes ReadAttributes(ParsedDicom &file, Diagnostics &diagnostics, int32_t frame = 0);

// The overlay planes (overlays.h) of the file, whose attributes are a.
std::vector<OverlayPlane> ReadOverlayPlanes(const ParsedDicom &file, const DicomAttributes &a,
                                            Diagnostics &diagnostics);

// 1.2.840.10008.1.2.4.201, .202 and .203, which the toolkit does not know.
bool IsHighThroughputJpeg2000(const std::string &uid);

}  // namespace quelix
