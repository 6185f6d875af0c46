// A frame's bytes as the browser hands them over (uncompressed, or RLE
// fragments joined) turned into its stored values, as the tool's frame
// decoder does with DCMTK's help.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display_attributes.h"

namespace quelix::web {

// Frame index (from 0) of uncompressed little-endian pixel data; refuses
// (quelix::Error) pixel data too short for it.
std::vector<int32_t> NativeFrame(const DicomAttributes &a, std::span<const uint8_t> pixels,
                                 int32_t index);

// An RLE frame (its fragments joined): the header checked, each byte plane
// unpacked (PackBits), the planes put together most significant first.
std::vector<int32_t> RleFrame(const DicomAttributes &a, std::span<const uint8_t> frame,
                              int32_t index);

}  // namespace quelix::web
