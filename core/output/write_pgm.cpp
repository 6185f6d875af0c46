// 8-bit binary PGM (P5): the header, then the displayed gray of every pixel.
#include <string>

#include "output_formats.h"

namespace quelix {

std::vector<uint8_t> EncodePgm(const Picture &picture, const EncodeOptions &) {
    const std::string header =
        "P5\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const std::vector<uint8_t> gray = GrayPixels(picture);
    bytes.insert(bytes.end(), gray.begin(), gray.end());
    return bytes;
}

}  // namespace quelix
