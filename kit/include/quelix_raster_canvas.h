/*
 * quelix_raster_canvas.h - a raster drawing surface for the overlay.
 *
 * Part of the host kit shipped beside QuelixMan (not one of the library's
 * exports). A QuelixRasterCanvas draws text in the kit's own fixed-width
 * bitmap font into a caller's 8-bit (palette index) or 32-bit BGRA pixel
 * buffer, clipped at the buffer's edges. Its first member is a QuelixCanvas:
 * put &raster.canvas into DisplayRecord.DisplayBitmap and SetDisplayWwWl
 * draws into the buffer.
 */
#ifndef QUELIX_RASTER_CANVAS_H
#define QUELIX_RASTER_CANVAS_H

#include <stddef.h>
#include <stdint.h>

#include "quelixman.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum QuelixPixelFormat {
    QUELIX_PIXELS_INDEXED8 = 1, /* one byte per pixel: a palette index */
    QUELIX_PIXELS_BGRA32 = 2    /* four bytes per pixel: blue, green, red, alpha */
} QuelixPixelFormat;

typedef struct QuelixRasterCanvas {
    QuelixCanvas canvas; /* first member: &c->canvas goes into DisplayBitmap */
    uint8_t *pixels;     /* top row first */
    int32_t width;       /* pixels per row */
    int32_t height;      /* rows */
    ptrdiff_t stride;    /* bytes from the start of one row to the next */
    QuelixPixelFormat format;
    uint32_t pen;        /* text colour: a palette index, or 0xAARRGGBB for BGRA32 */
    uint32_t background; /* cell colour when opaque, same encoding as pen */
    int32_t opaque;      /* non-zero: each character cell is filled with background first */
    int32_t scale;       /* integer magnification of the font, 1 or more */
} QuelixRasterCanvas;

/* Sets up a canvas over a caller's buffer with pen 255 (white in BGRA32),
 * background 0 (black), transparent, scale 1. */
void QuelixRasterCanvasInit(QuelixRasterCanvas *canvas, void *pixels, int32_t width, int32_t height,
                            ptrdiff_t stride, QuelixPixelFormat format);

/* Size in pixels of one character cell at the canvas's scale. Every
 * printable ASCII character has the same width. */
int32_t QuelixRasterCellWidth(const QuelixRasterCanvas *canvas);
int32_t QuelixRasterCellHeight(const QuelixRasterCanvas *canvas);

/* Details of the canvas above. In BGRA32 the defaults of Init are the opaque
 * colours 0xFFFFFFFF (white pen) and 0xFF000000 (black background); alpha is
 * written as given. A scale below 1 draws and measures as scale 1, and sizes
 * beyond the int32 range read INT32_MAX. Drawing cuts every cell at the
 * buffer's edges and writes nothing at all into a buffer that cannot be drawn
 * safely: null pixels, width or height below 1, an unknown format, or a
 * stride shorter than one row. A negative stride is a bottom-up buffer:
 * pixels points at the top row, the rows below lie at lower addresses. Bytes
 * outside printable ASCII each draw a hollow box in one cell. */

#ifdef __cplusplus
}
#endif

#endif /* QUELIX_RASTER_CANVAS_H */
