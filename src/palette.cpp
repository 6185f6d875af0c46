// The record's colour table and the header of an 8-bit top-down bitmap.
#include <cstring>

#include "bitmap.h"

namespace qx {

void FillBitmapInfo(QuelixBitmapInfo &info, int32_t width, int32_t height,
                    const QuelixRgbQuad *colours) {
    QuelixBitmapInfoHeader &h = info.bmiHeader;
    h.biSize = sizeof(QuelixBitmapInfoHeader);
    h.biWidth = width;
    // A negative height marks a top-down bitmap; the one height with no
    // negative (INT32_MIN) stays as it is rather than overflow.
    h.biHeight = height == INT32_MIN ? height : -height;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = 0;
    h.biSizeImage = 0;
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    std::memcpy(info.bmiColors, colours, sizeof info.bmiColors);
}

}  // namespace qx

extern "C" {

QX_API QxBool QX_CALL SetPalette(DisplayRecord *record, const QuelixRgbQuad *colours) {
    if (record == nullptr) return 0;
    if (colours != nullptr) {
        std::memcpy(record->Palette, colours, sizeof record->Palette);
        return 1;
    }
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        record->Palette[i] = QuelixRgbQuad{v, v, v, 0};
    }
    return 1;
}

QX_API QxBool QX_CALL MakeBitmapInfo(const DisplayRecord *record, QuelixBitmapInfo *header) {
    if (record == nullptr || header == nullptr) return 0;
    qx::FillBitmapInfo(*header, record->ImageWidth, record->ImageHeight, record->Palette);
    return 1;
}

}  // extern "C"
