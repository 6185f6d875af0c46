/*
 * Turns one RLE frame into stored values in three steps. The header is checked first and yields
 * the segment offsets; each segment is then unpacked into one byte per pixel; finally the byte
 * planes are merged and the stored bits taken out of each sample. The unpacking relies on the
 * checked offsets, which rise strictly and stay inside the frame.
 */
#include "rle_frame.h"

#include <algorithm>
#include <string>

#include "stored_values.h"
#include "types.h"

namespace quelix {
namespace {

// i counts words, not bytes, and nothing is checked here: the caller must have 4 * i + 4 bytes.
// The 64 bytes RleSegmentOffsets insists on cover words 0 to 15.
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
            // A literal run that passes the segment's end stops the loop with out still short, so
            // the check below throws.
            if (i + literal > segment.size()) break;
            out.insert(out.end(), segment.begin() + i, segment.begin() + i + literal);
            i += literal;
        } else if (n != -128 && i < segment.size()) {
            // A negative n repeats the next byte 1 - n times: a control byte of 254 is -2 and
            // gives three copies. -128 produces nothing and is skipped.
            out.insert(out.end(), size_t(1 - n), segment[i++]);
        }
    }
    if (out.size() < count) throw Error(which + " holds fewer bytes than the frame's samples");
    // The last run may go past count; the excess is cut off.
    out.resize(count);
    return out;
}

std::string HeaderOf(int32_t index) {
    return "the RLE header of frame " + std::to_string(index + 1);
}

}  // namespace

std::vector<uint32_t> RleSegmentOffsets(std::span<const uint8_t> frame, int32_t index) {
    if (frame.size() < 64) throw Error(HeaderOf(index) + " is cut short");
    const uint32_t segments = Word32(frame, 0);
    if (segments < 1 || segments > 15)
        throw Error(HeaderOf(index) + " announces " + std::to_string(segments) +
                    " segments (1 to 15)");
    std::vector<uint32_t> offsets;
    // Starting from 63 forces the first offset to 64 or more, past the header. As equal offsets
    // are refused too, no segment is empty.
    uint32_t last = 63;
    for (uint32_t i = 1; i <= segments; ++i) {
        const uint32_t offset = Word32(frame, i);
        if (offset <= last || offset >= frame.size())
            throw Error(HeaderOf(index) + " puts segment " + std::to_string(i) + " at byte " +
                        std::to_string(offset) + ", outside the frame's " +
                        std::to_string(frame.size()) + " bytes or before the segment ahead of it");
        offsets.push_back(last = offset);
    }
    return offsets;
}

std::vector<int32_t> RleStoredValues(const DicomAttributes &a, std::span<const uint8_t> frame,
                                     int32_t index) {
    const std::vector<uint32_t> offsets = RleSegmentOffsets(frame, index);
    const uint32_t planes = a.bits_allocated / 8u;
    if (offsets.size() != planes)
        throw Error(HeaderOf(index) + " announces " + std::to_string(offsets.size()) +
                    " segments (" + std::to_string(planes) + " for one " +
                    std::to_string(a.bits_allocated) + "-bit sample a pixel)");
    const size_t count = size_t(a.rows) * a.columns;
    std::vector<uint32_t> raw(count, 0);
    for (size_t s = 0; s < offsets.size(); ++s) {
        // A segment runs up to the next one's offset, the last to the end of the frame.
        const size_t end = s + 1 < offsets.size() ? offsets[s + 1] : frame.size();
        const std::vector<uint8_t> plane = Unpack(
            frame.subspan(offsets[s], end - offsets[s]), count,
            "RLE segment " + std::to_string(s + 1) + " of frame " + std::to_string(index + 1));
        // Planes come most significant first: bytes 0x01 and then 0x2C make 0x012C, or 300.
        for (size_t i = 0; i < count; ++i) raw[i] = raw[i] << 8 | plane[i];
    }
    const StoredValue stored = StoredValueOf(a, a.high_bit + 1 - a.bits_stored);
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = stored(raw[i]);
    return values;
}

}  // namespace quelix
