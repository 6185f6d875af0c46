/*
 * Windows images whose values are held as doubles and turns the crop into 8-bit or 16-bit display
 * values. ChooseWideWindow picks an output function and its label, measuring the crop's range only
 * when neither a given window nor the file's output applies. Windowed then runs that function over
 * each pixel and rounds the result or passes it through the Presentation LUT. The 8-bit result
 * leaves polarity and padding to the caller, while the 16-bit one has both applied before it is
 * returned.
 */
#include "wide_render.h"

#include <algorithm>
#include <cmath>

#include "grayscale_pipeline.h"

namespace quelix {
namespace {

// The index counts over the whole image, not the crop. Infinities are left out too, as one of them
// would stretch the range without end.
bool Counted(const Image &image, size_t i, double v) {
    return std::isfinite(v) && (image.padding.empty() || !image.padding[i]);
}

// Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The clamp comes before the cast because
// converting a double beyond the range of int64_t is undefined.
int32_t Rounded(double x) {
    return Saturated32(int64_t(std::clamp(std::floor(x + 0.5), -9e18, 9e18)));
}

// low black, high white, the ramp between; a constant image shows black.
WideWindow RangeWindow(WideRange r) {
    WideWindow w;
    // The range is captured by value because the function outlives this call. When low equals
    // high, one of the first two tests catches every number, so the division by zero is not
    // reached.
    w.output = [r](double m, double top) {
        if (m <= r.low) return 0.0;
        if (m >= r.high) return top;
        return top * (m - r.low) / (r.high - r.low);
    };
    // Only the label's width is raised to 1; the ramp keeps the true range. Values from 100 to 300
    // are labelled level 200, width 200.
    const double width = std::max(1.0, r.high - r.low);
    w.label = {Rounded(r.low + width / 2), Rounded(width)};
    return w;
}

template <class Out, class Round, class Present>
std::vector<Out> Windowed(const Image &image, const WideWindow &window, const Crop &crop,
                          double top, const std::vector<Out> *presentation, Round round,
                          Present present) {
    const std::vector<double> &values = image.wide->values;
    // With a Presentation LUT the window's output spans the LUT's input positions instead of the
    // display range.
    const double input_top = presentation ? double(presentation->size()) - 1 : top;
    std::vector<Out> out;
    out.reserve(size_t(crop.width) * crop.height);
    for (int32_t y = crop.y; y < crop.y + crop.height; ++y)
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x) {
            const double m = values[size_t(y) * image.width + x];
            // NaN would fail each comparison in the window functions, so it is caught first. A
            // value is still pushed to keep the output aligned with the crop's pixels.
            if (std::isnan(m)) {
                out.push_back(0);  // padding, painted afterwards
                continue;
            }
            const double v = window.output(m, input_top);
            out.push_back(presentation ? present(*presentation, v) : round(v));
        }
    return out;
}

}  // namespace

WideRange WideRangeOf(const Image &image, const Crop &crop, const AutoWindow &automatic) {
    const std::vector<double> &values = image.wide->values;
    std::vector<double> counted;
    // Starting with the ends reversed lets the first counted value set both, and leaves low above
    // high when there was none.
    double low = INFINITY, high = -INFINITY;
    for (int32_t y = crop.y; y < crop.y + crop.height; ++y)
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x) {
            const size_t i = size_t(y) * image.width + x;
            const double v = values[i];
            if (!Counted(image, i, v)) continue;
            low = std::min(low, v);
            high = std::max(high, v);
            if (automatic.percentile) counted.push_back(v);
        }
    if (low > high) return {0, 0};  // nothing but padding
    if (!automatic.percentile) return {low, high};
    // The ceil(p n / 100)-th smallest, 1-based; the lowest for p = 0.
    const double n = double(counted.size());
    // n is at least 1 here because the empty case has returned. With 200 values, the 1st
    // percentile is rank 2 and the 99.9th is rank 200. nth_element reorders the values but keeps
    // them all, so a second call still works.
    const auto at = [&counted, n](double p) {
        const auto rank = size_t(std::clamp(std::ceil(p * n / 100), 1.0, n));
        std::nth_element(counted.begin(), counted.begin() + ptrdiff_t(rank - 1), counted.end());
        return counted[rank - 1];
    };
    const double lo = at(automatic.low);
    return {lo, std::max(lo, at(automatic.high))};
}

WideWindow ChooseWideWindow(const WindowRequest &request, const Image &image, const Crop &crop) {
    if (request.upper && request.lower)
        throw Error(
            "--double is not available on 32-bit or floating-point images: the tool "
            "windows them in double precision");
    if (request.path == ConversionPath::Bits12)
        throw Error(
            "--path 12: 32-bit and floating-point images are windowed by the tool, not "
            "by the library's 12-bit conversion");
    WideWindow w;
    // A function window goes first, then a plain level and width, then --auto, then the file's
    // output, and last the full range.
    if (request.function) {
        const FunctionWindow f = *request.function;
        w.output = [f](double m, double top) {
            return WindowOutput(f.function, f.center, f.width, m, top);
        };
        w.label = {Rounded(f.center), Rounded(f.width)};
        return w;
    }
    if (request.single) {
        // The library's ramp: 0 up to lo = floor(L - W/2), top (x - lo) / W
        // inside, top above lo + W.
        const double width = request.single->width;
        // Level 40 and width 400 give lo = -160, so the value 40 comes out at half of top and
        // values above 240 at top.
        const double lo = std::floor(request.single->level - width / 2);
        w.output = [lo, width](double m, double top) {
            if (m <= lo) return 0.0;
            if (m > lo + width) return top;
            return top * (m - lo) / width;
        };
        w.label = *request.single;
        return w;
    }
    if (!request.automatic && image.wide->file_output)
        return {image.wide->file_output, image.wide->file_label};
    // Without --auto the default AutoWindow asks for no percentiles, which gives the lowest and
    // highest value.
    return RangeWindow(WideRangeOf(image, crop, request.automatic.value_or(AutoWindow{})));
}

std::vector<uint8_t> ConvertWide(const Image &image, const WindowRequest &request, const Crop &crop,
                                 FileWindow &label) {
    const WideWindow window = ChooseWideWindow(request, image, crop);
    label = window.label;
    return Windowed<uint8_t>(image, window, crop, 255, image.presentation.get(), DisplayByte,
                             Presented);
}

std::vector<uint16_t> ConvertWide16(const Image &image, const WindowRequest &request,
                                    const Crop &crop) {
    const WideWindow window = ChooseWideWindow(request, image, crop);
    std::vector<uint16_t> values = Windowed<uint16_t>(
        image, window, crop, 65535, image.wide_presentation.get(), WideValue, PresentedWide);
    // k counts through the crop's values in the order Windowed wrote them, while i addresses the
    // whole image's padding.
    size_t k = 0;
    for (int32_t y = crop.y; y < crop.y + crop.height; ++y)
        for (int32_t x = crop.x; x < crop.x + crop.width; ++x, ++k) {
            const size_t i = size_t(y) * image.width + x;
            // Inverting first keeps padding at 0 in both polarities.
            if (image.inverted) values[k] = uint16_t(65535 - values[k]);
            if (!image.padding.empty() && image.padding[i]) values[k] = 0;  // the darkest
        }
    return values;
}

}  // namespace quelix
