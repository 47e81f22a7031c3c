// A Refine right after a StepIn of the drill-down engine, through VODIZED on
// the GBR sample set, answers as when a Count came between them: the same
// status, warning and entries, for every kind of entry stepped into (a
// town, a street, a key of two streets, an outward code), and so does a
// second Refine at that level. What each road should list comes from the
// set's writer (engine_gbr_set.h).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kt_status_capture.h"
#include "kt_uf_sieve.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

struct RefineAfterStepCase {
    const char *name;
    const char *key;                       // typed at the first stage, then stepped into (entry 0)
    std::vector<uint64_t> deeper;          // further entries stepped into, in order
    const char *refine;                    // typed right after the last step
    std::vector<std::string> listed;       // the entries the refine lists
    const char *again;                     // typed next, at the same level
    std::vector<std::string> listedAgain;  // the entries that refine lists
    uint64_t threshold = 0;                // the engine's threshold option; 0: as it opens
};

void PrintTo(const RefineAfterStepCase &c, std::ostream *out) { *out << c.name; }

const RefineAfterStepCase kRefineAfterStepCases[] = {
    {"outward code", "SW1A", {}, "10", {"10 DOWNING STREET LONDON SW1A 2AA"}, "1", {"10 DOWNING STREET LONDON SW1A 2AA"}},
    {"outward code, nothing of it", "SW1A", {}, "12", {}, "", {"10 DOWNING STREET LONDON SW1A 2AA"}},
    {"town", "LONDON", {}, "DOW", {"DOWNING STREET"}, "HI", {"HIGH STREET"}},
    {"town, a street of it", "LONDON", {1}, "10", {"10"}, "12", {}},
    {"street", "DOWNING", {}, "10", {"10"}, "12", {}},
    {"key of two streets", "HIGH", {}, "12", {"12 HIGH STREET LONDON", "12 HIGH STREET LONDON"}, "9", {}},
    // The town's six streets are more than the engine shows at a threshold
    // of five: none is listed until the refine, at the server on either road.
    {"town, too many to show", "LONDON", {}, "DOW", {"DOWNING STREET"}, "HI", {"HIGH STREET"}, 5},
};

class UsvHostRefineAfterStep : public CaptureHostTest, public ::testing::WithParamInterface<RefineAfterStepCase> {
protected:
    void SetUp() override {
        CaptureHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    }

    struct Answer {
        StatusCode status = 0;
        int32_t warning = 0;
        std::vector<std::string> entries;
    };

    // Count and the texts of the entries it counts.
    Answer List() {
        Answer answer;
        const uint64_t n = Count(&answer.status, &answer.warning);
        for (uint64_t i = 0; i < n; ++i) answer.entries.push_back(Item(i).text);
        return answer;
    }

    // Types the key, steps into it and into the deeper entries, with a
    // Count after each step when counted.
    void StepDown(const RefineAfterStepCase &c, bool counted) {
        if (c.threshold != 0) {
            UFSetOptionRequest option = Block<UFSetOptionRequest>(KT_UF_FN_SET_OPTION, KT_UF_SET_OPTION_SIZE);
            option.qwIndex = KT_USV_OPTION_THRESHOLD;
            option.qwValue = c.threshold;
            ASSERT_EQ(Call(option), KT_OK);
        }
        ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
        ASSERT_EQ(Refine(c.key), KT_OK);
        ASSERT_EQ(Count(), 1u);
        ASSERT_EQ(StepIn(0), KT_OK);
        for (uint64_t index : c.deeper) {
            if (counted) {
                ASSERT_GT(Count(), index);
            }
            ASSERT_EQ(StepIn(index), KT_OK);
        }
        if (counted) {
            Count();
        }
    }

    // The two refines after the steps: the refine's status, the list, the
    // second refine's status, its list.
    std::vector<Answer> RefineTwice(const RefineAfterStepCase &c) {
        std::vector<Answer> answers(2);
        const StatusCode first = Refine(c.refine);
        answers[0] = List();
        EXPECT_EQ(first, KT_OK);
        const StatusCode second = Refine(c.again);
        answers[1] = List();
        EXPECT_EQ(second, KT_OK);
        return answers;
    }
};

INSTANTIATE_TEST_SUITE_P(EntryKinds, UsvHostRefineAfterStep, ::testing::ValuesIn(kRefineAfterStepCases));

// Beginning of each entry's text: the entries show more than the names
// typed (the place and postcode follow a street or premise).
std::vector<std::string> Heads(const std::vector<std::string> &texts, const std::vector<std::string> &expected) {
    std::vector<std::string> heads;
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t length = i < expected.size() ? expected[i].size() : texts[i].size();
        heads.push_back(texts[i].substr(0, length));
    }
    return heads;
}

TEST_P(UsvHostRefineAfterStep, RefineRightAfterStepInAnswersAsAfterACount) {
    const RefineAfterStepCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StepDown(c, true));
    const std::vector<Answer> counted = RefineTwice(c);
    ASSERT_EQ(EndSearch(), KT_OK);

    ASSERT_NO_FATAL_FAILURE(StepDown(c, false));
    const std::vector<Answer> direct = RefineTwice(c);
    ASSERT_EQ(EndSearch(), KT_OK);

    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n == 0 ? c.refine : c.again);
        EXPECT_EQ(direct[n].status, counted[n].status);
        EXPECT_EQ(direct[n].warning, counted[n].warning);
        EXPECT_EQ(direct[n].entries, counted[n].entries);
    }
    // Both roads list what the set holds.
    EXPECT_EQ(Heads(direct[0].entries, c.listed), c.listed);
    EXPECT_EQ(Heads(direct[1].entries, c.listedAgain), c.listedAgain);
    EXPECT_EQ(direct[0].warning, c.listed.empty() ? KT_ERR_UF_NO_MATCH : KT_OK);
}

}  // namespace
}  // namespace kt::test
