// Raw samples: signed 16-bit little-endian, row after row, no header; the
// file must hold exactly width * height samples.
#include "readers.h"

namespace quelix {

// Builds an Image from headerless samples: the size comes from the options alone, the byte count
// must match it, and the limits are checked before the samples are allocated.
Image ReadRaw(std::span<const uint8_t> bytes, const ReadOptions &options) {
    if (!options.raw_size) throw Error("raw input needs --size WxH");
    const auto [width, height] = *options.raw_size;
    // Widened before multiplying: 40000 x 40000 x 2 is 3200000000, beyond int32_t.
    const uint64_t expected = uint64_t(width) * uint64_t(height) * 2;
    if (bytes.size() != expected)
        throw Error("raw file holds " + std::to_string(bytes.size()) + " bytes, but --size " +
                    std::to_string(width) + "x" + std::to_string(height) + " needs " +
                    std::to_string(expected));
    Announced announced;
    announced.width = uint64_t(width);
    announced.height = uint64_t(height);
    announced.held_bytes = bytes.size();
    // Called only for its throw; the returned need is dropped.
    CheckAnnounced(announced, options.limits);
    Image image;
    image.width = width;
    image.height = height;
    image.samples.resize(size_t(width) * size_t(height));
    // The bytes combine as an int and the cast restores the sign: FE FF gives 65534, then -2.
    for (size_t i = 0; i < image.samples.size(); ++i)
        image.samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return image;
}

}  // namespace quelix
