// The dispatcher of the conversions: the rectangle, the map of a record's
// windows, the rows built here and the conversion of a rectangle with one of
// them (the table lookup that is always right, or the arithmetic kernel once
// the table is known to hold exactly what the kernel computes). The types
// the rows share are in kernel_row.h, which the rows include instead of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel_row.h"
#include "quelixman.h"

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

// ---- The dispatcher ------------------------------------------------------

// Every row built for this processor family, the portable one first and
// faster ones after it. A constant table: nothing is chosen or cached
// before a call.
std::span<const KernelRow> KernelRows();

// The last row of KernelRows() that this processor runs.
const KernelRow &BestRow();

// The row every conversion takes: the row named by the environment variable
// QUELIXMAN_ROW if this processor runs it, else BestRow(). Chosen once when
// the library loads and never changed (a constant initialised once).
const KernelRow &ActiveRow();

// How a conversion uses a row: look up only; compute wherever the table
// check accepts (else look up); or decide by the size of the rectangle.
enum class Strategy { Lookup, Arithmetic, Auto };

// What a conversion of a rectangle does: look up, or compute with `map`
// (the caller's, its tail read from the table where the tail is not one
// value) and the estimate the table check accepted, patching the samples
// of `differing` when `patch` is set.
struct ConversionPlan {
    bool compute;
    bool patch;
    Estimate estimate;
    SampleSpan differing;
    ArithmeticMap map;
};
ConversionPlan PlanConversion(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                              const ArithmeticMap *map, const KernelRow &row, Strategy strategy);

// Converts the rectangle into `out` with `row`. `map` null: lookup only.
// `offset` is the index rule's.
void ConvertRect(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                 const ArithmeticMap *map, const KernelRow &row, Strategy strategy, uint8_t *out);

// Widths below this try the estimate alone first.
inline constexpr int64_t kEstimateAloneMaxWidth = 2048;

}  // namespace qx
