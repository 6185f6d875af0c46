// Conversion of sample rectangles, checked byte for byte against a plain
// per-sample lookup computed here, on every kernel the machine runs; and the
// one-call change of window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "fixtures.h"
#include "quelixman.h"
#include "reference.h"

namespace {

using fixture::kGuardFill;
using fixture::kGuardSize;
using ref::Looked;

// Source samples and an output buffer with guard bytes after it, for a
// record whose rectangle is set by the test.
struct Image {
    std::vector<int16_t> samples;
    std::vector<uint8_t> out;

    // Output for `bytes` converted bytes, prefilled, followed by guards.
    uint8_t *Output(std::size_t bytes) {
        out.assign(bytes + kGuardSize, kGuardFill);
        return out.data();
    }

    ::testing::AssertionResult Matches(const DisplayRecord &r, int64_t offset) const {
        const int64_t rows = int64_t{r.RowLimit} - r.FirstRow;
        const int64_t cols = int64_t{r.ColumnLimit} - r.FirstColumn;
        std::size_t i = 0;
        for (int64_t y = r.FirstRow; y < r.RowLimit && cols > 0; ++y)
            for (int64_t x = r.FirstColumn; x < r.ColumnLimit; ++x, ++i) {
                const int16_t s = samples[static_cast<std::size_t>(y * r.RowPitch + x)];
                if (out[i] != Looked(r, offset, s))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") sample " << s << " is "
                           << int{out[i]} << ", expected " << int{Looked(r, offset, s)};
            }
        const std::size_t written =
            rows > 0 && cols > 0 ? static_cast<std::size_t>(rows * cols) : 0;
        for (std::size_t g = written; g < out.size(); ++g)
            if (out[g] != kGuardFill)
                return ::testing::AssertionFailure() << "byte " << g << " after the output written";
        return ::testing::AssertionSuccess();
    }
};

// A zeroed record over `image` (width x height samples) with the whole
// image as rectangle.
std::unique_ptr<DisplayRecord> RecordOver(const Image &image, int32_t width, int32_t height) {
    auto r = ref::NormalRecord();
    r->PixelData = image.samples.data();
    r->RowPitch = r->ColumnLimit = r->ImageWidth = width;
    r->RowLimit = r->ImageHeight = height;
    return r;
}

std::size_t Bytes(const DisplayRecord &r) {
    const int64_t rows = int64_t{r.RowLimit} - r.FirstRow;
    const int64_t cols = int64_t{r.ColumnLimit} - r.FirstColumn;
    return rows > 0 && cols > 0 ? static_cast<std::size_t>(rows * cols) : 0;
}

std::vector<int16_t> RandomSamples(std::mt19937 &rng, std::size_t n, int lo, int hi) {
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<int16_t> v(n);
    for (auto &s : v) s = static_cast<int16_t>(dist(rng));
    return v;
}

// A random width x height image of any int16 samples (width up to
// max_width, height up to max_height) and a record over all of it.
std::unique_ptr<DisplayRecord> RandomImage(std::mt19937 &rng, int32_t max_width, int32_t max_height,
                                           Image &img) {
    const int32_t width = std::uniform_int_distribution<int32_t>(1, max_width)(rng);
    const int32_t height = std::uniform_int_distribution<int32_t>(1, max_height)(rng);
    img.samples =
        RandomSamples(rng, static_cast<std::size_t>(width) * height, INT16_MIN, INT16_MAX);
    auto r = RecordOver(img, width, height);
    r->FirstColumn = std::uniform_int_distribution<int32_t>(0, width - 1)(rng);
    return r;
}

// ---- Behaviour of the exports ------------------------------------------

TEST(Make8bitImage, TwoByTwoThroughANarrowWindow) {
    Image img{{-1, 0, 1, 2}, {}};
    auto r = RecordOver(img, 2, 2);
    r->NewWl = 0, r->NewWw = 2;
    ASSERT_TRUE(SetSingleLut(r.get()));
    ASSERT_TRUE(Make8bitImage(r.get(), img.Output(4)));
    EXPECT_EQ(std::vector<uint8_t>(img.out.begin(), img.out.begin() + 4),
              (std::vector<uint8_t>{0, 128, 255, 255}));
    EXPECT_TRUE(img.Matches(*r, r->LutOffset));
}

TEST(Make8bitImage16, ExtremeSamplesUseTheTableEnds) {
    Image img{{INT16_MIN, INT16_MAX, 0, -1}, {}};
    auto r = RecordOver(img, 4, 1);
    for (int i = 0; i < 65536; ++i) r->Lut[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(Make8bitImage16(r.get(), img.Output(4)));
    EXPECT_EQ(img.out[0], r->Lut[0]);
    EXPECT_EQ(img.out[1], r->Lut[65535]);
    EXPECT_EQ(img.out[2], r->Lut[32768]);
    EXPECT_EQ(img.out[3], r->Lut[32767]);
}

// Null arguments fail and write nothing; empty rectangles succeed and write
// nothing.
TEST(Make8bitImage, NullArgumentsAndEmptyRectangles) {
    using Convert = QxBool(QX_CALL *)(const DisplayRecord *, uint8_t *);
    for (Convert convert : {Convert{Make8bitImage}, Convert{Make8bitImage16}}) {
        Image img{std::vector<int16_t>(64, 5), {}};
        auto r = RecordOver(img, 8, 8);
        EXPECT_FALSE(convert(nullptr, img.Output(64)));
        EXPECT_TRUE(
            std::all_of(img.out.begin(), img.out.end(), [](uint8_t b) { return b == kGuardFill; }));
        EXPECT_FALSE(convert(r.get(), nullptr));
        r->PixelData = nullptr;
        EXPECT_FALSE(convert(r.get(), img.Output(64)));
        EXPECT_TRUE(
            std::all_of(img.out.begin(), img.out.end(), [](uint8_t b) { return b == kGuardFill; }));
        r->PixelData = img.samples.data();

        struct Empty {
            int32_t first_row, row_limit, first_col, col_limit;
        };
        for (const Empty e : {Empty{3, 3, 0, 8}, Empty{5, 2, 0, 8}, Empty{0, 8, 4, 4},
                              Empty{0, 8, 6, 1}, Empty{INT32_MAX, INT32_MIN, 0, 8}}) {
            r->FirstRow = e.first_row, r->RowLimit = e.row_limit;
            r->FirstColumn = e.first_col, r->ColumnLimit = e.col_limit;
            EXPECT_TRUE(convert(r.get(), img.Output(0)));
            EXPECT_TRUE(img.Matches(*r, 0)) << e.first_row << " " << e.row_limit;
        }
        // A rectangle whose output exceeds any address space fails before
        // it reads or writes anything.
        r->FirstRow = r->FirstColumn = INT32_MIN;
        r->RowLimit = r->ColumnLimit = INT32_MAX;
        EXPECT_FALSE(convert(r.get(), img.Output(0)));
        EXPECT_TRUE(
            std::all_of(img.out.begin(), img.out.end(), [](uint8_t b) { return b == kGuardFill; }));
    }
}

// Random rectangles inside a larger source (pitch beyond the run, non-zero
// first row and column), random tables and offsets, samples beyond the
// 12-bit table.
TEST(Make8bitImage, RandomRectanglesMatchThePlainLookup) {
    std::mt19937 rng(3);
    const int32_t offsets[] = {2000, 0, -1, 65535, 40000, -40000, INT32_MIN, INT32_MAX};
    for (int round = 0; round < 200; ++round) {
        Image img;
        auto r = RandomImage(rng, 300, 40, img);
        r->ColumnLimit = std::uniform_int_distribution<int32_t>(r->FirstColumn, r->RowPitch)(rng);
        r->FirstRow = std::uniform_int_distribution<int32_t>(0, r->RowLimit - 1)(rng);
        r->RowLimit = std::uniform_int_distribution<int32_t>(r->FirstRow, r->RowLimit)(rng);
        for (auto &e : r->Lut) e = static_cast<uint8_t>(rng());
        r->LutOffset = offsets[round % std::size(offsets)];
        ASSERT_TRUE(Make8bitImage(r.get(), img.Output(Bytes(*r))));
        ASSERT_TRUE(img.Matches(*r, r->LutOffset)) << "12-bit round " << round;
        ASSERT_TRUE(Make8bitImage16(r.get(), img.Output(Bytes(*r))));
        ASSERT_TRUE(img.Matches(*r, 32768)) << "16-bit round " << round;
    }
}

// Images large enough for the arithmetic kernel, with tables the builders
// wrote, tables the host edited afterwards, and 12-bit tables whose entries
// beyond the written span hold one value or several.
TEST(Make8bitImage, BuiltAndEditedTablesOnLargeImages) {
    struct Case {
        const char *what;
        bool sixteen;
        int32_t level, width;
        int sample_lo, sample_hi;
        int edit;  // 0 none, 1 one entry the samples use, 2 the stale span
    };
    const Case cases[] = {
        {"16-bit CT window", true, 40, 400, -1100, 1100, 0},
        {"16-bit full width", true, 0, 32767, INT16_MIN, INT16_MAX, 0},
        {"16-bit window at the bottom", true, -32768, 32767, INT16_MIN, INT16_MAX, 0},
        {"16-bit edited entry", true, 40, 400, -1100, 1100, 1},
        {"12-bit CT window", false, 40, 400, -1100, 1100, 0},
        {"12-bit wide, samples everywhere", false, 1000, 6000, INT16_MIN, INT16_MAX, 0},
        {"12-bit edited entry", false, 40, 400, -1100, 1100, 1},
        {"12-bit stale span not uniform", false, 40, 400, INT16_MIN, INT16_MAX, 2},
    };
    std::mt19937 rng(5);
    for (const Case &c : cases) {
        for (const int32_t side : {130, 400}) {  // below and above the whole-table check
            Image img{
                RandomSamples(rng, static_cast<std::size_t>(side) * side, c.sample_lo, c.sample_hi),
                {}};
            auto r = RecordOver(img, side, side);
            r->FirstColumn = 1;  // runs not aligned to the vector width
            r->NewWl = c.level, r->NewWw = c.width;
            ASSERT_TRUE(c.sixteen ? SetSingleLut16(r.get()) : SetSingleLut(r.get())) << c.what;
            if (c.edit == 1) r->Lut[(c.sixteen ? 32768 : 2000) + img.samples[side + 7]] ^= 0x55;
            if (c.edit == 2) r->Lut[30000] = 9;
            const int64_t offset = c.sixteen ? 32768 : r->LutOffset;
            ASSERT_TRUE(
                (c.sixteen ? Make8bitImage16 : Make8bitImage)(r.get(), img.Output(Bytes(*r))));
            EXPECT_TRUE(img.Matches(*r, offset)) << c.what << ", side " << side;
        }
    }
}

TEST(Make8bitImage, DoubleWindowRecordsOnLargeImages) {
    std::mt19937 rng(8);
    Image img{RandomSamples(rng, 300 * 300, -2500, 4500), {}};
    auto r = RecordOver(img, 300, 300);
    r->DoubleWindow = 2;
    struct Pair {
        int32_t l1, w1, l2, w2;
    };
    for (const Pair p : {Pair{1000, 400, 40, 400}, Pair{3000, 2000, -1000, 2000},
                         Pair{100, 1, 99, 1}, Pair{2, 4, -2, 4}}) {
        r->NewWl1 = p.l1, r->NewWw1 = p.w1, r->NewWl2 = p.l2, r->NewWw2 = p.w2;
        ASSERT_TRUE(SetDoubleLut(r.get()));
        ASSERT_TRUE(Make8bitImage(r.get(), img.Output(Bytes(*r))));
        EXPECT_TRUE(img.Matches(*r, r->LutOffset)) << p.l1 << "/" << p.w1;
    }
    // Applied values edited into overlapping windows: the table still rules.
    r->CurWl2 = 1100;
    ASSERT_TRUE(Make8bitImage(r.get(), img.Output(Bytes(*r))));
    EXPECT_TRUE(img.Matches(*r, r->LutOffset));
}

// ---- Every kernel row against the plain lookup --------------------------

// The rows this machine runs.
std::vector<const qx::KernelRow *> RowsHere() {
    std::vector<const qx::KernelRow *> rows;
    for (const qx::KernelRow &row : qx::KernelRows())
        if (row.supported()) rows.push_back(&row);
    return rows;
}

bool VectorRowHere() { return RowsHere().size() > 1; }

TEST(KernelRows, TheBestRowRunsHereAndThePortableRowComesFirst) {
    ASSERT_FALSE(qx::KernelRows().empty());
    EXPECT_STREQ(qx::KernelRows()[0].name, "portable");
    EXPECT_TRUE(qx::BestRow().supported());
    EXPECT_EQ(&qx::BestRow(), RowsHere().back());
}

// Random rectangles, windows, tables edited or not; contiguous rows and
// rows with a pitch; every row with every strategy.
TEST(KernelRows, EveryRowAndStrategyGivesTheLookupBytes) {
    std::mt19937 rng(13);
    const qx::Strategy strategies[] = {qx::Strategy::Lookup, qx::Strategy::Arithmetic,
                                       qx::Strategy::Auto};
    for (int round = 0; round < 60; ++round) {
        Image img;
        auto r = RandomImage(rng, 700, 30, img);
        if (round % 2 == 0) r->FirstColumn = 0;  // contiguous rows: one run
        r->NewWl = std::uniform_int_distribution<int32_t>(INT16_MIN, INT16_MAX)(rng);
        r->NewWw = std::uniform_int_distribution<int32_t>(1, 32767)(rng);
        ASSERT_TRUE(SetSingleLut16(r.get()));
        if (round % 3 == 0) r->Lut[rng() & 0xFFFF] ^= 1;  // an edited table
        qx::ArithmeticMap map{};
        ASSERT_TRUE(qx::PrepareSingle(r->CurWl, r->CurWw, 32768, map));
        for (const qx::KernelRow *row : RowsHere())
            for (const qx::Strategy strategy : strategies) {
                qx::ConvertRect(qx::RectOf(*r), r->Lut, 32768, &map, *row, strategy,
                                img.Output(Bytes(*r)));
                ASSERT_TRUE(img.Matches(*r, 32768))
                    << row->name << ", strategy " << static_cast<int>(strategy) << ", round "
                    << round;
            }
    }
}

// Runs long enough for the stores that bypass the caches, into outputs at
// every offset from the vector alignment, on both paths and every row.
TEST(KernelRows, LongRunsGiveTheLookupBytes) {
    std::mt19937 rng(41);
    const std::size_t n = static_cast<std::size_t>(qx::kStreamMinSamples) + 77;
    const std::vector<int16_t> samples = RandomSamples(rng, n, INT16_MIN, INT16_MAX);
    std::vector<uint8_t> out(n + 64);
    for (const bool sixteen : {true, false}) {
        auto r = ref::NormalRecord();
        r->NewWl = sixteen ? 0 : 1000, r->NewWw = sixteen ? 32767 : 6000;
        ASSERT_TRUE(sixteen ? SetSingleLut16(r.get()) : SetSingleLut(r.get()));
        const int64_t offset = sixteen ? 32768 : r->LutOffset;
        qx::ArithmeticMap map{};
        ASSERT_TRUE(sixteen ? qx::PrepareSingle(r->CurWl, r->CurWw, offset, map)
                            : qx::PrepareRecord12(*r, map));
        const qx::SampleRect rect{samples.data(), static_cast<std::ptrdiff_t>(n), 1,
                                  static_cast<std::ptrdiff_t>(n), true};
        for (const qx::KernelRow *row : RowsHere()) {
            ASSERT_TRUE(row->tableMatches(map, qx::Estimate::Corrected, r->Lut, offset));
            const std::size_t shift = rng() % 64;
            qx::ConvertRect(rect, r->Lut, offset, &map, *row, qx::Strategy::Arithmetic,
                            out.data() + shift);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < n; ++i)
                differing += out[shift + i] != Looked(*r, offset, samples[i]);
            EXPECT_EQ(differing, 0u) << row->name << (sixteen ? ", 16-bit" : ", 12-bit");
        }
    }
}

// Every width there is, at levels spread over the sample range, on the
// 16-bit path: the corrected kernel gives the table writer's bytes for
// every sample (far outside the window too, where the kernel may leave k
// unclamped), the check accepts the written table, the estimate alone is
// used only where it gives the same bytes, and one changed entry is always
// found.
TEST(KernelRows, EveryWidthOnTheSixteenBitPath) {
    std::vector<uint8_t> table(65536), got(65536);
    std::vector<int16_t> samples(65536);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<int32_t>(i) - 32768);
    std::mt19937 rng(29);
    for (const qx::KernelRow *row : RowsHere()) {
        // The portable row is the slow one; every 29th width suffices for it
        // once a vector row has covered all.
        const int32_t step = row == RowsHere().front() && VectorRowHere() ? 29 : 1;
        for (int32_t w = 1; w <= 32767; w += step) {
            const int32_t level = static_cast<int32_t>((int64_t{w} * 40503) % 65536) - 32768;
            const qx::Window win = qx::EdgesOf(level, w);
            qx::WriteSingleTable(qx::TableSpan{table.data(), 32768, 65536}, win);
            qx::ArithmeticMap map{};
            ASSERT_TRUE(qx::PrepareSingle(level, w, 32768, map));
            row->mapRun(map, qx::Estimate::Corrected, samples.data(), 65536, got.data());
            ASSERT_EQ(0, std::memcmp(got.data(), table.data(), 65536))
                << row->name << ", width " << w << ", level " << level;
            // The window and a margin on either side.
            const int64_t first = std::clamp<int64_t>(win.lo - 64, -32768, 32767) + 32768;
            const int64_t last = std::clamp<int64_t>(win.hi + 64, -32768, 32767) + 32768;
            ASSERT_TRUE(row->tableMatches(map, qx::Estimate::Corrected, table.data(), 32768))
                << row->name << ", width " << w;
            const bool alone = row->tableMatches(map, qx::Estimate::Alone, table.data(), 32768);
            if (alone) {
                row->mapRun(map, qx::Estimate::Alone, samples.data(), 65536, got.data());
                ASSERT_EQ(0, std::memcmp(got.data(), table.data(), 65536))
                    << row->name << ", estimate alone, width " << w;
            }
            // One changed entry, in the window or anywhere.
            const auto poked = static_cast<std::size_t>(
                w % 2 ? std::uniform_int_distribution<int64_t>(first, last)(rng) : rng() & 0xFFFF);
            table[poked] ^= 1 + (rng() & 0x7F);
            ASSERT_FALSE(row->tableMatches(map, qx::Estimate::Corrected, table.data(), 32768))
                << row->name << ", width " << w << ", entry " << poked;
            ASSERT_FALSE(row->tableMatches(map, qx::Estimate::Alone, table.data(), 32768))
                << row->name << ", width " << w << ", entry " << poked;
            const qx::SampleSpan differing =
                row->tableDifferences(map, qx::Estimate::Corrected, table.data(), 32768);
            ASSERT_EQ(differing.first, static_cast<int64_t>(poked) - 32768) << row->name;
            ASSERT_EQ(differing.last, static_cast<int64_t>(poked) - 32768) << row->name;
        }
    }
}

