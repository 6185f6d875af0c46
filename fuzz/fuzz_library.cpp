// libFuzzer target for the library's exports. The input becomes a record
// (every field, hostile values included), a sample buffer with a rectangle
// inside it, and a short sequence of export calls; the oracle checks each
// call: nothing written outside what the call may write, and every result
// equal to an independent computation.
//
// An input that starts with 'K' drives the conversion kernels instead:
// images large enough for the vector kernels and the table check, made from
// a few bytes, converted by the exports and by every kernel row the machine
// runs, each compared with the plain lookup (see KernelCase).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "convert.h"
#include "oracle.h"

namespace {

// Half the picks are any 32-bit value, the rest one of the specials, a list that must not be
// empty. Once the input runs out, ConsumeBool gives false and the index gives 0, so the first
// special is the default. The callers put an ordinary value first where they can, such as level 40
// and width 400.
int32_t Pick(FuzzedDataProvider &in, std::initializer_list<int32_t> specials) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int32_t>();
    const std::vector<int32_t> v(specials);
    return v[in.ConsumeIntegralInRange<std::size_t>(0, v.size() - 1)];
}

void SetUpRecord(FuzzedDataProvider &in, oracle::Fixture &f, int32_t rows, int32_t pitch) {
    DisplayRecord &r = f.record();
    for (std::size_t i = 0; i < f.sample_count(); ++i)
        f.samples()[i] = in.ConsumeIntegral<int16_t>();
    // About one record in 16 has no image. An exhausted input also yields 0 here, so very short
    // inputs end up with null samples as well.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) r.PixelData = nullptr;
    // A rectangle inside the buffer, or an empty one with any corners.
    const int32_t first_row = in.ConsumeIntegralInRange<int32_t>(0, rows);
    const int32_t first_column = in.ConsumeIntegralInRange<int32_t>(0, pitch);
    // The limit may fall up to two below the first row, which leaves no rows. With first_row 5,
    // the limits 3, 4 and 5 are all empty and 6 converts one row.
    int32_t row_limit = in.ConsumeIntegralInRange<int32_t>(first_row - 2, rows);
    const int32_t column_limit = in.ConsumeIntegralInRange<int32_t>(first_column - 2, pitch);
    f.SetRectangle(first_row, row_limit, first_column, column_limit);
    // Here the rows may lie anywhere in the 32-bit range, but RowLimit never exceeds FirstRow, so
    // the rectangle stays empty and no sample outside the buffer is asked for. FirstRow INT32_MAX
    // with RowLimit INT32_MIN makes a difference that does not fit in 32 bits.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        r.FirstRow = in.ConsumeIntegral<int32_t>();
        r.RowLimit = in.ConsumeIntegralInRange<int32_t>(INT32_MIN, r.FirstRow);
    }
    r.ImageWidth = in.ConsumeIntegral<int32_t>();
    r.ImageHeight = Pick(in, {0, 1, 512, INT32_MIN, INT32_MAX});
    r.LutOffset = Pick(in, {2000, 0, -1, 32768, 65535, 65536, INT32_MIN, INT32_MAX, -2000, 4000});
    // These spans reach the cap on rewritten entries: -40000 and 70000 give N = 40000 + 70000 + 1
    // = 110001, above the table's 65536. INT32_MIN has no absolute value in 32 bits.
    r.RangeLow = Pick(in, {-2000, 0, INT32_MIN, -40000, 2000});
    r.RangeHigh = Pick(in, {4000, 0, INT32_MAX, 70000, -4000});
    r.DoubleWindow = Pick(in, {0, 1, 2, -1});
    r.NewWl = Pick(in, {40, 0, -2000, 4000, 1000, -32768, 32767});
    r.NewWw = Pick(in, {400, 1, 2, 6000, 32767, 0, 32768});
    // The specials of the double window meet its limits exactly. Upper 100/100 has lo1 = 50 and
    // lower 0/100 has hi2 = 50, so the windows just touch; upper 4000/1 ends at hi1 = 4000 and
    // lower -2000/2 starts at lo2 = -2001.
    r.NewWl1 = Pick(in, {300, 100, 4000});
    r.NewWw1 = Pick(in, {200, 100, 1});
    r.NewWl2 = Pick(in, {0, -2000, 100});
    r.NewWw2 = Pick(in, {100, 2, 1});
    r.CurWl = Pick(in, {INT32_MIN, INT32_MAX, -500, 0});
    r.CurWw = Pick(in, {INT32_MIN, INT32_MAX, 32767, 400});
    r.CurWl1 = in.ConsumeIntegral<int32_t>();
    r.CurWw1 = in.ConsumeIntegral<int32_t>();
    r.CurWl2 = in.ConsumeIntegral<int32_t>();
    r.CurWw2 = in.ConsumeIntegral<int32_t>();
    r.NlNumber = in.ConsumeIntegral<uint8_t>();
    r.EwMark[0] = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    r.EwMark[1] = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    // A uniform table makes it visible which entries a later table build rewrites and which ones
    // it must keep.
    if (in.ConsumeBool()) std::memset(r.Lut, in.ConsumeIntegral<uint8_t>(), sizeof r.Lut);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) r.DisplayBitmap = nullptr;
    for (int i = 0; i < 1024; ++i) f.colours()[i] = in.ConsumeIntegral<uint8_t>();
    OverlayLayout &l = f.layout();
    l.WlTextX = Pick(in, {0, 100, INT32_MIN, INT32_MAX});
    l.WlTextY = in.ConsumeIntegral<int32_t>();
    l.WwTextX = Pick(in, {0, 100, INT32_MIN, INT32_MAX});
    l.WwTextY = in.ConsumeIntegral<int32_t>();
}

