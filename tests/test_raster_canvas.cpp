// The host kit's raster canvas: pixels, clipping, colours and scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "quelix_raster_canvas.h"

namespace {

constexpr uint8_t kUntouched = 3;  // every buffer starts filled with this
constexpr int32_t kCellW = 6, kCellH = 10;

// A pixel buffer of exactly the bytes its rows need, each row followed by
// `padding` bytes that the canvas must never write; the sanitizer build
// catches any write past the allocation.
class Image {
  public:
    Image(int32_t width, int32_t height, QuelixPixelFormat format = QUELIX_PIXELS_INDEXED8,
          int32_t padding = 0)
        : width_(width),
          height_(height),
          bpp_(format == QUELIX_PIXELS_BGRA32 ? 4 : 1),
          stride_(static_cast<ptrdiff_t>(width) * bpp_ + padding),
          bytes_(static_cast<size_t>(stride_ * height), kUntouched) {
        QuelixRasterCanvasInit(&canvas, bytes_.data(), width, height, stride_, format);
    }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    void Draw(int32_t x, int32_t y, const char *text) {
        canvas.canvas.TextAt(&canvas.canvas, x, y, text);
    }
    // The pixel's value as the canvas encodes colours: an index, or 0xAARRGGBB.
    uint32_t Pixel(int32_t x, int32_t y) const {
        const uint8_t *p = bytes_.data() + y * stride_ + x * bpp_;
        if (bpp_ == 1) return p[0];
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    bool PaddingUntouched() const {
        for (int32_t y = 0; y < height_; ++y)
            for (ptrdiff_t i = static_cast<ptrdiff_t>(width_) * bpp_; i < stride_; ++i)
                if (bytes_[static_cast<size_t>(y * stride_ + i)] != kUntouched) return false;
        return true;
    }
    // One character per pixel: '#' the pen, 'o' the background, '.' untouched,
    // '?' anything else.
    std::string Text() const {
        const uint32_t untouched = bpp_ == 1 ? kUntouched : kUntouched * 0x01010101u;
        std::string text;
        for (int32_t y = 0; y < height_; ++y) {
            for (int32_t x = 0; x < width_; ++x) {
                const uint32_t v = Pixel(x, y);
                text += v == canvas.pen          ? '#'
                        : v == canvas.background ? 'o'
                        : v == untouched         ? '.'
                                                 : '?';
            }
            text += '\n';
        }
        return text;
    }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    QuelixRasterCanvas canvas;

  private:
    int32_t width_, height_;
    int bpp_;
    ptrdiff_t stride_;
    std::vector<uint8_t> bytes_;
};

std::string Lines(std::initializer_list<const char *> rows) {
    std::string text;
    for (const char *row : rows) text += std::string(row) + '\n';
    return text;
}

// "+4" at (1, 1): the glyphs start at the given corner, one blank column
// between cells, descender rows and the spacing row stay blank.
const std::string kPlusFour = Lines({
    "..............",
    "..........#...",
    "...#.....##...",
    "...#....#.#...",
    ".#####.#..#...",
    "...#...#####..",
    "...#......#...",
    "..........#...",
    "..............",
    "..............",
    "..............",
    "..............",
});

TEST(RasterCanvas, LabelLandsOnTheExpectedPixels) {
    Image image(14, 12);
    image.canvas.pen = 7;
    image.canvas.background = 1;
    image.Draw(1, 1, "+4");
    EXPECT_EQ(image.Text(), kPlusFour);
}

TEST(RasterCanvas, OpaqueBackgroundFillsExactlyTheCells) {
    Image image(14, 12);
    image.canvas.pen = 7;
    image.canvas.background = 1;
    image.canvas.opaque = 1;
    image.Draw(1, 1, "+4");
    // The transparent picture with every blank pixel of the two cells
    // (x 1..12, y 1..10) in the background colour.
    std::string expected = kPlusFour;
    for (int32_t y = 1; y <= kCellH; ++y)
        for (int32_t x = 1; x <= 2 * kCellW; ++x) {
            char &c = expected[static_cast<size_t>(y * 15 + x)];
            if (c == '.') c = 'o';
        }
    EXPECT_EQ(image.Text(), expected);
}

// Drawing "4" over "+" in another colour: the 4's ink wins, the rest of the
// plus stays, and the blanks of both keep the buffer's contents.
TEST(RasterCanvas, TransparentBackgroundKeepsWhatWasThere) {
    Image plus(8, 12), four(8, 12), both(8, 12);
    for (Image *image : {&plus, &both}) {
        image->canvas.pen = 7;
        image->Draw(1, 1, "+");
    }
    for (Image *image : {&four, &both}) {
        image->canvas.pen = 9;
        image->Draw(1, 1, "4");
    }
    both.Draw(1, 1, "   ");  // blanks draw nothing
    for (int32_t y = 0; y < both.height(); ++y)
        for (int32_t x = 0; x < both.width(); ++x) {
            const uint32_t expected = four.Pixel(x, y) == 9   ? 9
                                      : plus.Pixel(x, y) == 7 ? 7
                                                              : kUntouched;
            ASSERT_EQ(both.Pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
        }
}

TEST(RasterCanvas, BgraPixelsAreBlueGreenRedAlpha) {
    Image image(12, 10, QUELIX_PIXELS_BGRA32);
    image.canvas.pen = 0x11223344u;
    image.canvas.background = 0xAABBCCDDu;
    image.canvas.opaque = 1;
    image.Draw(0, 0, "W");  // row 0 of W: "#...#"
    EXPECT_EQ(image.Pixel(0, 0), 0x11223344u);
    EXPECT_EQ(image.Pixel(1, 0), 0xAABBCCDDu);
    EXPECT_EQ(image.Pixel(5, 9), 0xAABBCCDDu);  // the cell's spacing corner
    EXPECT_EQ(image.Pixel(6, 0), kUntouched * 0x01010101u);
    EXPECT_EQ(image.Text().substr(0, 13), "#ooo#o......\n");
}

// The canvas over a small guarded buffer must hold exactly the window of a
// drawing into a large buffer with the same text: every edge cut, nothing
// written outside.
TEST(RasterCanvas, ClipsAtEveryEdgeAndNeverWritesOutside) {
    struct ClipCase {
        int32_t x, y, scale;
        const char *text;
    };
    const ClipCase cases[] = {
        {-3, 2, 1, "W8"},    {-11, 2, 1, "W8"},   {-12, 2, 1, "W8"},   // left edge
        {14, 2, 1, "W8"},    {17, 2, 1, "W8"},    {20, 2, 1, "W8"},    // right edge
        {2, -4, 1, "gM"},    {2, -9, 1, "gM"},    {2, -10, 1, "gM"},   // top edge
        {2, 12, 1, "gM"},    {2, 15, 1, "gM"},    {2, 16, 1, "gM"},    // bottom edge
        {-4, -5, 1, "@@@@"}, {15, 12, 1, "&%$#"}, {-30, -30, 1, "x"},  // corners
        {-7, -13, 3, "Qy"},  {10, 8, 4, "Z"},     {-40, 0, 2, "0123456789ABCDEF"},
    };
    constexpr int32_t kW = 20, kH = 16, kMargin = 64;
    for (QuelixPixelFormat format : {QUELIX_PIXELS_INDEXED8, QUELIX_PIXELS_BGRA32}) {
        for (const ClipCase &c : cases) {
            for (int32_t opaque : {0, 1}) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << format << " at (" << c.x << ", " << c.y << ") scale "
                             << c.scale << " \"" << c.text << "\" opaque " << opaque);
                Image small(kW, kH, format, 3);
                Image large(kW + 2 * kMargin, kH + 2 * kMargin, format);
                for (Image *image : {&small, &large}) {
                    image->canvas.pen = 0xFF00FF01u;
                    image->canvas.background = 0xFF203040u;
                    image->canvas.scale = c.scale;
                    image->canvas.opaque = opaque;
                }
                small.Draw(c.x, c.y, c.text);
                large.Draw(c.x + kMargin, c.y + kMargin, c.text);
                for (int32_t y = 0; y < kH; ++y)
                    for (int32_t x = 0; x < kW; ++x)
                        ASSERT_EQ(small.Pixel(x, y), large.Pixel(x + kMargin, y + kMargin))
                            << "pixel (" << x << ", " << y << ")";
                EXPECT_TRUE(small.PaddingUntouched());
            }
        }
    }
}

// Positions and scales at the ends of their ranges: the text either covers
// the whole buffer or misses it, and nothing outside is written.
TEST(RasterCanvas, ExtremePositionsAndScales) {
    struct ExtremeCase {
        int32_t x, y, scale, opaque;
        const char *text;
        char everyPixel;  // '#', 'o' or '.' for the whole buffer
    };
    const ExtremeCase cases[] = {
        {INT32_MIN, 0, 1, 1, "WWWWWWWW", '.'},
        {INT32_MAX, 0, 1, 1, "W", '.'},
        {0, INT32_MIN, 1, 1, "W", '.'},
        {0, INT32_MAX, 1, 1, "W", '.'},
        {INT32_MIN, INT32_MIN, INT32_MAX, 1, "WWWW", 'o'},  // the first cell reaches in
        {0, 0, INT32_MAX, 0, "W", '#'},                     // the first ink pixel covers everything
        {-1, -1, INT32_MAX, 0, "W", '#'},
        {0, 0, 1000000000, 0, ".", '.'},  // its ink starts far below
        {0, 0, 1000000000, 1, ".", 'o'},  // but its cell covers the buffer
        {-6000, 0, 1000, 0, "MW", '#'},   // the second cell starts at x = 0
    };
    for (const ExtremeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "at (" << c.x << ", " << c.y << ") scale " << c.scale
                                          << " \"" << c.text << "\"");
        Image image(9, 7, QUELIX_PIXELS_INDEXED8, 2);
        image.canvas.pen = 200;
        image.canvas.background = 100;
        image.canvas.scale = c.scale;
        image.canvas.opaque = c.opaque;
        image.Draw(c.x, c.y, c.text);
        std::string expected;
        for (int32_t y = 0; y < image.height(); ++y)
            expected += std::string(static_cast<size_t>(image.width()), c.everyPixel) + '\n';
        EXPECT_EQ(image.Text(), expected);
        EXPECT_TRUE(image.PaddingUntouched());
    }
}