// The 12-bit path as the conversion sets it up: the entries the builder
// wrote, then a stale span of one value (a tail) or of several. Every
// sample of the int16 range, every row, single and double windows, under
// offsets that clamp at either end of the table.
TEST(KernelRows, TwelveBitTablesWithTheirTails) {
    struct Setup {
        int32_t offset, range_low, range_high;
    };
    const Setup setups[] = {{2000, -2000, 4000},  {1024, -1024, 3071}, {0, 0, 4095},
                            {32768, -2000, 4000}, {-1, -2000, 4000},   {60000, -2000, 4000},
                            {2000, -2000, 40000}};
    Image img{std::vector<int16_t>(65536), {}};
    for (std::size_t i = 0; i < img.samples.size(); ++i)
        img.samples[i] = static_cast<int16_t>(static_cast<int32_t>(i) - 32768);
    auto r = RecordOver(img, 256, 256);
    std::mt19937 rng(31);
    int round = 0;
    int prepared = 0;
    for (const Setup &s : setups)
        for (const int32_t width : {1, 7, 255, 256, 400, 1500, 2047, 4000, 6000})
            for (const int fill : {0, 255, 77, -1}) {  // -1: a stale span of several values
                ++round;
                r->LutOffset = s.offset, r->RangeLow = s.range_low, r->RangeHigh = s.range_high;
                std::memset(r->Lut, fill < 0 ? 0 : fill, sizeof r->Lut);
                if (fill < 0) r->Lut[65535 - (rng() & 0xFF)] = 9;
                const bool twin = round % 3 == 0 && width <= 2000;
                r->DoubleWindow = twin;
                r->NewWl = std::uniform_int_distribution<int32_t>(-2000 + width / 2,
                                                                  4000 - width / 2)(rng);
                r->NewWw = width;
                r->NewWl1 = 2500, r->NewWw1 = 1000, r->NewWl2 = -1000, r->NewWw2 = width;
                const bool built = twin ? SetDoubleLut(r.get()) : SetSingleLut(r.get());
                if (!built) continue;
                qx::ArithmeticMap map{};
                if (!qx::PrepareRecord12(*r, map)) continue;
                ++prepared;
                for (const qx::KernelRow *row : RowsHere()) {
                    if (fill >= 0) {
                        EXPECT_TRUE(
                            row->tableMatches(map, qx::Estimate::Corrected, r->Lut, r->LutOffset))
                            << row->name << ", round " << round;
                    }
                    qx::ConvertRect(qx::RectOf(*r), r->Lut, r->LutOffset, &map, *row,
                                    qx::Strategy::Arithmetic, img.Output(Bytes(*r)));
                    ASSERT_TRUE(img.Matches(*r, r->LutOffset))
                        << row->name << ", round " << round << ", width " << width;
                }
            }
    EXPECT_GT(prepared, round * 3 / 4);  // the arithmetic covers most records
}

