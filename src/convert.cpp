// Conversion of sample rectangles to 8-bit pixels and the one-call change of
// window. The table is the source of truth: the arithmetic kernel runs only
// after the check of this call found that the table holds, for every sample
// the index rule can reach, exactly the byte the kernel computes; a host
// that edited the table gets the table's bytes.
#include "convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels.h"

namespace qx {

namespace {

bool Always() { return true; }

#if QX_X86_KERNELS
bool HasSse2() { return __builtin_cpu_supports("sse2"); }
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && HasAvx2();
}
#endif

// The thresholds come from bench_convert's small images (Small/<row>/Arith
// against Small/<row>/Lookup) on the 16-bit window L 40 W 400, the full
// width W 32767 and the 12-bit window L 1000 W 6000.
constexpr KernelRow kRows[] = {
    {"portable", Always, portable::Lookup16, portable::LookupClamped, portable::MapRun,
     portable::TableMatches, portable::TableDifferences, portable::PatchRun, 2, PTRDIFF_MAX, 0,
     PTRDIFF_MAX},
#if QX_X86_KERNELS
    {"sse2", HasSse2, sse2::Lookup16, sse2::LookupClamped, sse2::MapRun, sse2::TableMatches,
     sse2::TableDifferences, sse2::PatchRun, 16, 7000, 41, 64},
    {"avx2", HasAvx2, avx2::Lookup16, avx2::LookupClamped, avx2::MapRun, avx2::TableMatches,
     avx2::TableDifferences, avx2::PatchRun, 32, 3000, 7, 32},
    {"avx512", HasAvx512, avx2::Lookup16, avx2::LookupClamped, avx512::MapRun, avx512::TableMatches,
     avx512::TableDifferences, avx512::PatchRun, 64, 2200, 3, 64},
#endif
#if QX_ARM64_KERNELS
    // Every AArch64 processor has NEON. Not yet measured on ARM hardware
    // (only tested under qemu): thresholds well above the x86 rows', so
    // that only large images compute.
    {"neon", Always, portable::Lookup16, portable::LookupClamped, neon::MapRun, neon::TableMatches,
     neon::TableDifferences, neon::PatchRun, 16, 16384, 64, 128},
#endif
#if QX_SIMD128_KERNELS
    // A module built with -msimd128 loads only where the engine validates
    // SIMD, so the row needs no support test. Thresholds measured in node 20
    // (V8): square images at W 400, 6000 and 32767 computed by this row
    // against the portable row's lookup (break-even near 50², 68², 120²).
    {"simd128", Always, portable::Lookup16, portable::LookupClamped, simd128::MapRun,
     simd128::TableMatches, simd128::TableDifferences, simd128::PatchRun, 16, 2400, 6, 32},
#endif
};

// True when computing `rect` with `row` repays the table check.
bool WorthComputing(const KernelRow &row, const SampleRect &rect, const ArithmeticMap &map) {
    if (rect.cols < row.arithmeticMinColumns) return false;
    if (row.arithmeticMinSamples == PTRDIFF_MAX) return false;
    const int64_t ramp = map.lowerWindow.width + (map.isDouble ? map.upperWindow.width : 0);
    const int64_t needed = row.arithmeticMinSamples + ramp * row.arithmeticSamplesPer16Ramp / 16;
    return rect.rows >= (needed + rect.cols - 1) / rect.cols;
}

void Lookup(const KernelRow &row, const int16_t *in, std::ptrdiff_t n, const uint8_t *lut,
            int64_t offset, uint8_t *out) {
    if (offset == kOffset16)
        row.lookup16(in, n, lut, out);
    else
        row.lookupClamped(in, n, lut, offset, out);
}

// The estimate the kernel may use for this table, or false when the table
// differs from both forms of the kernel. The estimate alone is tried first
// for narrow windows, where it is often exact.
bool AcceptedEstimate(const KernelRow &row, const ArithmeticMap &map, const uint8_t *lut,
                      int64_t offset, Estimate &estimate) {
    const bool narrow = map.lowerWindow.width < kEstimateAloneMaxWidth &&
                        (!map.isDouble || map.upperWindow.width < kEstimateAloneMaxWidth);
    if (narrow && row.tableMatches(map, Estimate::Alone, lut, offset)) {
        estimate = Estimate::Alone;
        return true;
    }
    estimate = Estimate::Corrected;
    return row.tableMatches(map, Estimate::Corrected, lut, offset);
}

// A table that differs from the kernel only in entries few samples use (a
// host's edit, say) is still computed: the kernel runs over a chunk, then
// the steps with a sample of the differing span are looked up again. When
// more than a quarter of a chunk needs it, the rest is looked up.
constexpr std::ptrdiff_t kPatchChunk = 16384;
constexpr int32_t kPatchMaxSpan = 4096;

// The differing span of the table, widened to the whole int16 range at the
// ends of the effective samples (samples beyond them use the same entries).
bool PatchableSpan(const KernelRow &row, const ArithmeticMap &map, const uint8_t *lut,
                   int64_t offset, SampleSpan &span) {
    span = row.tableDifferences(map, Estimate::Corrected, lut, offset);
    if (span.first > span.last || span.last - span.first >= kPatchMaxSpan) return false;
    if (span.first == map.sampleLow) span.first = INT16_MIN;
    if (span.last == map.sampleHigh) span.last = INT16_MAX;
    return true;
}

}  // namespace