// Buffers the canvas cannot draw into safely are left alone.
TEST(RasterCanvas, UnusableBuffersAreNotWritten) {
    struct SurfaceCase {
        const char *name;
        bool nullPixels;
        int32_t width, height;
        ptrdiff_t stride;
        int format;
    };
    const SurfaceCase cases[] = {
        {"null pixels", true, 8, 8, 8, QUELIX_PIXELS_INDEXED8},
        {"zero width", false, 0, 8, 8, QUELIX_PIXELS_INDEXED8},
        {"negative width", false, -8, 8, 8, QUELIX_PIXELS_INDEXED8},
        {"zero height", false, 8, 0, 8, QUELIX_PIXELS_INDEXED8},
        {"negative height", false, 8, -8, 8, QUELIX_PIXELS_INDEXED8},
        {"zero stride", false, 8, 8, 0, QUELIX_PIXELS_INDEXED8},
        {"stride shorter than a row", false, 8, 8, 7, QUELIX_PIXELS_INDEXED8},
        {"bgra stride of an 8-bit row", false, 8, 2, 8, QUELIX_PIXELS_BGRA32},
        {"negative stride shorter than a row", false, 8, 8, -7, QUELIX_PIXELS_INDEXED8},
        {"rows beyond the address range", false, 8, 3, PTRDIFF_MAX / 2, QUELIX_PIXELS_INDEXED8},
        {"smallest stride", false, 8, 2, PTRDIFF_MIN, QUELIX_PIXELS_INDEXED8},
        {"unknown format", false, 8, 8, 64, 0},
        {"another unknown format", false, 8, 8, 64, 3},
    };
    for (const SurfaceCase &c : cases) {
        std::vector<uint8_t> buffer(64, kUntouched);
        QuelixRasterCanvas canvas;
        QuelixRasterCanvasInit(&canvas, c.nullPixels ? nullptr : buffer.data(), c.width, c.height,
                               c.stride, static_cast<QuelixPixelFormat>(c.format));
        canvas.opaque = 1;
        canvas.canvas.TextAt(&canvas.canvas, 0, 0, "W");
        EXPECT_EQ(buffer, std::vector<uint8_t>(64, kUntouched)) << c.name;
    }
}

