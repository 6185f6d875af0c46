// The tool's 8-bit outputs decoded into gray pixels, for the checks: PNG
// through libpng, binary PGM (comments allowed, as dcmj2pnm writes them),
// 8-bit BMP with its colour table applied, and JPEG through libjpeg; and the
// 16-bit outputs: grayscale PNG through libpng's row reader, 16-bit PGM.
#pragma once

#include <png.h>
// jpeglib.h needs the standard types declared first.
#include <jpeglib.h>
#include <cstddef>
#include <cstdio>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Decodes image files held in memory into plain arrays of gray values, 8-bit or 16-bit, row after
// row from the top. Bad input ends in an exception, mostly through Expect, so a caller never gets
// a partly filled image. PNG and JPEG go through their libraries, whose errors are turned into
// exceptions too, while PGM and BMP are parsed here. The BMP layout and the JPEG decoder take the
// pixel format as a parameter, so colour decoders can share them.
struct Gray {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // Widening y first keeps the product out of 32-bit arithmetic; x and y are not checked against
    // the size.
    uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline void Expect(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

inline std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    Expect(bool(in), "cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Gray DecodePng(const std::vector<uint8_t> &bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("cannot read the PNG: ") + image.message);
    // Setting the format between the two calls makes libpng convert whatever the file holds to one
    // 8-bit gray byte a pixel, so a colour PNG is converted, not refused.
    image.format = PNG_FORMAT_GRAY;
    Gray gray{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), {}};
    gray.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, gray.pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot decode the PNG: ") + image.message);
    return gray;
}

// 16-bit gray values, row after row.
struct Gray16 {
    int32_t width = 0, height = 0;
    std::vector<uint16_t> values;
};

// A 16-bit grayscale PNG as its stored samples (no gamma or colour
// conversion, which the simplified reader would apply).
inline Gray16 DecodePng16(const std::vector<uint8_t> &bytes) {
    // The read position in the byte vector, which libpng hands back to the read callback through
    // its io pointer.
    struct Source {
        const std::vector<uint8_t> *bytes;
        size_t at;
    } source{&bytes, 0};
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr,
        [](png_structp, png_const_charp message) {
            // libpng requires that an error handler does not return; the exception takes the place
            // of its usual longjmp.
            throw std::runtime_error(std::string("cannot decode the PNG: ") + message);
        },
        nullptr);
    png_infop info = png_create_info_struct(png);
    // Frees both libpng structures on every way out, including the exceptions thrown by the
    // callbacks and by Expect.
    struct Destroy {
        png_structp *png;
        png_infop *info;
        ~Destroy() { png_destroy_read_struct(png, info, nullptr); }
    } destroy{&png, &info};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
        auto &s = *static_cast<Source *>(png_get_io_ptr(p));
        // The callback must deliver exactly n bytes, so a short source has to be caught before the
        // copy.
        Expect(s.at + n <= s.bytes->size(), "the PNG is truncated");
        std::copy_n(s.bytes->data() + s.at, n, out);
        s.at += n;
    });
    png_read_info(png, info);
    Expect(
        png_get_bit_depth(png, info) == 16 && png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY,
        "not a 16-bit grayscale PNG");
    Gray16 gray{static_cast<int32_t>(png_get_image_width(png, info)),
                static_cast<int32_t>(png_get_image_height(png, info)),
                {}};
    // No transformation is requested, so each sample arrives as two bytes, high byte first: 0x12,
    // 0x34 becomes 0x1234.
    std::vector<uint8_t> row(2 * size_t(gray.width));
    for (int32_t y = 0; y < gray.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int32_t x = 0; x < gray.width; ++x)
            gray.values.push_back(static_cast<uint16_t>(row[2 * x] << 8 | row[2 * x + 1]));
    }
    return gray;
}

// A binary PGM of maxval 65535 (big-endian samples).
inline Gray16 DecodePgm16(const std::vector<uint8_t> &bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int32_t fields[3] = {};
    in >> magic >> fields[0] >> fields[1] >> fields[2];
    // Takes the single whitespace byte after the maxval. Skipping all whitespace instead could
    // swallow samples whose bytes look like spaces.
    in.get();
    Expect(in && magic == "P5" && fields[2] == 65535, "not a 16-bit binary PGM");
    Gray16 gray{fields[0], fields[1], {}};
    for (size_t i = 0; i < size_t(gray.width) * gray.height; ++i) {
        // Separate initialisers fix the order of the two reads; inside one expression the low byte
        // might be read first. At the end of the data get() gives -1, hence the check before the
        // value is used.
        const int high = in.get(), low = in.get();
        Expect(bool(in), "PGM data is truncated");
        gray.values.push_back(static_cast<uint16_t>(high << 8 | low));
    }
    return gray;
}

inline Gray DecodePgm(const std::vector<uint8_t> &bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int32_t fields[3] = {};
    in >> magic;
    // Comments may stand before each of the three numbers, so whitespace and lines starting with #
    // are skipped before every field, not just once.
    for (int32_t &f : fields) {
        while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
        in >> f;
    }
    in.get();
    Expect(in && magic == "P5" && fields[2] == 255, "not an 8-bit binary PGM");
    Gray gray{fields[0], fields[1], {}};
    gray.pixels.resize(size_t(gray.width) * gray.height);
    // A short read sets the stream's fail state, which is how the check below notices missing
    // pixels.
    in.read(reinterpret_cast<char *>(gray.pixels.data()),
            static_cast<std::streamsize>(gray.pixels.size()));
    Expect(bool(in), "PGM data is truncated");
    return gray;
}