SampleRect RectOf(const DisplayRecord &record) {
    // The counts in 64 bits first: the difference of two int32 may not fit
    // a 32-bit pointer-width integer, nor their product.
    const int64_t rows = int64_t{record.RowLimit} - record.FirstRow;
    const int64_t cols = int64_t{record.ColumnLimit} - record.FirstColumn;
    SampleRect rect{nullptr, record.RowPitch, 0, 0, true};
    if (rows <= 0 || cols <= 0) return rect;
    if (rows > PTRDIFF_MAX / cols) {
        rect.addressable = false;
        return rect;
    }
    rect.rows = static_cast<std::ptrdiff_t>(rows);
    rect.cols = static_cast<std::ptrdiff_t>(cols);
    if (record.PixelData != nullptr)
        rect.first = record.PixelData + static_cast<std::ptrdiff_t>(record.FirstRow) * rect.pitch +
                     record.FirstColumn;
    return rect;
}

std::span<const KernelRow> KernelRows() { return kRows; }

const KernelRow &BestRow() {
    for (std::size_t i = std::size(kRows); i-- > 1;)
        if (kRows[i].supported()) return kRows[i];
    return kRows[0];
}

namespace {

// The row QUELIXMAN_ROW names, if this processor runs it; else the best.
const KernelRow &ChooseRow() {
#if QX_X86_KERNELS
    // The support tests may run before the runtime's own constructors.
    __builtin_cpu_init();
#endif
    const char *forced = std::getenv("QUELIXMAN_ROW");
    if (forced != nullptr)
        for (const KernelRow &row : kRows)
            if (std::strcmp(row.name, forced) == 0 && row.supported()) return row;
    return BestRow();
}

}  // namespace

const KernelRow &ActiveRow() {
    // Initialised once (thread-safe), then only read: no state changes
    // after the library has loaded.
    static const KernelRow &row = ChooseRow();
    return row;
}

namespace {
// Reads the environment when the library loads rather than at the first
// conversion, so that a host's later changes to it have no effect.
[[maybe_unused]] const KernelRow &kRowAtLoad = ActiveRow();
}  // namespace

ConversionPlan PlanConversion(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                              const ArithmeticMap *map, const KernelRow &row, Strategy strategy) {
    ConversionPlan plan{};
    plan.differing = SampleSpan{1, 0};
    if (map == nullptr || strategy == Strategy::Lookup) return plan;
    if (strategy == Strategy::Auto && !WorthComputing(row, rect, *map)) return plan;
    plan.map = *map;
    if (AcceptedEstimate(row, plan.map, lut, offset, plan.estimate)) {
        plan.compute = true;
        return plan;
    }
    // A tail of several values (an older table, memory the host never
    // cleared): the kernel takes those entries from the table, and the check
    // covers the span the builder wrote.
    ArithmeticMap tableTail = *map;
    tableTail.tailTable = lut;
    tableTail.tailOffset = offset;
    if (map->hasTail && AcceptedEstimate(row, tableTail, lut, offset, plan.estimate)) {
        plan.map = tableTail;
        plan.compute = true;
        return plan;
    }
    // An edited table: patched over the tail of one value where that is how
    // the table differs, else over the tail read from the table.
    plan.compute = plan.patch = PatchableSpan(row, plan.map, lut, offset, plan.differing);
    if (!plan.compute && map->hasTail) {
        plan.map = tableTail;
        plan.compute = plan.patch = PatchableSpan(row, plan.map, lut, offset, plan.differing);
    }
    return plan;
}

