// Which items of encapsulated pixel data hold a frame: through the basic or
// the extended offset table or the one-fragment-per-frame layout, else by
// the codestream markers that start each frame (JPEG 2000 files without an
// offset table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quelix {

struct FragmentRange {
    size_t first = 0, end = 0;  // items [first, end); item 0 is the offset table
};

// The items of frame index (from 0) of frames; extended is the value of
// the Extended Offset Table (8-byte offsets), empty when the file has none.
// quelix::Error when the frame is not in them.
FragmentRange FragmentsOfFrame(std::span<const std::span<const uint8_t>> items, int32_t frames,
                               int32_t index, std::span<const uint8_t> extended = {});

// The frame's items joined.
std::vector<uint8_t> JoinFragments(std::span<const std::span<const uint8_t>> items,
                                   FragmentRange range);

// The bytes of fragments joined, and the fragments copied one after the
// other to to (that many bytes), where a decoder reads them as one.
size_t JoinedSize(std::span<const std::span<const uint8_t>> fragments);
void JoinInto(std::span<const std::span<const uint8_t>> fragments, uint8_t *to);

}  // namespace quelix