// 12-bit tables over whatever the record held before: the entries past the
// built span keep an older 16-bit table, random bytes (memory a host never
// cleared) or 255s. The call stays on the kernel, which takes the bytes of
// samples past the span from the table; images that reach the tail and
// images that do not, single and double windows, every row.
TEST(KernelRows, TwelveBitTablesOverAnyTail) {
    enum class Before { Zero, Table16, Random, Full };
    struct Tail {
        const char *what;
        Before before;
    };
    const Tail tails[] = {{"zeroed", Before::Zero},
                          {"an older 16-bit table", Before::Table16},
                          {"random bytes", Before::Random},
                          {"255s", Before::Full}};
    struct Windows {
        bool twin;
        int32_t level, width;  // the single window, or the lower of two
    };
    const Windows windows[] = {{false, 40, 400},   {false, 1000, 6000}, {false, -1500, 7},
                               {false, 3900, 200}, {true, 40, 400},     {true, -1000, 2000}};
    std::mt19937 rng(43);
    for (const bool reaching : {false, true}) {
        Image img{
            RandomSamples(rng, 181 * 67, reaching ? INT16_MIN : -2000, reaching ? INT16_MAX : 4000),
            {}};
        auto r = RecordOver(img, 181, 67);
        for (const Tail &t : tails)
            for (const Windows &w : windows) {
                const std::string what = std::string(t.what) + ", window " +
                                         std::to_string(w.level) + "/" + std::to_string(w.width) +
                                         (w.twin ? " twin" : "") +
                                         (reaching ? ", samples in the tail" : "");
                std::memset(r->Lut, t.before == Before::Full ? 255 : 0, sizeof r->Lut);
                if (t.before == Before::Random)
                    for (auto &e : r->Lut) e = static_cast<uint8_t>(rng());
                if (t.before == Before::Table16) {
                    r->NewWl = 300, r->NewWw = 20000;
                    ASSERT_TRUE(SetSingleLut16(r.get()));
                }
                r->DoubleWindow = w.twin;
                r->NewWl = w.level, r->NewWw = w.width;
                r->NewWl1 = 3000, r->NewWw1 = 1000, r->NewWl2 = w.level, r->NewWw2 = w.width;
                ASSERT_TRUE(w.twin ? SetDoubleLut(r.get()) : SetSingleLut(r.get())) << what;
                qx::ArithmeticMap map{};
                ASSERT_TRUE(qx::PrepareRecord12(*r, map)) << what;
                for (const qx::KernelRow *row : RowsHere()) {
                    const qx::ConversionPlan plan = qx::PlanConversion(
                        qx::RectOf(*r), r->Lut, r->LutOffset, &map, *row, qx::Strategy::Arithmetic);
                    EXPECT_TRUE(plan.compute && !plan.patch) << row->name << ", " << what;
                    qx::ConvertRect(qx::RectOf(*r), r->Lut, r->LutOffset, &map, *row,
                                    qx::Strategy::Arithmetic, img.Output(Bytes(*r)));
                    ASSERT_TRUE(img.Matches(*r, r->LutOffset)) << row->name << ", " << what;
                }
                ASSERT_TRUE(Make8bitImage(r.get(), img.Output(Bytes(*r))));
                ASSERT_TRUE(img.Matches(*r, r->LutOffset)) << "the export, " << what;
                // A host's edit of an entry of the built span as well.
                r->Lut[r->LutOffset + w.level] ^= 0x5A;
                for (const qx::KernelRow *row : RowsHere()) {
                    qx::ConvertRect(qx::RectOf(*r), r->Lut, r->LutOffset, &map, *row,
                                    qx::Strategy::Arithmetic, img.Output(Bytes(*r)));
                    ASSERT_TRUE(img.Matches(*r, r->LutOffset)) << row->name << ", edited, " << what;
                }
            }
    }
}

