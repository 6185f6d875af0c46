// Chooses the reader of an input and the clamp shared by the readers.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "readers.h"

namespace quelix {

int16_t ClampToSample(double value, uint64_t &clamped) {
    const double rounded = std::nearbyint(value);
    if (rounded < -32768.0) return ++clamped, int16_t(-32768);
    if (rounded > 32767.0) return ++clamped, int16_t(32767);
    return static_cast<int16_t>(rounded);
}

Image ReadInput(const std::string &path, const ReadOptions &options) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Error("is a folder, not an image file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(std::string("cannot open: ") + std::strerror(errno));
    if (options.raw_size) return ReadRaw(path, options);
    char magic[2] = {};
    in.read(magic, 2);
    if (in.gcount() == 2 && magic[0] == 'P' && magic[1] == '5') return ReadPgm(path, options);
    return ReadDicom(path, options);
}

}  // namespace quelix
