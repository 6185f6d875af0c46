// Checks of the 8-bit top-down bitmap header shared by the palette and the
// gray scale bar tests.
#pragma once

#include <gtest/gtest.h>

#include "quelixman.h"

namespace checks {

// Every field of a header for a width x height top-down 8-bit bitmap:
// 40 bytes, one plane, biHeight = -height, uncompressed, all colours used.
inline ::testing::AssertionResult IsEightBitTopDown(const QuelixBitmapInfoHeader &h, int32_t width,
                                                    int32_t height) {
    struct Field {
        const char *name;
        int64_t got, expected;
    };
    const Field fields[] = {
        {"biSize", h.biSize, 40},
        {"biWidth", h.biWidth, width},
        {"biHeight", h.biHeight, -height},
        {"biPlanes", h.biPlanes, 1},
        {"biBitCount", h.biBitCount, 8},
        {"biCompression", h.biCompression, 0},
        {"biSizeImage", h.biSizeImage, 0},
        {"biXPelsPerMeter", h.biXPelsPerMeter, 0},
        {"biYPelsPerMeter", h.biYPelsPerMeter, 0},
        {"biClrUsed", h.biClrUsed, 0},
        {"biClrImportant", h.biClrImportant, 0},
    };
    for (const Field &f : fields)
        if (f.got != f.expected)
            return ::testing::AssertionFailure()
                   << f.name << " is " << f.got << ", expected " << f.expected;
    return ::testing::AssertionSuccess();
}

}  // namespace checks