// Tables the host edited after the build: the kernel runs and the samples
// of the edited entries are looked up again, or, where too many samples use
// them, the rest of the image is looked up; the bytes are the table's.
TEST(KernelRows, EditedTablesGiveTheTableBytes) {
    struct Edit {
        const char *what;
        bool sixteen;
        int32_t first, last;  // samples whose entries change
    };
    const Edit edits[] = {
        {"an entry no sample uses", true, 20000, 20000},
        {"an entry some samples use", true, 300, 300},
        {"entries most samples use", true, -20, 60},
        {"the lowest sample", true, -32768, -32768},
        {"the highest sample", true, 32767, 32767},
        {"a span too wide to patch", true, -3000, 3000},
        {"12-bit: the lowest entry, also of samples below it", false, -2000, -2000},
        {"12-bit: the highest sample", false, 32767, 32767},
        {"12-bit: inside the window", false, 100, 103},
    };
    std::mt19937 rng(37);
    Image img;
    img.samples = RandomSamples(rng, 300 * 200, -1100, 1100);
    for (std::size_t i = 0; i < img.samples.size(); i += 97)  // outliers at both ends
        img.samples[i] = static_cast<int16_t>(i % 2 ? INT16_MIN + (i % 7) : INT16_MAX - (i % 7));
    auto r = RecordOver(img, 300, 200);
    r->NewWl = 40, r->NewWw = 400;
    for (const Edit &e : edits) {
        ASSERT_TRUE(e.sixteen ? SetSingleLut16(r.get()) : SetSingleLut(r.get()));
        const int64_t offset = e.sixteen ? 32768 : r->LutOffset;
        for (int64_t v = e.first; v <= e.last; ++v) r->Lut[v + offset] ^= 0x5A;
        qx::ArithmeticMap map{};
        ASSERT_TRUE(e.sixteen ? qx::PrepareSingle(r->CurWl, r->CurWw, offset, map)
                              : qx::PrepareRecord12(*r, map));
        for (const qx::KernelRow *row : RowsHere()) {
            qx::ConvertRect(qx::RectOf(*r), r->Lut, offset, &map, *row, qx::Strategy::Arithmetic,
                            img.Output(Bytes(*r)));
            ASSERT_TRUE(img.Matches(*r, offset)) << row->name << ", " << e.what;
        }
    }
}

