// The raster canvas: the kit's font drawn into a caller's pixel buffer.
//
// All coordinates are worked out in 64 bits and every rectangle is clipped to
// the buffer before a byte is written, so no position, scale or text can
// reach memory outside the rows that width, height and stride describe.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "font.h"
#include "quelix_raster_canvas.h"

namespace {

constexpr uint32_t kDefaultPen8 = 255;
constexpr uint32_t kWhiteBgra = 0xFFFFFFFFu;
constexpr uint32_t kBlackBgra = 0xFF000000u;

int32_t Saturated(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t ScaleOf(const QuelixRasterCanvas &canvas) { return canvas.scale < 1 ? 1 : canvas.scale; }

// One colour as the bytes of one pixel.
struct Colour {
    uint8_t bytes[4];
};

// The buffer checked once per text: usable only when it has pixels, a known
// format, a stride that holds a whole row, and rows that all lie within
// ptrdiff_t of the first one.
struct Surface {
    uint8_t *pixels;
    int64_t width;
    int64_t height;
    ptrdiff_t stride;
    int bytesPerPixel;
};

bool SurfaceOf(const QuelixRasterCanvas &canvas, Surface *surface) {
    int bytesPerPixel = 0;
    if (canvas.format == QUELIX_PIXELS_INDEXED8) bytesPerPixel = 1;
    if (canvas.format == QUELIX_PIXELS_BGRA32) bytesPerPixel = 4;
    if (bytesPerPixel == 0 || canvas.pixels == nullptr) return false;
    if (canvas.width <= 0 || canvas.height <= 0) return false;
    const uint64_t rowBytes = static_cast<uint64_t>(canvas.width) * bytesPerPixel;
    const uint64_t step = canvas.stride < 0 ? 0 - static_cast<uint64_t>(canvas.stride)
                                            : static_cast<uint64_t>(canvas.stride);
    if (step < rowBytes) return false;  // rows would overlap, or stride 0
    const uint64_t maxSpan = static_cast<uint64_t>(PTRDIFF_MAX);
    if (rowBytes > maxSpan ||
        static_cast<uint64_t>(canvas.height - 1) > (maxSpan - rowBytes) / step)
        return false;
    *surface = Surface{canvas.pixels, canvas.width, canvas.height, canvas.stride, bytesPerPixel};
    return true;
}

Colour ColourOf(uint32_t value, int bytesPerPixel) {
    if (bytesPerPixel == 1) return Colour{{static_cast<uint8_t>(value), 0, 0, 0}};
    // 0xAARRGGBB stored as blue, green, red, alpha.
    return Colour{{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                   static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}};
}

// Fills [x0, x1) x [y0, y1), cut to the buffer.
void FillRect(const Surface &s, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              const Colour &colour) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > s.width) x1 = s.width;
    if (y1 > s.height) y1 = s.height;
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t *row = s.pixels + static_cast<ptrdiff_t>(y) * s.stride;
        if (s.bytesPerPixel == 1) {
            std::memset(row + x0, colour.bytes[0], static_cast<size_t>(x1 - x0));
            continue;
        }
        for (int64_t x = x0; x < x1; ++x) std::memcpy(row + x * 4, colour.bytes, 4);
    }
}

void DrawGlyph(const Surface &s, int64_t x, int64_t y, int64_t scale, unsigned char c,
               const Colour &pen) {
    const uint8_t *rows = qxkit::GlyphRows(c);
    for (int row = 0; row < qxkit::kGlyphRows; ++row) {
        const int64_t top = y + row * scale;
        for (int column = 0; column < qxkit::kGlyphColumns; ++column) {
            if ((rows[row] & (0x10 >> column)) == 0) continue;
            const int64_t left = x + column * scale;
            FillRect(s, left, top, left + scale, top + scale, pen);
        }
    }
}

void DrawText(const QuelixRasterCanvas &canvas, int32_t x, int32_t y, const char *text) {
    Surface s;
    if (text == nullptr || !SurfaceOf(canvas, &s)) return;
    const int64_t scale = ScaleOf(canvas);
    const int64_t cellWidth = qxkit::kCellWidth * scale;
    const int64_t cellHeight = qxkit::kCellHeight * scale;
    if (y >= s.height || y + cellHeight <= 0) return;
    const Colour pen = ColourOf(canvas.pen, s.bytesPerPixel);
    const Colour background = ColourOf(canvas.background, s.bytesPerPixel);
    // Cells only move right, so the loop ends at the first one past the
    // buffer; cells left of it are skipped without drawing.
    int64_t left = x;
    for (const char *p = text; *p != '\0' && left < s.width; ++p, left += cellWidth) {
        if (left + cellWidth <= 0) continue;
        if (canvas.opaque != 0) FillRect(s, left, y, left + cellWidth, y + cellHeight, background);
        DrawGlyph(s, left, y, scale, static_cast<unsigned char>(*p), pen);
    }
}

const QuelixRasterCanvas &RasterOf(QuelixCanvas *canvas) {
    // The QuelixCanvas is the first member of the standard-layout struct.
    return *reinterpret_cast<const QuelixRasterCanvas *>(canvas);
}

void QX_CALL RasterTextAt(QuelixCanvas *canvas, int32_t x, int32_t y, const char *text) {
    if (canvas != nullptr) DrawText(RasterOf(canvas), x, y, text);
}

int32_t QX_CALL RasterTextWidth(QuelixCanvas *canvas, const char *text) {
    if (canvas == nullptr || text == nullptr) return 0;
    const int64_t cellWidth = qxkit::kCellWidth * ScaleOf(RasterOf(canvas));
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX / cellWidth)) return INT32_MAX;
    return static_cast<int32_t>(static_cast<int64_t>(length) * cellWidth);
}

}  // namespace

extern "C" {

void QuelixRasterCanvasInit(QuelixRasterCanvas *canvas, void *pixels, int32_t width, int32_t height,
                            ptrdiff_t stride, QuelixPixelFormat format) {
    if (canvas == nullptr) return;
    const bool bgra = format == QUELIX_PIXELS_BGRA32;
    *canvas = QuelixRasterCanvas{};
    canvas->canvas.TextAt = &RasterTextAt;
    canvas->canvas.TextWidth = &RasterTextWidth;
    canvas->pixels = static_cast<uint8_t *>(pixels);
    canvas->width = width;
    canvas->height = height;
    canvas->stride = stride;
    canvas->format = format;
    canvas->pen = bgra ? kWhiteBgra : kDefaultPen8;
    canvas->background = bgra ? kBlackBgra : 0;
    canvas->opaque = 0;
    canvas->scale = 1;
}

int32_t QuelixRasterCellWidth(const QuelixRasterCanvas *canvas) {
    if (canvas == nullptr) return 0;
    return Saturated(qxkit::kCellWidth * ScaleOf(*canvas));
}

int32_t QuelixRasterCellHeight(const QuelixRasterCanvas *canvas) {
    if (canvas == nullptr) return 0;
    return Saturated(qxkit::kCellHeight * ScaleOf(*canvas));
}

}  // extern "C"
