// Window edges, acceptance tests and the writers of the lookup table.
#pragma once

#include <cstdint>

#include "quelixman.h"

namespace qx {

// Limits of the 12-bit path: the sample domain -2000..4000.
inline constexpr int32_t kLevelMin12 = -2000;
inline constexpr int32_t kLevelMax12 = 4000;
inline constexpr int32_t kWidthMax12 = 6000;
inline constexpr int64_t kLowEdgeMin12 = -2001;
inline constexpr int64_t kHighEdgeMax12 = 4000;
// Limits of the 16-bit path: the whole signed 16-bit range.
inline constexpr int32_t kWidthMax16 = 32767;
inline constexpr int64_t kLutSize = 65536;
inline constexpr int64_t kLutOffset16 = 32768;

// A window of level L and width W: lo = floor(L - W/2), hi = floor(L + W/2),
// so hi - lo = W and the samples lo+1 .. hi lie inside. Computed with the
// integer forms lo = L - ceil(W/2), hi = L + floor(W/2), exact for every
// 32-bit level and positive width.
struct Window {
    int64_t lo;
    int64_t hi;
    int64_t width;
};

constexpr Window EdgesOf(int32_t level, int32_t width) {
    const int64_t w = width;
    return Window{level - (w + 1) / 2, level + w / 2, w};
}

// Intensity of the k-th value inside a window of width w (k = 1..w):
// floor(255 k / w + 1/2), in integers.
constexpr uint8_t RampValue(int64_t k, int64_t w) {
    return static_cast<uint8_t>((510 * k + w) / (2 * w));
}

// Intensity of sample v under a single window.
constexpr uint8_t SingleIntensity(const Window &win, int64_t v) {
    if (v <= win.lo) return 0;
    if (v > win.hi) return 255;
    return RampValue(v - win.lo, win.width);
}

// Intensity of sample v under a double window (lower window below upper).
constexpr uint8_t DoubleIntensity(const Window &lower, const Window &upper, int64_t v) {
    if (v <= lower.hi) return SingleIntensity(lower, v);
    if (v <= upper.lo) return 0;
    return SingleIntensity(upper, v);
}

bool AcceptSingle12(int32_t width, int32_t level);
bool AcceptDouble12(int32_t width1, int32_t level1, int32_t width2, int32_t level2);
bool AcceptSingle16(int32_t width, int32_t level);

// A table under construction: entries [0, count) of `lut`, entry i holding
// the intensity of sample i - offset. Writes clip at both ends of that span.
struct TableSpan {
    uint8_t *lut;
    int64_t offset;
    int64_t count;
};

// Writes the single-window mapping into every entry of the span, from entry 0
// upwards, in runs of equal values (no per-entry arithmetic).
void WriteSingleTable(const TableSpan &span, const Window &win);
// Writes the double-window mapping (lower window below upper) likewise.
void WriteDoubleTable(const TableSpan &span, const Window &lower, const Window &upper);

// The number of entries a 12-bit builder writes for a record whose highest
// window edge is `top_hi`: E = min(65536, max(N, top_hi + LutOffset + 1)),
// with N = |RangeLow| + |RangeHigh| + 1 computed without overflow; E may be
// <= 0 (nothing written).
int64_t Count12(const DisplayRecord &record, int64_t top_hi);

// The span of those entries in the record's table.
inline TableSpan Span12(DisplayRecord &record, int64_t top_hi) {
    return TableSpan{record.Lut, record.LutOffset, Count12(record, top_hi)};
}

}  // namespace qx
