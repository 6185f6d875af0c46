// Acceptance tests of window values, across and just beyond every limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "quelixman.h"
#include "reference.h"

namespace {

// Holds the window checks to their limits in two ways. Small tables of windows sit on each limit
// and just past it, with the expected verdict beside them. The two 12-bit checks are then compared
// with the rule in ref, the single one over a full sweep and the double one over seeded random
// pairs. Rows and calls both put width before level.
struct Case {
    int32_t width;
    int32_t level;
    bool accepted;
};

}  // namespace

TEST(CheckSingleWlVal, Limits) {
    const Case cases[] = {
        {2, -2000, true},      {3, -2000, false},  // lo = -2001 / -2002
        {1, 4000, true},       {2, 4000, false},   // hi = 4000 / 4001
        {6000, 1000, true},    {6000, 999, true},  // edges -2000..4000 / -2001..3999
        {6000, 1001, false},   {0, 0, false},      // hi = 4001; width 0
        {6001, 1000, false},   {1, -2001, false},  // width and level just beyond
        {1, 4001, false},      {-1, 0, false},     // level just beyond; negative width
        {INT32_MAX, 0, false}, {1, INT32_MIN, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckSingleWlVal(c.width, c.level), c.accepted) << c.width << ", " << c.level;
}

// Some 36 million pairs (6005 widths by 6007 levels) go through a plain comparison, and FAIL
// returns at the first mismatch, so a broken rule gives one message rather than a flood.
TEST(CheckSingleWlVal, MatchesTheRuleOverTheWholeDomainAndBeyond) {
    for (int32_t width = -2; width <= 6002; ++width)
        for (int32_t level = -2003; level <= 4003; ++level)
            if (CheckSingleWlVal(width, level) != ref::Accept12(width, level))
                FAIL() << "width " << width << " level " << level;
}

TEST(CheckDoubleWlVal, Limits) {
    struct DoubleCase {
        int32_t w1, l1, w2, l2;
        bool accepted;
    };
    // Window 1 is the upper one: its lower edge lo1 may touch hi2 but not lie below it, so an
    // accepted pair is rejected once swapped.
    const DoubleCase cases[] = {
        {100, 100, 100, 0, true},    // touching: lo1 = hi2 = 50
        {100, 99, 100, 0, false},    // lo1 = 49 < hi2 = 50
        {100, 0, 100, 100, false},   // the accepted pair swapped
        {2, 4000, 2, -2000, false},  // hi1 = 4001
        {1, 4000, 2, -2000, true},   // hi1 = 4000, lo2 = -2001
        {1, 4000, 3, -2000, false},  // lo2 = -2002
        {0, 100, 10, 0, false},      {10, 100, 0, 0, false},   {6001, 100, 10, 0, false},
        {10, 100, 10, -2001, false}, {10, 4001, 10, 0, false},
    };
    for (const DoubleCase &c : cases)
        EXPECT_EQ(CheckDoubleWlVal(c.w1, c.l1, c.w2, c.l2), c.accepted)
            << c.w1 << ", " << c.l1 << ", " << c.w2 << ", " << c.l2;
}

TEST(CheckDoubleWlVal, MatchesTheRuleOnRandomPairs) {
    std::mt19937 rng(7);
    // Both ranges reach five past the limits, so the draws include values that must be refused for
    // width or level alone.
    std::uniform_int_distribution<int32_t> width(-5, 6005), level(-2005, 4005);
    for (int i = 0; i < 2'000'000; ++i) {
        const int32_t w1 = width(rng), l1 = level(rng), w2 = width(rng), l2 = level(rng);
        if (CheckDoubleWlVal(w1, l1, w2, l2) != ref::AcceptDouble12(w1, l1, w2, l2))
            FAIL() << w1 << ", " << l1 << ", " << w2 << ", " << l2;
    }
}

TEST(CheckSingleWlVal16, Limits) {
    // Unlike the 12-bit rule, the edges may leave the sample range: width 32767 at level -32768
    // starts at -49152 and is still accepted.
    const Case cases[] = {
        {32767, -32768, true}, {1, 32767, true},      {32767, 32767, true},  {0, 0, false},
        {32768, 0, false},     {1, -32769, false},    {1, 32768, false},     {-1, 0, false},
        {INT32_MAX, 0, false}, {1, INT32_MIN, false}, {1, INT32_MAX, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckSingleWlVal16(c.width, c.level), c.accepted) << c.width << ", " << c.level;
}
