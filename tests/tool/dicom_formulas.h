// The DICOM grayscale formulas, written out for the tests' expectations: the
// VOI LUT Functions, the VOI LUT lookup and the rounding of display values.
// The linear ones are computed exactly, in integers, from inputs given in
// halves (every window of the fixtures is a multiple of 1/2).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace formulas {

// floor(n / d + 1/2) for d > 0.
inline int64_t RoundHalfUp(int64_t n, int64_t d) {
    return (2 * n + d) >= 0 ? (2 * n + d) / (2 * d) : -((-(2 * n + d) + 2 * d - 1) / (2 * d));
}

// floor(n / d + 1/2) for d > 0, clamped to a display byte.
inline uint8_t RoundedRatio(int64_t n, int64_t d) {
    return static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfUp(n, d), 0, 255));
}

// LINEAR with the output range 0 .. top: x <= c - 1/2 - (w-1)/2 -> 0;
// x > c - 1/2 + (w-1)/2 -> top; else ((x - (c - 1/2)) / (w - 1) + 1/2) * top,
// rounded. In halves: c2 = 2c, w2 = 2w.
inline int64_t LinearTo(int64_t c2, int64_t w2, int64_t x, int64_t top) {
    const int64_t x2 = 2 * x;
    if (x2 <= c2 - 1 - (w2 - 2) / 2.0) return 0;
    if (x2 > c2 - 1 + (w2 - 2) / 2.0) return top;
    // ((2x - 2c + 1) / (2w - 2) + 1/2) * top = top (2x - 2c + 1 + w - 1) / (2w - 2)
    return std::clamp<int64_t>(RoundHalfUp(top * (2 * x2 - 2 * c2 + 2 + w2 - 2), 2 * (w2 - 2)), 0,
                               top);
}

// LINEAR to display values 0 .. 255.
inline uint8_t Linear(int64_t c2, int64_t w2, int64_t x) {
    return static_cast<uint8_t>(LinearTo(c2, w2, x, 255));
}

// LINEAR_EXACT: x <= c - w/2 -> 0; x > c + w/2 -> 255; else ((x - c) / w + 1/2) * 255.
inline uint8_t LinearExact(int64_t c2, int64_t w2, int64_t x) {
    const int64_t x2 = 2 * x;
    if (2 * x2 <= 2 * c2 - w2) return 0;
    if (2 * x2 > 2 * c2 + w2) return 255;
    // ((2x - 2c) / 2w + 1/2) * 255 = 255 (2 (2x - 2c) + 2w) / (4w)
    return RoundedRatio(255 * (2 * (x2 - c2) + w2), 2 * w2);
}

inline uint8_t Display(double y) {
    return static_cast<uint8_t>(std::clamp(std::floor(y + 0.5), 0.0, 255.0));
}

inline uint8_t Sigmoid(double c, double w, double x) {
    return Display(255 / (1 + std::exp(-4 * (x - c) / w)));
}

// A LUT: inputs below the first mapped value take the first entry, above the
// last the last one; the output scaled from 0 .. 2^bits - 1 to 0 .. 255.
inline uint8_t Lut(const std::vector<uint16_t> &data, int32_t first, int bits, int64_t x) {
    const auto i = std::clamp<int64_t>(x - first, 0, static_cast<int64_t>(data.size()) - 1);
    return RoundedRatio(int64_t(data[static_cast<size_t>(i)]) * 255, (int64_t(1) << bits) - 1);
}

// A ramp from lo over width values to the output range 0 .. top: 0 up to
// lo, floor(top (x - lo) / width + 1/2) inside, top above lo + width.
inline int64_t RampTo(int64_t lo, int64_t width, int64_t x, int64_t top) {
    if (x <= lo) return 0;
    if (x > lo + width) return top;
    return RoundHalfUp(top * (x - lo), width);
}

// floor(L - W/2), the lower edge of the library's window.
inline int64_t LowerEdge(int64_t level, int64_t width) {
    return (2 * level - width) >= 0 ? (2 * level - width) / 2 : -((width - 2 * level + 1) / 2);
}

// The library's own ramp for the tool's --level/--width: 0 up to
// lo = floor(L - W/2), floor(255 (x - lo) / W + 1/2) inside, 255 above lo + W.
inline uint8_t LibraryRamp(int64_t level, int64_t width, int64_t x) {
    return static_cast<uint8_t>(RampTo(LowerEdge(level, width), width, x, 255));
}

// floor(y + 1/2) within 0 .. 65535: a 16-bit display value.
inline uint16_t Display16(double y) {
    return static_cast<uint16_t>(std::clamp(std::floor(y + 0.5), 0.0, 65535.0));
}

// SIGMOID with the output range 0 .. 65535.
inline uint16_t Sigmoid16(double c, double w, double x) {
    return Display16(65535 / (1 + std::exp(-4 * (x - c) / w)));
}

// A Presentation LUT's 16-bit value for its input: the P-value scaled from
// 0 .. 2^bits - 1 to 0 .. 65535.
inline uint16_t Presentation16(const std::vector<uint16_t> &data, int bits, int64_t input) {
    return static_cast<uint16_t>(RoundHalfUp(int64_t(data.at(static_cast<size_t>(input))) * 65535,
                                             (int64_t(1) << bits) - 1));
}

// A Presentation LUT's display value for its input (0 .. entries - 1): the
// P-value scaled from 0 .. 2^bits - 1 to 0 .. 255.
inline uint8_t Presentation(const std::vector<uint16_t> &data, int bits, int64_t input) {
    return RoundedRatio(int64_t(data.at(static_cast<size_t>(input))) * 255,
                        (int64_t(1) << bits) - 1);
}

}  // namespace formulas
