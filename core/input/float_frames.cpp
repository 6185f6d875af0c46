/*
 * Copies one frame of uncompressed floating-point pixels into doubles: the allocated bits pick the
 * element and value type, then one template locates, bounds-checks and converts the values.
 */
#include "float_frames.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "parsed_dicom.h"
#include "types.h"

namespace quelix {
namespace {

template <class Value>
FrameSamples FrameOf(const ParsedDicom &file, uint32_t tag, const DicomAttributes &a,
                     int32_t index) {
    const LocatedPixels *pixels = file.Pixels(tag);
    std::span<const uint8_t> bytes;
    bool big = false;
    // An absent or encapsulated element leaves bytes empty, and the count check then refuses any
    // frame with pixels.
    if (pixels != nullptr && !pixels->encapsulated) {
        bytes = file.BytesOf(pixels->blobs.front());
        // Bytes held outside the input are taken in host order, even for a big-endian file.
        big = pixels->big_endian && pixels->blobs.front().where == record::kInInput;
    }
    const uint64_t count = bytes.size() / sizeof(Value);
    const uint64_t frame = uint64_t(a.rows) * a.columns;
    // Frame index 1 of 2 x 3 pixels needs 12 values, 48 bytes as floats, and starts at byte 24.
    const uint64_t needed = uint64_t(index + 1) * frame;
    if (count < needed)
        throw Error("the floating-point pixel data is truncated: frame " +
                    std::to_string(index + 1) + " needs " + std::to_string(needed) +
                    " values, the file holds " + std::to_string(count));
    std::vector<double> values(frame);
    const uint8_t *first = bytes.data() + uint64_t(index) * frame * sizeof(Value);
    for (uint64_t i = 0; i < frame; ++i) {
        // The byte array allows unaligned input, and reversal before the bytes are read as a
        // number.
        uint8_t word[sizeof(Value)];
        std::memcpy(word, first + i * sizeof(Value), sizeof(Value));
        if (big) std::reverse(word, word + sizeof(Value));
        Value v;
        std::memcpy(&v, word, sizeof(Value));
        values[i] = v;
    }
    return FrameSamples(std::move(values));
}

}  // namespace

FrameSamples ReadFloatFrame(const ParsedDicom &file, const DicomAttributes &a, int32_t index) {
    // Any width but 32 is read as doubles.
    if (a.bits_allocated == 32) return FrameOf<float>(file, tag::kFloatPixelData, a, index);
    return FrameOf<double>(file, tag::kDoubleFloatPixelData, a, index);
}

}  // namespace quelix
