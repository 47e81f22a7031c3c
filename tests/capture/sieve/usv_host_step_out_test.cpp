// Stepping out of the drill-down engine's levels as a host does through
// VODIZED on the GBR sample set: the place typed, stepped into, a street of
// it stepped into, then out level by level. Each step out that leaves a
// level answers 0 and shows the list of the level above, with Count's flag
// 4 (below the root) while a step level is current; at the top there is
// nothing to step out of (-4318) and nothing changes. The lists come from
// the set's writer (engine_gbr_set.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// Count's flag of a list below the root (a step level is current).
constexpr uint64_t kStepOutBelowRoot = 4;
constexpr const char *kStepOutPlace = "LONDON";
constexpr const char *kStepOutStreet = "DOWNING STREET";

class UsvHostStepOut : public CaptureHostTest {
protected:
    void SetUp() override {
        CaptureHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    }

    StatusCode StepOut() {
        UFRequest out = Block<UFRequest>(KT_UF_FN_STEP_OUT, sizeof(UFRequest));
        return Call(out);
    }

    // The texts of the current list, and Count's flags.
    std::vector<std::string> Listed(uint64_t *flags) {
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        EXPECT_EQ(Call(count), KT_OK);
        *flags = count.qwCountFlags;
        std::vector<std::string> texts;
        for (uint64_t i = 0; i < count.qwResultCount; ++i) texts.push_back(Item(i).text);
        return texts;
    }

    // The place's streets as the writer wrote them, each name once, in order.
    std::vector<std::string> WrittenStreets() const {
        std::set<std::string> names;
        for (const EngineGbrAddress &a : gbr_.addresses)
            if (a.place == kStepOutPlace) names.insert(a.street);
        return {names.begin(), names.end()};
    }

};

// Three levels deep and out again, one level at a time, and once more at
// the top.
TEST_F(UsvHostStepOut, EachStepOutLeavesOneLevelUntilTheTop) {
    const std::vector<std::string> top = {kStepOutPlace};
    const std::vector<std::string> streets = WrittenStreets();
    const auto street = std::find(streets.begin(), streets.end(), kStepOutStreet);
    ASSERT_NE(street, streets.end());

    uint64_t flags = 0;
    ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
    ASSERT_EQ(Refine("LON"), KT_OK);
    ASSERT_EQ(Listed(&flags), top);
    EXPECT_EQ(flags & kStepOutBelowRoot, 0u);
    ASSERT_EQ(StepIn(0), KT_OK);
    ASSERT_EQ(Listed(&flags), streets);
    EXPECT_NE(flags & kStepOutBelowRoot, 0u);
    ASSERT_EQ(StepIn(static_cast<uint64_t>(street - streets.begin())), KT_OK);
    StatusCode status = -1;
    const std::string stepped = ItemText(-1, &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_NE(stepped.find(kStepOutStreet), std::string::npos) << stepped;
    // The street's own list: none of the place's other streets.
    for (const std::string &text : Listed(&flags))
        for (const std::string &other : streets)
            if (other != kStepOutStreet) {
                EXPECT_EQ(text.find(other), std::string::npos) << text;
            }
    EXPECT_NE(flags & kStepOutBelowRoot, 0u);

    struct Step {
        StatusCode status;
        std::vector<std::string> list;
        bool belowRoot;
    } steps[] = {
        {KT_OK, streets, true},
        {KT_OK, top, false},
        {KT_ERR_UF_NOTHING_TO_STEP_OUT, top, false},
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("step out " + std::to_string(++n));
        EXPECT_EQ(StepOut(), s.status);
        EXPECT_EQ(Listed(&flags), s.list);
        EXPECT_EQ((flags & kStepOutBelowRoot) != 0, s.belowRoot);
    }
    // The top list is stepped into again as before.
    ASSERT_EQ(StepIn(0), KT_OK);
    EXPECT_EQ(Listed(&flags), streets);
    EXPECT_NE(flags & kStepOutBelowRoot, 0u);
    EXPECT_EQ(EndSearch(), KT_OK);
}

}  // namespace
}  // namespace kt::test
