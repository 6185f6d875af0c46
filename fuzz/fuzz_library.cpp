// libFuzzer target for the library's exports. The input becomes a record
// (every field, hostile values included), a sample buffer with a rectangle
// inside it, and a short sequence of export calls; the oracle checks each
// call: nothing written outside what the call may write, and every result
// equal to an independent computation.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "oracle.h"

namespace {

int32_t Pick(FuzzedDataProvider &in, std::initializer_list<int32_t> specials) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int32_t>();
    const std::vector<int32_t> v(specials);
    return v[in.ConsumeIntegralInRange<std::size_t>(0, v.size() - 1)];
}

void SetUpRecord(FuzzedDataProvider &in, oracle::Fixture &f, int32_t rows, int32_t pitch) {
    DisplayRecord &r = f.record();
    for (std::size_t i = 0; i < f.sample_count(); ++i)
        f.samples()[i] = in.ConsumeIntegral<int16_t>();
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) r.PixelData = nullptr;
    // A rectangle inside the buffer, or an empty one with any corners.
    const int32_t first_row = in.ConsumeIntegralInRange<int32_t>(0, rows);
    const int32_t first_column = in.ConsumeIntegralInRange<int32_t>(0, pitch);
    int32_t row_limit = in.ConsumeIntegralInRange<int32_t>(first_row - 2, rows);
    const int32_t column_limit = in.ConsumeIntegralInRange<int32_t>(first_column - 2, pitch);
    f.SetRectangle(first_row, row_limit, first_column, column_limit);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        r.FirstRow = in.ConsumeIntegral<int32_t>();
        r.RowLimit = in.ConsumeIntegralInRange<int32_t>(INT32_MIN, r.FirstRow);
    }
    r.ImageWidth = in.ConsumeIntegral<int32_t>();
    r.ImageHeight = Pick(in, {0, 1, 512, INT32_MIN, INT32_MAX});
    r.LutOffset = Pick(in, {2000, 0, -1, 32768, 65535, 65536, INT32_MIN, INT32_MAX, -2000, 4000});
    r.RangeLow = Pick(in, {-2000, 0, INT32_MIN, -40000, 2000});
    r.RangeHigh = Pick(in, {4000, 0, INT32_MAX, 70000, -4000});
    r.DoubleWindow = Pick(in, {0, 1, 2, -1});
    r.NewWl = Pick(in, {40, 0, -2000, 4000, 1000, -32768, 32767});
    r.NewWw = Pick(in, {400, 1, 2, 6000, 32767, 0, 32768});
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
    const auto rarely = [&] { return in.ConsumeIntegralInRange<int>(0, 15) == 0; };
    args.null_record = rarely();
    args.null_output = rarely();
    args.null_header = in.ConsumeBool();
    args.null_bits = rarely();
    args.null_colours = rarely();
    args.null_layout = rarely();
    // Checks: mostly near the limits, sometimes anything.
    args.values[0] = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 33000)
                                      : in.ConsumeIntegral<int32_t>();
    args.values[1] = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-33000, 33000)
                                      : in.ConsumeIntegral<int32_t>();
    args.values[2] = in.ConsumeIntegralInRange<int32_t>(-2, 6002);
    args.values[3] = in.ConsumeIntegralInRange<int32_t>(-2002, 4002);
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t rows = in.ConsumeIntegralInRange<int32_t>(0, 24);
    const int32_t pitch = in.ConsumeIntegralInRange<int32_t>(1, 24);
    oracle::Fixture fixture(rows, pitch);
    SetUpRecord(in, fixture, rows, pitch);
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        Mutate(in, fixture.record());
        const auto which = static_cast<oracle::Export>(in.ConsumeIntegralInRange<int>(1, 15));
        const std::string failure = fixture.Call(which, Args(in));
        if (!failure.empty()) {
            std::fprintf(stderr, "export %d: %s\n", static_cast<int>(which), failure.c_str());
            std::abort();
        }
    }
    return 0;
}
