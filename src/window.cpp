// Acceptance tests of window values and the builders of the lookup table.
#include "window.h"

#include <algorithm>
#include <cstring>

namespace qx {

namespace {

// Stand-ins for minus and plus infinity in sample units: far outside any
// entry span, yet safe to add 32-bit offsets to.
constexpr int64_t kBelowAll = INT64_MIN / 4;
constexpr int64_t kAboveAll = INT64_MAX / 4;

bool InRange(int64_t value, int64_t min, int64_t max) { return value >= min && value <= max; }

bool WindowValues12(int32_t width, int32_t level) {
    return InRange(level, kLevelMin12, kLevelMax12) && InRange(width, 1, kWidthMax12);
}

// Writes `value` into the entries of the samples in (after, upto], clipped to
// the span.
void FillSamples(const TableSpan &span, int64_t after, int64_t upto, uint8_t value) {
    const int64_t first = std::max<int64_t>(after + 1 + span.offset, 0);
    const int64_t end = std::min<int64_t>(upto + 1 + span.offset, span.count);
    if (first < end) std::memset(span.lut + first, value, static_cast<std::size_t>(end - first));
}

// Writes the ramp of a window. Ramp value j is taken by the k with
// 255 k / W + 1/2 in [j, j + 1), that is k in [ceil(W(2j-1)/510),
// ceil(W(2j+1)/510)): at most 256 runs, each one memset, clipped to the span.
void FillRamp(const TableSpan &span, const Window &win) {
    // Range of k whose entry lo + k + offset lies inside the span.
    const int64_t k_first = std::max<int64_t>(1, -win.lo - span.offset);
    const int64_t k_end = std::min<int64_t>(win.width + 1, span.count - win.lo - span.offset);
    const int64_t entry_of_k0 = win.lo + span.offset;
    int64_t k = k_first;
    int64_t j = k < k_end ? RampValue(k, win.width) : 0;
    while (k < k_end) {
        // First k past the run of j (a division by a constant: no divide).
        const int64_t run_end = j == 255 ? win.width + 1 : (win.width * (2 * j + 1) + 509) / 510;
        const int64_t end = std::min(run_end, k_end);
        std::memset(span.lut + entry_of_k0 + k, static_cast<int>(j),
                    static_cast<std::size_t>(end - k));
        k = end;
        // From width 255 up consecutive values differ by at most one; below
        // it values are skipped, and there are at most W runs to divide for.
        j = win.width >= 255 ? j + 1 : (k < k_end ? RampValue(k, win.width) : 0);
    }
}

}  // namespace

bool AcceptSingle12(int32_t width, int32_t level) {
    if (!WindowValues12(width, level)) return false;
    const Window win = EdgesOf(level, width);
    return win.lo >= kLowEdgeMin12 && win.hi <= kHighEdgeMax12;
}

bool AcceptDouble12(int32_t width1, int32_t level1, int32_t width2, int32_t level2) {
    if (!WindowValues12(width1, level1) || !WindowValues12(width2, level2)) return false;
    const Window upper = EdgesOf(level1, width1);
    const Window lower = EdgesOf(level2, width2);
    return lower.lo >= kLowEdgeMin12 && upper.lo >= lower.hi && upper.hi <= kHighEdgeMax12;
}

bool AcceptSingle16(int32_t width, int32_t level) {
    // Every int32 level outside int16 is rejected; widths 1..32767.
    return InRange(level, INT16_MIN, INT16_MAX) && InRange(width, 1, kWidthMax16);
}

void WriteSingleTable(const TableSpan &span, const Window &win) {
    if (span.count <= 0) return;
    FillSamples(span, kBelowAll, win.lo, 0);
    FillRamp(span, win);
    FillSamples(span, win.hi, kAboveAll, 255);
}

void WriteDoubleTable(const TableSpan &span, const Window &lower, const Window &upper) {
    if (span.count <= 0) return;
    FillSamples(span, kBelowAll, lower.lo, 0);
    FillRamp(span, lower);
    FillSamples(span, lower.hi, upper.lo, 0);
    FillRamp(span, upper);
    FillSamples(span, upper.hi, kAboveAll, 255);
}

int64_t Count12(const DisplayRecord &record, int64_t top_hi) {
    const auto magnitude = [](int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : int64_t{v}; };
    const int64_t n = magnitude(record.RangeLow) + magnitude(record.RangeHigh) + 1;
    return std::min(kLutSize, std::max(n, top_hi + record.LutOffset + 1));
}

}  // namespace qx

extern "C" {

QX_API QxBool QX_CALL CheckSingleWlVal(int32_t width, int32_t level) {
    return qx::AcceptSingle12(width, level);
}

QX_API QxBool QX_CALL CheckDoubleWlVal(int32_t width1, int32_t level1, int32_t width2,
                                       int32_t level2) {
    return qx::AcceptDouble12(width1, level1, width2, level2);
}

QX_API QxBool QX_CALL CheckSingleWlVal16(int32_t width, int32_t level) {
    return qx::AcceptSingle16(width, level);
}

QX_API QxBool QX_CALL SetSingleLut(DisplayRecord *record) {
    if (record == nullptr || !qx::AcceptSingle12(record->NewWw, record->NewWl)) return 0;
    record->CurWl = record->NewWl;
    record->CurWw = record->NewWw;
    const qx::Window win = qx::EdgesOf(record->CurWl, record->CurWw);
    qx::WriteSingleTable(qx::Span12(*record, win.hi), win);
    return 1;
}

QX_API QxBool QX_CALL SetDoubleLut(DisplayRecord *record) {
    if (record == nullptr ||
        !qx::AcceptDouble12(record->NewWw1, record->NewWl1, record->NewWw2, record->NewWl2))
        return 0;
    record->CurWl1 = record->NewWl1;
    record->CurWw1 = record->NewWw1;
    record->CurWl2 = record->NewWl2;
    record->CurWw2 = record->NewWw2;
    const qx::Window upper = qx::EdgesOf(record->CurWl1, record->CurWw1);
    const qx::Window lower = qx::EdgesOf(record->CurWl2, record->CurWw2);
    qx::WriteDoubleTable(qx::Span12(*record, upper.hi), lower, upper);
    return 1;
}

QX_API QxBool QX_CALL SetSingleLut16(DisplayRecord *record) {
    if (record == nullptr || !qx::AcceptSingle16(record->NewWw, record->NewWl)) return 0;
    record->CurWl = record->NewWl;
    record->CurWw = record->NewWw;
    const qx::Window win = qx::EdgesOf(record->CurWl, record->CurWw);
    qx::WriteSingleTable(qx::TableSpan{record->Lut, qx::kLutOffset16, qx::kLutSize}, win);
    return 1;
}

}  // extern "C"