void ConvertRect(const SampleRect &rect, const uint8_t *lut, int64_t offset,
                 const ArithmeticMap *map, const KernelRow &row, Strategy strategy, uint8_t *out) {
    if (rect.rows <= 0 || rect.cols <= 0) return;
    const ConversionPlan plan = PlanConversion(rect, lut, offset, map, row, strategy);
    bool compute = plan.compute;
    // Rows that follow each other in memory are one run.
    const bool contiguous = rect.pitch == rect.cols;
    const std::ptrdiff_t runs = contiguous ? 1 : rect.rows;
    const std::ptrdiff_t length = contiguous ? rect.rows * rect.cols : rect.cols;
    for (std::ptrdiff_t y = 0; y < runs; ++y) {
        const int16_t *src = rect.first + y * rect.pitch;
        uint8_t *dst = out + y * rect.cols;
        if (!compute) {
            Lookup(row, src, length, lut, offset, dst);
        } else if (!plan.patch) {
            const std::ptrdiff_t done = row.mapRun(plan.map, plan.estimate, src, length, dst);
            if (done < length) Lookup(row, src + done, length - done, lut, offset, dst + done);
        } else {
            for (std::ptrdiff_t x = 0; x < length; x += kPatchChunk) {
                const std::ptrdiff_t n = std::min(kPatchChunk, length - x);
                if (!compute) {
                    Lookup(row, src + x, n, lut, offset, dst + x);
                    continue;
                }
                const std::ptrdiff_t done =
                    row.mapRun(plan.map, plan.estimate, src + x, n, dst + x);
                const std::ptrdiff_t steps =
                    row.patchRun(src + x, done, lut, offset, plan.differing, dst + x);
                if (done < n) Lookup(row, src + x + done, n - done, lut, offset, dst + x + done);
                compute = done == n && steps * row.stepSamples <= n / 4;
            }
        }
    }
}

bool PrepareRecord12(const DisplayRecord &record, ArithmeticMap &map) {
    const bool prepared = record.DoubleWindow != 0
                              ? PrepareDouble(record.CurWl1, record.CurWw1, record.CurWl2,
                                              record.CurWw2, record.LutOffset, map)
                              : PrepareSingle(record.CurWl, record.CurWw, record.LutOffset, map);
    if (!prepared) return false;
    // The entries a builder of these windows writes, 0 .. count-1. Above
    // them the table keeps whatever it held, taken as one value and checked
    // like the rest.
    const int64_t count = Count12(record, map.upperWindow.hi);
    const uint8_t after = count >= 0 && count < kLutSize ? record.Lut[count] : 0;
    return SetTail(count - 1 - int64_t{record.LutOffset}, after, map);
}

}  // namespace qx

namespace {

bool Convert12(const DisplayRecord &record, uint8_t *output) {
    if (record.PixelData == nullptr || output == nullptr) return false;
    qx::ArithmeticMap map{};
    const bool mapped = qx::PrepareRecord12(record, map);
    const qx::SampleRect rect = qx::RectOf(record);
    if (!rect.addressable) return false;
    qx::ConvertRect(rect, record.Lut, record.LutOffset, mapped ? &map : nullptr, qx::ActiveRow(),
                    qx::Strategy::Auto, output);
    return true;
}

}  // namespace

extern "C" {

QX_API QxBool QX_CALL Make8bitImage(const DisplayRecord *record, uint8_t *output) {
    return record != nullptr && Convert12(*record, output);
}

QX_API QxBool QX_CALL Make8bitImage16(const DisplayRecord *record, uint8_t *output) {
    if (record == nullptr || record->PixelData == nullptr || output == nullptr) return 0;
    qx::ArithmeticMap map{};
    const bool mapped = qx::PrepareSingle(record->CurWl, record->CurWw, qx::kOffset16, map);
    const qx::SampleRect rect = qx::RectOf(*record);
    if (!rect.addressable) return 0;
    qx::ConvertRect(rect, record->Lut, qx::kOffset16, mapped ? &map : nullptr, qx::ActiveRow(),
                    qx::Strategy::Auto, output);
    return 1;
}

QX_API const char *QX_CALL GetKernelRow(void) { return qx::ActiveRow().name; }

QX_API QxBool QX_CALL ChangeQuelixValue(DisplayRecord *record, uint8_t *output) {
    if (record == nullptr) return 0;
    // SetDoubleLut runs the double window's acceptance test itself.
    const QxBool built = record->DoubleWindow != 0 ? SetDoubleLut(record) : SetSingleLut(record);
    return built != 0 && Convert12(*record, output);
}

}  // extern "C"