TEST(RasterCanvas, NullTextOrCanvasDoesNothing) {
    Image image(8, 8);
    image.canvas.opaque = 1;
    image.Draw(0, 0, nullptr);
    image.canvas.canvas.TextAt(nullptr, 0, 0, "W");
    EXPECT_EQ(image.canvas.canvas.TextWidth(nullptr, "W"), 0);
    EXPECT_EQ(image.Text(), Image(8, 8).Text());
    QuelixRasterCanvasInit(nullptr, nullptr, 1, 1, 1, QUELIX_PIXELS_INDEXED8);
}

// A bottom-up buffer: the first row last in memory, a negative stride.
TEST(RasterCanvas, NegativeStrideDrawsBottomUpRows) {
    constexpr int32_t kW = 13, kH = 11;
    Image topDown(kW, kH);
    topDown.Draw(0, 0, "Jg");
    std::vector<uint8_t> bytes(kW * kH, kUntouched);
    QuelixRasterCanvas bottomUp;
    QuelixRasterCanvasInit(&bottomUp, bytes.data() + (kH - 1) * kW, kW, kH, -kW,
                           QUELIX_PIXELS_INDEXED8);
    bottomUp.canvas.TextAt(&bottomUp.canvas, 0, 0, "Jg");
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            ASSERT_EQ(bytes[static_cast<size_t>((kH - 1 - y) * kW + x)], topDown.Pixel(x, y))
                << "pixel (" << x << ", " << y << ")";
}

