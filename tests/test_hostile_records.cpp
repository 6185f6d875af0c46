// Records that a host got wrong, through every export: each call either
// fails cleanly or gives its defined result, and writes nothing it may not.
// The oracle checks the bytes; the table states each record's verdicts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "oracle.h"

namespace {

using oracle::Export;

// A case starts from a valid fixture, spoils it and states which exports still succeed. The test
// uses it twice: once for these verdicts and once with the oracle judging the exports in turn.
struct Hostile {
    const char *what;
    // Runs after the fixture is set up, so the values it stores replace the fixture's own.
    std::function<void(DisplayRecord &, OverlayLayout &)> spoil;
    // The test combines this with converts, since ChangeQuelixValue also has to produce the image:
    // "no pixel data" keeps true here, yet the call is expected to fail.
    bool changes;   // ChangeQuelixValue succeeds
    bool converts;  // Make8bitImage and Make8bitImage16 succeed
};

const Hostile kHostile[] = {
    {"LutOffset INT32_MIN", [](DisplayRecord &r, OverlayLayout &) { r.LutOffset = INT32_MIN; },
     true, true},
    {"LutOffset INT32_MAX", [](DisplayRecord &r, OverlayLayout &) { r.LutOffset = INT32_MAX; },
     true, true},
    {"LutOffset -1", [](DisplayRecord &r, OverlayLayout &) { r.LutOffset = -1; }, true, true},
    {"LutOffset 65536", [](DisplayRecord &r, OverlayLayout &) { r.LutOffset = 65536; }, true, true},
    {"RangeLow INT32_MIN", [](DisplayRecord &r, OverlayLayout &) { r.RangeLow = INT32_MIN; }, true,
     true},
    {"span of one entry",
     [](DisplayRecord &r, OverlayLayout &) { r.RangeLow = 0, r.RangeHigh = 0; }, true, true},
    {"span over 65536 entries",
     [](DisplayRecord &r, OverlayLayout &) { r.RangeLow = -40000, r.RangeHigh = 40000; }, true,
     true},
    {"windows beyond the span",
     [](DisplayRecord &r, OverlayLayout &) {
         // A window of width 1000 around 3000 covers about 2500 to 3500, wholly above the table's
         // last value of 100.
         r.RangeLow = -100, r.RangeHigh = 100, r.NewWl = 3000, r.NewWw = 1000;
     },
     true, true},
    {"DoubleWindow 2", [](DisplayRecord &r, OverlayLayout &) { r.DoubleWindow = 2; }, true, true},
    {"DoubleWindow -1", [](DisplayRecord &r, OverlayLayout &) { r.DoubleWindow = -1; }, true, true},
    {"DoubleWindow INT32_MIN with a rejected pair",
     [](DisplayRecord &r, OverlayLayout &) {
         // INT32_MIN is nonzero, so the double window pair is the one judged. Its first level, 0,
         // lies below the second, 300, and the change is expected to fail, while the plain
         // conversions still work with the tables already in the record.
         r.DoubleWindow = INT32_MIN, r.NewWl1 = 0, r.NewWl2 = 300;
     },
     false, true},
    {"NlNumber 255", [](DisplayRecord &r, OverlayLayout &) { r.NlNumber = 255; }, true, true},
    {"EwMark without a terminating zero",
     [](DisplayRecord &r, OverlayLayout &) { r.EwMark[0] = '1', r.EwMark[1] = '1'; }, true, true},
    {"EwMark zero then 1",
     [](DisplayRecord &r, OverlayLayout &) { r.EwMark[0] = '\0', r.EwMark[1] = '1'; }, true, true},
    {"applied values far outside the ranges",
     [](DisplayRecord &r, OverlayLayout &) {
         r.CurWl = INT32_MIN, r.CurWw = INT32_MAX, r.CurWl1 = INT32_MAX, r.CurWw1 = INT32_MIN;
         r.CurWl2 = -1000000000, r.CurWw2 = 1000000000;
     },
     true, true},
    {"double-window labels far outside the ranges",
     [](DisplayRecord &r, OverlayLayout &) {
         r.DoubleWindow = 1, r.CurWl1 = INT32_MIN, r.CurWw2 = INT32_MIN, r.NlNumber = 9;
     },
     true, true},
    {"layout at the ends of int32",
     [](DisplayRecord &r, OverlayLayout &l) {
         r.DoubleWindow = 1, r.NlNumber = 1;
         // WlTextX leaves room for a shift of three to the left before the int32 range ends, so
         // the shift for the upper window has to be held at the end instead of wrapping.
         l.WwTextX = INT32_MIN, l.WlTextX = INT32_MIN + 3, l.WwTextY = INT32_MAX;
     },
     true, true},
    {"image height INT32_MIN", [](DisplayRecord &r, OverlayLayout &) { r.ImageHeight = INT32_MIN; },
     true, true},
    {"no pixel data", [](DisplayRecord &r, OverlayLayout &) { r.PixelData = nullptr; }, true,
     false},
    {"requested window rejected",
     [](DisplayRecord &r, OverlayLayout &) { r.NewWw = 6001, r.NewWw1 = 0; }, false, true},
    {"empty rectangle with extreme corners",
     [](DisplayRecord &r, OverlayLayout &) {
         // The limit is below the first row, so the rectangle is empty. Computing RowLimit -
         // FirstRow in int32 would overflow, so emptiness has to be found by comparing.
         r.FirstRow = INT32_MAX, r.RowLimit = INT32_MIN, r.FirstColumn = INT32_MAX;
     },
     true, true},
};

// Samples over the whole signed 16-bit range, extremes included.
void FillSamples(oracle::Fixture &f) {
    // Past the two pinned extremes the values step by 4099 modulo 65536: index 2 gives 8198 -
    // 32768 = -24570. The subtraction is done in std::size_t and may wrap, and the cast to int16_t
    // brings back the signed value.
    for (std::size_t i = 0; i < f.sample_count(); ++i)
        f.samples()[i] = static_cast<int16_t>(i == 0   ? -32768
                                              : i == 1 ? 32767
                                                       : (i * 4099) % 65536 - 32768);
}

}  // namespace

