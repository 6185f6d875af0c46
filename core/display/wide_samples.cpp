/*
 * Builds the image for samples of 32-bit cells or floating point, keeping them in double precision
 * instead of 16 bits. Stored values are checked for padding, then put through the modality step,
 * and NaN marks the pixels that have no value. The file's window or VOI LUT is not applied here
 * but attached as a function for later use.
 */
#include "wide_samples.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quelix {
namespace {

uint32_t Word32(const uint8_t *p, std::endian order) {
    if (order == std::endian::big)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 32-bit cell's stored value: BitsStored bits ending at HighBit,
// sign-extended for signed pixel data.
double IntegerValue(const DicomAttributes &a, uint32_t cell) {
    // The arithmetic is 64-bit because a shift by 32, needed for 32 stored bits, is undefined on a
    // 32-bit type. A double holds each result exactly.
    const int shift = a.high_bit + 1 - a.bits_stored;
    const uint64_t mask = (uint64_t(1) << a.bits_stored) - 1;
    const uint64_t v = (uint64_t(cell) >> shift) & mask;
    const uint64_t sign = uint64_t(1) << (a.bits_stored - 1);
    if (a.is_signed && (v & sign)) return double(int64_t(v) - int64_t(mask) - 1);
    return double(v);
}

// The input of a LUT for a modality value: rounded half up, held to 64 bits.
int64_t LutInput(double m) {
    // NaN and values beyond 64 bits have no defined conversion to an integer, hence this test and
    // the clamp.
    if (std::isnan(m)) return 0;
    return int64_t(std::clamp(std::floor(m + 0.5), -4e18, 4e18));
}

}  // namespace

std::vector<double> WideStoredValues(const DicomAttributes &a, std::span<const uint8_t> bytes,
                                     std::endian order) {
    const size_t count = size_t(a.rows) * a.columns;
    // Dividing the size, rather than multiplying count by 4, keeps the comparison free of
    // overflow.
    if (bytes.size() / 4 < count)
        throw Error("the frame holds " + std::to_string(bytes.size()) + " bytes, " +
                    std::to_string(count) + " samples of 4 bytes need more");
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = IntegerValue(a, Word32(bytes.data() + 4 * i, order));
    return values;
}

double WideModality(const DicomAttributes &a, double stored) {
    // Floating-point samples bypass the modality LUT and take the slope and intercept.
    if (a.modality_lut && !a.float_samples) return (*a.modality_lut)(LutInput(stored));
    return a.slope * stored + a.intercept;
}

WideOutput WideVoiOutput(const DicomAttributes &a, const VoiChoice &choice) {
    switch (choice.kind) {
        case VoiChoice::Kind::Window: {
            const StoredWindow &w = a.windows[choice.index];
            const VoiFunction f = a.function;
            // Centre and width are captured by value, so the function does not depend on a staying
            // alive.
            return [f, c = w.center, width = w.width](double m, double top) {
                return WindowOutput(f, c, width, m, top);
            };
        }
        case VoiChoice::Kind::Lut: {
            // The table is copied once, and copies of the returned function share it.
            auto lut = std::make_shared<const StoredLut>(a.voi_luts[choice.index]);
            return [lut](double m, double top) {
                // Scales the entry so that the largest value of its bit depth gives top: an 8-bit
                // 51 with top 65535 gives 13107.
                return (*lut)(LutInput(m)) * top / double((1u << lut->bits) - 1);
            };
        }
        case VoiChoice::Kind::None:
        case VoiChoice::Kind::Range:
            break;
    }
    // An empty function tells WideImage that there is no file output, and so no label to set.
    return {};
}

Image WideImage(const DicomAttributes &a, const VoiChoice &choice, bool own_window,
                std::vector<double> stored) {
    Image image = EmptyImageOf(a);
    if (a.AppliesPresentationLut()) {
        image.presentation =
            std::make_shared<const std::vector<uint8_t>>(PresentationBytes(*a.presentation_lut));
        image.wide_presentation =
            std::make_shared<const std::vector<uint16_t>>(WidePresentation(*a.presentation_lut));
    }
    auto wide = std::make_shared<WideSamples>();
    if (!own_window) {
        wide->file_output = WideVoiOutput(a, choice);
        if (wide->file_output) wide->file_label = LabelOf(a, choice);
    }
    bool any_padding = false;
    std::vector<uint8_t> padding(stored.size(), 0);
    for (size_t i = 0; i < stored.size(); ++i) {
        double &v = stored[i];
        // The padding range is in stored values, so this test must come before the modality step
        // overwrites v. Samples that are already NaN count as padding too.
        if (a.padding && v >= a.padding->first && v <= a.padding->second) v = NAN;
        v = std::isnan(v) ? NAN : WideModality(a, v);
        if (std::isnan(v)) padding[i] = 1, any_padding = true;
    }
    // Left empty when no pixel is padding, as Image expects.
    if (any_padding) image.padding = std::move(padding);
    wide->values = std::move(stored);
    image.wide = std::move(wide);
    return image;
}

}  // namespace quelix