// Each font pixel becomes a scale x scale block, background included.
TEST(RasterCanvas, ScaleMagnifiesEveryPixel) {
    for (int32_t scale : {2, 3, 5}) {
        Image one(3 * kCellW, kCellH);
        Image scaled(3 * kCellW * scale, kCellH * scale);
        for (Image *image : {&one, &scaled}) {
            image->canvas.pen = 50;
            image->canvas.background = 60;
            image->canvas.opaque = 1;
        }
        scaled.canvas.scale = scale;
        one.Draw(0, 0, "Ag~");
        scaled.Draw(0, 0, "Ag~");
        for (int32_t y = 0; y < scaled.height(); ++y)
            for (int32_t x = 0; x < scaled.width(); ++x)
                ASSERT_EQ(scaled.Pixel(x, y), one.Pixel(x / scale, y / scale))
                    << "scale " << scale << " pixel (" << x << ", " << y << ")";
    }
}

TEST(RasterCanvas, WidthIsTheNumberOfCells) {
    struct WidthCase {
        int32_t scale;
        const char *text;
        int32_t width;
    };
    const WidthCase cases[] = {
        {1, "", 0},      {1, "+88888", 36},           {1, "   W400", 42},
        {3, "NL8", 54},  {1, "\xC3\xA9", 12},          // every byte takes a cell
        {0, "ab", 12},                                 // a scale below 1 counts as 1
        {-4, "ab", 12},  {INT32_MAX, "a", INT32_MAX},  // held to the int32 range
        {1, nullptr, 0},
    };
    for (const WidthCase &c : cases) {
        Image image(1, 1);
        image.canvas.scale = c.scale;
        EXPECT_EQ(image.canvas.canvas.TextWidth(&image.canvas.canvas, c.text), c.width)
            << "scale " << c.scale << " \"" << (c.text ? c.text : "(null)") << '"';
    }
}