// Between calls the host may rewrite a field or poke the table.
void Mutate(FuzzedDataProvider &in, DisplayRecord &r) {
    // Values 5 to 7 change nothing, so about three calls in eight see the record just as the
    // previous call left it.
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            r.NewWl = in.ConsumeIntegralInRange<int32_t>(-33000, 33000);
            break;
        case 1:
            r.NewWw = in.ConsumeIntegralInRange<int32_t>(-2, 33000);
            break;
        case 2:
            r.LutOffset = in.ConsumeIntegral<int32_t>();
            break;
        case 3:
            // A 16-bit index spans exactly the 65536 entries, so it needs no bounds check.
            r.Lut[in.ConsumeIntegral<uint16_t>()] = in.ConsumeIntegral<uint8_t>();
            break;
        case 4:
            r.DoubleWindow = in.ConsumeIntegral<int32_t>();
            break;
        default:
            break;
    }
}

oracle::CallArgs Args(FuzzedDataProvider &in) {
    oracle::CallArgs args;
    // True for about one draw in 16, so that most calls get past the null checks. It is also true
    // when the input has run out.
    const auto rarely = [&] { return in.ConsumeIntegralInRange<int>(0, 15) == 0; };
    args.null_record = rarely();
    args.null_output = rarely();
    // A null header is a valid argument of MakeGrayScale, not just a failure case, so it is drawn
    // half the time.
    args.null_header = in.ConsumeBool();
    args.null_bits = rarely();
    args.null_colours = rarely();
    args.null_layout = rarely();
    // Checks: mostly near the limits, sometimes anything.
    args.values[0] = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 33000)
                                      : in.ConsumeIntegral<int32_t>();
    args.values[1] = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-33000, 33000)
                                      : in.ConsumeIntegral<int32_t>();
    // Two past each end of the 12-bit limits, so that both sides of width 1 and 6000 and of level
    // -2000 and 4000 are tried.
    args.values[2] = in.ConsumeIntegralInRange<int32_t>(-2, 6002);
    args.values[3] = in.ConsumeIntegralInRange<int32_t>(-2002, 4002);
    return args;
}

// ---- Kernels ------------------------------------------------------------

[[noreturn]] void Finding(const char *what, const char *row, int step) {
    std::fprintf(stderr, "%s (row %s, step %d)\n", what, row, step);
    std::abort();
}

// Samples from a seed: a band of values with some outliers, or any value.
void FillSamples(FuzzedDataProvider &in, std::vector<int16_t> &samples) {
    // Four input bytes stand for thousands of samples. The generator depends on nothing but this
    // seed, so the same input makes the same image again.
    std::mt19937 rng(in.ConsumeIntegral<uint32_t>());
    const auto a = in.ConsumeIntegral<int16_t>();
    const auto b = in.ConsumeIntegral<int16_t>();
    // The distribution requires its lower bound first, and the two drawn values come in any order.
    std::uniform_int_distribution<int> band(std::min(a, b), std::max(a, b));
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    // Compared with a number from 0 to 63: 0 gives no outliers, 16 makes about a quarter of the
    // samples outliers, and 64 makes all of them so.
    const unsigned outliers = in.ConsumeIntegralInRange<unsigned>(0, 64);
    for (auto &v : samples)
        v = static_cast<int16_t>((rng() & 63) < outliers ? any(rng) : band(rng));
}

