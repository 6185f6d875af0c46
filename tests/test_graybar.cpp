// The gray scale bar: its four variants, the flags' low byte, the optional
// header and the failures that write nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bitmap_checks.h"
#include "quelixman.h"
#include "reference.h"

namespace {

// Builds the 4096-byte bar, 256 rows of 16 bytes, for the four flag combinations and compares it
// with the reference rows and a few fixed bytes. The flag test picks its expected variant from the
// same table by index. Buffers and the header are filled with one pattern byte first, which
// reveals writes past the bar and writes by a call that has to fail.
constexpr uint8_t kPrefill = 0x77;

// The four bytes of an entry follow different rules, so swapped or dropped channels show in the
// comparison: entry 10 is 10, 5, 245, 11.
std::array<QuelixRgbQuad, 256> Colours() {
    std::array<QuelixRgbQuad, 256> c{};
    for (int i = 0; i < 256; ++i)
        c[i] = QuelixRgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2),
                             static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i | 1)};
    return c;
}

// Each variant with bytes whose values are worked out by hand.
struct Variant {
    const char *what;
    int32_t stepped, single;
    std::initializer_list<std::pair<int, int>> bytes;  // byte index, value
    int row(int r) const { return ref::BarRow(stepped != 0, single != 0, r); }
};

// The order matters, because FlagsAreTheirLowByte refers to these rows by index. A byte index
// divided by 16 is its row: 255 ends row 15 and 256 starts row 16, where the stepped single bar
// drops to 238.
const Variant kVariants[] = {
    {"stepped single", 1, 1, {{255, 255}, {256, 238}, {4095, 0}}},
    {"stepped double", 1, 0, {{128, 238}, {2047, 0}, {2048, 255}, {4095, 0}}},
    {"smooth single", 0, 1, {{16, 254}, {4095, 0}}},
    {"smooth double", 0, 0, {{16, 253}, {2047, 1}, {2048, 255}, {4095, 1}}},
};

TEST(MakeGrayScale, FourVariantsRowByRow) {
    for (const Variant &v : kVariants) {
        std::vector<uint8_t> bits(4096 + 16, kPrefill);
        ASSERT_TRUE(MakeGrayScale(v.stepped, v.single, bits.data(), nullptr, nullptr)) << v.what;
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(bits[i], v.row(i / 16)) << v.what << ", byte " << i;
        for (const auto &[index, value] : v.bytes) EXPECT_EQ(bits[index], value) << v.what;
        for (int i = 4096; i < 4096 + 16; ++i) EXPECT_EQ(bits[i], kPrefill) << "past the bar";
    }
}

// Only the low byte of each 32-bit flag slot counts.
TEST(MakeGrayScale, FlagsAreTheirLowByte) {
    struct Flags {
        int32_t stepped, single;
        int expected_variant;
    };
    // For example 0x1FF has the low byte 0xFF and counts as set, while 0x200 has 0 and counts as
    // clear, which selects variant 1. -256 is 0xFFFFFF00, so it is clear too.
    for (const Flags f :
         {Flags{0x100, 0x100, 3}, Flags{0x1FF, 0x200, 1}, Flags{-256, 2, 2}, Flags{0x80, -1, 0}}) {
        std::vector<uint8_t> bits(4096);
        ASSERT_TRUE(MakeGrayScale(f.stepped, f.single, bits.data(), nullptr, nullptr));
        const Variant &v = kVariants[f.expected_variant];
        for (int i = 0; i < 4096; i += 16)
            ASSERT_EQ(bits[i], v.row(i / 16)) << f.stepped << " " << f.single;
    }
}

TEST(MakeGrayScale, HeaderAndColours) {
    const auto colours = Colours();
    QuelixBitmapInfo info;
    std::memset(&info, kPrefill, sizeof info);
    std::vector<uint8_t> bits(4096);
    ASSERT_TRUE(MakeGrayScale(1, 1, bits.data(), &info, colours.data()));
    EXPECT_TRUE(checks::IsEightBitTopDown(info.bmiHeader, 16, 256));
    EXPECT_EQ(0, std::memcmp(info.bmiColors, colours.data(), sizeof info.bmiColors));
}

TEST(MakeGrayScale, FailuresWriteNothing) {
    const auto colours = Colours();
    QuelixBitmapInfo info;
    std::memset(&info, kPrefill, sizeof info);
    std::vector<uint8_t> bits(4096, kPrefill);
    const auto untouched = [&] {
        const auto *raw = reinterpret_cast<const uint8_t *>(&info);
        for (std::size_t i = 0; i < sizeof info; ++i)
            if (raw[i] != kPrefill) return false;
        for (uint8_t b : bits)
            if (b != kPrefill) return false;
        return true;
    };
    // The header and colours are usable here, so this also shows that the bits pointer is checked
    // before the header is filled.
    EXPECT_FALSE(MakeGrayScale(1, 1, nullptr, &info, colours.data()));
    EXPECT_TRUE(untouched()) << "null bits";
    EXPECT_FALSE(MakeGrayScale(0, 1, bits.data(), &info, nullptr));
    EXPECT_TRUE(untouched()) << "header without colours";
    EXPECT_FALSE(MakeGrayScale(0, 0, nullptr, nullptr, nullptr));
}

}  // namespace
