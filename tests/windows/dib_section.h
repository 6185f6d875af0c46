// A 32-bit top-down DIB section for the Windows tests to draw into and read
// back pixel by pixel (0x00RRGGBB).
#pragma once

#include <windows.h>

#include <cstdint>

inline HBITMAP MakeDibSection32(HDC dc, int width, int height, uint32_t **pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = static_cast<uint32_t *>(bits);
    return dib;
}
