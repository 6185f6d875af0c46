// The record's colour table and the bitmap header built from it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "bitmap_checks.h"
#include "quelixman.h"
#include "reference.h"

namespace {

// Entry i holds i, 255 - i, i * 3 modulo 256 and i ^ 0x5A, so the four bytes of an entry mostly
// differ and swapped channels show. Entry 200 is 200, 55, 88 (600 - 512) and 146.
std::array<QuelixRgbQuad, 256> HostColours() {
    std::array<QuelixRgbQuad, 256> c{};
    for (int i = 0; i < 256; ++i)
        c[i] = QuelixRgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                             static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i ^ 0x5A)};
    return c;
}

// Filled with 0x77 so that a field the call leaves unset doesn't pass as a zero.
QuelixBitmapInfo Prefilled() {
    QuelixBitmapInfo info;
    std::memset(&info, 0x77, sizeof info);
    return info;
}

TEST(SetPalette, NullColoursGiveTheGrayRamp) {
    auto r = ref::NormalRecord();
    // No entry may pass by accident: even entry 238, whose colours already equal 0xEE, fails on
    // Reserved.
    std::memset(r->Palette, 0xEE, sizeof r->Palette);
    ASSERT_TRUE(SetPalette(r.get(), nullptr));
    for (int i = 0; i < 256; ++i) {
        const QuelixRgbQuad &q = r->Palette[i];
        EXPECT_TRUE(q.Blue == i && q.Green == i && q.Red == i && q.Reserved == 0) << i;
    }
}

TEST(SetPalette, HostColoursAreCopiedUnchangedAndNothingElse) {
    auto r = ref::NormalRecord();
    // This overwrites the pointers in the record too, so SetPalette must succeed without following
    // them.
    std::memset(r.get(), 0x3C, sizeof(DisplayRecord));
    const auto colours = HostColours();
    // Copied before the call, with only the palette replaced, so a write to another field shows as
    // a difference.
    auto expected = ref::CopyOf(*r);
    std::memcpy(expected->Palette, colours.data(), sizeof expected->Palette);
    ASSERT_TRUE(SetPalette(r.get(), colours.data()));
    EXPECT_TRUE(ref::SameBytes(*expected, *r));
    EXPECT_FALSE(SetPalette(nullptr, colours.data()));
    EXPECT_FALSE(SetPalette(nullptr, nullptr));
}

TEST(MakeBitmapInfo, HeaderFieldsAndTheRecordsPalette) {
    auto r = ref::NormalRecord();
    r->ImageWidth = 512;
    r->ImageHeight = 480;
    const auto colours = HostColours();
    ASSERT_TRUE(SetPalette(r.get(), colours.data()));
    QuelixBitmapInfo info = Prefilled();
    ASSERT_TRUE(MakeBitmapInfo(r.get(), &info));
    EXPECT_TRUE(checks::IsEightBitTopDown(info.bmiHeader, 512, 480));
    EXPECT_EQ(0, std::memcmp(info.bmiColors, colours.data(), sizeof info.bmiColors));

    // The header follows the palette of the moment, never the table.
    ASSERT_TRUE(SetPalette(r.get(), nullptr));
    // Colours taken through the table would give 7 at entry 200 instead of 200.
    r->Lut[200] = 7;
    // info still holds the host colours, 200, 55, 88, 146 at entry 200, so the call must overwrite
    // them to pass.
    ASSERT_TRUE(MakeBitmapInfo(r.get(), &info));
    const QuelixRgbQuad c200 = info.bmiColors[200], c0 = info.bmiColors[0];
    EXPECT_TRUE(c200.Blue == 200 && c200.Green == 200 && c200.Red == 200 && c200.Reserved == 0);
    EXPECT_TRUE(c0.Blue == 0 && c0.Green == 0 && c0.Red == 0 && c0.Reserved == 0);
}

TEST(MakeBitmapInfo, NullPointersFailAndWriteNothing) {
    auto r = ref::NormalRecord();
    QuelixBitmapInfo info = Prefilled();
    const QuelixBitmapInfo before = info;
    EXPECT_FALSE(MakeBitmapInfo(nullptr, &info));
    EXPECT_EQ(0, std::memcmp(&info, &before, sizeof info));
    EXPECT_FALSE(MakeBitmapInfo(r.get(), nullptr));
}

}  // namespace
