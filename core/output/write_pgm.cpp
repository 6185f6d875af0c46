// Binary PGM (P5) of the displayed grays, and the PNM format that writes
// PGM for grayscale pictures and PPM (P6) for colour ones.
#include <string>

#include "output_formats.h"

namespace quelix {
namespace {

std::vector<uint8_t> Netpbm(const char *magic, int32_t width, int32_t height,
                            const std::vector<uint8_t> &samples) {
    const std::string header = std::string(magic) + "\n" + std::to_string(width) + " " +
                               std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

}  // namespace

std::vector<uint8_t> EncodePgm(const Picture &picture, const EncodeOptions &) {
    if (!picture.rgb.empty())
        throw Error("PGM holds grayscale pictures: write a colour one as PPM (--type pnm, .ppm)");
    return Netpbm("P5", picture.width, picture.height, GrayPixels(picture));
}

std::vector<uint8_t> EncodePnm(const Picture &picture, const EncodeOptions &options) {
    if (picture.rgb.empty()) return EncodePgm(picture, options);
    return Netpbm("P6", picture.width, picture.height, picture.rgb);
}

}  // namespace quelix
