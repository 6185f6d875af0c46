// The frame of uncompressed pixel data the browser hands over, turned into
// its stored values as the tool's frame decoder does.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display_attributes.h"

namespace quelix::web {

// Frame index (from 0) of uncompressed little-endian pixel data (the
// package puts big-endian words in order first); refuses (quelix::Error)
// pixel data too short for it.
std::vector<int32_t> NativeFrame(const DicomAttributes &a, std::span<const uint8_t> pixels,
                                 int32_t index);

}  // namespace quelix::web
