// The kernel row a process takes, as a host sees it through the library:
// GetKernelRow names the row QUELIXMAN_ROW forces when the processor runs
// it, else the fastest one; and whichever row runs, the conversions give the
// table's bytes. CTest runs this program once per value of QUELIXMAN_ROW
// (tests/CMakeLists.txt), so every forced row gives the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quelixman.h"
#include "reference.h"

namespace {

// The rows this build has and whether the processor runs each, in the
// library's order (fastest last), found here independently of the library.
struct RowHere {
    const char *name;
    bool runs;
};

std::vector<RowHere> RowsOfThisBuild() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    return {{"portable", true},
            {"sse2", __builtin_cpu_supports("sse2") != 0},
            {"avx2", __builtin_cpu_supports("avx2") != 0},
            {"avx512", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw")}};
#elif defined(__aarch64__)
    return {{"portable", true}, {"neon", true}};
#elif defined(__wasm_simd128__)
    return {{"portable", true}, {"simd128", true}};
#else
    return {{"portable", true}};
#endif
}

std::string ExpectedRow() {
    const std::vector<RowHere> rows = RowsOfThisBuild();
    const char *forced = std::getenv("QUELIXMAN_ROW");
    if (forced != nullptr)
        for (const RowHere &row : rows)
            if (row.runs && std::strcmp(row.name, forced) == 0) return row.name;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->runs) return row->name;
    return "portable";
}

TEST(ForcedRow, GetKernelRowNamesTheForcedRowOrTheBest) {
    const char *row = GetKernelRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row), ExpectedRow())
        << "QUELIXMAN_ROW=" << (std::getenv("QUELIXMAN_ROW") ? std::getenv("QUELIXMAN_ROW") : "");
    // The same constant text every time.
    EXPECT_EQ(GetKernelRow(), row);
}

// Images large enough for every row's kernel, through both paths, single
// and double windows and a 12-bit table over an older 16-bit one.
TEST(ForcedRow, ConversionsGiveTheTableBytes) {
    constexpr int32_t kSide = 300;
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX), ct(-2500, 4500);
    std::vector<int16_t> samples(kSide * kSide);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 50 == 0 ? any(rng) : ct(rng));
    auto r = ref::NormalRecord();
    r->PixelData = samples.data();
    r->RowPitch = r->ColumnLimit = r->ImageWidth = kSide;
    r->RowLimit = r->ImageHeight = kSide;
    std::vector<uint8_t> out(samples.size());
    const auto matches = [&](int64_t offset) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (out[i] != ref::Looked(*r, offset, samples[i])) return false;
        return true;
    };
    struct Window {
        int32_t level, width;
    };
    for (const Window w : {Window{40, 400}, Window{0, 32767}, Window{-700, 3}}) {
        r->NewWl = w.level, r->NewWw = w.width;
        ASSERT_TRUE(SetSingleLut16(r.get()));
        ASSERT_TRUE(Make8bitImage16(r.get(), out.data()));
        EXPECT_TRUE(matches(32768)) << "16-bit " << w.level << "/" << w.width;
    }
    // The 12-bit tables over the last 16-bit one.
    for (const Window w : {Window{40, 400}, Window{1000, 6000}}) {
        r->NewWl = w.level, r->NewWw = w.width;
        ASSERT_TRUE(SetSingleLut(r.get()));
        ASSERT_TRUE(Make8bitImage(r.get(), out.data()));
        EXPECT_TRUE(matches(r->LutOffset)) << "12-bit " << w.level << "/" << w.width;
    }
    r->DoubleWindow = 1;
    r->NewWl1 = 1500, r->NewWw1 = 1000, r->NewWl2 = 40, r->NewWw2 = 400;
    ASSERT_TRUE(ChangeQuelixValue(r.get(), out.data()));
    EXPECT_TRUE(matches(r->LutOffset)) << "double window";
}

}  // namespace
