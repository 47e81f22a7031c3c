// A step into a second-stage result of the drill-down engine through
// VODIZED on the GBR sample set, with and without a Count between the
// refine (or the step into the key) and the step: the step lands in the
// entry chosen, and a step out comes back to the list it was chosen from,
// refine text and all. The streets come from the set's writer
// (engine_gbr_set.h): LONDON's five street names, HIGH STREET twice.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

struct StageTwoStepCase {
    const char *name;
    const char *refine;       // typed at the second stage; null: nothing typed
    bool countBeforeStep;     // a Count between the last operation and StepIn
    uint64_t index;           // the entry stepped into: HIGH STREET
    std::vector<const char *> listAfterStepOut;
};

void PrintTo(const StageTwoStepCase &c, std::ostream *out) { *out << c.name; }

const std::vector<const char *> kStageTwoLondonStreets = {"DALSTON LANE", "DOWNING STREET", "HAMPSTEAD LANE",
                                                          "HIGH STREET", "LANERCOST ROAD"};

const StageTwoStepCase kStageTwoStepCases[] = {
    {"refine then step", "HIGH", false, 0, {"HIGH STREET"}},
    {"refine, count, step", "HIGH", true, 0, {"HIGH STREET"}},
    {"key then step", nullptr, false, 3, kStageTwoLondonStreets},
    {"key, count, step", nullptr, true, 3, kStageTwoLondonStreets},
};

class UsvHostStageTwoStep : public CaptureHostTest, public ::testing::WithParamInterface<StageTwoStepCase> {
protected:
    StatusCode StepOut() {
        UFRequest out = Block<UFRequest>(KT_UF_FN_STEP_OUT, sizeof(UFRequest));
        return Call(out);
    }

    // The texts of the current list's entries.
    std::vector<std::string> List() {
        std::vector<std::string> texts;
        const uint64_t n = Count();
        for (uint64_t i = 0; i < n; ++i) texts.push_back(Item(i).text);
        return texts;
    }
};

TEST_P(UsvHostStageTwoStep, StepLandsInTheEntryAndStepOutComesBackToItsList) {
    const StageTwoStepCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    ASSERT_EQ(Search(""), KT_OK);
    ASSERT_EQ(Refine("LONDON"), KT_OK);
    ASSERT_EQ(Count(), 1u);
    ASSERT_EQ(StepIn(0), KT_OK);  // the place's streets, the second stage
    if (c.refine != nullptr) {
        ASSERT_EQ(Refine(c.refine), KT_OK);
    }
    if (c.countBeforeStep) {
        ASSERT_GT(Count(), 0u);
    }

    ASSERT_EQ(StepIn(c.index), KT_OK);
    StatusCode status = -1;
    const std::string stepped = ItemText(-1, &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_NE(stepped.find("HIGH STREET"), std::string::npos) << stepped;
    // Below the street: its premises, none of the place's streets.
    for (const std::string &text : List()) EXPECT_EQ(text.find("LANE"), std::string::npos) << text;

    ASSERT_EQ(StepOut(), KT_OK);
    const std::vector<std::string> back = List();
    ASSERT_EQ(back.size(), c.listAfterStepOut.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], c.listAfterStepOut[i]) << i;
    EXPECT_EQ(EndSearch(), KT_OK);
}

INSTANTIATE_TEST_SUITE_P(Roads, UsvHostStageTwoStep, ::testing::ValuesIn(kStageTwoStepCases),
                         [](const ::testing::TestParamInfo<StageTwoStepCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
}  // namespace kt::test
