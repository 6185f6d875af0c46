// 8-bit grayscale PNG through libpng, encoded into memory.
#include <png.h>

#include "output_formats.h"

namespace quelix {
namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void ThrowPngError(png_structp, png_const_charp message) {
    throw Error(std::string("PNG: ") + message);
}
void IgnorePngWarning(png_structp, png_const_charp) {}

// Owns the libpng write state; frees it also when an encoder error throws.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowPngError,
                                      IgnorePngWarning);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) throw Error("PNG: out of memory");
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

std::vector<uint8_t> EncodePng(const Picture &picture, const EncodeOptions &) {
    const std::vector<uint8_t> gray = GrayPixels(picture);
    std::vector<uint8_t> bytes;
    PngWriter w;
    png_set_write_fn(w.png, &bytes, AppendToVector, nullptr);
    png_set_IHDR(w.png, w.info, picture.width, picture.height, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Small medical images compress well enough at a fast level.
    png_set_compression_level(w.png, 3);
    png_write_info(w.png, w.info);
    for (int32_t y = 0; y < picture.height; ++y)
        png_write_row(w.png, gray.data() + size_t(y) * picture.width);
    png_write_end(w.png, nullptr);
    return bytes;
}

}  // namespace quelix
