// 8-bit Windows bitmap: file header, then the header and colour table that
// MakeBitmapInfo filled (top-down), then the rows padded to 4 bytes.
#include <cstring>

#include "output_formats.h"

namespace quelix {
namespace {

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const Picture &picture, const EncodeOptions &) {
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