TEST(RasterCanvas, CellSizeFollowsTheScale) {
    struct CellCase {
        int32_t scale, width, height;
    };
    const CellCase cases[] = {
        {1, 6, 10}, {2, 12, 20}, {0, 6, 10}, {-1, 6, 10}, {INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const CellCase &c : cases) {
        Image image(1, 1);
        image.canvas.scale = c.scale;
        EXPECT_EQ(QuelixRasterCellWidth(&image.canvas), c.width) << "scale " << c.scale;
        EXPECT_EQ(QuelixRasterCellHeight(&image.canvas), c.height) << "scale " << c.scale;
    }
    EXPECT_EQ(QuelixRasterCellWidth(nullptr), 0);
    EXPECT_EQ(QuelixRasterCellHeight(nullptr), 0);
}

TEST(RasterCanvas, InitSetsTheDefaults) {
    struct InitCase {
        QuelixPixelFormat format;
        uint32_t pen, background;
    };
    for (const InitCase &c : {InitCase{QUELIX_PIXELS_INDEXED8, 255, 0},
                              InitCase{QUELIX_PIXELS_BGRA32, 0xFFFFFFFFu, 0xFF000000u}}) {
        uint8_t pixels[64];
        QuelixRasterCanvas canvas;
        std::memset(&canvas, 0xA5, sizeof canvas);
        QuelixRasterCanvasInit(&canvas, pixels, 4, 3, 16, c.format);
        EXPECT_EQ(reinterpret_cast<void *>(&canvas), reinterpret_cast<void *>(&canvas.canvas));
        EXPECT_NE(canvas.canvas.TextAt, nullptr);
        EXPECT_NE(canvas.canvas.TextWidth, nullptr);
        EXPECT_EQ(canvas.pixels, pixels);
        EXPECT_EQ(canvas.width, 4);
        EXPECT_EQ(canvas.height, 3);
        EXPECT_EQ(canvas.stride, 16);
        EXPECT_EQ(canvas.format, c.format);
        EXPECT_EQ(canvas.pen, c.pen);
        EXPECT_EQ(canvas.background, c.background);
        EXPECT_EQ(canvas.opaque, 0);
        EXPECT_EQ(canvas.scale, 1);
    }
}

// The glyph of one byte alone in a cell-sized buffer, as text.
std::string GlyphOf(unsigned char c) {
    Image image(kCellW, kCellH);
    image.canvas.pen = 1;
    const char text[2] = {static_cast<char>(c), '\0'};
    image.Draw(0, 0, text);
    return image.Text();
}

TEST(RasterFont, PrintableGlyphsAreDistinctAndStayInTheirCell) {
    const std::string blank = GlyphOf(' ');
    EXPECT_EQ(blank.find('#'), std::string::npos) << "the space has ink";
    std::set<std::string> seen = {blank};
    for (int c = 0x21; c <= 0x7E; ++c) {
        const std::string glyph = GlyphOf(static_cast<unsigned char>(c));
        EXPECT_NE(glyph, blank) << "no ink in '" << static_cast<char>(c) << "'";
        EXPECT_TRUE(seen.insert(glyph).second)
            << "'" << static_cast<char>(c) << "' repeats a glyph";
        // The last column and the last row are spacing.
        for (int32_t y = 0; y < kCellH; ++y)
            EXPECT_EQ(glyph[static_cast<size_t>(y * (kCellW + 1) + kCellW - 1)], '.')
                << "'" << static_cast<char>(c) << "' row " << y;
        EXPECT_EQ(glyph.substr(static_cast<size_t>((kCellH - 1) * (kCellW + 1))),
                  std::string(kCellW, '.') + '\n')
            << "'" << static_cast<char>(c) << "'";
    }
}

TEST(RasterFont, OtherBytesDrawOneBoxEach) {
    const std::string box = GlyphOf(0x7F);
    EXPECT_NE(box.find('#'), std::string::npos);
    for (int c = 0x20; c <= 0x7E; ++c) EXPECT_NE(GlyphOf(static_cast<unsigned char>(c)), box);
    for (unsigned char c : {0x01, 0x1F, 0x80, 0xC3, 0xFF}) EXPECT_EQ(GlyphOf(c), box) << int{c};
}

}  // namespace
