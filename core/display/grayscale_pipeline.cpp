/*
 * Decides which VOI an image is shown with and computes display values in the order modality
 * transform, VOI, Presentation LUT. ChooseVoi makes the choice that the other functions take, and
 * FullRangeOf makes one from a frame's own values. The 8-bit and 16-bit tables come from one
 * template that runs VoiOutput over the 65536 sample values; LibraryWindowOf finds the windows
 * that need no table because an integer ramp gives the same result. Rounding is floor(x + 0.5), so
 * halves go up. No state is kept between calls.
 */
#include "grayscale_pipeline.h"

#include <algorithm>
#include <cmath>

namespace quelix {
namespace {

int32_t RoundToInt(double x) {
    return static_cast<int32_t>(std::clamp(std::floor(x + 0.5), -2147483648.0, 2147483647.0));
}

// The full range shows low black and high white: the ramp from low over
// high - low values (a constant image: one value, black).
int64_t RangeWidth(const VoiChoice &range) {
    // Subtracted in 64 bits, as the difference can reach 2^32 - 1; at least 1, so that RampOutput
    // has a divisor.
    return std::max<int64_t>(1, int64_t(range.high) - range.low);
}

std::string Plural(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "the file has 2 windows (1: ..., 2: ...) and no VOI LUT"
std::string WhatTheFileHas(const DicomAttributes &a) {
    std::string text = "the file has ";
    // describe gets the zero-based index, while the text counts from 1 as the command line does.
    auto list = [&text](size_t count, const char *one, const char *many, auto describe) {
        if (count == 0) {
            text += std::string("no ") + one;
            return;
        }
        text += Plural(count, one, many) + " (";
        for (size_t i = 0; i < count; ++i)
            text += (i ? "; " : "") + std::to_string(i + 1) + ": " + describe(i);
        text += ")";
    };
    list(a.windows.size(), "window", "windows",
         [&a](size_t i) { return Describe(a.windows[i], a.function); });
    text += " and ";
    list(a.voi_luts.size(), "VOI LUT", "VOI LUTs",
         [&a](size_t i) { return Describe(a.voi_luts[i]); });
    return text;
}

// number counts from 1. An unusable entry asked for by number is an error here, whereas the
// automatic choice in ChooseVoi passes over it.
VoiChoice Requested(const DicomAttributes &a, VoiChoice::Kind kind, int32_t number) {
    const bool window = kind == VoiChoice::Kind::Window;
    const size_t count = window ? a.windows.size() : a.voi_luts.size();
    const std::string name = window ? "--window " : "--voi-lut ";
    // Testing for less than 1 first keeps a negative number from becoming a huge size_t.
    if (number < 1 || size_t(number) > count)
        throw Error(name + std::to_string(number) + " requested, but " + WhatTheFileHas(a));
    const size_t index = size_t(number) - 1;
    const std::string &problem = window ? a.windows[index].problem : a.voi_luts[index].problem;
    if (!problem.empty())
        throw Error(name + std::to_string(number) + " cannot be applied: " + problem);
    return {kind, index};
}

// A display value y of 0 .. top (255, or 65535 for 16 bits), rounded by
// the one rule.
template <class Out>
Out RoundedTo(double y, double top) {
    return static_cast<Out>(std::clamp(std::floor(y + 0.5), 0.0, top));
}

// A Presentation LUT's P-values scaled from 0 .. 2^bits - 1 to 0 .. top.
template <class Out>
std::vector<Out> ScaledLut(const StoredLut &lut, double top) {
    std::vector<Out> values(lut.data.size());
    // bits must be 1 to 31 for the shift and the division to hold. With 12 bits and top 255, a
    // P-value of 2048 becomes 2048 * 255 / 4095 = 127.53, stored as 128.
    const double bits_top = double((1u << lut.bits) - 1);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = RoundedTo<Out>(lut.data[i] * top / bits_top, top);
    return values;
}

// The value of an input of 0 .. size - 1, the input rounded by the one rule.
template <class Out>
Out At(const std::vector<Out> &values, double input) {
    // values must not be empty, or the upper bound would be -1. Indices count from 0: a
    // Presentation LUT's first is not used.
    const double last = double(values.size()) - 1;
    return values[static_cast<size_t>(std::clamp(std::floor(input + 0.5), 0.0, last))];
}

// The table of the stored values at the display scale 0 .. top, through the
// Presentation LUT when the file applies one.
template <class Out>
std::vector<Out> TableOf(const DicomAttributes &a, const VoiChoice &choice, int32_t stored_shift,
                         double top) {
    std::vector<Out> presentation;
    if (a.AppliesPresentationLut()) presentation = ScaledLut<Out>(*a.presentation_lut, top);
    // With a Presentation LUT the VOI's output is an index into it, not a display value: 4096
    // entries make the VOI span 0 .. 4095. An empty vector stands for no LUT.
    const double input_top = presentation.empty() ? top : double(presentation.size()) - 1;
    std::vector<Out> table(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        // Entry i belongs to the 16-bit sample i - 32768, and the shift turns that back into the
        // stored value. With shift 32768 entry 0 is stored value 0; with shift 0 it is -32768.
        const int32_t stored = i - 32768 + stored_shift;
        // Compared as a stored value, before the modality transform, with both ends included.
        if (a.padding && stored >= a.padding->first && stored <= a.padding->second) {
            // The darkest display value, in either polarity.
            table[size_t(i)] = a.inverse ? static_cast<Out>(top) : Out(0);
            continue;
        }
        const double y = VoiOutput(a, choice, stored, input_top);
        table[size_t(i)] = presentation.empty() ? RoundedTo<Out>(y, top) : At(presentation, y);
    }
    return table;
}

}  // namespace

std::string FormatNumber(double x) {
    // The size test keeps the cast within int64_t and also stops infinity, which equals its own
    // floor.
    if (x == std::floor(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<int64_t>(x));
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", x);
    return text;
}

std::string NameOf(const VoiChoice &choice) {
    switch (choice.kind) {
        case VoiChoice::Kind::Window:
            return "window " + std::to_string(choice.index + 1);
        case VoiChoice::Kind::Lut:
            return "VOI LUT " + std::to_string(choice.index + 1);
        case VoiChoice::Kind::None:
        case VoiChoice::Kind::Range:
            break;
    }
    return "the image's full range";
}

// The user's own window comes first, then a requested window, then a requested VOI LUT. With no
// request, the first usable window wins over any VOI LUT.
VoiChoice ChooseVoi(const DicomAttributes &a, const VoiRequest &request, Diagnostics &diagnostics) {
    VoiChoice choice;
    if (request.own_window) {
        // The user's window; the file's unusable values are still reported.
    } else if (request.window) {
        choice = Requested(a, VoiChoice::Kind::Window, *request.window);
    } else if (request.voi_lut) {
        choice = Requested(a, VoiChoice::Kind::Lut, *request.voi_lut);
    } else {
        const auto usable = [](const auto &v) { return v.problem.empty(); };
        const auto window = std::find_if(a.windows.begin(), a.windows.end(), usable);
        const auto lut = std::find_if(a.voi_luts.begin(), a.voi_luts.end(), usable);
        if (window != a.windows.end())
            choice = {VoiChoice::Kind::Window, size_t(window - a.windows.begin())};
        else if (lut != a.voi_luts.end())
            choice = {VoiChoice::Kind::Lut, size_t(lut - a.voi_luts.begin())};
    }
    // Built once the choice is settled, so that each warning names what is really applied.
    const std::string instead =
        "; " + (request.own_window ? "the window of the command line" : NameOf(choice)) +
        " used instead";
    // Unusable entries are reported even when the choice did not depend on them; with strict
    // diagnostics the first one throws.
    for (size_t i = 0; i < a.windows.size(); ++i)
        if (!a.windows[i].problem.empty())
            diagnostics.Warn("window " + std::to_string(i + 1) +
                             " cannot be applied: " + a.windows[i].problem + instead);
    for (size_t i = 0; i < a.voi_luts.size(); ++i)
        if (!a.voi_luts[i].problem.empty())
            diagnostics.Warn("VOI LUT " + std::to_string(i + 1) +
                             " cannot be applied: " + a.voi_luts[i].problem + instead);
    return choice;
}

// Sets geometry and polarity only; FrameDisplay adds the samples and the window or table.
Image EmptyImageOf(const DicomAttributes &a) {
    Image image;
    image.width = a.columns;
    image.height = a.rows;
    image.inverted = a.inverse;
    image.pixel_aspect = a.pixel_aspect;
    return image;
}

// A Modality LUT takes the place of slope and intercept. With slope 1 and intercept -1024, stored
// 1024 becomes 0.
double ModalityValue(const DicomAttributes &a, int32_t stored) {
    if (a.modality_lut) return (*a.modality_lut)(stored);
    return a.slope * stored + a.intercept;
}

// LUT entries are integers, and a whole slope and intercept keep integers whole. LibraryWindowOf
// needs this because the library windows rounded samples, and rounding a fraction could shift the
// output.
bool IntegralModality(const DicomAttributes &a) {
    return a.modality_lut ||
           (a.slope == std::floor(a.slope) && a.intercept == std::floor(a.intercept));
}

double WindowOutput(VoiFunction function, double c, double w, double x, double top) {
    // The ramps as top (x - c + w/2) / d, with d = w - 1 for LINEAR (its
    // ((x - (c - 0.5)) / (w - 1) + 0.5) rearranged) and d = w for
    // LINEAR_EXACT: one division of exact values, so that an output halfway
    // between two integers comes out exactly halfway and rounds up.
    switch (function) {
        case VoiFunction::Linear:
            // For center 40 and width 400 the ramp runs from -160 to 239, and x = 40 gives 255 *
            // 200 / 399 = 127.8. At width 1 both edges meet at c - 0.5, so the division by w - 1 =
            // 0 is never reached.
            if (x <= c - 0.5 - (w - 1) / 2) return 0;
            if (x > c - 0.5 + (w - 1) / 2) return top;
            return top * (x - c + w / 2) / (w - 1);
        case VoiFunction::LinearExact:
            // For center 40 and width 400 the ramp runs from -160 to 240, and x = 40 gives exactly
            // 127.5, which rounds to 128.
            if (x <= c - w / 2) return 0;
            if (x > c + w / 2) return top;
            return top * (x - c + w / 2) / w;
        case VoiFunction::Sigmoid:
            break;
    }
    // The curve has no edges: x = c gives top / 2 and x = c + w / 2 about 0.88 top. w must not be
    // 0.
    return top / (1 + std::exp(-4 * (x - c) / w));
}

// width must be positive. At x = lo + width the division gives exactly top, so the ramp meets its
// upper limit without a step.
double RampOutput(int64_t lo, int64_t width, int64_t x, double top) {
    if (x <= lo) return 0;
    if (x > lo + width) return top;
    return top * double(x - lo) / double(width);
}

uint8_t DisplayByte(double y) { return RoundedTo<uint8_t>(y, 255); }
uint16_t WideValue(double y) { return RoundedTo<uint16_t>(y, 65535); }

std::vector<uint8_t> PresentationBytes(const StoredLut &lut) {
    return ScaledLut<uint8_t>(lut, 255);
}
std::vector<uint16_t> WidePresentation(const StoredLut &lut) {
    return ScaledLut<uint16_t>(lut, 65535);
}

// input is on the scale of the LUT's indices, 0 .. size - 1, as VoiOutput gives when that is its
// top.
uint8_t Presented(const std::vector<uint8_t> &bytes, double input) { return At(bytes, input); }
uint16_t PresentedWide(const std::vector<uint16_t> &values, double input) {
    return At(values, input);
}

// The bounds are rounded modality values, the same rounding VoiOutput applies to a Range. Padding
// is left out, so that it cannot stretch the range and flatten the picture's contrast.
VoiChoice FullRangeOf(const DicomAttributes &a, const StoredFrame &stored) {
    // The bounds start crossed, so the first counted sample sets both; still crossed at the end,
    // none was counted.
    int32_t low = INT32_MAX, high = INT32_MIN;
    stored.ForEach([&a, &low, &high](size_t, int32_t s) {
        if (a.padding && s >= a.padding->first && s <= a.padding->second) return;
        const int32_t m = RoundToInt(ModalityValue(a, s));
        low = std::min(low, m);
        high = std::max(high, m);
    });
    if (low > high) low = high = 0;  // nothing but padding
    VoiChoice choice{VoiChoice::Kind::Range, 0};
    choice.low = low;
    choice.high = high;
    return choice;
}

// top is the scale of the result: the highest display value, or the last index of the Presentation
// LUT that follows. The result is not rounded, so rounding happens once, in the caller.
double VoiOutput(const DicomAttributes &a, const VoiChoice &choice, int32_t stored, double top) {
    const double m = ModalityValue(a, stored);
    switch (choice.kind) {
        case VoiChoice::Kind::Lut: {
            const StoredLut &lut = a.voi_luts[choice.index];
            // The LUT is indexed by the rounded modality value and its output scaled to top: with
            // 10 bits, 1023 becomes top.
            return lut(RoundToInt(m)) * top / double((1u << lut.bits) - 1);
        }
        case VoiChoice::Kind::Range:
            return RampOutput(choice.low, RangeWidth(choice), RoundToInt(m), top);
        case VoiChoice::Kind::Window:
        case VoiChoice::Kind::None:
            break;
    }
    // The choice must be a window by now. FrameDisplay::Display turns None into a Range or takes
    // its path without a table.
    const StoredWindow &w = a.windows[choice.index];
    return WindowOutput(a.function, w.center, w.width, m, top);
}

// An empty result makes FrameDisplay go through a table. A Presentation LUT rules the library's
// window out, since the VOI must then be scaled to that LUT's indices.
std::optional<FileWindow> LibraryWindowOf(const DicomAttributes &a, const VoiChoice &choice) {
    if (choice.kind != VoiChoice::Kind::Window || !IntegralModality(a) ||
        a.AppliesPresentationLut())
        return std::nullopt;
    const StoredWindow &w = a.windows[choice.index];
    // The library's window (lo, W) is 0 up to lo, floor(255 (x - lo) / W + 1/2)
    // inside, 255 above lo + W: LINEAR_EXACT with lower edge lo = c - w/2,
    // and LINEAR with lower edge c - w/2 and width w - 1.
    double width = w.width;
    if (a.function == VoiFunction::Linear)
        width -= 1;
    else if (a.function != VoiFunction::LinearExact)
        return std::nullopt;
    const double lo = w.center - w.width / 2;
    // Both numbers must be whole to be held exactly as integers, and the limit on lo keeps the
    // casts and the sum below within int32_t. LINEAR with center 40 and width 401 has lo = -160.5
    // and is refused.
    if (width < 1 || width > 32767 || width != std::floor(width) || lo != std::floor(lo) ||
        std::fabs(lo) > 1e9)
        return std::nullopt;
    const auto W = static_cast<int32_t>(width);
    // The library takes its lower edge as level - ceil(W / 2), so that half is added here. LINEAR
    // 40/400 gives lo = -160 and W = 399, hence level -160 + 200 = 40.
    return FileWindow{static_cast<int32_t>(lo) + (W + 1) / 2, W};
}

// Of the depths up to 16 bits, only unsigned 16-bit values overflow int16_t; the shift moves 0 ..
// 65535 to -32768 .. 32767. The samples and their table must use the same shift, or they read the
// wrong entries.
int32_t StoredShift(const DicomAttributes &a) {
    return !a.is_signed && a.bits_stored == 16 ? 32768 : 0;
}

std::vector<uint8_t> BuildTable(const DicomAttributes &a, const VoiChoice &choice,
                                int32_t stored_shift) {
    return TableOf<uint8_t>(a, choice, stored_shift, 255);
}

std::vector<uint16_t> BuildWideTable(const DicomAttributes &a, const VoiChoice &choice,
                                     int32_t stored_shift) {
    return TableOf<uint16_t>(a, choice, stored_shift, 65535);
}

std::string Describe(const StoredWindow &w, VoiFunction function) {
    // An unusable window is shown by its stored text, as its numbers may not have been readable.
    std::string text = w.problem.empty()
                           ? "center " + FormatNumber(w.center) + " width " +
                                 FormatNumber(w.width) + " " + NameOf(function)
                           : "center '" + w.center_text + "' width '" + w.width_text + "'";
    if (!w.explanation.empty()) text += " \"" + w.explanation + "\"";
    return text;
}

std::string Describe(const StoredLut &lut) {
    std::string text = Plural(lut.entries, "entry", "entries") + " from " +
                       std::to_string(lut.first) + ", " + std::to_string(lut.bits) + " bits";
    if (!lut.explanation.empty()) text += " \"" + lut.explanation + "\"";
    if (!lut.problem.empty()) text += " (unusable: " + lut.problem + ")";
    return text;
}

std::string DescribePresentation(const DicomAttributes &a) {
    if (!a.presentation_lut) return "none";
    const StoredLut &lut = *a.presentation_lut;
    if (lut.entries == 0) return "unusable: " + lut.problem;  // its descriptor was not read
    std::string text =
        Plural(lut.entries, "entry", "entries") + ", " + std::to_string(lut.bits) + " bits";
    if (!lut.explanation.empty()) text += " \"" + lut.explanation + "\"";
    if (!lut.problem.empty()) text += " (unusable: " + lut.problem + ")";
    return text;
}

FileWindow LabelOf(const DicomAttributes &a, const VoiChoice &choice) {
    if (choice.kind == VoiChoice::Kind::Window) {
        const StoredWindow &w = a.windows[choice.index];
        // Rounded for the label only; WindowOutput works with the exact center and width.
        return {RoundToInt(w.center), RoundToInt(w.width)};
    }
    if (choice.kind == VoiChoice::Kind::Lut) {
        const StoredLut &lut = a.voi_luts[choice.index];
        // A LUT has no window, so the label gives its middle input and its length: first 0 with
        // 4096 entries is 2048/4096.
        return {lut.first + int32_t(lut.entries / 2), int32_t(lut.entries)};
    }
    if (choice.kind == VoiChoice::Kind::Range) {
        const int64_t width = RangeWidth(choice);
        // The level is low + ceil(width / 2): -1024 .. 3071 gives width 4095 and level 1024.
        // Saturated because the width can exceed int32_t.
        return {Saturated32(choice.low + (width + 1) / 2), Saturated32(width)};
    }
    return {0, 0};
}

// Adds to clamped without resetting it, so the caller starts it at 0. The limits are tested after
// rounding: 32767.4 fits, while 32767.5 rounds to 32768 and is counted.
int16_t ClampToSample(double value, uint64_t &clamped) {
    const double rounded = std::floor(value + 0.5);
    if (rounded < -32768.0) return ++clamped, int16_t(-32768);
    if (rounded > 32767.0) return ++clamped, int16_t(32767);
    return static_cast<int16_t>(rounded);
}

}  // namespace quelix
