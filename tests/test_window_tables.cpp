// The table builders, checked entry by entry over the whole 65536-entry table
// against the window rule computed independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "quelixman.h"
#include "reference.h"

namespace {

// Builds display tables through the three builders and checks them against intensities computed in
// ref. Each whole-table helper fills Lut with this prefill, stores the requested window, calls a
// builder, and then compares all 65536 entries, so both a wrong intensity and a write past the
// expected end show up. Tests with a few known points look at chosen samples instead. The last two
// tests compare whole records byte by byte, to show what a rejected or an accepted request leaves
// alone.
constexpr uint8_t kPrefill = 0xA5;

// Compares every entry: those below `written` against `intensity(sample)`,
// the rest against the prefill.
::testing::AssertionResult TableIs(const DisplayRecord &r, int64_t offset, int64_t written,
                                   const std::function<int(int64_t)> &intensity) {
    // The index is 64 bits wide so that i - offset holds for extreme offsets: entry 0 with offset
    // INT32_MIN is sample 2147483648, one more than an int32_t can hold.
    for (int64_t i = 0; i < 65536; ++i) {
        const int expected = i < written ? intensity(i - offset) : kPrefill;
        if (r.Lut[i] != expected)
            return ::testing::AssertionFailure()
                   << "entry " << i << " (sample " << i - offset << ") is " << int{r.Lut[i]}
                   << ", expected " << expected << "; " << written << " written";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SingleTableIsRight(DisplayRecord &r, int32_t level, int32_t width) {
    // The fill has to come before every build, since entries left from an earlier window would
    // otherwise stand where the prefill is expected.
    std::fill(std::begin(r.Lut), std::end(r.Lut), kPrefill);
    r.NewWl = level;
    r.NewWw = width;
    if (!SetSingleLut(&r)) return ::testing::AssertionFailure() << "rejected";
    if (r.CurWl != level || r.CurWw != width)
        return ::testing::AssertionFailure() << "applied values not copied";
    // The count depends on the upper edge as well as on the record's span: with offset 2000 and
    // range -100..100 the span is 201 entries, but window 0/400 ends at 200 and so needs 200 +
    // 2000 + 1 = 2201.
    const int64_t written = ref::Written12(r, ref::EdgesOf(level, width).hi);
    return TableIs(r, r.LutOffset, written,
                   [&](int64_t v) { return ref::Single(v, level, width); });
}

::testing::AssertionResult DoubleTableIsRight(DisplayRecord &r, int32_t l1, int32_t w1, int32_t l2,
                                              int32_t w2) {
    std::fill(std::begin(r.Lut), std::end(r.Lut), kPrefill);
    r.NewWl1 = l1;
    r.NewWw1 = w1;
    r.NewWl2 = l2;
    r.NewWw2 = w2;
    if (!SetDoubleLut(&r)) return ::testing::AssertionFailure() << "rejected";
    if (r.CurWl1 != l1 || r.CurWw1 != w1 || r.CurWl2 != l2 || r.CurWw2 != w2)
        return ::testing::AssertionFailure() << "applied values not copied";
    // Window 1 is the upper window, so its upper edge is the one that can push the written part
    // past the span.
    const int64_t written = ref::Written12(r, ref::EdgesOf(l1, w1).hi);
    return TableIs(r, r.LutOffset, written,
                   [&](int64_t v) { return ref::Double(v, l1, w1, l2, w2); });
}

::testing::AssertionResult Table16IsRight(DisplayRecord &r, int32_t level, int32_t width) {
    std::fill(std::begin(r.Lut), std::end(r.Lut), kPrefill);
    r.NewWl = level;
    r.NewWw = width;
    if (!SetSingleLut16(&r)) return ::testing::AssertionFailure() << "rejected";
    if (r.CurWl != level || r.CurWw != width)
        return ::testing::AssertionFailure() << "applied values not copied";
    // The 16-bit table has a fixed layout: entry 0 is sample -32768, entry 65535 is sample 32767,
    // and no prefill may remain.
    return TableIs(r, 32768, 65536, [&](int64_t v) { return ref::Single(v, level, width); });
}

struct Point {
    int32_t sample;
    int intensity;
};

// The offset must be the one the table was built with, and sample + offset must stay within
// 0..65535, because the sum indexes Lut directly.
void ExpectPoints(const DisplayRecord &r, int64_t offset, std::initializer_list<Point> points) {
    for (const Point &p : points)
        EXPECT_EQ(r.Lut[p.sample + offset], p.intensity) << "sample " << p.sample;
}

}  // namespace

TEST(SetSingleLut, KnownWindowsOnTheNormalRecord) {
    auto r = ref::NormalRecord();
    // Width 1 is a pure step: lo = floor(-0.5) = -1 and hi = 0, so sample -1 gives 0 and sample 0
    // already gives 255. The ASSERT matters because a rejected request would leave an older table
    // to be compared.
    r->NewWl = 0, r->NewWw = 1;
    ASSERT_TRUE(SetSingleLut(r.get()));
    ExpectPoints(*r, 2000, {{-2000, 0}, {-1, 0}, {0, 255}, {4000, 255}});
    // The ramp runs from -1 to 1, so sample 0 is halfway: 127.5 rounds up to 128.
    r->NewWl = 0, r->NewWw = 2;
    ASSERT_TRUE(SetSingleLut(r.get()));
    ExpectPoints(*r, 2000, {{-1, 0}, {0, 128}, {1, 255}});
    r->NewWl = 128, r->NewWw = 256;
    ASSERT_TRUE(SetSingleLut(r.get()));
    ExpectPoints(*r, 2000, {{0, 0}, {1, 1}, {128, 128}, {255, 254}, {256, 255}, {257, 255}});
    // The widest window, from -2000 to 4000, rises 0.0425 a sample. Sample -1989 is 11 steps in
    // (0.4675, rounded to 0) and -1988 is 12 steps in (0.51, rounded to 1).
    r->NewWl = 1000, r->NewWw = 6000;
    ASSERT_TRUE(SetSingleLut(r.get()));
    ExpectPoints(
        *r, 2000,
        {{-2000, 0}, {-1989, 0}, {-1988, 1}, {1000, 128}, {3988, 254}, {3989, 255}, {4000, 255}});
}

TEST(SetSingleLut, EveryEntryOnTheNormalRecord) {
    auto r = ref::NormalRecord();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> width(1, 6000), level(-2000, 4000);
    int built = 0;
    // Widths 509 to 511 surround a rounding tie: one sample above lo gives 255/510 = 0.5, which
    // rounds up to 1, while 255/511 falls just short and gives 0.
    for (int32_t w : {1, 2, 3, 255, 256, 400, 509, 510, 511, 6000})
        for (int32_t l : {-2000, -1999, 0, 40, 1000, 3999, 4000}) {
            // The grid also forms windows the builder refuses, such as width 3 at level -2000;
            // only accepted ones can have their table checked.
            if (!CheckSingleWlVal(w, l)) continue;
            EXPECT_TRUE(SingleTableIsRight(*r, l, w)) << l << "/" << w;
        }
    // Only accepted windows count towards the 300, so the number of tables built does not depend
    // on how many draws are refused.
    while (built < 300) {
        const int32_t w = width(rng), l = level(rng);
        if (!CheckSingleWlVal(w, l)) continue;
        ASSERT_TRUE(SingleTableIsRight(*r, l, w)) << l << "/" << w;
        ++built;
    }
}

// Records whose span and offset differ from the normal one: the builder
// writes min(65536, max(N, hi + LutOffset + 1)) entries and each holds the
// intensity of its own sample, also where the ramp starts before entry 0.
TEST(SetSingleLut, EveryEntryOnUnusualRecords) {
    struct RecordCase {
        const char *what;
        int32_t offset, range_low, range_high;
    };
    // The extreme ranges give spans beyond 32 bits: INT32_MIN to INT32_MAX is 4294967296 entries,
    // to be capped at 65536. Offset 65536 caps the other term: window 0/400 would need 200 + 65536
    // + 1 entries.
    const RecordCase records[] = {
        {"short span", 2000, -100, 100},
        {"span of one entry", 2000, 0, 0},
        {"ramp starts before entry 0", 0, -2000, 4000},
        {"offset -1", -1, -2000, 4000},
        {"huge offset", 60000, -2000, 4000},
        {"offset past the table", 65536, -2000, 4000},
        {"very negative offset", -5000, -2000, 4000},
        {"INT32_MIN offset", INT32_MIN, -2000, 4000},
        {"INT32_MAX offset", INT32_MAX, -2000, 4000},
        {"RangeLow INT32_MIN", 2000, INT32_MIN, 4000},
        {"both ranges extreme", 2000, INT32_MIN, INT32_MAX},
        {"span wider than the table", 2000, -40000, 40000},
    };
    for (const RecordCase &c : records) {
        auto r = ref::NormalRecord();
        r->LutOffset = c.offset;
        r->RangeLow = c.range_low;
        r->RangeHigh = c.range_high;
        // Pairs are level, then width. With offset 0, window 0/400 starts at -200, so entry 0 is
        // already halfway up the ramp and must hold 128, not 0.
        for (auto [l, w] : {std::pair{0, 400}, {40, 400}, {-1000, 1}, {1000, 6000}, {3999, 2}})
            EXPECT_TRUE(SingleTableIsRight(*r, l, w)) << c.what << ", window " << l << "/" << w;
    }
}

TEST(SetDoubleLut, KnownWindows) {
    auto r = ref::NormalRecord();
    // The lower window covers -50..50 and the upper 50..150. Their shared edge, sample 50, belongs
    // to the lower one and gives 255; sample 51 starts the next ramp at 2.55, rounded to 3.
    r->NewWl2 = 0, r->NewWw2 = 100, r->NewWl1 = 100, r->NewWw1 = 100;
    ASSERT_TRUE(SetDoubleLut(r.get()));
    ExpectPoints(*r, 2000,
                 {{-2000, 0},
                  {-50, 0},
                  {-49, 3},
                  {-48, 5},
                  {-47, 8},
                  {50, 255},
                  {51, 3},
                  {150, 255},
                  {151, 255},
                  {4000, 255}});
    // Now the windows, -5..5 and 95..105, leave a gap. Samples 6 to 95 fall back to 0, and 96
    // starts the second ramp at 25.5, rounded to 26.
    r->NewWl2 = 0, r->NewWw2 = 10, r->NewWl1 = 100, r->NewWw1 = 10;
    ASSERT_TRUE(SetDoubleLut(r.get()));
    ExpectPoints(*r, 2000, {{5, 255}, {6, 0}, {50, 0}, {95, 0}, {96, 26}, {105, 255}});
}

TEST(SetDoubleLut, EveryEntryOnNormalAndUnusualRecords) {
    std::mt19937 rng(13);
    // Both windows must fit between -2001 and 4000 without overlap, so widths stop at 3000; wider
    // draws would be refused far more often.
    std::uniform_int_distribution<int32_t> width(1, 3000), level(-2000, 4000);
    // The generator lives outside this loop, so each offset is tried with different window pairs.
    for (int32_t offset : {2000, 0, 60000, -3000}) {
        auto r = ref::NormalRecord();
        r->LutOffset = offset;
        int built = 0;
        while (built < 60) {
            const int32_t w1 = width(rng), l1 = level(rng), w2 = width(rng), l2 = level(rng);
            if (!CheckDoubleWlVal(w1, l1, w2, l2)) continue;
            ASSERT_TRUE(DoubleTableIsRight(*r, l1, w1, l2, w2))
                << "offset " << offset << ": " << l1 << "/" << w1 << " over " << l2 << "/" << w2;
            ++built;
        }
    }
}

TEST(SetSingleLut16, KnownWindows) {
    auto r = ref::NormalRecord();
    r->NewWl = 0, r->NewWw = 1;
    ASSERT_TRUE(SetSingleLut16(r.get()));
    ExpectPoints(*r, 32768, {{-32768, 0}, {-1, 0}, {0, 255}, {32767, 255}});
    r->NewWl = 2048, r->NewWw = 4096;
    ASSERT_TRUE(SetSingleLut16(r.get()));
    ExpectPoints(*r, 32768, {{0, 0}, {1, 0}, {2048, 128}, {4096, 255}, {32767, 255}});
    // The window starts at -49152, below the first sample, so the table opens in mid-ramp: 255 *
    // 16384 / 32767 rounds to 128.
    r->NewWl = -32768, r->NewWw = 32767;
    ASSERT_TRUE(SetSingleLut16(r.get()));
    ExpectPoints(*r, 32768, {{-32768, 128}, {-16385, 255}, {0, 255}});
    r->NewWl = 32767, r->NewWw = 32767;
    ASSERT_TRUE(SetSingleLut16(r.get()));
    ExpectPoints(*r, 32768, {{16383, 0}, {16384, 0}, {32767, 128}});
}

TEST(SetSingleLut16, EveryEntryIncludingClippedWindows) {
    auto r = ref::NormalRecord();
    r->LutOffset = 12345;  // ignored by the 16-bit builder
    // Several of these windows run off one end of the sample range: level -20000 with width 30000
    // covers -35000..-5000, so entry 0 is 2232 samples up the ramp and holds 19.
    for (auto [l, w] : {std::pair{-32768, 32767},
                        {32767, 32767},
                        {0, 32767},
                        {-32768, 1},
                        {32767, 1},
                        {40, 400},
                        {-20000, 30000},
                        {20000, 30000}})
        EXPECT_TRUE(Table16IsRight(*r, l, w)) << l << "/" << w;
    std::mt19937 rng(17);
    // Every width and level drawn here is within the 16-bit limits, so no draw has to be filtered
    // out.
    std::uniform_int_distribution<int32_t> width(1, 32767), level(-32768, 32767);
    for (int i = 0; i < 200; ++i) {
        const int32_t l = level(rng), w = width(rng);
        ASSERT_TRUE(Table16IsRight(*r, l, w)) << l << "/" << w;
    }
}

// A rejected request, or a null record, changes nothing at all.
TEST(Builders, RejectedRequestsLeaveTheRecordByteIdentical) {
    auto r = ref::NormalRecord();
    // One good build first gives the record a real table and applied values, which a builder that
    // wrote before checking would disturb.
    r->NewWl = 40, r->NewWw = 400;
    ASSERT_TRUE(SetSingleLut(r.get()));
    struct Rejected {
        const char *what;
        std::function<void(DisplayRecord &)> request;
        QxBool(QX_CALL *builder)(DisplayRecord *);
    };
    const Rejected cases[] = {
        {"12-bit W 3 L -2000", [](DisplayRecord &d) { d.NewWl = -2000, d.NewWw = 3; },
         SetSingleLut},
        {"12-bit W 0", [](DisplayRecord &d) { d.NewWl = 0, d.NewWw = 0; }, SetSingleLut},
        {"double overlapping",
         [](DisplayRecord &d) { d.NewWl1 = 99, d.NewWw1 = 100, d.NewWl2 = 0, d.NewWw2 = 100; },
         SetDoubleLut},
        {"16-bit W 0", [](DisplayRecord &d) { d.NewWl = 0, d.NewWw = 0; }, SetSingleLut16},
        {"16-bit W 32768", [](DisplayRecord &d) { d.NewWl = 0, d.NewWw = 32768; }, SetSingleLut16},
        {"16-bit L 32768", [](DisplayRecord &d) { d.NewWl = 32768, d.NewWw = 1; }, SetSingleLut16},
    };
    for (const Rejected &c : cases) {
        c.request(*r);
        // The snapshot is taken after the request is stored, so the new request fields are not
        // counted as a change made by the builder.
        const auto before = ref::CopyOf(*r);
        EXPECT_FALSE(c.builder(r.get())) << c.what;
        EXPECT_TRUE(ref::SameBytes(*r, *before)) << c.what;
    }
    EXPECT_FALSE(SetSingleLut(nullptr));
    EXPECT_FALSE(SetDoubleLut(nullptr));
    EXPECT_FALSE(SetSingleLut16(nullptr));
}

// The builders write only Lut and the applied values: host areas and the
// host's own fields keep a pattern through any sequence of calls.
TEST(Builders, TouchOnlyTheTableAndTheAppliedValues) {
    auto r = ref::NormalRecord();
    auto *bytes = reinterpret_cast<uint8_t *>(r.get());
    // Seven is odd, so any 256 bytes in a row get 256 different values and a stray write is
    // unlikely to match what it replaces. This overwrites the fields too, which is why usable ones
    // are set afterwards.
    for (std::size_t i = 0; i < sizeof(DisplayRecord); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    r->LutOffset = 2000, r->RangeLow = -2000, r->RangeHigh = 4000;
    r->NewWl = 40, r->NewWw = 400;
    r->NewWl1 = 300, r->NewWw1 = 200, r->NewWl2 = 0, r->NewWw2 = 100;
    const auto before = ref::CopyOf(*r);
    ASSERT_TRUE(SetSingleLut(r.get()));
    ASSERT_TRUE(SetDoubleLut(r.get()));
    ASSERT_TRUE(SetSingleLut16(r.get()));
    // Restore what the builders may write; everything else must be as it was.
    std::memcpy(r->Lut, before->Lut, sizeof r->Lut);
    // Once these match the snapshot again, any byte that still differs was written outside the
    // table and the applied values.
    r->CurWl = before->CurWl, r->CurWw = before->CurWw;
    r->CurWl1 = before->CurWl1, r->CurWw1 = before->CurWw1;
    r->CurWl2 = before->CurWl2, r->CurWw2 = before->CurWw2;
    EXPECT_TRUE(ref::SameBytes(*r, *before));
}
