// Binary PGM (P5): a text header "P5 width height maxval" with comments and
// exactly one whitespace byte before the samples; two big-endian bytes per
// sample when maxval is above 255, else one byte. PGM samples are unsigned;
// the signed sample is the stored value minus --pgm-offset.
#include <cctype>
#include <limits>

#include "file_io.h"
#include "readers.h"

namespace quelix {
namespace {

class HeaderParser {
  public:
    explicit HeaderParser(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    // The next decimal field, after whitespace and '#' comments.
    uint64_t Number(const char *name) {
        SkipSpaceAndComments();
        if (pos_ >= bytes_.size() || !std::isdigit(bytes_[pos_]))
            throw Error(std::string("PGM header: missing ") + name);
        uint64_t value = 0;
        while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) {
            value = value * 10 + (bytes_[pos_++] - '0');
            if (value > std::numeric_limits<uint32_t>::max())
                throw Error(std::string("PGM header: ") + name + " is too large");
        }
        return value;
    }

    // The single whitespace byte that ends the header; returns the data start.
    size_t EndOfHeader() {
        if (pos_ >= bytes_.size() || !std::isspace(bytes_[pos_]))
            throw Error("PGM header: no whitespace after maxval");
        return pos_ + 1;
    }

  private:
    void SkipSpaceAndComments() {
        while (pos_ < bytes_.size()) {
            if (std::isspace(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 2;  // after the magic "P5"
};

}  // namespace

Image ReadPgm(const std::string &path, const ReadOptions &options, Diagnostics &diagnostics) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5')
        throw Error("not a binary PGM file (no P5 magic)");
    HeaderParser header(bytes);
    const uint64_t width = header.Number("width");
    const uint64_t height = header.Number("height");
    const uint64_t maxval = header.Number("maxval");
    const size_t data = header.EndOfHeader();
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        throw Error("PGM size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is outside 1..32767");
    if (maxval == 0 || maxval > 65535) throw Error("PGM maxval must be 1..65535");
    const uint64_t bytes_per_sample = maxval > 255 ? 2 : 1;
    const uint64_t needed = width * height * bytes_per_sample;
    if (bytes.size() - data < needed)
        throw Error("PGM data is truncated: the header announces " + std::to_string(needed) +
                    " bytes of samples, the file holds " + std::to_string(bytes.size() - data));

    Image image;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.samples.resize(width * height);
    uint64_t clamped = 0;
    const uint8_t *p = bytes.data() + data;
    for (size_t i = 0; i < image.samples.size(); ++i) {
        const int32_t stored =
            bytes_per_sample == 2 ? (p[2 * i] << 8 | p[2 * i + 1]) : static_cast<int32_t>(p[i]);
        image.samples[i] = ClampToSample(static_cast<double>(stored) - options.pgm_offset, clamped);
    }
    if (clamped > 0)
        diagnostics.Warn(std::to_string(clamped) +
                         " samples do not fit in signed 16 bits after subtracting "
                         "--pgm-offset " +
                         std::to_string(options.pgm_offset) + " and were clamped");
    return image;
}

}  // namespace quelix
