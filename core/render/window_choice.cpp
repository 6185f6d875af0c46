// The window and path choice: the 12-bit path whenever both the window and
// the image fit its domain, the 16-bit path otherwise, and a table the tool
// builds where the library's window cannot show what is asked (a --function
// window, a ramp wider than 32767 or with a level beyond 16 bits).
#include <algorithm>
#include <cmath>
#include <limits>

#include "grayscale_pipeline.h"
#include "render.h"

namespace quelix {
namespace {

constexpr const char *kLimits16 = "the level must lie in -32768..32767 and the width in 1..32767";

std::string Describe(const FileWindow &w) {
    return "level " + std::to_string(w.level) + " width " + std::to_string(w.width);
}

}  // namespace

ImageValueRange RangeOf(const Image &image, const Crop &crop) {
    int32_t low = std::numeric_limits<int32_t>::max();
    int32_t high = std::numeric_limits<int32_t>::min();
    for (int32_t y = crop.y; y < crop.y + crop.height; ++y) {
        const size_t row = size_t(y) * image.width;
        const int16_t *samples = image.samples.data() + row;
        if (image.padding.empty()) {  // a loop the compiler can vectorize
            int16_t row_low = INT16_MAX, row_high = INT16_MIN;
            for (int32_t x = crop.x; x < crop.x + crop.width; ++x) {
                row_low = std::min(row_low, samples[x]);
                row_high = std::max(row_high, samples[x]);
            }
            if (crop.width > 0)
                low = std::min<int32_t>(low, row_low), high = std::max<int32_t>(high, row_high);
            continue;
        }
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x) {
            if (image.padding[row + x]) continue;
            low = std::min<int32_t>(low, samples[x]);
            high = std::max<int32_t>(high, samples[x]);
        }
    }
    if (low > high) return {0, 0};  // nothing but padding
    return {low, high};
}

SampleOutput RampOf(const FileWindow &w, int32_t shift) {
    const int64_t lo = int64_t(std::floor(w.level - w.width / 2.0)) + shift;
    const int64_t width = w.width;
    return [lo, width](int64_t x, double top) { return RampOutput(lo, width, x, top); };
}

ImageValueRange AutoRangeOf(const Image &image, const Crop &crop, const AutoWindow &automatic) {
    if (!automatic.percentile) return RangeOf(image, crop);
    // A count of each sample value: the ranks are read off in one pass.
    std::vector<uint32_t> counts(65536, 0);
    uint64_t n = 0;
    for (int32_t y = crop.y; y < crop.y + crop.height; ++y) {
        const size_t row = size_t(y) * image.width;
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x)
            if (image.padding.empty() || !image.padding[row + x])
                ++counts[size_t(image.samples[row + x] + 32768)], ++n;
    }
    if (n == 0) return {0, 0};  // nothing but padding
    // The ceil(p n / 100)-th smallest, 1-based; the lowest for p = 0.
    const auto at = [&counts, n](double p) {
        const auto rank = uint64_t(std::clamp(std::ceil(p * double(n) / 100), 1.0, double(n)));
        uint64_t seen = 0;
        for (size_t v = 0; v < counts.size(); ++v)
            if ((seen += counts[v]) >= rank) return int32_t(v) - 32768;
        return int32_t(32767);
    };
    const int32_t low = at(automatic.low);
    return {low, std::max(low, at(automatic.high))};
}

Ramp FullRangeRamp(ImageValueRange range) {
    return {range.low, std::max<int64_t>(1, int64_t(range.high) - range.low)};
}