// The plain lookup of every converted sample, with guard bytes after it.
bool MatchesLookup(const DisplayRecord &r, int64_t offset, const std::vector<uint8_t> &out,
                   std::size_t at, std::size_t bytes) {
    // Output is packed while the source has a pitch, so i advances once per converted sample and
    // is never derived from x and y. The caller's byte count must match the rectangle, or pixels
    // would be taken for guard bytes.
    std::size_t i = at;
    for (int64_t y = r.FirstRow; y < r.RowLimit; ++y)
        for (int64_t x = r.FirstColumn; x < r.ColumnLimit; ++x, ++i) {
            const int16_t s = r.PixelData[y * r.RowPitch + x];
            if (out[i] != ref::Looked(r, offset, s)) return false;
        }
    for (std::size_t g = at + bytes; g < out.size(); ++g)
        if (out[g] != fixture::kGuardFill) return false;
    // The bytes before the output exist because of the alignment shift; a kernel that aligns
    // downwards and writes too early shows up here.
    for (std::size_t g = 0; g < at; ++g)
        if (out[g] != fixture::kGuardFill) return false;
    return true;
}

// Between conversions the host may move the rectangle, change the ranges or
// the applied values, or poke single table entries.
void EditKernelRecord(FuzzedDataProvider &in, DisplayRecord &r, int32_t rows, int32_t pitch) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            // Limits are drawn from the first index upwards and stop at the image's size, so an
            // edited rectangle may be empty but never leaves the buffer.
            r.FirstRow = in.ConsumeIntegralInRange<int32_t>(0, rows - 1);
            r.RowLimit = in.ConsumeIntegralInRange<int32_t>(r.FirstRow, rows);
            break;
        case 1:
            // Columns may run up to the pitch, beyond the original width; the samples between rows
            // are filled too, so reading them is valid.
            r.FirstColumn = in.ConsumeIntegralInRange<int32_t>(0, pitch - 1);
            r.ColumnLimit = in.ConsumeIntegralInRange<int32_t>(r.FirstColumn, pitch);
            break;
        case 2:
            r.RangeLow = in.ConsumeIntegralInRange<int32_t>(-40000, 4000);
            r.RangeHigh = in.ConsumeIntegralInRange<int32_t>(-4000, 40000);
            break;
        case 3:
            // The applied values change but the table does not, so they may no longer describe it.
            // A conversion that trusted them and computed the pixels would then differ from the
            // lookup.
            r.CurWl = in.ConsumeIntegralInRange<int32_t>(-33000, 33000);
            r.CurWw = in.ConsumeIntegralInRange<int32_t>(-2, 33000);
            break;
        case 4:
            // One to four changed entries are enough to make the table differ from its window's
            // mapping, and the check before computing must notice even a single one.
            for (int n = in.ConsumeIntegralInRange<int>(1, 4); n > 0; --n)
                r.Lut[in.ConsumeIntegral<uint16_t>()] = in.ConsumeIntegral<uint8_t>();
            break;
        case 5:
            r.LutOffset = Pick(in, {2000, 0, 1024, 32768, -1, 60000, 65535});
            break;
        default:
            r.CurWl1 = in.ConsumeIntegralInRange<int32_t>(-3000, 5000);
            r.CurWw1 = in.ConsumeIntegralInRange<int32_t>(1, 6000);
            r.CurWl2 = in.ConsumeIntegralInRange<int32_t>(-3000, 5000);
            r.CurWw2 = in.ConsumeIntegralInRange<int32_t>(1, 6000);
            break;
    }
}

