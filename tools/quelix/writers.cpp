/*
 * Picks an output format from a path, encodes a palette picture in it and stores the bytes in a
 * file or on standard output. WriteOutput has the complete encoding in memory before it writes, so
 * an encoder that throws leaves an existing file as it was.
 */
#include "writers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "file_io.h"
#include "image.h"

namespace quelix {

OutputFormat FormatOfPath(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Makes ".PNG" match ".png". The unsigned char matters: tolower is undefined for negative
    // values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png") return OutputFormat::Png;
    if (ext == ".bmp") return OutputFormat::Bmp;
    if (ext == ".pgm") return OutputFormat::Pgm;
    throw Error("output " + path + ": unknown extension '" + ext + "' (use .png, .bmp or .pgm)");
}

const char *ExtensionOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::Bmp:
            return ".bmp";
        case OutputFormat::Pgm:
            return ".pgm";
        // PNG leaves the switch for the final return, so a new format without its own case would
        // get ".png" as well.
        case OutputFormat::Png:
            break;
    }
    return ".png";
}

std::vector<uint8_t> GrayPixels(const Picture &picture) {
    std::vector<uint8_t> gray(picture.indices.size());
    // The colour table needs an entry for each index that occurs in the picture.
    std::transform(picture.indices.begin(), picture.indices.end(), gray.begin(),
                   [&picture](uint8_t i) { return picture.info.bmiColors[i].Green; });
    return gray;
}

std::vector<uint8_t> EncodePgm(const Picture &picture) {
    // For 512 x 512 the header takes 15 bytes and 262144 gray bytes follow, one per pixel.
    const std::string header =
        "P5\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const std::vector<uint8_t> gray = GrayPixels(picture);
    bytes.insert(bytes.end(), gray.begin(), gray.end());
    return bytes;
}

std::vector<uint8_t> Encode(OutputFormat format, const Picture &picture) {
    switch (format) {
        case OutputFormat::Bmp:
            return EncodeBmp(picture);
        case OutputFormat::Pgm:
            return EncodePgm(picture);
        case OutputFormat::Png:
            break;
    }
    return EncodePng(picture);
}

void WriteOutput(const std::string &path, OutputFormat format, const Picture &picture) {
    if (path == "-") return WriteStandardOutput(Encode(format, picture));
    WriteFileAtomically(path, Encode(format, picture));
}

}  // namespace quelix