namespace {

// The library's window of a ramp (lo, width): lo = L - ceil(W/2).
FileWindow WindowOfRamp(const Ramp &ramp) {
    return {Saturated32(ramp.lo + (ramp.width + 1) / 2), Saturated32(ramp.width)};
}

// A ramp (in sample units) as a table the tool builds.
void RampOutputOf(WindowChoice &choice, const Ramp &ramp, int32_t shift) {
    const int64_t lo = ramp.lo + shift, width = ramp.width;
    choice.output = [lo, width](int64_t x, double top) { return RampOutput(lo, width, x, top); };
    choice.label = WindowOfRamp({lo, width});
}

int32_t Rounded(double x) {
    return Saturated32(int64_t(std::clamp(std::floor(x + 0.5), -9e18, 9e18)));
}

}  // namespace

WindowChoice ChooseWindow(const WindowRequest &given, const Image &image, const Crop &crop) {
    const ImageValueRange range = RangeOf(image, crop);
    WindowRequest request = given;
    for (auto *w : {&request.single, &request.upper, &request.lower})
        if (*w) (*w)->level = Saturated32(int64_t((*w)->level) - image.shift);
    WindowChoice choice;
    if (request.upper && request.lower) {
        if (request.path == ConversionPath::Bits16)
            throw WindowRejected("the double window exists only on the 12-bit path (--path 12)");
        if (!CheckDoubleWlVal(request.upper->width, request.upper->level, request.lower->width,
                              request.lower->level))
            throw WindowRejected(
                "the library rejects the double window (upper " + Describe(*request.upper) +
                ", lower " + Describe(*request.lower) +
                "): each level must lie in -2000..4000 and each width in 1..6000, the "
                "lower window must end at or below the start of the upper one (window 1 "
                "is the upper), and both must lie within -2001..4000");
        choice.is_double = true;
        choice.upper = *request.upper;
        choice.lower = *request.lower;
        return choice;
    }

    if (request.function) {
        // The function's own table: any width and any fraction it allows.
        const FunctionWindow f = *request.function;
        choice.output = [f](int64_t x, double top) {
            return WindowOutput(f.function, f.center, f.width, double(x), top);
        };
        choice.label = {Rounded(f.center), Rounded(f.width)};
        choice.bits12 = false;
        return choice;
    }
    FileWindow window{0, 1};
    if (request.single) {
        window = *request.single;
    } else if (image.file_window &&
               CheckSingleWlVal16(image.file_window->width, image.file_window->level)) {
        window = *image.file_window;
    } else {
        // The full range, or the automatic window: the library's window
        // where it can show the ramp, else a table.
        const Ramp ramp =
            FullRangeRamp(request.automatic ? AutoRangeOf(image, crop, *request.automatic) : range);
        window = WindowOfRamp(ramp);
        if (!CheckSingleWlVal16(window.width, window.level)) {
            RampOutputOf(choice, ramp, image.shift);
            choice.bits12 = false;
            return choice;
        }
    }
    choice.single = window;
    const bool fits12 = CheckSingleWlVal(window.width, window.level);
    switch (request.path) {
        case ConversionPath::Bits12:
            if (!fits12)
                throw WindowRejected(
                    "the library rejects " + Describe(window) +
                    " on the 12-bit path: the level must lie in -2000..4000, the width "
                    "in 1..6000 and the window within -2001..4000");
            choice.bits12 = true;
            break;
        case ConversionPath::Bits16:
            if (!CheckSingleWlVal16(window.width, window.level))
                throw WindowRejected("the library rejects " + Describe(window) +
                                     " on the 16-bit path: " + kLimits16);
            choice.bits12 = false;
            break;
        case ConversionPath::Auto:
            choice.bits12 = fits12 && range.low >= kDomainLow && range.high <= kDomainHigh;
            if (!choice.bits12 && !CheckSingleWlVal16(window.width, window.level)) {
                // Beyond the library's 16-bit window (a width above 32767, a
                // level outside 16 bits): its ramp as a table the tool builds.
                const FileWindow &w = *given.single;
                RampOutputOf(choice,
                             {int64_t(std::floor(w.level - w.width / 2.0)) - image.shift, w.width},
                             image.shift);
                choice.label = w;
                choice.bits12 = false;
            }
            break;
    }
    return choice;
}

}  // namespace quelix
