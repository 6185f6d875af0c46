// RLE Lossless frames: the header every reader checks before trusting its
// offsets, and a toolkit-free decoder for hosts without DCMTK (the browser).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display_attributes.h"

namespace quelix {

// The segment offsets of an RLE frame (index from 0, for messages): a header
// of 16 little-endian words, the number of segments (1 to 15), then each
// segment's offset from the frame's start. Refuses (quelix::Error) offsets
// inside the header, not above the one before or outside the frame's bytes,
// which decoders would read unchecked.
std::vector<uint32_t> RleSegmentOffsets(std::span<const uint8_t> frame, int32_t index);

// The stored values of an RLE frame (its fragments joined): one segment a
// byte plane of BitsAllocated, each unpacked (PackBits), the planes put
// together most significant first. Refuses a header that does not match
// the samples or a segment that ends early.
std::vector<int32_t> RleStoredValues(const DicomAttributes &a, std::span<const uint8_t> frame,
                                     int32_t index);

}  // namespace quelix
