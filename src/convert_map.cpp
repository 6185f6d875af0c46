// Preparation of the arithmetic mapping and its portable per-sample form.
//
// The ramp value of the k-th sample inside a window of width W is
// q = floor((510 k + W) / 2W). In 16-bit lanes it is found in two steps:
//  1. Scale k and W by 2^shift so that W' lies in [2^14, 2^15), then
//     h = floor(2K * P / 2^16) with P = ceil(255 * 2^22 / W') approximates
//     128 * 255 K / W' from above by less than one, so
//     e = (h + 65) >> 7 is q or q + 1.
//  2. m = 255 k + floor(W/2) - W e lies in [0, W) when e = q and in [-W, 0)
//     when e = q + 1, so it fits a signed 16-bit lane even when computed
//     modulo 2^16, and q = e - (m < 0).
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
bool LanesOf(const Window &win, int64_t low, int64_t high, RampLanes &lanes) {
    if (win.width < 1 || win.width > kWidthMax16) return false;
    const int64_t clamp_low = std::clamp(low, win.lo, win.hi);
    const int64_t clamp_high = std::clamp(high, win.lo, win.hi);
    if (!FitsInt16(clamp_low) || !FitsInt16(clamp_high)) return false;
    int32_t shift = 0;
    while ((win.width << shift) < (int64_t{1} << 14)) ++shift;
    const int64_t scaled = win.width << shift;
    lanes.clampLow = static_cast<int16_t>(clamp_low);
    lanes.clampHigh = static_cast<int16_t>(clamp_high);
    lanes.lo = static_cast<uint16_t>(win.lo & 0xFFFF);
    lanes.width = static_cast<uint16_t>(win.width);
    lanes.halfWidth = static_cast<uint16_t>(win.width / 2);
    lanes.multiplier = static_cast<uint16_t>(((int64_t{255} << 22) + scaled - 1) / scaled);
    lanes.shift = shift;
    return true;
}

uint8_t RampOf(const RampLanes &r, int16_t v) {
    const int16_t c = std::min(std::max(v, r.clampLow), r.clampHigh);
    const auto k = static_cast<uint16_t>(static_cast<uint16_t>(c) - r.lo);
    const auto scaled = static_cast<uint16_t>(k << (r.shift + 1));
    const auto h = static_cast<uint16_t>((uint32_t{scaled} * r.multiplier) >> 16);
    const auto e = static_cast<uint16_t>((h + 65) >> 7);
    const auto m =
        static_cast<int16_t>(static_cast<uint16_t>(255u * k + r.halfWidth - uint32_t{e} * r.width));
    return static_cast<uint8_t>(m < 0 ? e - 1 : e);
}

// The part of a map that does not depend on the windows.
bool StartMap(bool is_double, int64_t offset, int64_t &low, int64_t &high, ArithmeticMap &map) {
    if (!EffectiveSamples(offset, low, high)) return false;
    map.isDouble = is_double;
    map.hasTail = false;
    map.sampleLow = static_cast<int16_t>(low);
    map.sampleHigh = static_cast<int16_t>(high);
    map.split = INT16_MAX;
    return true;
}

}  // namespace

bool PrepareSingle(int32_t level, int32_t width, int64_t offset, ArithmeticMap &map) {
    int64_t low = 0;
    int64_t high = 0;
    if (!StartMap(false, offset, low, high, map)) return false;
    map.lowerWindow = EdgesOf(level, width);
    map.upperWindow = map.lowerWindow;
    if (!LanesOf(map.lowerWindow, low, high, map.lower)) return false;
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
    return LanesOf(map.lowerWindow, low, high, map.lower) &&
           LanesOf(map.upperWindow, low, high, map.upper);
}

bool SetTail(int64_t lastWritten, uint8_t value, ArithmeticMap &map) {
    if (lastWritten < map.sampleLow) return false;
    map.hasTail = lastWritten < map.sampleHigh;
    map.tailStart = static_cast<int16_t>(std::min(lastWritten, kInt16Max));
    map.tailValue = value;
    return true;
}

uint8_t MapSample(const ArithmeticMap &map, int16_t v) {
    const int16_t s = std::min(std::max(v, map.sampleLow), map.sampleHigh);
    if (map.hasTail && s > map.tailStart) return map.tailValue;
    if (!map.isDouble) return RampOf(map.lower, s);
    return s <= map.split ? RampOf(map.lower, s) : RampOf(map.upper, s);
}

SampleRange MapRunPortable(const ArithmeticMap &map, const int16_t *in, std::ptrdiff_t n,
                           uint8_t *out, bool track) {
    if (!track) {
        for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = MapSample(map, in[i]);
        return SampleRange{INT16_MIN, INT16_MAX};
    }
    SampleRange range{in[0], in[0]};
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        range.low = std::min(range.low, in[i]);
        range.high = std::max(range.high, in[i]);
        out[i] = MapSample(map, in[i]);
    }
    return range;
}

}  // namespace qx
