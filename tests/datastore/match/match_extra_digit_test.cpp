// Whether a typed number can still grow into a member of a stepped range:
// chosen cases, and agreement with the digit-by-digit walk over a grid of
// small ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "datastore/match/match_level.h"
#include "kt_match.h"

namespace {

struct GrowCase {
    uint64_t start;
    uint64_t end;
    uint64_t step;
    uint64_t typed;
    int32_t depth;
    int leadingZero;
    int answer;
};

std::string Describe(const GrowCase &c) {
    return std::to_string(c.start) + ".." + std::to_string(c.end) + " step " + std::to_string(c.step) + " typed " +
           std::to_string(c.typed) + " depth " + std::to_string(c.depth) + " zero " + std::to_string(c.leadingZero);
}

TEST(ExtraDigit, ChosenCases) {
    const GrowCase cases[] = {
        {100, 200, 2, 1, -2, 0, 1},  // 1 can still become 100
        {100, 200, 2, 1, 0, 1, 0},   // a leading zero may not grow past the width
        {100, 200, 2, 0, -3, 1, 1},  // ...but may while shorter than it
        {10, 19, 2, 1, -1, 0, 1},    // 1 becomes 10..18
        {10, 19, 2, 2, -1, 0, 0},    // 20 and up lie beyond the range
        {10, 19, 2, 14, 0, 0, 0},    // a complete number does not grow
        {11, 20, 2, 1, -1, 0, 1},    // 11, 13, ..., 19
        {12, 20, 10, 1, -1, 0, 1},   // 12 lies in 10..19
        {13, 20, 10, 2, -1, 0, 0},   // 20..29 holds no member below 20
        {5, 10, 1, 0, -1, 0, 1},     // a typed 0 grows into 1..9
        {7, 8, 0, 0, -1, 0, 1},      // step 0: the start alone
        {7, 8, 0, 1, -1, 0, 0},
        {100, 110, 5, 1, -1, 0, 1},  // two more digits
        {100, 110, 5, 1, -5, 1, 0},  // 1 cannot reach 100 in 5 digits
        {100, 110, 5, 1, -2, 0, 1},
        {0, 0, 1, 0, -1, 0, 0},      // an empty range
    };
    for (const GrowCase &c : cases) {
        SCOPED_TRACE(Describe(c));
        EXPECT_EQ(KTLL2_ExtraDigitMayFitRange(c.start, c.end, c.step, c.typed, c.depth, c.leadingZero), c.answer);
    }
}

TEST(ExtraDigit, ValuesNearThe64BitLimit) {
    // Members so far apart that no digit count holds one: every digit count
    // up to the 64-bit limit is looked at once.
    EXPECT_EQ(KTLL2_ExtraDigitMayFitRange(5, UINT64_MAX, UINT64_MAX / 3, 1, -30, 0), 0);
    EXPECT_EQ(KTLL2_ExtraDigitMayFitRange(UINT64_MAX - 10, UINT64_MAX, 1, 1, INT32_MIN + 1, 0), 0);
    EXPECT_EQ(KTLL2_ExtraDigitMayFitRange(0, UINT64_MAX, 1, UINT64_MAX, -1, 0), 0);
    EXPECT_EQ(KTLL2_ExtraDigitMayFitRange(1844674407370955161ull, UINT64_MAX, 7, 1, 0, 0), 1);
}

// The digit-by-digit walk, for ranges small enough to walk.
int Walk(uint64_t start, uint64_t end, uint64_t step, uint64_t typed, int32_t depth, bool leadingZero) {
    ++depth;
    const uint64_t v = typed * 10;
    if (leadingZero && depth > 0) return 0;
    if (v >= end) return 0;
    if (depth >= 0 && v + 10 > start) {
        if (v < start) return 1;
        const uint64_t r = (v - start) % step;
        if (r == 0 || r + 10 > step) return 1;
    }
    for (uint64_t i = 0; i <= 9; ++i) {
        if (i == 0 && v == 0) continue;
        if (Walk(start, end, step, v + i, depth, leadingZero) != 0) return 1;
    }
    return 0;
}

TEST(ExtraDigit, AgreesWithTheDigitWalk) {
    const uint64_t starts[] = {0, 5, 10, 37, 100};
    const uint64_t ends[] = {1, 19, 50, 121};
    const uint64_t steps[] = {1, 2, 3, 7, 11, 25};
    const int32_t depths[] = {-3, -2, -1, 0};
    int disagreements = 0;
    for (uint64_t start : starts) {
        for (uint64_t end : ends) {
            for (uint64_t step : steps) {
                for (uint64_t typed = 0; typed <= 12; ++typed) {
                    for (int32_t depth : depths) {
                        for (bool zero : {false, true}) {
                            const int walked = Walk(start, end, step, typed, depth, zero);
                            const int answered = kt::store::ExtraDigitMayFitRange(start, end, step, typed, depth, zero);
                            if (walked != answered && ++disagreements <= 5) {
                                ADD_FAILURE() << Describe({start, end, step, typed, depth, zero ? 1 : 0, walked});
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