// Applied values the arithmetic cannot follow leave the call to the lookup.
TEST(ArithmeticKernel, PreparationRefusesWhatItCannotCompute) {
    qx::ArithmeticMap map{};
    EXPECT_FALSE(qx::PrepareSingle(40, 0, 32768, map));
    EXPECT_FALSE(qx::PrepareSingle(40, 32768, 32768, map));
    EXPECT_FALSE(qx::PrepareSingle(40, -5, 2000, map));
    EXPECT_FALSE(qx::PrepareDouble(100, 400, 150, 400, 2000, map));  // overlapping
    EXPECT_FALSE(qx::PrepareSingle(40, 400, INT64_C(200000), map));  // no sample reaches the table
    EXPECT_TRUE(qx::PrepareSingle(-32768, 32767, 32768, map));
    EXPECT_TRUE(qx::PrepareDouble(1000, 400, 40, 400, 2000, map));
}

// ---- ChangeQuelixValue --------------------------------------------------

class ChangeQuelixValueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 rng(21);
        img.samples = RandomSamples(rng, 200 * 200, -2200, 4200);
        r = RecordOver(img, 200, 200);
        r->NewWl = 40, r->NewWw = 400;
        ASSERT_TRUE(SetSingleLut(r.get()));
        img.Output(Bytes(*r));
    }
    Image img;
    std::unique_ptr<DisplayRecord> r;
};

