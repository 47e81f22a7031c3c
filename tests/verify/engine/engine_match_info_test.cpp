// The match information words: each mask type of SetInfo with its ignore
// mask, the country word, a bit that stays set when its deficit is
// ignored; the overall time-out check; the bit utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "kt_thread.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_match_info.h"

namespace {

using kt::engine::EngineInstance;

// Checks SetInfo, SetExtInfo, CheckTimeout and the bit helpers, mostly by walking tables of rows
// and comparing both the returned value and the state left behind. A row that involves masks gets
// a fresh EngineInstance, so a mask set for one row cannot leak into the next. SCOPED_TRACE adds
// the row's name or key value to a failure message. The time-out tests share a fixture that places
// the search start relative to the current tick and restores the global trace word afterwards.
struct MatchInfoCase {
    const char *name;
    uint32_t type;
    uint64_t ignoreMask;   // placed in the mask named below
    uint32_t maskIndex;    // kIgnore* or kMatchInfoSuppressAllow
    uint64_t bit;
    uint32_t expected;
};

// A marker, not an index: the loop compares against it before touching input.ignore, so it must
// differ from the kIgnore* values used in the table.
constexpr uint32_t kMatchInfoSuppressAllow = 99;
// Starting from a non-empty word shows that SetInfo adds its bit to the word instead of
// overwriting it: 0x8000 with 0x40000 must end as 0x48000.
constexpr uint64_t kMatchInfoPrior = 0x8000;  // a bit already in the word

TEST(EngineMatchInfo, SetInfoMaskTypes) {
    using namespace kt::engine;
    // The deficit passed in is 20. It comes back as 0 when the mask consulted for the type shares
    // the bit: mask 0x40000 excuses bit 0x40000, while mask 0x10000 does not and 20 is returned.
    // The last row uses bit 32, which a mask of 0xffffffff cannot cover, so it still counts.
    const MatchInfoCase cases[] = {
        {"generic counts", kInfoGeneric, 0, kIgnoreGeneric, 0x40000, 20},
        {"generic ignored", kInfoGeneric, 0x40000, kIgnoreGeneric, 0x40000, 0},
        {"generic other bit ignored", kInfoGeneric, 0x10000, kIgnoreGeneric, 0x40000, 20},
        {"premise ignored", kInfoPartialPremise, 0x40000, kIgnorePartialPremise, 0x40000, 0},
        {"premise ignores not generic", kInfoPartialPremise, 0x40000, kIgnoreGeneric, 0x40000, 20},
        {"street ignored", kInfoPartialStreet, 0x40000, kIgnorePartialStreet, 0x40000, 0},
        {"street ignores not place", kInfoPartialStreet, 0x40000, kIgnorePartialPlace, 0x40000, 20},
        {"place ignored", kInfoPartialPlace, 0x40000, kIgnorePartialPlace, 0x40000, 0},
        {"place ignores not premise", kInfoPartialPlace, 0x40000, kIgnorePartialPremise, 0x40000, 20},
        {"suppression via generic", kInfoSuppression, 0x40000, kIgnoreGeneric, 0x40000, 0},
        {"suppression via allow", kInfoSuppression, 0x40000, kMatchInfoSuppressAllow, 0x40000, 0},
        {"suppression counts", kInfoSuppression, 0x40000, kIgnorePartialStreet, 0x40000, 20},
        {"allow not used for full match", kInfoGeneric, 0x40000, kMatchInfoSuppressAllow, 0x40000, 20},
        {"country mask not used", kInfoGeneric, 0x40000, kIgnoreCountry, 0x40000, 20},
        {"extra mask not used", kInfoGeneric, 0x40000, kIgnoreExtraCountry, 0x40000, 20},
        {"type 5 nothing", 5, 0, kIgnoreGeneric, 0x40000, 0},
        {"type 0xffffffff nothing", 0xffffffffu, 0, kIgnoreGeneric, 0x40000, 0},
        {"high bit never ignorable on the wire, counts", kInfoGeneric, 0xffffffffu, kIgnoreGeneric,
         0x100000000ull, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = std::make_unique<EngineInstance>();
        if (c.maskIndex == kMatchInfoSuppressAllow) {
            instance->settings.suppressAllow = c.ignoreMask;
        } else {
            instance->input.ignore[c.maskIndex] = c.ignoreMask;
        }
        uint64_t word = kMatchInfoPrior;
        EXPECT_EQ(SetInfo(instance.get(), &word, c.bit, 20, c.type), c.expected);
        // The bit is set whether or not its deficit counts; nothing is cleared.
        EXPECT_EQ(word, kMatchInfoPrior | c.bit);
    }
}

// The same bit placed in the generic or extra-country mask must leave the deficit of 1 standing;
// only the row with the bit in kIgnoreCountry returns 0. The word becomes 0x40000001 in either
// case.
TEST(EngineMatchInfo, SetExtInfoUsesOnlyTheCountryMask) {
    using namespace kt::engine;
    struct Case {
        uint32_t maskIndex;
        uint64_t mask;
        uint64_t bit;
        uint32_t expected;
    };
    const Case cases[] = {
        {kIgnoreCountry, 0, 0x40000000, 1},
        {kIgnoreCountry, 0x40000000, 0x40000000, 0},
        {kIgnoreCountry, 0x20000000, 0x40000000, 1},
        {kIgnoreGeneric, 0x40000000, 0x40000000, 1},
        {kIgnoreExtraCountry, 0x40000000, 0x40000000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maskIndex);
        auto instance = std::make_unique<EngineInstance>();
        instance->input.ignore[c.maskIndex] = c.mask;
        uint64_t word = 0x1;
        EXPECT_EQ(SetExtInfo(instance.get(), &word, c.bit, 1), c.expected);
        EXPECT_EQ(word, 0x1 | c.bit);
    }
}

// gdwTracing is global and one test changes it, so it is saved and put back around each test;
// otherwise tracing would stay on for the tests that follow.
class EngineMatchInfoTimeout : public ::testing::Test {
protected:
    void SetUp() override { savedTracing_ = gdwTracing; }
    void TearDown() override { gdwTracing = savedTracing_; }

    // An instance whose search started `ago` milliseconds before now.
    std::unique_ptr<EngineInstance> Started(int64_t ago, uint32_t limit) {
        auto instance = std::make_unique<EngineInstance>();
        // A negative `ago` puts the start in the future. The subtraction is in signed 64 bits, so
        // an `ago` larger than the tick count gives a negative start and does not wrap.
        instance->search.startTick = static_cast<int64_t>(KTTickCount()) - ago;
        instance->input.timeLimit = limit;
        return instance;
    }

private:
    uint32_t savedTracing_ = 0;
};

TEST_F(EngineMatchInfoTimeout, LimitZeroNeverStops) {
    auto instance = Started(10'000'000, 0);
    EXPECT_EQ(kt::engine::CheckTimeout(instance.get()), 0u);
    EXPECT_EQ(instance->search.terminated, 0u);
    EXPECT_EQ(instance->search.timedOut, 0u);
}

// The limit is one hour in milliseconds, so even a slow test run cannot reach it.
TEST_F(EngineMatchInfoTimeout, LimitNotYetReached) {
    auto instance = Started(0, 3'600'000);
    EXPECT_EQ(kt::engine::CheckTimeout(instance.get()), 0u);
    EXPECT_EQ(instance->search.timedOut, 0u);
}

// Elapsed time is about -100000 here. Compared as unsigned it would look enormous and pass the
// limit of 10, so the comparison has to stay signed.
TEST_F(EngineMatchInfoTimeout, StartTickAheadOfTheClockIsNotPassed) {
    auto instance = Started(-100'000, 10);
    EXPECT_EQ(kt::engine::CheckTimeout(instance.get()), 0u);
}

TEST_F(EngineMatchInfoTimeout, LimitPassedSetsBothFlags) {
    // Traced with no log block: nothing is written and nothing breaks.
    gdwTracing = KT_VRC_TRACE_SEARCH;
    // With `ago` equal to the limit, elapsed time may be exactly 100, so reaching the limit must
    // already count as passing it.
    for (const int64_t ago : {100, 5000}) {
        auto instance = Started(ago, 100);
        EXPECT_EQ(kt::engine::CheckTimeout(instance.get()), 1u);
        EXPECT_EQ(instance->search.terminated, 1u);
        EXPECT_EQ(instance->search.timedOut, 1u);
        // A second check keeps the verdict.
        EXPECT_EQ(kt::engine::CheckTimeout(instance.get()), 1u);
    }
}

// With limit 100 the time has run out as well, yet timedOut must stay 0: an earlier stop takes
// precedence. Limit 0 shows that the result of 1 comes from the terminated flag alone.
TEST_F(EngineMatchInfoTimeout, AlreadyTerminatedStaysAndIsNotMarkedTimedOut) {
    for (const uint32_t limit : {0u, 100u}) {
        auto instance = Started(5000, limit);
        instance->search.terminated = 1;  // the client stopped the search
        EXPECT_EQ(kt::engine::CheckTimeout(instance.get()), 1u);
        EXPECT_EQ(instance->search.timedOut, 0u);
    }
}

TEST(EngineMatchInfo, Bits) {
    struct Case {
        uint64_t word;
        uint32_t count, multiple, rightmost;
    };
    // Zero and 1 both give offset 0, so a caller must rule out an empty word before relying on
    // RightmostBitOffset. For 0x6 (binary 110) two bits are set, so multiple is 1 and the lowest
    // sits at offset 1. The rows with bit 63 fail if any helper works in 32 bits.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 1, 0, 0},
        {0x8, 1, 0, 3},
        {0x6, 2, 1, 1},
        {0x8000000000000000ull, 1, 0, 63},
        {0x8000000000000001ull, 2, 1, 0},
        {0xffffffffffffffffull, 64, 1, 0},
        {0x2000000, 1, 0, 25},
        {0xf0f0, 8, 1, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(kt::engine::CountBits(c.word), c.count);
        EXPECT_EQ(kt::engine::MultipleBits(c.word), c.multiple);
        EXPECT_EQ(kt::engine::RightmostBitOffset(c.word), c.rightmost);
    }
}

}  // namespace
