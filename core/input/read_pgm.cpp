// Binary PGM (P5): a text header "P5 width height maxval" with comments and
// exactly one whitespace byte before the samples; two big-endian bytes per
// sample when maxval is above 255, else one byte. PGM samples are unsigned;
// the signed sample is the stored value minus --pgm-offset.
#include <cctype>
#include <limits>

#include "readers.h"

namespace quelix {
namespace {

class HeaderParser {
  public:
    explicit HeaderParser(std::span<const uint8_t> bytes) : bytes_(bytes) {}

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

    std::span<const uint8_t> bytes_;
    size_t pos_ = 2;  // after the magic "P5"
};

// The header's fields and where the samples start.
struct PgmHeader {
    uint64_t width, height, maxval;
    size_t data;
};

PgmHeader ParseHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5')
        throw Error("not a binary PGM file (no P5 magic)");
    HeaderParser parser(bytes);
    PgmHeader h{};
    h.width = parser.Number("width");
    h.height = parser.Number("height");
    h.maxval = parser.Number("maxval");
    h.data = parser.EndOfHeader();
    if (h.width == 0 || h.height == 0 || h.width > 32767 || h.height > 32767)
        throw Error("PGM size " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                    " is outside 1..32767");
    if (h.maxval == 0 || h.maxval > 65535) throw Error("PGM maxval must be 1..65535");
    return h;
}

}  // namespace

Announced AnnouncedByPgm(std::span<const uint8_t> bytes) {
    const PgmHeader h = ParseHeader(bytes);
    Announced a;
    a.width = h.width;
    a.height = h.height;
    a.bytes_per_sample = h.maxval > 255 ? 2 : 1;
    a.held_bytes = bytes.size();
    return a;
}

Image ReadPgm(std::span<const uint8_t> bytes, const ReadOptions &options,
              Diagnostics &diagnostics) {
    const PgmHeader h = ParseHeader(bytes);
    const uint64_t width = h.width, height = h.height;
    const size_t data = h.data;
    const uint64_t bytes_per_sample = h.maxval > 255 ? 2 : 1;
    const uint64_t needed = width * height * bytes_per_sample;
    if (bytes.size() - data < needed)
        throw Error("PGM data is truncated: the header announces " + std::to_string(needed) +
                    " bytes of samples, the file holds " + std::to_string(bytes.size() - data));
    CheckAnnounced(AnnouncedByPgm(bytes), options.limits);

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