// One image of 16,384 samples and more, rows with a pitch or contiguous,
// sample and output buffers at any alignment; a window built by the
// library, then conversions by the exports and by every row with every
// strategy, with edits of the record in between.
void KernelCase(FuzzedDataProvider &in) {
    const int32_t cols = in.ConsumeIntegralInRange<int32_t>(32, 700);
    const int32_t pitch = cols + (in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<int32_t>(1, 40));
    // Rounds up to at least 16,384 samples: 700 columns need (16384 + 699) / 700 = 24 rows, or
    // 16,800 samples, and 32 columns need 512. Up to 24 more rows are then added.
    const int32_t rows = (16384 + cols - 1) / cols + in.ConsumeIntegralInRange<int32_t>(0, 24);
    const auto sample_shift = in.ConsumeIntegralInRange<std::size_t>(0, 31);
    const auto output_shift = in.ConsumeIntegralInRange<std::size_t>(0, 63);
    // The 32 spare samples leave room for the largest shift, 31. The record points into this
    // buffer, so it must not be resized afterwards.
    std::vector<int16_t> buffer(static_cast<std::size_t>(rows) * pitch + 32);
    std::vector<int16_t> samples(static_cast<std::size_t>(rows) * pitch);
    FillSamples(in, samples);
    std::copy(samples.begin(), samples.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(sample_shift));

    auto record = ref::NormalRecord();
    DisplayRecord &r = *record;
    r.PixelData = buffer.data() + sample_shift;
    r.RowPitch = r.ImageWidth = pitch;
    r.ColumnLimit = cols;
    r.RowLimit = r.ImageHeight = rows;
    const bool sixteen = in.ConsumeBool();
    r.DoubleWindow = !sixteen && in.ConsumeIntegralInRange<int>(0, 3) == 0;
    r.NewWl = in.ConsumeIntegralInRange<int32_t>(sixteen ? -32768 : -2000, sixteen ? 32767 : 4000);
    r.NewWw = in.ConsumeIntegralInRange<int32_t>(1, sixteen ? 32767 : 6000);
    r.NewWl1 = in.ConsumeIntegralInRange<int32_t>(0, 4000);
    r.NewWw1 = in.ConsumeIntegralInRange<int32_t>(1, 2000);
    r.NewWl2 = in.ConsumeIntegralInRange<int32_t>(-2000, 0);
    r.NewWw2 = in.ConsumeIntegralInRange<int32_t>(1, 2000);
    if (in.ConsumeBool()) std::memset(r.Lut, in.ConsumeIntegral<uint8_t>(), sizeof r.Lut);
    // The results are ignored on purpose: a rejected 12-bit window, such as level 4000 with width
    // 6000 (hi = 7000), leaves table and applied values as they were, and the conversions must
    // still match that table.
    if (sixteen)
        SetSingleLut16(&r);
    else if (r.DoubleWindow)
        SetDoubleLut(&r);
    else
        SetSingleLut(&r);

    std::vector<uint8_t> out;
    for (int step = 0; step < 6; ++step) {
        // Each side is clamped to 0 before the cast, since a negative difference would turn into a
        // huge size.
        const std::size_t bytes =
            static_cast<std::size_t>(std::max(0, r.RowLimit - r.FirstRow)) *
            static_cast<std::size_t>(std::max(0, r.ColumnLimit - r.FirstColumn));
        const int64_t offset = sixteen ? 32768 : r.LutOffset;
        // Refilled before every conversion, so that a pixel left unwritten cannot pass on the
        // bytes of the previous one. The vector may move when its size changes, hence the pointer
        // is taken anew each time.
        const auto reset = [&] {
            out.assign(output_shift + bytes + fixture::kGuardSize, fixture::kGuardFill);
            return out.data() + output_shift;
        };
        if (!(sixteen ? Make8bitImage16(&r, reset()) : Make8bitImage(&r, reset())))
            Finding("conversion failed", "export", step);
        if (!MatchesLookup(r, offset, out, output_shift, bytes))
            Finding("export differs from the lookup", "export", step);
        qx::ArithmeticMap map{};
        // Prepared again in each step because the edits change the values it is built from. When
        // it fails, the kernels get a null map, and their output is still held to the lookup.
        const bool mapped =
            sixteen ? qx::PrepareSingle(r.CurWl, r.CurWw, 32768, map) : qx::PrepareRecord12(r, map);
        for (const qx::KernelRow &row : qx::KernelRows()) {
            if (!row.supported()) continue;
            // All three strategies must give the same bytes, whichever way the pixels are
            // obtained.
            for (const qx::Strategy strategy :
                 {qx::Strategy::Lookup, qx::Strategy::Arithmetic, qx::Strategy::Auto}) {
                qx::ConvertRect(qx::RectOf(r), r.Lut, offset, mapped ? &map : nullptr, row,
                                strategy, reset());
                if (!MatchesLookup(r, offset, out, output_shift, bytes))
                    Finding("row differs from the lookup", row.name, step);
            }
        }
        // With no input left, every further edit would be case 0 with both row bounds 0, an empty
        // rectangle with nothing to compare.
        if (in.remaining_bytes() == 0) break;
        EditKernelRecord(in, r, rows, pitch);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size > 0 && data[0] == 'K') {
        // The marker byte is dropped here; in the other branch the first byte remains part of the
        // data.
        FuzzedDataProvider kernel(data + 1, size - 1);
        KernelCase(kernel);
        return 0;
    }
    FuzzedDataProvider in(data, size);
    const int32_t rows = in.ConsumeIntegralInRange<int32_t>(0, 24);
    const int32_t pitch = in.ConsumeIntegralInRange<int32_t>(1, 24);
    oracle::Fixture fixture(rows, pitch);
    SetUpRecord(in, fixture, rows, pitch);
    // One fixture serves up to eight calls, so tables and applied values left by one export are
    // the starting point of the next.
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        Mutate(in, fixture.record());
        const auto which =
            static_cast<oracle::Export>(in.ConsumeIntegralInRange<int>(1, oracle::kExportCount));
        const std::string failure = fixture.Call(which, Args(in));
        // An empty text means that the call agreed with the oracle. The abort makes libFuzzer keep
        // the input as a finding.
        if (!failure.empty()) {
            std::fprintf(stderr, "export %d: %s\n", static_cast<int>(which), failure.c_str());
            std::abort();
        }
    }
    return 0;
}
