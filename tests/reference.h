// Independent reference computations for the tests: the window rule written
// plainly in floating point, not through the library's own helpers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "quelixman.h"

namespace ref {

struct Edges {
    int64_t lo;
    int64_t hi;
};

// lo = floor(L - W/2), hi = floor(L + W/2).
inline Edges EdgesOf(int64_t level, int64_t width) {
    return Edges{static_cast<int64_t>(std::floor(level - width / 2.0)),
                 static_cast<int64_t>(std::floor(level + width / 2.0))};
}

// floor(255 k / W + 1/2). Exact in doubles: a quotient that lands on a
// half is representable and comes out exactly; any other is at least 1/2W
// away from a rounding boundary.
inline int Ramp(int64_t k, int64_t width) {
    return static_cast<int>(
        std::floor(255.0 * static_cast<double>(k) / static_cast<double>(width) + 0.5));
}

inline int Single(int64_t v, int64_t level, int64_t width) {
    const Edges e = EdgesOf(level, width);
    if (v <= e.lo) return 0;
    if (v > e.hi) return 255;
    return Ramp(v - e.lo, width);
}

// Lower window (level2, width2) below upper window (level1, width1).
inline int Double(int64_t v, int64_t level1, int64_t width1, int64_t level2, int64_t width2) {
    const Edges upper = EdgesOf(level1, width1);
    const Edges lower = EdgesOf(level2, width2);
    if (v <= lower.hi) return Single(v, level2, width2);
    if (v <= upper.lo) return 0;
    if (v <= upper.hi) return Ramp(v - upper.lo, width1);
    return 255;
}

// The window values the 12-bit path takes, before their edges are checked.
inline bool WindowValues12(int64_t width, int64_t level) {
    return level >= -2000 && level <= 4000 && width >= 1 && width <= 6000;
}

// Acceptance of a single window on the 12-bit path: its edges within
// -2001..4000.
inline bool Accept12(int64_t width, int64_t level) {
    if (!WindowValues12(width, level)) return false;
    const Edges e = EdgesOf(level, width);
    return e.lo >= -2001 && e.hi <= 4000;
}

// Acceptance of the window pair: the lower (w2, l2) ends where the upper
// (w1, l1) starts or below, both within -2001..4000.
inline bool AcceptDouble12(int64_t w1, int64_t l1, int64_t w2, int64_t l2) {
    if (!WindowValues12(w1, l1) || !WindowValues12(w2, l2)) return false;
    const Edges upper = EdgesOf(l1, w1), lower = EdgesOf(l2, w2);
    return lower.lo >= -2001 && upper.lo >= lower.hi && upper.hi <= 4000;
}

inline bool Accept16(int64_t width, int64_t level) {
    return level >= -32768 && level <= 32767 && width >= 1 && width <= 32767;
}

// Entries a 12-bit build writes: min(65536, max(N, hi + LutOffset + 1)),
// N = |RangeLow| + |RangeHigh| + 1 and hi the top edge of the upper window.
inline int64_t Written12(const DisplayRecord &r, int64_t top_hi) {
    const auto magnitude = [](int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; };
    const int64_t n = magnitude(r.RangeLow) + magnitude(r.RangeHigh) + 1;
    return std::min<int64_t>(65536, std::max<int64_t>(n, top_hi + r.LutOffset + 1));
}

// The index rule of a conversion: Lut[clamp(s + offset, 0, 65535)].
inline uint8_t Looked(const DisplayRecord &r, int64_t offset, int64_t sample) {
    return r.Lut[std::clamp<int64_t>(sample + offset, 0, 65535)];
}

// The kernel rows a build can have, as GetKernelRow names them (the values
// QUELIXMAN_ROW takes).
inline constexpr const char *kRowNames[] = {"portable", "sse2", "avx2", "avx512", "neon",
                                             "simd128"};
inline bool IsRowName(const char *name) {
    for (const char *row : kRowNames)
        if (std::strcmp(row, name) == 0) return true;
    return false;
}

// The intensity of row `row` (0..255) of the gray scale bar: 16 steps of 17
// or a smooth ramp, over the whole bar (single) or twice, once per half.
inline int BarRow(bool stepped, bool single, int row) {
    if (stepped) return single ? 255 - 17 * (row / 16) : 255 - 17 * ((row / 8) % 16);
    return single ? 255 - row : 255 - 2 * (row % 128);
}

// A zeroed record set up as a host sets up the 12-bit path: samples
// -2000..4000 at entries 0..6000.
inline std::unique_ptr<DisplayRecord> NormalRecord() {
    auto record = std::make_unique<DisplayRecord>();
    std::memset(record.get(), 0, sizeof(DisplayRecord));
    record->LutOffset = 2000;
    record->RangeLow = -2000;
    record->RangeHigh = 4000;
    return record;
}

inline std::unique_ptr<DisplayRecord> CopyOf(const DisplayRecord &record) {
    auto copy = std::make_unique<DisplayRecord>();
    std::memcpy(copy.get(), &record, sizeof(DisplayRecord));
    return copy;
}

inline bool SameBytes(const DisplayRecord &a, const DisplayRecord &b) {
    return std::memcmp(&a, &b, sizeof(DisplayRecord)) == 0;
}

}  // namespace ref
