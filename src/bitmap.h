// The header and colour table of an 8-bit top-down bitmap.
#pragma once

#include <cstdint>

#include "quelixman.h"

namespace qx {

// Fills `info` for a width x height top-down 8-bit bitmap (biHeight =
// -height) and copies the 256 colours unchanged after the header.
void FillBitmapInfo(QuelixBitmapInfo &info, int32_t width, int32_t height,
                    const QuelixRgbQuad *colours);

}  // namespace qx
