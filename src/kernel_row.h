// The types a kernel row works on and the row itself: the arithmetic
// mapping of a record's windows in 16-bit lanes, the stretches the table
// check walks, and `KernelRow`, the kernels of one instruction set. The row
// files (convert_<set>.cpp, ramp_kernel.h, kernels.h) include this header
// and nothing of the dispatcher (convert.h), which includes it in turn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "window.h"

namespace qx {

// How a sample s finds its table entry: clamp(s + offset, 0, 65535). The
// 16-bit path uses offset 32768, which never clamps.
inline constexpr int64_t kOffset16 = 32768;

// ---- The arithmetic mapping ----------------------------------------------
//
// The ramp value of the k-th sample inside a window of width W is
// q = floor((255 k + h) / W) with h = floor(W / 2). In 16-bit lanes:
//  - estimate: e = round(K P / 2^15) with K = k << s, s the smallest shift
//    with W << s >= 256, P = ceil(255 * 2^15 / (W << s)) <= 32640. Then
//    e = floor(255 k / W + 1/2 + d), 0 <= d < K / 2^15 < 1: e is q or q + 1.
//  - correction: u = W e - 255 k (mod 2^16) exceeds h exactly when e = q + 1.
//    The true u lies in (h - W, h + W], which a signed lane holds for
//    W <= 21845; wider windows take the sign of h - u (in [-W, W)) instead.
// "Lower-edge" windows (W >= 256, the lower edge inside int16 and no sample
// clamp above it) take k = saturated v - lo: samples below the window give
// k <= 0, an estimate <= 0, and the saturating pack to bytes makes that 0,
// so the lower clamp costs nothing. Other windows clamp the sample first.
// The estimate alone, without the correction, is used when the table check
// found that it gives the table's bytes: for a built table that holds for
// every width below 128 and for many up to a few thousand.

// One window in 16-bit lanes.
struct RampLanes {
    bool lowerEdge;    // k = saturated v - lo, min kMax (else clamp first)
    bool wide;         // W > 21845: the correction is the sign of h - u
    int16_t clampLow;  // the sample clamp (general form)
    int16_t clampHigh;
    int16_t lo;    // lower edge modulo 2^16
    int16_t kMax;  // lower-edge form: the upper clamp of k
    int16_t width;
    int16_t half;        // floor(W / 2)
    int16_t multiplier;  // P
    int16_t shift;       // s
};

// The mapping of a record: one window, or two (lower below upper) with the
// lower one taking the samples up to `split`.
struct ArithmeticMap {
    bool isDouble;
    int16_t sampleLow;  // effective sample range after the index clamp
    int16_t sampleHigh;
    int16_t split;    // double window: last sample of the lower window
    RampLanes lower;  // the single window, or the lower of two
    RampLanes upper;
    Window lowerWindow;  // the windows themselves
    Window upperWindow;
    // A 12-bit table covers only the entries its builder wrote; above the
    // last written sample `tailStart` the entries keep older contents. They
    // are often one value (a zeroed record), which the map then carries.
    bool hasTail;
    int16_t tailStart;
    uint8_t tailValue;
    int16_t tailK;  // single lower-edge window: a k whose ramp value is tailValue
    // Any other tail (an older table, a host's uninitialised memory): the
    // kernel computes the built span and takes the bytes of the samples
    // above tailStart from this table, at the index rule's `tailOffset`;
    // the table check then covers the built span only. Null: the tail is
    // tailValue.
    const uint8_t *tailTable;
    int64_t tailOffset;
};

// Whether a kernel corrects its estimate, or uses the estimate alone.
enum class Estimate { Corrected, Alone };

// The stretches of effective samples on which the mapping is constant
// (`ramp` false: every sample gives the byte of `first`) or varies. They
// cover sampleLow .. sampleHigh in order (.. tailStart where the kernel
// reads the tail from the table); the table check compares the
// constant ones with one byte and runs the kernel over the others.
struct Stretch {
    int16_t first;
    int16_t last;
    bool ramp;
};
struct Stretches {
    Stretch list[8];
    int count;
};
Stretches StretchesOf(const ArithmeticMap &map);

// A span of samples, empty when first > last.
struct SampleSpan {
    int16_t first;
    int16_t last;
};

// ---- Kernel rows ---------------------------------------------------------

// The kernels of one instruction set. Every row gives the bytes of the plain
// lookup: the lookups always, the mapping wherever `tableMatches` accepted
// the table for that map and estimate.
struct KernelRow {
    const char *name;
    bool (*supported)();
    // out[i] = lut[in[i] + 32768] for i < n.
    void (*lookup16)(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out);
    // out[i] = lut[clamp(in[i] + offset, 0, 65535)] for i < n, any offset.
    void (*lookupClamped)(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                          uint8_t *out);
    // out[i] = the kernel's byte for in[i], for i < the count returned: n,
    // or, for a map whose tail is read from the table, less when so many
    // samples lie in the tail that the caller had better look up the rest.
    std::ptrdiff_t (*mapRun)(const ArithmeticMap &map, Estimate estimate, const int16_t *in,
                             std::ptrdiff_t n, uint8_t *out);
    // True when lut[v + offset] is the kernel's byte for every effective
    // sample v of the map.
    bool (*tableMatches)(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,
                         int64_t offset);
    // The effective samples from the first to the last whose entry differs
    // from the kernel's byte (empty when none does).
    SampleSpan (*tableDifferences)(const ArithmeticMap &map, Estimate estimate, const uint8_t *lut,
                                   int64_t offset);
    // Writes lut[clamp(s + offset, 0, 65535)] again for every step of the
    // row's kernel (a few dozen samples) that holds a sample s in
    // `differing`; returns the number of such steps.
    std::ptrdiff_t (*patchRun)(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut,
                               int64_t offset, SampleSpan differing, uint8_t *out);
    std::ptrdiff_t stepSamples;  // samples per step of the kernel
    // Smallest rectangle for which a call computes instead of looking up:
    // below it the table check costs more than it saves. The check compares
    // most of the table with a constant and runs the kernel over the ramp,
    // so the size is a base plus a share of the windows' width (in 16ths
    // of a sample per ramp sample). PTRDIFF_MAX: the row's mapping is never
    // faster than its lookup.
    std::ptrdiff_t arithmeticMinSamples;
    std::ptrdiff_t arithmeticSamplesPer16Ramp;
    std::ptrdiff_t arithmeticMinColumns;
};

// Runs of at least this many samples (two megabytes of output, more than a
// core's cache keeps) are computed with stores that bypass the caches.
inline constexpr std::ptrdiff_t kStreamMinSamples = std::ptrdiff_t{1} << 21;

}  // namespace qx
