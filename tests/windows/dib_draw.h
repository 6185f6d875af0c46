/* Draws an 8-bit top-down DIB at 1:1 from C; returns the scan lines drawn. */
#pragma once

#include <windows.h>

#include "quelixman.h"

#ifdef __cplusplus
extern "C" {
#endif

int DrawDibFromC(HDC dc, const QuelixBitmapInfo *info, const void *rows);

#ifdef __cplusplus
}
#endif
