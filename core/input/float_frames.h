// The frames of Float Pixel Data (7FE0,0008) and Double Float Pixel Data
// (7FE0,0009): never compressed, read where the parser located them, in
// the file's byte order.
#pragma once

#include <cstdint>

#include "display_attributes.h"
#include "frame_samples.h"

namespace quelix {

class ParsedDicom;

// The values of frame index (from 0), as doubles; quelix::Error when the
// element holds fewer values than the frame needs.
FrameSamples ReadFloatFrame(const ParsedDicom &file, const DicomAttributes &a, int32_t index);

}  // namespace quelix
