// The equivalence stores of a USA and a GBR instance built at the same
// time in two threads: '#' is significant for the USA instance only, and
// stays insignificant for a GBR instance built after a USA one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "kt_equiv_table.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;

// Each test builds one instance per country through the same helper, which loads a two-line list,
// looks up three texts and writes what it found into an outcome owned by the test. One test runs
// the two countries in parallel threads, the other runs them in turn on its own thread. Outcomes
// are compared only after both helpers have finished.
class EngineEquivThreads : public kt::test::KernelTest {};

struct ThreadsOutcome {
    StatusCode status = -1;
    // Starts at neither expected class (7 or 0), so a failed lookup of '#' cannot pass for either
    // country.
    uint64_t hashClass = 99;
    uint64_t unitClass = 0;
    uint64_t unitFiveSecond = 0;
};

// Builds an instance of the country and looks '#' and "UNIT # 5" up.
void ThreadsBuildAndLook(uint32_t country, ThreadsOutcome *outcome) {
    auto instance = std::make_unique<EngineInstance>();
    instance->settings.country = country;
    std::strcpy(instance->settings.baseRangeChars, "-");
    // Two NUL-terminated lines in one array: 8 + 1 + 9 + 1 = 19 bytes. The size must come from
    // sizeof, since strlen would stop after the first line.
    static const char kLines[] = "#,UNIT #\0STREET,ST";
    outcome->status = kt::engine::AddAllEquivalences(instance.get(), kLines, sizeof kLines);
    kt::engine::EquivResult result{};
    const char *cursor = "#";
    if (kt::engine::GetEquivalence(instance.get(), nullptr, &cursor, &result, 0, 0, 0) == KT_OK) {
        outcome->hashClass = result.equivClass;
    }
    cursor = "UNIT";
    kt::engine::GetEquivalence(instance.get(), nullptr, &cursor, &result, 1, 0, 0);
    outcome->unitClass = result.equivClass;
    cursor = "UNIT 5";
    kt::engine::GetEquivalence(instance.get(), nullptr, &cursor, &result, 1, 0, 0);
    outcome->unitFiveSecond = result.secondClass;
    kt::engine::ReleaseEngineInstance(instance.get());
}

TEST_F(EngineEquivThreads, UsaAndGbrBuildAtOnceEachWithItsOwnHash) {
    for (int round = 0; round < 20; ++round) {
        ThreadsOutcome usa, gbr;
        std::thread a(ThreadsBuildAndLook, static_cast<uint32_t>(kt::engine::kCountryUsa), &usa);
        std::thread b(ThreadsBuildAndLook, static_cast<uint32_t>(kt::engine::kCountryGbr), &gbr);
        // Both joins must precede the checks and the end of the round, because the threads write
        // into these locals.
        a.join();
        b.join();
        ASSERT_EQ(usa.status, KT_OK);
        ASSERT_EQ(gbr.status, KT_OK);
        EXPECT_EQ(usa.hashClass, 7u);
        EXPECT_EQ(gbr.hashClass, 0u);
        EXPECT_EQ(usa.unitFiveSecond, usa.unitClass);
        EXPECT_EQ(gbr.unitFiveSecond, gbr.unitClass);
    }
}

TEST_F(EngineEquivThreads, GbrAfterUsaKeepsHashInsignificant) {
    ThreadsOutcome usa, gbr;
    // USA goes first so that anything it left behind in shared state would show up in the GBR
    // result.
    ThreadsBuildAndLook(kt::engine::kCountryUsa, &usa);
    ThreadsBuildAndLook(kt::engine::kCountryGbr, &gbr);
    EXPECT_EQ(usa.hashClass, 7u);
    EXPECT_EQ(gbr.hashClass, 0u);
    EXPECT_EQ(gaiTranslation[static_cast<uint8_t>('#')], 0);
}

}  // namespace
