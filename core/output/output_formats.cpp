/*
 * Picks an output format by name or by path, swaps it for the row that takes 16-bit pictures, and
 * sends the encoded bytes to a file or to standard output. The lookups scan one constant table in
 * row order and return references into it, so a result stays valid while the program runs. A
 * lookup that finds nothing throws an Error listing the choices, which come from the same table.
 */
#include "output_formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "file_io.h"

namespace quelix {

// The encoders, one file each (write_<name>.cpp).
std::vector<uint8_t> EncodePng(const Picture &picture, const EncodeOptions &options);
std::vector<uint8_t> EncodeBmp(const Picture &picture, const EncodeOptions &options);
std::vector<uint8_t> EncodePgm(const Picture &picture, const EncodeOptions &options);
std::vector<uint8_t> EncodeJpeg(const Picture &picture, const EncodeOptions &options);
std::vector<uint8_t> EncodePnm(const Picture &picture, const EncodeOptions &options);
std::vector<uint8_t> EncodePng16(const Picture16 &picture, const EncodeOptions &options);

namespace {

// A new format: its encoder in write_<name>.cpp (listed in CMakeLists.txt),
// declared above, and its row here.
constexpr OutputFormat kFormats[] = {
    {"png", ".png", EncodePng},
    {"bmp", ".bmp", EncodeBmp},
    {"pgm", ".pgm", EncodePgm},
    {"jpeg", ".jpg", EncodeJpeg, ".jpeg"},
    {"pnm", ".pnm", EncodePnm, ".ppm"},           // write_pgm.cpp: PPM for colour, PGM for gray
    {"png16", ".png", nullptr, {}, EncodePng16},  // --bits 16 (write_png.cpp)
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return kFormats; }

std::string FormatChoices(std::string_view OutputFormat::*field) {
    // Each value once: a 16-bit row repeats an 8-bit row's extension.
    std::vector<std::string_view> values;
    for (const OutputFormat &format : kFormats)
        if (std::find(values.begin(), values.end(), format.*field) == values.end())
            values.push_back(format.*field);
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        // The six names give "png, bmp, pgm, jpeg, pnm or png16".
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += values[i];
    }
    return text;
}

// The match is exact, so "PNG" throws. "png16" yields a row whose encode is null, which fits only
// the Picture16 overload of WriteOutput.
const OutputFormat &FormatNamed(std::string_view name) {
    for (const OutputFormat &format : kFormats)
        if (format.name == name) return format;
    throw Error("unknown format '" + std::string(name) + "' (use " +
                FormatChoices(&OutputFormat::name) + ")");
}

const OutputFormat &FormatOfPath(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first match wins: ".png" finds png because it stands before png16. Without the test for
    // an empty also, a path with no extension would match the png row.
    for (const OutputFormat &format : kFormats)
        if (format.extension == ext || (!format.also.empty() && format.also == ext)) return format;
    throw Error("output " + path + ": unknown extension '" + ext + "' (use " +
                FormatChoices(&OutputFormat::extension) + ")");
}

const OutputFormat &WideFormatOf(const OutputFormat &format) {
    if (format.encode16) return format;
    std::string wide;
    for (const OutputFormat &row : kFormats) {
        if (!row.encode16) continue;
        if (row.extension == format.extension) return row;
        // The list is complete only when the loop ends without a match, as for bmp, whose message
        // then offers "png"; substr drops the dot.
        wide += (wide.empty() ? "" : ", ") + std::string(row.extension.substr(1));
    }
    throw Error("--bits 16: " + std::string(format.name) +
                " holds 8-bit pictures only (16 bits: " + wide + ")");
}

std::array<uint8_t, 256> GraysOf(const Picture &picture) {
    std::array<uint8_t, 256> grays;
    for (size_t i = 0; i < grays.size(); ++i) grays[i] = picture.info.bmiColors[i].Green;
    return grays;
}

// A uint8_t index cannot pass the table's 256 entries, so the lookup needs no bounds check.
std::vector<uint8_t> GrayPixels(const Picture &picture) {
    const std::array<uint8_t, 256> grays = GraysOf(picture);
    std::vector<uint8_t> gray(picture.indices.size());
    std::transform(picture.indices.begin(), picture.indices.end(), gray.begin(),
                   [&grays](uint8_t i) { return grays[i]; });
    return gray;
}

// The format needs a non-null encode. Encoding finishes before the writer is called, so an encoder
// that throws leaves an existing file as it was.
void WriteOutput(const std::string &path, const OutputFormat &format, const Picture &picture,
                 const EncodeOptions &options) {
    if (path == "-") return WriteStandardOutput(format.encode(picture, options));
    WriteFileAtomically(path, format.encode(picture, options));
}

// The format needs a non-null encode16, as every row returned by WideFormatOf has.
void WriteOutput(const std::string &path, const OutputFormat &format, const Picture16 &picture,
                 const EncodeOptions &options) {
    if (path == "-") return WriteStandardOutput(format.encode16(picture, options));
    WriteFileAtomically(path, format.encode16(picture, options));
}

}  // namespace quelix