TEST_F(ChangeQuelixValueTest, RejectedValuesLeaveRecordAndOutputUntouched) {
    struct Rejected {
        int32_t double_window, wl, ww, wl1, ww1, wl2, ww2;
    };
    for (const Rejected v :
         {Rejected{0, 40, 0, 0, 0, 0, 0}, Rejected{0, 4001, 10, 0, 0, 0, 0},
          Rejected{0, 3999, 10, 0, 0, 0, 0}, Rejected{1, 0, 0, 100, 400, 150, 400},
          Rejected{7, 0, 0, 1000, 6001, 40, 400}}) {
        r->DoubleWindow = v.double_window;
        r->NewWl = v.wl, r->NewWw = v.ww;
        r->NewWl1 = v.wl1, r->NewWw1 = v.ww1, r->NewWl2 = v.wl2, r->NewWw2 = v.ww2;
        const auto before = ref::CopyOf(*r);
        EXPECT_FALSE(ChangeQuelixValue(r.get(), img.out.data()));
        EXPECT_TRUE(ref::SameBytes(*before, *r)) << v.wl << "/" << v.ww;
        EXPECT_TRUE(
            std::all_of(img.out.begin(), img.out.end(), [](uint8_t b) { return b == kGuardFill; }));
    }
    EXPECT_FALSE(ChangeQuelixValue(nullptr, img.out.data()));
}