// An uncompressed BMP of bits per pixel: its size and where its rows lie.
struct BmpRows {
    int32_t width = 0;
    size_t rows = 0, row_bytes = 0, offset = 0;
    // BMP rows normally run from the bottom up: with 3 rows, the top row y = 0 then lies 2 *
    // row_bytes after offset.
    bool top_down = false;
    // The first byte of row y, counted from the top.
    size_t At(size_t y) const { return offset + (top_down ? y : rows - 1 - y) * row_bytes; }
};

inline uint32_t LittleEndianAt(const std::vector<uint8_t> &b, size_t at, int bytes) {
    Expect(at + bytes <= b.size(), "BMP is truncated");
    uint32_t v = 0;
    // Goes from the last byte to the first, so the highest byte ends up on top: 0x36, 0x04 gives
    // 0x0436 = 1078. More than 4 bytes would not fit the result.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

inline BmpRows BmpRowsOf(const std::vector<uint8_t> &b, uint32_t bits) {
    const auto u = [&b](size_t at, int bytes) { return LittleEndianAt(b, at, bytes); };
    // 54 bytes are the 14-byte file header plus a 40-byte info header, which hold every field read
    // below.
    Expect(b.size() >= 54 && b[0] == 'B' && b[1] == 'M', "not a BMP");
    Expect(u(28, 2) == bits && u(30, 4) == 0,
           "not an uncompressed " + std::to_string(bits) + "-bit BMP");
    const int32_t width = static_cast<int32_t>(u(18, 4));
    // The height is signed: a negative one means that the rows are stored from the top down.
    const int32_t height = static_cast<int32_t>(u(22, 4));
    Expect(width > 0 && height != 0 && height > -32768 && width < 32768, "BMP size");
    BmpRows r{width, size_t(height < 0 ? -height : height), 0, u(10, 4), height < 0};
    // Each row is padded to a multiple of 4 bytes: 5 pixels take 8 bytes at 8 bits and 16 bytes at
    // 24 bits.
    r.row_bytes = (size_t(width) * bits / 8 + 3) / 4 * 4;
    // With the whole pixel area known to lie inside the data, callers may index rows without
    // further checks.
    Expect(r.offset + r.row_bytes * r.rows <= b.size(), "BMP layout");
    return r;
}

// Uncompressed 8-bit, top-down or bottom-up; every colour must be a gray.
inline Gray DecodeBmp(const std::vector<uint8_t> &b) {
    const BmpRows r = BmpRowsOf(b, 8);
    // The colour table follows the info header, whose own size is stored at byte 14: a 40-byte
    // header puts the table at 54.
    const size_t table = 14 + LittleEndianAt(b, 14, 4);
    // A stored count of 0 stands for the full 256 colours of an 8-bit image.
    const uint32_t used = LittleEndianAt(b, 46, 4), colours = used == 0 ? 256 : used;
    Expect(table + 4 * size_t(colours) <= r.offset, "BMP layout");
    Gray gray{r.width, static_cast<int32_t>(r.rows), {}};
    for (size_t y = 0; y < r.rows; ++y) {
        for (size_t x = 0; x < size_t(r.width); ++x) {
            const uint8_t index = b[r.At(y) + x];
            // The table may have fewer than 256 entries, so an index past its end would read other
            // bytes as a colour.
            Expect(index < colours, "BMP index beyond its colour table");
            const uint8_t *c = b.data() + table + 4 * size_t(index);
            // An entry is blue, green, red and one unused byte; once the three are equal, any of
            // them is the gray value.
            Expect(c[0] == c[1] && c[1] == c[2], "BMP colour is not a gray");
            gray.pixels.push_back(c[1]);
        }
    }
    return gray;
}

// libjpeg's errors end the decode with an exception instead of exit().
[[noreturn]] inline void ThrowJpegError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    throw std::runtime_error(std::string("cannot decode the JPEG: ") + message);
}

// A JPEG's pixels in colour space (components bytes a pixel), row after row.
inline Gray DecodeJpegAs(const std::vector<uint8_t> &bytes, J_COLOR_SPACE space, int components) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // an error through it.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowJpegError;
    jpeg_create_decompress(&info);
    // Releases the decompressor when a library error or a failed check throws, as well as on a
    // normal return.
    struct Destroy {
        jpeg_decompress_struct *info;
        ~Destroy() { jpeg_destroy_decompress(info); }
    } destroy{&info};
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // One component is accepted from any file, since libjpeg can reduce YCbCr colour to gray; with
    // three, a gray JPEG must not pass as colour.
    Expect(components == 1 || info.num_components == components, "not a colour JPEG");
    // This belongs between the two calls around it: reading the header sets a default colour
    // space, and starting the decompression fixes the choice.
    info.out_color_space = space;
    jpeg_start_decompress(&info);
    Gray gray{
        static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), {}};
    const size_t row = size_t(gray.width) * size_t(components);
    gray.pixels.resize(row * gray.height);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the target row is worked out afresh
        // each time and the loop needs no counter of its own.
        JSAMPROW at = gray.pixels.data() + size_t(info.output_scanline) * row;
        jpeg_read_scanlines(&info, &at, 1);
    }
    jpeg_finish_decompress(&info);
    return gray;
}

inline Gray DecodeJpeg(const std::vector<uint8_t> &bytes) {
    return DecodeJpegAs(bytes, JCS_GRAYSCALE, 1);
}
