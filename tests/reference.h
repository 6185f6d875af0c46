// Independent reference computations for the tests: the window rule written
// plainly in floating point, not through the library's own helpers.
#pragma once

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
