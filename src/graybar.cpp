// The 16 x 256 gray scale bar, in four variants.
#include <cstring>

#include "bitmap.h"

namespace {

constexpr int kBarWidth = 16;
constexpr int kBarRows = 256;

// Value of row r (0 = top): stepped bars fall in bands of 17 (255 = 15 x 17,
// so sixteen bands reach 0); the double bars run twice.
uint8_t RowValue(bool stepped, bool single, int r) {
    if (stepped) return static_cast<uint8_t>(255 - 17 * (single ? r / 16 : (r / 8) % 16));
    return static_cast<uint8_t>(single ? 255 - r : 255 - 2 * (r % 128));
}

}  // namespace

extern "C" {

QX_API QxBool QX_CALL MakeGrayScale(int32_t stepped, int32_t single, uint8_t *bits,
                                    QuelixBitmapInfo *header, const QuelixRgbQuad *colours) {
    // A header without colours is refused before anything is written.
    if (bits == nullptr || (header != nullptr && colours == nullptr)) return 0;
    // The flags are Boolean bytes in 32-bit slots: only the low byte counts.
    const bool is_stepped = (stepped & 0xFF) != 0;
    const bool is_single = (single & 0xFF) != 0;
    for (int r = 0; r < kBarRows; ++r)
        std::memset(bits + r * kBarWidth, RowValue(is_stepped, is_single, r), kBarWidth);
    if (header != nullptr) qx::FillBitmapInfo(*header, kBarWidth, kBarRows, colours);
    return 1;
}

}  // extern "C"
