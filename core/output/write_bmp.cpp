// Windows bitmap: file header, then for a grayscale picture the 8-bit
// header and colour table that MakeBitmapInfo filled (top-down), for a
// colour one a 24-bit top-down header; then the rows padded to 4 bytes.
#include <cstring>

#include "output_formats.h"

namespace quelix {
namespace {

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// The 24-bit picture: blue, green, red per pixel.
std::vector<uint8_t> ColourBmp(const Picture &picture) {
    constexpr uint32_t kHeaders = 14 + 40;
    const size_t row_bytes = (size_t(picture.width) * 3 + 3) / 4 * 4;
    const size_t pixel_bytes = row_bytes * size_t(picture.height);
    std::vector<uint8_t> out = {'B', 'M'};
    out.reserve(kHeaders + pixel_bytes);
    PutLe(out, static_cast<uint32_t>(kHeaders + pixel_bytes), 4);
    PutLe(out, 0, 4);  // reserved
    PutLe(out, kHeaders, 4);
    PutLe(out, 40, 4);  // BITMAPINFOHEADER
    PutLe(out, uint32_t(picture.width), 4);
    PutLe(out, uint32_t(-picture.height), 4);  // negative: top-down
    PutLe(out, 1, 2);                          // planes
    PutLe(out, 24, 2);                         // bits per pixel
    PutLe(out, 0, 4);                          // BI_RGB
    PutLe(out, uint32_t(pixel_bytes), 4);
    for (int i = 0; i < 4; ++i) PutLe(out, 0, 4);  // resolution, colours used, important
    out.resize(kHeaders + pixel_bytes, 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t *from = picture.rgb.data() + size_t(y) * picture.width * 3;
        uint8_t *to = out.data() + kHeaders + size_t(y) * row_bytes;
        for (int32_t x = 0; x < picture.width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    return out;
}

std::vector<uint8_t> EncodeBmp(const Picture &picture, const EncodeOptions &) {
    if (!picture.rgb.empty()) return ColourBmp(picture);
    constexpr uint32_t kFileHeaderSize = 14;
    const uint32_t offset = kFileHeaderSize + sizeof(QuelixBitmapInfo);
    const size_t row_bytes = (size_t(picture.width) + 3) / 4 * 4;
    const size_t pixel_bytes = row_bytes * size_t(picture.height);
    std::vector<uint8_t> out;
    out.reserve(offset + pixel_bytes);
    out.push_back('B');
    out.push_back('M');
    PutLe(out, static_cast<uint32_t>(offset + pixel_bytes), 4);
    PutLe(out, 0, 4);  // reserved
    PutLe(out, offset, 4);
    // The header structs are the Windows byte layout; this host is little-endian.
    const auto *info = reinterpret_cast<const uint8_t *>(&picture.info);
    out.insert(out.end(), info, info + sizeof(QuelixBitmapInfo));
    out.resize(offset + pixel_bytes, 0);
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(out.data() + offset + size_t(y) * row_bytes,
                    picture.indices.data() + size_t(y) * picture.width, picture.width);
    return out;
}

}  // namespace quelix
