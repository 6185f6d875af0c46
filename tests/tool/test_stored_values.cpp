// The stored values the tool and the browser both read from a frame's bytes:
// the bits between HighBit and BitsStored, the sign, the byte order, and the
// RLE frames the browser decodes without the toolkit.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "rle_frame.h"
#include "stored_values.h"
#include "types.h"

namespace quelix {
namespace {

DicomAttributes Pixels(uint16_t columns, uint16_t allocated, uint16_t stored, uint16_t high,
                       bool is_signed) {
    DicomAttributes a;
    a.rows = 1;
    a.columns = columns;
    a.bits_allocated = allocated;
    a.bits_stored = stored;
    a.high_bit = high;
    a.is_signed = is_signed;
    return a;
}

TEST(StoredValues, BitsSignAndByteOrder) {
    const struct {
        DicomAttributes a;
        std::endian order;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> values;
    } cases[] = {
        {Pixels(3, 8, 8, 7, false), std::endian::little, {0, 127, 255}, {0, 127, 255}},
        {Pixels(3, 8, 8, 7, true), std::endian::little, {0, 127, 255}, {0, 127, -1}},
        // 12 of 16 bits: the bits above HighBit (an overlay's) are dropped.
        {Pixels(2, 16, 12, 11, false), std::endian::little, {0xFF, 0xF7, 0x01, 0x00}, {2047, 1}},
        {Pixels(2, 16, 12, 11, true), std::endian::little, {0xFF, 0xFF, 0x00, 0x08}, {-1, -2048}},
        {Pixels(2, 16, 12, 11, true), std::endian::big, {0xFF, 0xFF, 0x08, 0x00}, {-1, -2048}},
        // Stored bits that do not start at bit 0: HighBit 15 of 12 stored.
        {Pixels(1, 16, 12, 15, false), std::endian::little, {0x3F, 0xAB}, {0xAB3}},
        {Pixels(2, 16, 16, 15, true), std::endian::big, {0x80, 0x00, 0x7F, 0xFF}, {-32768, 32767}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoredValues(c.a, c.bytes, c.order), c.values)
            << c.a.bits_stored << " bits, high bit " << c.a.high_bit;
    EXPECT_THROW(StoredValues(Pixels(2, 16, 16, 15, false), std::vector<uint8_t>(3), {}), Error);
}

// A frame of two 16-bit samples as RLE: the high-byte plane, the low-byte plane.
std::vector<uint8_t> RleOfTwoWords(uint32_t segments) {
    std::vector<uint8_t> f(70, 0);
    f[0] = uint8_t(segments);
    f[4] = 64;  // segment 1: a literal run of 2 bytes
    f[8] = 67;  // segment 2: one byte repeated twice
    const uint8_t planes[] = {0x01, 0x12, 0x80, 0xFF, 0x34, 0};
    for (size_t i = 0; i < 6; ++i) f[64 + i] = planes[i];
    return f;
}

TEST(RleStoredValues, PlanesMostSignificantFirst) {
    EXPECT_EQ(RleStoredValues(Pixels(2, 16, 16, 15, true), RleOfTwoWords(2), 0),
              (std::vector<int32_t>{0x1234, int32_t(0x8034) - 65536}));
}

TEST(RleStoredValues, RefusesHeadersAndShortSegments) {
    std::vector<uint8_t> beyond = RleOfTwoWords(2);
    beyond[9] = 1;  // segment 2 at byte 323, outside the frame
    std::vector<uint8_t> behind = RleOfTwoWords(2);
    behind[8] = 64;  // segment 2 where segment 1 starts
    std::vector<uint8_t> short_plane = RleOfTwoWords(2);
    short_plane[67] = 0;  // the low plane's run gives one byte
    const struct {
        std::vector<uint8_t> frame;
        const char *message;
    } cases[] = {
        {std::vector<uint8_t>(63), "the RLE header of frame 3 is cut short"},
        {RleOfTwoWords(0), "the RLE header of frame 3 announces 0 segments (1 to 15)"},
        {RleOfTwoWords(16), "the RLE header of frame 3 announces 16 segments (1 to 15)"},
        {RleOfTwoWords(1),
         "the RLE header of frame 3 announces 1 segments (2 for one 16-bit sample a pixel)"},
        {beyond,
         "the RLE header of frame 3 puts segment 2 at byte 323, outside the frame's 70 "
         "bytes or before the segment ahead of it"},
        {behind,
         "the RLE header of frame 3 puts segment 2 at byte 64, outside the frame's 70 "
         "bytes or before the segment ahead of it"},
        {short_plane, "RLE segment 2 of frame 3 holds fewer bytes than the frame's samples"},
    };
    for (const auto &c : cases) {
        try {
            RleStoredValues(Pixels(2, 16, 16, 15, false), c.frame, 2);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Error &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace quelix
