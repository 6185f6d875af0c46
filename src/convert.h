// Conversion of sample rectangles to 8-bit pixels: the table lookup that is
// always right, and an arithmetic kernel that computes the window mapping
// directly once the table is known to hold exactly what the kernel computes.
// Both come in one row per instruction set (the kernel rows); a call takes
// the best row the processor supports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quelixman.h"
#include "window.h"

namespace qx {

// The rectangle a conversion reads: `rows` runs of `cols` samples, the first
// at `first`, each `pitch` samples after the one before. All arithmetic in
// pointer-width integers.
struct SampleRect {
    const int16_t *first;
    std::ptrdiff_t pitch;
    std::ptrdiff_t rows;
    std::ptrdiff_t cols;
    bool addressable;  // false: rows x cols bytes exceed the address space
};

// The rectangle of columns FirstColumn .. ColumnLimit-1 and rows
// FirstRow .. RowLimit-1; rows and cols are 0 when it is empty, and when its
// output could not fit in memory (then `addressable` is false).
SampleRect RectOf(const DisplayRecord &record);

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
};

// Prepares the mapping of the applied windows for the index rule with
// `offset`. False when the windows cannot be computed in 16-bit lanes (an
// edited record with a width outside 1..32767, overlapping windows, or
// edges far outside the sample range): the caller then looks up instead.
bool PrepareSingle(int32_t level, int32_t width, int64_t offset, ArithmeticMap &map);
bool PrepareDouble(int32_t level1, int32_t width1, int32_t level2, int32_t width2, int64_t offset,
                   ArithmeticMap &map);

// Gives the map a constant `value` for the effective samples above
// `lastWritten`. False when no sample the map sees lies at or below it.
bool SetTail(int64_t lastWritten, uint8_t value, ArithmeticMap &map);

// The map of a record's applied windows on the 12-bit path, with the tail
// above the entries the builder of those windows wrote. False when the
// arithmetic cannot follow the record.
bool PrepareRecord12(const DisplayRecord &record, ArithmeticMap &map);

// Whether a kernel corrects its estimate, or uses the estimate alone.
enum class Estimate { Corrected, Alone };

// The stretches of effective samples on which the mapping is constant
// (`ramp` false: every sample gives the byte of `first`) or varies. They
// cover sampleLow .. sampleHigh in order; the table check compares the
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
    // out[i] = the kernel's byte for in[i], i < n.
    void (*mapRun)(const ArithmeticMap &map, Estimate estimate, const int16_t *in, std::ptrdiff_t n,
                   uint8_t *out);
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

// Every row built for this processor family, the portable one first and
// faster ones after it. A constant table: nothing is chosen or cached
// before a call.
std::span<const KernelRow> KernelRows();

// The last row of KernelRows() that this processor runs.
const KernelRow &BestRow();

// How a conversion uses a row: look up only; compute wherever the table
// check accepts (else look up); or decide by the size of the rectangle.
enum class Strategy { Lookup, Arithmetic, Auto };

// Converts the rectangle into `out` with `row`. `map` null: lookup only.
// `offset` is the index rule's.
void ConvertRect(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                 const ArithmeticMap *map, const KernelRow &row, Strategy strategy, uint8_t *out);

// Widths below this try the estimate alone first.
inline constexpr int64_t kEstimateAloneMaxWidth = 2048;

// Runs of at least this many samples (two megabytes of output, more than a
// core's cache keeps) are computed with stores that bypass the caches.
inline constexpr std::ptrdiff_t kStreamMinSamples = std::ptrdiff_t{1} << 21;

}  // namespace qx
