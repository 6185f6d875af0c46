// The window and path choice: the 12-bit path whenever both the window and
// the image fit its domain, the 16-bit path otherwise.
#include <algorithm>
#include <limits>

#include "render.h"

namespace quelix {
namespace {

constexpr int32_t kMaxWidth16 = 32767;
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
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x) {
            if (!image.padding.empty() && image.padding[row + x]) continue;
            low = std::min<int32_t>(low, image.samples[row + x]);
            high = std::max<int32_t>(high, image.samples[row + x]);
        }
    }
    if (low > high) return {0, 0};  // nothing but padding
    return {low, high};
}

FileWindow FullRangeWindow(ImageValueRange range) {
    // Inside a window are the values lo+1 .. hi with lo = floor(L - W/2) and
    // hi = lo + W, so lo = low - 1 needs W = high - low + 1 and L = lo + ceil(W/2).
    int64_t width = int64_t(range.high) - range.low + 1;
    int64_t lo = int64_t(range.low) - 1;
    if (width > kMaxWidth16) {
        lo += (width - kMaxWidth16) / 2;
        width = kMaxWidth16;
    }
    return {static_cast<int32_t>(lo + (width + 1) / 2), static_cast<int32_t>(width)};
}

WindowChoice ChooseWindow(const WindowRequest &given, const Image &image, ImageValueRange range) {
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

    FileWindow window = FullRangeWindow(range);
    if (request.single) {
        window = *request.single;
    } else if (image.file_window &&
               CheckSingleWlVal16(image.file_window->width, image.file_window->level)) {
        window = *image.file_window;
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
            if (!choice.bits12 && !CheckSingleWlVal16(window.width, window.level))
                throw WindowRejected("the library rejects " + Describe(window) + ": " + kLimits16);
            break;
    }
    return choice;
}

}  // namespace quelix
