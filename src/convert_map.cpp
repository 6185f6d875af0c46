// Preparation of the arithmetic mapping (the lane constants of each window)
// and the stretches of samples the table check walks. The arithmetic itself
// is derived in convert.h; ramp_kernel.h computes it.
#include <algorithm>

#include "convert.h"

namespace qx {

namespace {

constexpr int64_t kInt16Min = INT16_MIN;
constexpr int64_t kInt16Max = INT16_MAX;

bool FitsInt16(int64_t v) { return v >= kInt16Min && v <= kInt16Max; }

// The samples the index rule can reach after its clamp, within int16:
// clamp(s + offset, 0, 65535) - offset for every int16 s. False when the
// clamp maps all samples outside the int16 range.
bool EffectiveSamples(int64_t offset, int64_t &low, int64_t &high) {
    low = std::max(kInt16Min, -offset);
    high = std::min(kInt16Max, kLutSize - 1 - offset);
    return low <= high;
}

// Lanes of one window for samples already inside [low, high]. Clamping to
// the window after the sample clamp equals one clamp to these bounds.
bool LanesOf(const Window &win, int64_t low, int64_t high, bool allow_lower_edge,
             RampLanes &lanes) {
    if (win.width < 1 || win.width > kWidthMax16) return false;
    const int64_t clamp_low = std::clamp(low, win.lo, win.hi);
    const int64_t clamp_high = std::clamp(high, win.lo, win.hi);
    if (!FitsInt16(clamp_low) || !FitsInt16(clamp_high)) return false;
    int16_t shift = 0;
    while ((win.width << shift) < 256) ++shift;
    const int64_t scaled = win.width << shift;
    lanes.lowerEdge =
        allow_lower_edge && win.width >= 256 && FitsInt16(win.lo) && clamp_low == win.lo;
    lanes.wide = win.width > 21845;
    lanes.clampLow = static_cast<int16_t>(clamp_low);
    lanes.clampHigh = static_cast<int16_t>(clamp_high);
    lanes.lo = static_cast<int16_t>(static_cast<uint16_t>(win.lo & 0xFFFF));
    lanes.kMax = static_cast<int16_t>(clamp_high - win.lo);
    lanes.width = static_cast<int16_t>(win.width);
    lanes.half = static_cast<int16_t>(win.width / 2);
    lanes.multiplier = static_cast<int16_t>(((int64_t{255} << 15) + scaled - 1) / scaled);
    lanes.shift = shift;
    return true;
}

// The part of a map that does not depend on the windows.
bool StartMap(bool is_double, int64_t offset, int64_t &low, int64_t &high, ArithmeticMap &map) {
    if (!EffectiveSamples(offset, low, high)) return false;
    map = ArithmeticMap{};
    map.isDouble = is_double;
    map.sampleLow = static_cast<int16_t>(low);
    map.sampleHigh = static_cast<int16_t>(high);
    map.split = INT16_MAX;
    return true;
}

struct StretchList {
    Stretches s{};

    void Add(int64_t first, int64_t last, bool ramp) {
        if (first <= last)
            s.list[s.count++] =
                Stretch{static_cast<int16_t>(first), static_cast<int16_t>(last), ramp};
    }
    // Below the clamp, between the clamps and above: constant, varying,
    // constant; clipped to the samples first .. last.
    void AddWindow(const RampLanes &r, int64_t first, int64_t last) {
        Add(first, std::min<int64_t>(r.clampLow, last), false);
        Add(std::max<int64_t>(first, r.clampLow + 1), std::min<int64_t>(last, r.clampHigh - 1),
            true);
        Add(std::max<int64_t>(first, r.clampHigh), last, false);
    }
};

}  // namespace

bool PrepareSingle(int32_t level, int32_t width, int64_t offset, ArithmeticMap &map) {
    int64_t low = 0;
    int64_t high = 0;
    if (!StartMap(false, offset, low, high, map)) return false;
    map.lowerWindow = EdgesOf(level, width);
    map.upperWindow = map.lowerWindow;
    if (!LanesOf(map.lowerWindow, low, high, true, map.lower)) return false;
    map.upper = map.lower;
    return true;
}

bool PrepareDouble(int32_t level1, int32_t width1, int32_t level2, int32_t width2, int64_t offset,
                   ArithmeticMap &map) {
    int64_t low = 0;
    int64_t high = 0;
    if (!StartMap(true, offset, low, high, map)) return false;
    map.upperWindow = EdgesOf(level1, width1);
    map.lowerWindow = EdgesOf(level2, width2);
    // The table writer lays the windows out in order; overlapping ones
    // would not follow the per-sample rule computed here.
    if (map.lowerWindow.hi > map.upperWindow.lo || map.lowerWindow.hi < kInt16Min) return false;
    map.split = static_cast<int16_t>(std::min(map.lowerWindow.hi, kInt16Max));
    return LanesOf(map.lowerWindow, low, high, false, map.lower) &&
           LanesOf(map.upperWindow, low, high, false, map.upper);
}

bool SetTail(int64_t lastWritten, uint8_t value, ArithmeticMap &map) {
    if (lastWritten < map.sampleLow) return false;
    map.hasTail = lastWritten < map.sampleHigh;
    map.tailStart = static_cast<int16_t>(std::min(lastWritten, kInt16Max));
    map.tailValue = value;
    // A lower-edge window takes the tail as a k: the middle of the run of k
    // whose ramp value is the tail value (every value has a run from width
    // 256 up), where the estimate is most likely exact too.
    const RampLanes &r = map.lower;
    if (!map.isDouble && r.lowerEdge) {
        const int64_t w = r.width;
        const int64_t j = value;
        const int64_t first = j == 0 ? 0 : (w * (2 * j - 1) + 509) / 510;
        const int64_t end = j == 255 ? w + 1 : (w * (2 * j + 1) + 509) / 510;
        map.tailK = static_cast<int16_t>((first + end - 1) / 2);
    }
    return true;
}

Stretches StretchesOf(const ArithmeticMap &map) {
    StretchList out;
    const int64_t top = map.hasTail ? map.tailStart : map.sampleHigh;
    if (!map.isDouble) {
        out.AddWindow(map.lower, map.sampleLow, top);
    } else {
        out.AddWindow(map.lower, map.sampleLow, std::min<int64_t>(map.split, top));
        out.AddWindow(map.upper, std::max<int64_t>(int64_t{map.split} + 1, map.sampleLow), top);
    }
    // A tail read from the table is not compared: the kernel takes its bytes.
    if (map.tailTable == nullptr) out.Add(top + 1, map.sampleHigh, false);
    return out.s;
}

}  // namespace qx
