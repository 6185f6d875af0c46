// Conversion of sample rectangles to 8-bit pixels: the table lookup that is
// always right, and an arithmetic kernel that computes the window mapping
// directly when the table is known to hold exactly that mapping.
#pragma once

#include <cstddef>
#include <cstdint>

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

// ---- Table lookup (portable, always built) -------------------------------

// out[i] = lut[in[i] + 32768] for i < n.
void LookupRun16(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, uint8_t *out);
// out[i] = lut[clamp(in[i] + offset, 0, 65535)] for i < n, any offset.
void LookupRunClamped(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                      uint8_t *out);

// ---- Arithmetic mapping --------------------------------------------------

// One window of the mapping, prepared for 16-bit lanes. A sample v maps to
// the ramp value of k = clamp(v, clampLow, clampHigh) - lo (k = 0 .. width,
// computed modulo 2^16), which is 0 below the window and 255 above it. The
// ramp floor((510 k + W) / 2W) is estimated with one high multiply on k
// scaled to W' = W << shift in [2^14, 2^15), then corrected exactly.
struct RampLanes {
    int16_t clampLow;
    int16_t clampHigh;
    uint16_t lo;          // lower edge modulo 2^16
    uint16_t width;       // W, 1 .. 32767
    uint16_t halfWidth;   // floor(W / 2)
    uint16_t multiplier;  // ceil(255 * 2^22 / W')
    int32_t shift;        // W' = W << shift
};

// The whole mapping of a record: one window, or two (lower below upper) with
// the lower one taking the samples up to `split`.
struct ArithmeticMap {
    bool isDouble;
    int16_t sampleLow;  // effective sample range after the index clamp
    int16_t sampleHigh;
    int16_t split;    // double window: last sample of the lower window
    RampLanes lower;  // the single window, or the lower of two
    RampLanes upper;
    Window lowerWindow;  // the windows themselves, to verify the table with
    Window upperWindow;
    // A 12-bit table covers only the entries its builder wrote; above the
    // last written sample `tailStart` the entries keep older contents. They
    // are often one value (a zeroed record), which the map then carries.
    bool hasTail;
    int16_t tailStart;
    uint8_t tailValue;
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

// The range of samples a run contains.
struct SampleRange {
    int16_t low;
    int16_t high;
};

// Intensity of one sample under the map, computed the same way as the lanes
// (used for the tails of runs and as the portable form of the kernel).
uint8_t MapSample(const ArithmeticMap &map, int16_t v);
// out[i] = mapping of in[i] for i < n (n >= 1). Returns the samples' range
// when `track` is set, else the whole int16 range.
SampleRange MapRunPortable(const ArithmeticMap &map, const int16_t *in, std::ptrdiff_t n,
                           uint8_t *out, bool track);
#if defined(__x86_64__) && defined(__GNUC__)
#define QX_HAVE_AVX2_KERNEL 1
// The same with AVX2, 32 samples per step.
SampleRange MapRunAvx2(const ArithmeticMap &map, const int16_t *in, std::ptrdiff_t n, uint8_t *out,
                       bool track);
#else
#define QX_HAVE_AVX2_KERNEL 0
#endif

#if QX_HAVE_AVX2_KERNEL
// LookupRunClamped with AVX2 index arithmetic and byte inserts; any offset.
void LookupRunAvx2(const int16_t *in, std::ptrdiff_t n, const uint8_t *lut, int64_t offset,
                   uint8_t *out);
#endif

// The instruction sets a conversion can run on, for tests and benchmarks to
// pick one; Best is the fastest the machine has.
enum class Path { Portable, Avx2, Best };

// True when `path` runs on this machine.
bool PathAvailable(Path path);

// Converts the rectangle into `out` on the given path: by lookup, or with
// the arithmetic kernel while the table entries of every sample seen so far
// are verified to hold the map's intensities (falling back to the lookup for
// the rest when they do not). `map` null: lookup only. On Path::Best the
// kernel runs only with AVX2 and on rectangles large enough to repay the
// verification. `offset` is the index rule's.
void ConvertRect(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                 const ArithmeticMap *map, Path path, uint8_t *out);

// Smallest rectangle for which Path::Best verifies the table and computes.
inline constexpr std::ptrdiff_t kArithmeticMinSamples = 16384;
inline constexpr std::ptrdiff_t kArithmeticMinColumns = 32;
// Smallest rectangle for which the whole table is verified at once instead
// of the entries of the samples met.
inline constexpr std::ptrdiff_t kWholeTableMinSamples = 32768;

}  // namespace qx
