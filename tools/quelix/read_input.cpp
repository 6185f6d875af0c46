// Chooses the reader of an input and the clamp shared by the readers.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "readers.h"

namespace quelix {
namespace {

// A PGM or raw picture: one frame, read when the file is opened.
class SingleFrame final : public InputFile {
  public:
    explicit SingleFrame(Image image) : image_(std::move(image)) {}
    int32_t Frames() const override { return 1; }
    Image ReadFrame(int32_t frame, Diagnostics &) override {
        if (frame != 1)
            throw Error("frame " + std::to_string(frame) + " requested, the file has 1");
        return image_;
    }

  private:
    Image image_;
};

}  // namespace

int16_t ClampToSample(double value, uint64_t &clamped) {
    const double rounded = std::floor(value + 0.5);
    if (rounded < -32768.0) return ++clamped, int16_t(-32768);
    if (rounded > 32767.0) return ++clamped, int16_t(32767);
    return static_cast<int16_t>(rounded);
}

std::unique_ptr<InputFile> OpenInput(const std::string &path, const ReadOptions &options,
                                     Diagnostics &diagnostics) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Error("is a folder, not an image file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(std::string("cannot open: ") + std::strerror(errno));
    char magic[2] = {};
    in.read(magic, 2);
    const bool pgm = in.gcount() == 2 && magic[0] == 'P' && magic[1] == '5';
    if ((options.raw_size || pgm) && (options.voi.window || options.voi.voi_lut))
        throw Error("--window and --voi-lut choose among a DICOM file's own; this is a " +
                    std::string(pgm ? "PGM" : "raw") + " file");
    if (options.raw_size) return std::make_unique<SingleFrame>(ReadRaw(path, options));
    if (pgm) return std::make_unique<SingleFrame>(ReadPgm(path, options, diagnostics));
    return OpenDicom(path, options, diagnostics);
}

Image ReadInput(const std::string &path, const ReadOptions &options, Diagnostics &diagnostics) {
    return OpenInput(path, options, diagnostics)->ReadFrame(options.frame, diagnostics);
}

}  // namespace quelix
