// libFuzzer target for the quelix tool's input readers (DICOM through DCMTK,
// 16-bit PGM, raw samples), behind the checks made before decoding. Any
// input must either decode to an image whose sample count matches its size,
// or be refused with the tool's own error; AddressSanitizer catches any read
// past the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_decoding.h"
#include "readers.h"
#include "wide_samples.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quelix::InitReaders();
    DecodeInFuzzer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks raw input and its size; the rest is the file.
    quelix::ReadOptions options;
    const uint8_t mode = data[0];
    if (mode & 0x80)
        options.raw_size =
            std::make_pair(int32_t{(mode & 0x0F) + 1}, int32_t{((mode >> 4) & 0x07) + 1});
    options.frame = 1 + (mode & 0x03);
    options.pgm_offset = (mode & 0x40) ? 32768 : 0;
    options.limits.max_pixels = uint64_t{1} << 22;
    options.limits.memory = uint64_t{64} << 20;
    const quelix::InputData input{"fuzz", {data + 1, data + size}};
    try {
        quelix::Diagnostics diagnostics(input.name);
        const quelix::Image image = quelix::ReadInput(input, options, diagnostics);
        const auto count =
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
        // Its pixels: 16-bit samples, RGB, or the modality values of a
        // 32-bit or floating-point image.
        const bool pixels = image.wide           ? image.wide->values.size() == count
                            : !image.rgb.empty() ? image.rgb.size() == 3 * count
                                                 : image.samples.size() == count;
        if (image.width <= 0 || image.height <= 0 || !pixels ||
            (!image.padding.empty() && image.padding.size() != count) ||
            (image.overlay_planes && image.overlay_planes->size() != count)) {
            std::fprintf(stderr, "decoded image of %d x %d with %zu samples\n", image.width,
                         image.height, image.samples.size());
            std::abort();
        }
    } catch (const quelix::Error &) {
        // Refused with a message for the user: what a bad file must get.
    }
    return 0;
}
