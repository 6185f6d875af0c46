#include "colour.h"

#include <algorithm>
#include <cmath>

#include "types.h"

namespace quelix {
namespace {

struct Named {
    std::string_view name;
    ColourModel model;
};

constexpr Named kModels[] = {
    {"RGB", ColourModel::Rgb},
    {"YBR_FULL", ColourModel::YbrFull},
    {"YBR_FULL_422", ColourModel::YbrFull422},
    {"YBR_PARTIAL_422", ColourModel::YbrPartial422},
    {"YBR_PARTIAL_420", ColourModel::YbrPartial420},
    {"YBR_ICT", ColourModel::YbrIct},
    {"YBR_RCT", ColourModel::YbrRct},
    {"PALETTE COLOR", ColourModel::Palette},
};

// The luminance weights of the DICOM (and JPEG) YCbCr: Y = .299 R + .587 G
// + .114 B, Cb and Cr the scaled differences B - Y and R - Y. The inverse
// follows from them.
constexpr double kKr = 0.299, kKb = 0.114, kKg = 1 - kKr - kKb;
constexpr double kCrToR = 2 * (1 - kKr);        // 1.402
constexpr double kCbToB = 2 * (1 - kKb);        // 1.772
constexpr double kCbToG = -kKb * kCbToB / kKg;  // -0.344136
constexpr double kCrToG = -kKr * kCrToR / kKg;  // -0.714136

Rgb Inverse(double y, double cb, double cr) {
    return {y + kCrToR * cr, y + kCbToG * cb + kCrToG * cr, y + kCbToB * cb};
}

// The largest value of bits_stored bits (at most 16 for colour output).
double TopOf(int32_t bits) { return double((uint64_t(1) << std::clamp(bits, 1, 32)) - 1); }

uint8_t Channel(const PaletteChannel &c, int32_t value) {
    const int64_t at =
        std::clamp<int64_t>(int64_t(value) - c.first, 0, int64_t(c.values.size()) - 1);
    return ToByte(c.values[size_t(at)], TopOf(c.bits));
}

// The three samples of pixel i (of count) in the layout.
struct Samples {
    std::span<const int32_t> v;
    size_t count;
    const ColourLayout &layout;

    void operator()(size_t i, int32_t &a, int32_t &b, int32_t &c) const {
        if (layout.subsampled) {
            const size_t pair = i / 2;  // rows hold whole pairs: the width is even
            a = v[4 * pair + (i & 1)];
            b = v[4 * pair + 2];
            c = v[4 * pair + 3];
        } else if (layout.planar) {
            a = v[i], b = v[count + i], c = v[2 * count + i];
        } else {
            a = v[3 * i], b = v[3 * i + 1], c = v[3 * i + 2];
        }
    }
};

}  // namespace

std::optional<ColourModel> ColourModelNamed(std::string_view photometric) {
    for (const Named &n : kModels)
        if (n.name == photometric) return n.model;
    return std::nullopt;
}

const char *NameOf(ColourModel model) {
    for (const Named &n : kModels)
        if (n.model == model) return n.name.data();
    return "RGB";
}

size_t SamplesOfFrame(const ColourLayout &layout, size_t width, size_t height) {
    if (layout.model == ColourModel::Palette) return width * height;
    return width * height * (layout.subsampled ? 2 : 3);
}

uint8_t ToByte(double v, double top) {
    return static_cast<uint8_t>(std::clamp(std::floor(v * 255 / top + 0.5), 0.0, 255.0));
}

Rgb FromYbrFull(double y, double cb, double cr, double top) {
    const double middle = (top + 1) / 2;
    return Inverse(y, cb - middle, cr - middle);
}

Rgb FromYbrPartial(double y, double cb, double cr, double top) {
    // Luminance 16 .. 235 and chroma 16 .. 240 (of 0 .. 255) spread to the
    // full range, then the full-range inverse.
    const double unit = (top + 1) / 256, middle = (top + 1) / 2;
    const double ys = 255.0 / 219, cs = 255.0 / 224;
    return Inverse((y - 16 * unit) * ys, (cb - middle) * cs, (cr - middle) * cs);
}

std::vector<uint8_t> RgbOf(std::span<const int32_t> stored, int32_t width, int32_t height,
                           const ColourLayout &layout, const ColourPalette *palette) {
    const size_t count = size_t(width) * size_t(height);
    if (stored.size() != SamplesOfFrame(layout, size_t(width), size_t(height)))
        throw Error("the frame holds " + std::to_string(stored.size()) + " samples, " +
                    NameOf(layout.model) + " needs " +
                    std::to_string(SamplesOfFrame(layout, size_t(width), size_t(height))));
    if (layout.subsampled && width % 2 != 0)
        throw Error(std::string(NameOf(layout.model)) + " pixel data of odd width (" +
                    std::to_string(width) + ") cannot be read: pixels come in pairs");
    std::vector<uint8_t> rgb(3 * count);
    if (layout.model == ColourModel::Palette) {
        if (palette == nullptr) throw Error("PALETTE COLOR image without its palette");
        for (size_t i = 0; i < count; ++i) {
            rgb[3 * i] = Channel(palette->red, stored[i]);
            rgb[3 * i + 1] = Channel(palette->green, stored[i]);
            rgb[3 * i + 2] = Channel(palette->blue, stored[i]);
        }
        return rgb;
    }
    const double top = TopOf(layout.bits_stored);
    const Samples samples{stored, count, layout};
    for (size_t i = 0; i < count; ++i) {
        int32_t a = 0, b = 0, c = 0;
        samples(i, a, b, c);
        Rgb p{double(a), double(b), double(c)};
        switch (layout.model) {
            case ColourModel::YbrFull:
            case ColourModel::YbrFull422:
                p = FromYbrFull(a, b, c, top);
                break;
            case ColourModel::YbrPartial422:
            case ColourModel::YbrPartial420:
                p = FromYbrPartial(a, b, c, top);
                break;
            default:  // RGB, and ICT and RCT as their decoder hands them back
                break;
        }
        rgb[3 * i] = ToByte(p.r, top);
        rgb[3 * i + 1] = ToByte(p.g, top);
        rgb[3 * i + 2] = ToByte(p.b, top);
    }
    return rgb;
}

namespace {

// The expansion of a segmented table. Indirect segments replay segments
// found elsewhere in the data; the depth and the segments replayed are
// bounded, so that no table (however it points into itself) runs long.
class SegmentExpansion {
  public:
    SegmentExpansion(std::span<const uint16_t> data, size_t max_entries)
        : data_(data), max_(max_entries) {}

