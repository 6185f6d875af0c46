// The GDI canvas: the overlay's texts drawn and measured on a device context.
#include "quelix_gdi_canvas.h"

#include <cstring>

namespace {

// The overlay's texts are a few characters long; a null text counts as empty.
int LengthOf(const char *text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

QuelixGdiCanvas *GdiOf(QuelixCanvas *canvas) {
    // The canvas is the first member of QuelixGdiCanvas.
    return reinterpret_cast<QuelixGdiCanvas *>(canvas);
}

void QX_CALL GdiTextAt(QuelixCanvas *canvas, int32_t x, int32_t y, const char *text) {
    const int length = LengthOf(text);
    if (length == 0) return;
    TextOutA(GdiOf(canvas)->dc, x, y, text, length);
}

int32_t QX_CALL GdiTextWidth(QuelixCanvas *canvas, const char *text) {
    SIZE size{0, 0};
    const int length = LengthOf(text);
    if (length == 0 || !GetTextExtentPoint32A(GdiOf(canvas)->dc, text, length, &size)) return 0;
    return static_cast<int32_t>(size.cx);
}

}  // namespace

extern "C" void QuelixGdiCanvasInit(QuelixGdiCanvas *canvas, HDC dc) {
    canvas->canvas.TextAt = GdiTextAt;
    canvas->canvas.TextWidth = GdiTextWidth;
    canvas->dc = dc;
}
