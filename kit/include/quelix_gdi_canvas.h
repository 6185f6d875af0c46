/*
 * quelix_gdi_canvas.h - the overlay's drawing surface over a Windows device
 * context.
 *
 * Part of the host kit shipped beside QuelixMan (not one of the library's
 * exports), Windows only. A QuelixGdiCanvas draws with TextOutA and measures
 * with GetTextExtentPoint32A on the host's device context, so the overlay
 * uses whatever font, text colour, background mode and text alignment the
 * host has selected into it, and changes none of them. To draw on a bitmap,
 * select the bitmap (for example a DIB section) into a memory DC:
 *
 *     HDC dc = CreateCompatibleDC(NULL);
 *     HGDIOBJ old = SelectObject(dc, dib);
 *     SelectObject(dc, font); SetTextColor(dc, RGB(255, 255, 255));
 *     SetBkMode(dc, TRANSPARENT);
 *     QuelixGdiCanvas gdi;
 *     QuelixGdiCanvasInit(&gdi, dc);
 *     record->DisplayBitmap = &gdi.canvas;
 *     SetDisplayWwWl(record, layout);
 *     SelectObject(dc, old); DeleteDC(dc);
 *
 * Positions are device units of the DC, which are the bitmap's pixels in a
 * memory DC with the default mapping mode.
 */
#ifndef QUELIX_GDI_CANVAS_H
#define QUELIX_GDI_CANVAS_H

#include <windows.h>

#include "quelixman.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuelixGdiCanvas {
    QuelixCanvas canvas; /* first member: &c->canvas goes into DisplayBitmap */
    HDC dc;              /* the host's device context; the canvas does not own it */
} QuelixGdiCanvas;

/* Sets up a canvas that draws on dc. */
void QuelixGdiCanvasInit(QuelixGdiCanvas *canvas, HDC dc);

#ifdef __cplusplus
}
#endif

#endif /* QUELIX_GDI_CANVAS_H */
