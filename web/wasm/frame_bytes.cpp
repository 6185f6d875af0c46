/*
 * Cuts one frame out of uncompressed pixel data and converts it to stored values, after checking
 * that the data reaches the end of that frame.
 */
#include "frame_bytes.h"

#include <string>

#include "stored_values.h"
#include "types.h"

namespace quelix::web {

std::vector<int32_t> NativeFrame(const DicomAttributes &a, std::span<const uint8_t> pixels,
                                 int32_t index) {
    const size_t frame_bytes = size_t(a.rows) * a.columns * (a.bits_allocated / 8);
    // Counted in 64 bits, as size_t has 32 on wasm32. Frame index 2 of 512 x 512 at 16 bits needs
    // 3 * 524288 = 1572864 bytes.
    const uint64_t needed = uint64_t(index + 1) * frame_bytes;
    if (pixels.size() < needed)
        throw Error("the pixel data is truncated: frame " + std::to_string(index + 1) + " needs " +
                    std::to_string(needed) + " bytes, the file holds " +
                    std::to_string(pixels.size()));
    return StoredValues(a, pixels.subspan(size_t(index) * frame_bytes), std::endian::little);
}

}  // namespace quelix::web
