// The tool's colour outputs decoded into R, G, B per pixel, for the checks:
// PNG through libpng, binary PPM, 24-bit BMP, and JPEG through libjpeg.
#pragma once

#include "gray_files.h"

struct Colour {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Colour DecodePngColour(const std::vector<uint8_t> &bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("cannot read the PNG: ") + image.message);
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
    auto u = [&b](size_t at, int bytes) {
        Expect(at + bytes <= b.size(), "BMP is truncated");
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
        return v;
    };
    Expect(b.size() >= 54 && b[0] == 'B' && b[1] == 'M', "not a BMP");
    Expect(u(28, 2) == 24 && u(30, 4) == 0, "not an uncompressed 24-bit BMP");
    const int32_t width = static_cast<int32_t>(u(18, 4));
    const int32_t height = static_cast<int32_t>(u(22, 4));
    Expect(width > 0 && height != 0 && height > -32768 && width < 32768, "BMP size");
    const size_t rows = size_t(height < 0 ? -height : height);
    const size_t row_bytes = (size_t(width) * 3 + 3) / 4 * 4;
    const size_t offset = u(10, 4);
    Expect(offset + row_bytes * rows <= b.size(), "BMP layout");
    Colour colour{width, static_cast<int32_t>(rows), {}};
    for (size_t y = 0; y < rows; ++y) {
        const size_t stored = height < 0 ? y : rows - 1 - y;
        for (size_t x = 0; x < size_t(width); ++x) {
            const uint8_t *p = b.data() + offset + stored * row_bytes + 3 * x;
            colour.rgb.insert(colour.rgb.end(), {p[2], p[1], p[0]});
        }
    }
    return colour;
}

inline Colour DecodeJpegColour(const std::vector<uint8_t> &bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpegError;
    jpeg_create_decompress(&info);
    struct Destroy {
        jpeg_decompress_struct *info;
        ~Destroy() { jpeg_destroy_decompress(info); }
    } destroy{&info};
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    Expect(info.num_components == 3, "not a colour JPEG");
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Colour colour{
        static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), {}};
    colour.rgb.resize(size_t(colour.width) * colour.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = colour.rgb.data() + size_t(info.output_scanline) * colour.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return colour;
}
