// The tool's colour outputs decoded into R, G, B per pixel, for the checks:
// PNG through libpng, binary PPM, 24-bit BMP, and JPEG through libjpeg.
#pragma once

#include "gray_files.h"

// Turns encoded colour images into one common form, three bytes a pixel in R, G, B order, row
// after row from the top without padding. Each decoder throws when the data is not the expected
// kind. The BMP and JPEG ones build on the helpers shared with the gray decoders.
struct Colour {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Colour DecodePngColour(const std::vector<uint8_t> &bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("cannot read the PNG: ") + image.message);
    // The format is checked rather than set, so libpng converts nothing: a gray, palette, alpha or
    // 16-bit PNG is refused.
    Expect(image.format == PNG_FORMAT_RGB, "not an RGB PNG");
    Colour colour{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), {}};
    colour.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, colour.rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot decode the PNG: ") + image.message);
    return colour;
}

inline Colour DecodePpm(const std::vector<uint8_t> &bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int32_t fields[3] = {};
    in >> magic >> fields[0] >> fields[1] >> fields[2];
    // Exactly one whitespace byte separates the header from the pixels; leaving it unread would
    // shift every colour by one byte.
    in.get();
    Expect(in && magic == "P6" && fields[2] == 255, "not an 8-bit binary PPM");
    Colour colour{fields[0], fields[1], {}};
    colour.rgb.resize(size_t(colour.width) * colour.height * 3);
    in.read(reinterpret_cast<char *>(colour.rgb.data()),
            static_cast<std::streamsize>(colour.rgb.size()));
    Expect(bool(in), "PPM data is truncated");
    return colour;
}

// Uncompressed 24-bit, top-down or bottom-up.
inline Colour DecodeBmpColour(const std::vector<uint8_t> &b) {
    const BmpRows r = BmpRowsOf(b, 24);
    Colour colour{r.width, static_cast<int32_t>(r.rows), {}};
    for (size_t y = 0; y < r.rows; ++y)
        for (size_t x = 0; x < size_t(r.width); ++x) {
            const uint8_t *p = b.data() + r.At(y) + 3 * x;
            // BMP stores each pixel as blue, green, red, so the bytes are taken in reverse.
            colour.rgb.insert(colour.rgb.end(), {p[2], p[1], p[0]});
        }
    return colour;
}

inline Colour DecodeJpegColour(const std::vector<uint8_t> &bytes) {
    // Gray serves only as a carrier here: its pixels hold three bytes each, so its at() would not
    // find a pixel.
    Gray decoded = DecodeJpegAs(bytes, JCS_RGB, 3);
    return {decoded.width, decoded.height, std::move(decoded.pixels)};
}
