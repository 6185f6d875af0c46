// The conversion's pixels drawn with StretchDIBits, as a host shows them: the
// header from MakeBitmapInfo through QX_BITMAPINFO (from C++ here, from C in
// dib_draw.c), the rows padded to 4 bytes. Every drawn pixel must be the
// palette colour of its table byte; packed rows of an odd width would shear.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dib_draw.h"
#include "dib_section.h"
#include "quelixman.h"

namespace {

// The layouts agree with the Windows types the cast stands for.
static_assert(sizeof(QuelixBitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "header size");
static_assert(sizeof(QuelixRgbQuad) == sizeof(RGBQUAD), "colour size");
static_assert(offsetof(QuelixBitmapInfo, bmiColors) == offsetof(BITMAPINFO, bmiColors),
              "colour table offset");

constexpr int kWidth = 7;  // rows of 7 bytes, padded to 8 for GDI
constexpr int kHeight = 5;

// A 32-bit top-down DIB section in a memory DC, to draw into and read back.
struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t *pixels = nullptr;
    Target() {
        bitmap = MakeDibSection32(dc, kWidth, kHeight, &pixels);
        if (bitmap != nullptr) old = SelectObject(dc, bitmap);
    }
    ~Target() {
        if (old != nullptr) SelectObject(dc, old);
        if (bitmap != nullptr) DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// A record over a 7 x 5 ramp of samples under L 0 W 70, with a palette
// whose colours tell the table bytes apart in every channel.
struct Image {
    std::unique_ptr<DisplayRecord> record = std::make_unique<DisplayRecord>();
    int16_t samples[kWidth * kHeight];
    std::vector<uint8_t> packed = std::vector<uint8_t>(kWidth * kHeight);
    QuelixRgbQuad colours[256];
    QuelixBitmapInfo info;
    Image() {
        std::memset(record.get(), 0, sizeof *record);
        for (int i = 0; i < kWidth * kHeight; ++i) samples[i] = static_cast<int16_t>(2 * i - 35);
        for (int i = 0; i < 256; ++i)
            colours[i] = QuelixRgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                       static_cast<uint8_t>(i / 2), 0};
        DisplayRecord &r = *record;
        r.ImageWidth = kWidth;
        r.ImageHeight = kHeight;
        r.PixelData = samples;
        r.RowPitch = kWidth;
        r.ColumnLimit = kWidth;
        r.RowLimit = kHeight;
        r.NewWl = 0;
        r.NewWw = 70;
    }
    // Palette first: MakeBitmapInfo copies the record's palette.
    bool Convert() {
        return SetPalette(record.get(), colours) && SetSingleLut16(record.get()) &&
               Make8bitImage16(record.get(), packed.data()) && MakeBitmapInfo(record.get(), &info);
    }
    // The packed rows copied into rows of a DIB's stride.
    std::vector<uint8_t> Padded() const {
        const int stride = (kWidth + 3) & ~3;
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&rows[static_cast<size_t>(y) * stride], &packed[y * kWidth], kWidth);
        return rows;
    }
};

uint32_t ColourOf(const QuelixRgbQuad &c) {
    return static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
}

// Converts, pads the rows, draws them with `draw` and checks every pixel.
template <class Draw>
void ExpectEveryPixelInItsColour(Draw draw) {
    Image image;
    ASSERT_TRUE(image.Convert());
    Target target;
    ASSERT_NE(target.pixels, nullptr);
    const std::vector<uint8_t> rows = image.Padded();
    EXPECT_EQ(draw(target.dc, image.info, rows.data()), kHeight);
    GdiFlush();
    int wrong = 0;
    for (int i = 0; i < kWidth * kHeight; ++i)
        wrong += (target.pixels[i] & 0xFFFFFF) != ColourOf(image.colours[image.packed[i]]);
    EXPECT_EQ(wrong, 0) << "pixels not in their table byte's colour";
}

TEST(DibHeader, StretchDIBitsFromCxxShowsEveryPixelInItsColour) {
    ExpectEveryPixelInItsColour([](HDC dc, const QuelixBitmapInfo &info, const uint8_t *rows) {
        return StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, rows,
                             QX_BITMAPINFO(&info), DIB_RGB_COLORS, SRCCOPY);
    });
}

TEST(DibHeader, StretchDIBitsFromCShowsEveryPixelInItsColour) {
    ExpectEveryPixelInItsColour([](HDC dc, const QuelixBitmapInfo &info, const uint8_t *rows) {
        return DrawDibFromC(dc, &info, rows);
    });
}

}  // namespace