TEST_F(ChangeQuelixValueTest, FailedConversionKeepsTheNewTable) {
    r->NewWl = 1000, r->NewWw = 6000;
    EXPECT_FALSE(ChangeQuelixValue(r.get(), nullptr));
    EXPECT_EQ(r->CurWl, 1000);
    EXPECT_EQ(r->CurWw, 6000);
    EXPECT_EQ(r->Lut[2000 + 1000], ref::Single(1000, 1000, 6000));
    r->NewWl = 500, r->NewWw = 300;
    r->PixelData = nullptr;
    EXPECT_FALSE(ChangeQuelixValue(r.get(), img.out.data()));
    EXPECT_EQ(r->CurWl, 500);
    EXPECT_EQ(r->Lut[2000 + 500], ref::Single(500, 500, 300));
    EXPECT_TRUE(
        std::all_of(img.out.begin(), img.out.end(), [](uint8_t b) { return b == kGuardFill; }));
}

TEST_F(ChangeQuelixValueTest, BuildsThenConvertsSingleAndDouble) {
    r->NewWl = -500, r->NewWw = 3000;
    ASSERT_TRUE(ChangeQuelixValue(r.get(), img.out.data()));
    EXPECT_EQ(r->CurWl, -500);
    EXPECT_TRUE(img.Matches(*r, r->LutOffset));
    for (const int32_t flag : {1, 2, -1}) {
        r->DoubleWindow = flag;
        r->NewWl1 = 1000 + flag, r->NewWw1 = 400, r->NewWl2 = 40, r->NewWw2 = 400;
        ASSERT_TRUE(ChangeQuelixValue(r.get(), img.Output(Bytes(*r))));
        EXPECT_EQ(r->CurWl1, 1000 + flag);
        EXPECT_EQ(r->Lut[2000 + 1000], ref::Double(1000, 1000 + flag, 400, 40, 400));
        EXPECT_TRUE(img.Matches(*r, r->LutOffset)) << "DoubleWindow " << flag;
    }
}

}  // namespace