TEST(HostileRecords, EveryExportFailsCleanlyOrGivesItsDefinedResult) {
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.what);
        // The verdicts the table states, on a record of its own.
        {
            oracle::Fixture f(9, 13);
            FillSamples(f);
            h.spoil(f.record(), f.layout());
            std::vector<uint8_t> out(9 * 13);
            // Both conversions run before ChangeQuelixValue, so their verdicts depend on the
            // tables the fixture and the spoiling left, not on tables that call may rebuild.
            EXPECT_EQ(Make8bitImage(&f.record(), out.data()) != 0, h.converts);
            EXPECT_EQ(Make8bitImage16(&f.record(), out.data()) != 0, h.converts);
            EXPECT_EQ(ChangeQuelixValue(&f.record(), out.data()) != 0, h.changes && h.converts);
        }
        // Every export through the oracle, one after the other on one record.
        oracle::Fixture f(9, 13);
        FillSamples(f);
        // Set before spoiling, so that a case with its own corners, such as the empty rectangle,
        // keeps them.
        f.SetRectangle(1, 8, 2, 11);
        h.spoil(f.record(), f.layout());
        // The exports share one record, so a later one works on whatever the earlier ones left in
        // it. An empty string from Call means that the oracle found no difference; otherwise the
        // text becomes the failure message.
        for (int e = 1; e <= oracle::kExportCount; ++e)
            EXPECT_EQ(f.Call(static_cast<Export>(e)), "") << "export " << e;
    }
}

// A null record or buffer never crashes: every export taking one fails, or
// does nothing when it has no result.
TEST(HostileRecords, NullPointersFailOrDoNothing) {
    struct NullCase {
        Export which;
        oracle::CallArgs args;
    };
    oracle::CallArgs null_record;
    null_record.null_record = true;
    oracle::CallArgs null_output, null_header, null_bits, null_colours, null_layout,
        bar_header_no_colours;
    null_output.null_output = true;
    null_header.null_header = true;
    null_bits.null_bits = true;
    null_colours.null_colours = true;
    null_layout.null_layout = true;
    // Sets the same flag as null_colours; the separate name marks the bar case, where colours are
    // missing although null_header stays false.
    bar_header_no_colours.null_colours = true;
    const NullCase cases[] = {
        {Export::Make8bitImage16, null_record},
        {Export::Make8bitImage16, null_output},
        {Export::Make8bitImage, null_record},
        {Export::Make8bitImage, null_output},
        {Export::ChangeQuelixValue, null_record},
        {Export::ChangeQuelixValue, null_output},
        {Export::SetSingleLut, null_record},
        {Export::SetDoubleLut, null_record},
        {Export::SetSingleLut16, null_record},
        {Export::SetPalette, null_record},
        {Export::SetPalette, null_colours},
        {Export::MakeBitmapInfo, null_record},
        {Export::MakeBitmapInfo, null_header},
        {Export::MakeGrayScale, null_bits},
        {Export::MakeGrayScale, bar_header_no_colours},
        {Export::MakeGrayScale, null_header},
        {Export::SetDisplayWwWl, null_record},
        {Export::SetDisplayWwWl, null_layout},
        {Export::GetVersionNo, null_record},
    };
    for (const NullCase &c : cases) {
        // A new fixture per case keeps one call's effects out of the next.
        oracle::Fixture f(4, 4);
        FillSamples(f);
        EXPECT_EQ(f.Call(c.which, c.args), "") << "export " << static_cast<int>(c.which);
    }
    oracle::Fixture f(4, 4);
    // The canvas is a field of the record rather than an argument, so this case is made in the
    // fixture instead of through CallArgs.
    f.record().DisplayBitmap = nullptr;
    EXPECT_EQ(f.Call(Export::SetDisplayWwWl), "");
}
