#include "frame_bytes.h"

#include <algorithm>
#include <string>

#include "types.h"

namespace quelix::web {
namespace {

// The stored value of a raw sample: BitsStored bits ending at HighBit,
// sign-extended for signed pixel data.
int32_t Stored(const DicomAttributes &a, uint32_t raw) {
    const uint32_t mask = (1u << a.bits_stored) - 1;
    const uint32_t v = (raw >> (a.high_bit + 1 - a.bits_stored)) & mask;
    return a.is_signed && (v >> (a.bits_stored - 1)) ? int32_t(v) - int32_t(mask) - 1 : int32_t(v);
}

size_t Samples(const DicomAttributes &a) { return size_t(a.rows) * a.columns; }

uint32_t Word32(std::span<const uint8_t> b, size_t i) {
    return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
           uint32_t(b[4 * i + 3]) << 24;
}

// One PackBits segment into count bytes; refuses a segment that ends early.
std::vector<uint8_t> Unpack(std::span<const uint8_t> segment, size_t count,
                            const std::string &which) {
    std::vector<uint8_t> out;
    out.reserve(count);
    size_t i = 0;
    while (out.size() < count && i < segment.size()) {
        const auto n = static_cast<int8_t>(segment[i++]);
        if (n >= 0) {
            const size_t literal = size_t(n) + 1;
            if (i + literal > segment.size()) break;
            out.insert(out.end(), segment.begin() + i, segment.begin() + i + literal);
            i += literal;
        } else if (n != -128 && i < segment.size()) {
            out.insert(out.end(), size_t(1 - n), segment[i++]);
        }
    }
    if (out.size() < count) throw Error(which + " holds fewer bytes than the frame's samples");
    out.resize(count);
    return out;
}

}  // namespace

std::vector<int32_t> NativeFrame(const DicomAttributes &a, std::span<const uint8_t> pixels,
                                 int32_t index) {
    const size_t count = Samples(a), bytes = a.bits_allocated / 8;
    const uint64_t needed = uint64_t(index + 1) * count * bytes;
    if (pixels.size() < needed)
        throw Error("the pixel data is truncated: frame " + std::to_string(index + 1) + " needs " +
                    std::to_string(needed) + " bytes, the file holds " +
                    std::to_string(pixels.size()));
    const uint8_t *p = pixels.data() + size_t(index) * count * bytes;
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = Stored(a, bytes == 2 ? uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8 : p[i]);
    return values;
}

std::vector<int32_t> RleFrame(const DicomAttributes &a, std::span<const uint8_t> frame,
                              int32_t index) {
    const std::string which = "the RLE header of frame " + std::to_string(index + 1);
    if (frame.size() < 64) throw Error(which + " is cut short");
    const uint32_t segments = Word32(frame, 0), planes = a.bits_allocated / 8u;
    if (segments != planes)
        throw Error(which + " announces " + std::to_string(segments) + " segments (" +
                    std::to_string(planes) + " for one " + std::to_string(a.bits_allocated) +
                    "-bit sample a pixel)");
    const size_t count = Samples(a);
    std::vector<int32_t> values(count, 0);
    uint32_t last = 63;
    for (uint32_t s = 0; s < segments; ++s) {
        const uint32_t offset = Word32(frame, s + 1);
        if (offset <= last || offset >= frame.size())
            throw Error(which + " puts segment " + std::to_string(s + 1) + " at byte " +
                        std::to_string(offset) + ", outside the frame's " +
                        std::to_string(frame.size()) + " bytes or before the segment ahead of it");
        last = offset;
        const uint32_t end = s + 1 < segments ? Word32(frame, s + 2) : uint32_t(frame.size());
        const std::vector<uint8_t> plane = Unpack(
            frame.subspan(offset, std::clamp<size_t>(end, offset, frame.size()) - offset), count,
            "RLE segment " + std::to_string(s + 1) + " of frame " + std::to_string(index + 1));
        for (size_t i = 0; i < count; ++i) values[i] = int32_t(uint32_t(values[i]) << 8 | plane[i]);
    }
    for (int32_t &v : values) v = Stored(a, uint32_t(v));
    return values;
}

}  // namespace quelix::web
