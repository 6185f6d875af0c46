// The parts of `info` that concern the frames rather than their display:
// the overlay planes, the pixel padding and the decoder the transfer syntax
// takes.
#pragma once

#include <string>
#include <vector>

#include "display_attributes.h"
#include "overlays.h"

namespace quelix {

// "value -2000", "values 0 .. 10" or "none".
std::string PaddingText(const DicomAttributes &a);

// What decodes the frames: "none (uncompressed, read in place)", "DCMTK's
// RLE decoder, in a sandboxed decoder worker", "OpenJPEG, ..." and so on.
std::string DecoderText(const DicomAttributes &a);

// The lines of `info` from "padding:" on.
std::string DetailsText(const DicomAttributes &a, const std::vector<OverlayPlane> &overlays);

// The same as JSON members, each starting with ", ".
std::string DetailsJson(const DicomAttributes &a, const std::vector<OverlayPlane> &overlays);

}  // namespace quelix