    std::vector<uint16_t> Run() {
        Segments(0, SIZE_MAX, 0);
        if (out_.empty()) throw Error("the segmented palette holds no entries");
        return std::move(out_);
    }

  private:
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxSegments = size_t(1) << 20;

    [[noreturn]] void Fail(const std::string &why) const {
        throw Error("the segmented palette cannot be expanded: " + why);
    }

    void Need(size_t at, size_t words) const {
        if (at > data_.size() || words > data_.size() - at)
            Fail("a segment at word " + std::to_string(at) + " runs past the data's " +
                 std::to_string(data_.size()) + " words");
    }

    void Add(uint16_t v) {
        if (out_.size() >= max_)
            Fail("it expands to more than " + std::to_string(max_) + " entries");
        out_.push_back(v);
    }

    // Segments from word at, up to count of them or the data's end.
    void Segments(size_t at, size_t count, int depth) {
        if (depth > kMaxDepth) Fail("indirect segments nest deeper than 8");
        // A trailing odd word is padding: every segment is longer than one.
        for (size_t n = 0; n < count && at + 1 < data_.size(); ++n) {
            if (++segments_ > kMaxSegments) Fail("more than 2^20 segments");
            const uint16_t opcode = data_[at], length = data_[at + 1];
            at += 2;
            if (opcode == 0) {  // discrete: length values
                Need(at, length);
                for (size_t i = 0; i < length; ++i) Add(data_[at + i]);
                at += length;
            } else if (opcode == 1) {  // linear: length values from the last one to y1
                Need(at, 1);
                if (out_.empty()) Fail("a linear segment comes first");
                const double y0 = out_.back(), y1 = data_[at++];
                for (size_t i = 1; i <= length; ++i)
                    Add(uint16_t(std::nearbyint(y0 + (y1 - y0) * double(i) / length)));
            } else if (opcode == 2) {  // indirect: length segments from a word offset
                Need(at, 2);
                if (out_.empty()) Fail("an indirect segment comes first");
                const size_t offset = size_t(data_[at]) | size_t(data_[at + 1]) << 16;
                at += 2;
                if (offset >= data_.size()) Fail("an indirect segment points past the data");
                Segments(offset, length, depth + 1);
            } else {
                Fail("unknown segment type " + std::to_string(opcode));
            }
        }
    }

    std::span<const uint16_t> data_;
    size_t max_;
    std::vector<uint16_t> out_;
    size_t segments_ = 0;
};

}  // namespace

std::vector<uint16_t> ExpandSegmented(std::span<const uint16_t> data, size_t max_entries) {
    return SegmentExpansion(data, max_entries).Run();
}

}  // namespace quelix
