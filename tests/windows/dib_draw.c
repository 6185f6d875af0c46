/* The bitmap header passed to StretchDIBits from C, as a C host does it:
 * QX_BITMAPINFO turns the QuelixBitmapInfo into the const BITMAPINFO * that
 * GDI takes (test_dib_header.cpp does the same from C++). */
#include <windows.h>

#include "dib_draw.h"

int DrawDibFromC(HDC dc, const QuelixBitmapInfo *info, const void *rows) {
    const int width = info->bmiHeader.biWidth;
    const int height = -info->bmiHeader.biHeight;
    return StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, rows, QX_BITMAPINFO(info),
                         DIB_RGB_COLORS, SRCCOPY);
}
