// A new Search without EndSearch, as a type-ahead host sends one on every
// keystroke, through VODIZED on the GBR sample set: each search replaces
// the one before, so Count and Item give the new search's pick list and the
// entries' match information is the engine's current one (the run under
// AddressSanitizer reads every record Item hands out). The verification
// engine, and the drill-down engine after a step into a key whose results
// the session took over. The lists expected come from the set's writer
// (engine_gbr_set.h): one street of each name but HIGH STREET, which is
// there twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// One search of the sequence and the street every entry of its list names
// (none: no entries).
struct SearchAgainCase {
    const char *text;
    uint64_t entries;
    const char *street;
};

const std::vector<SearchAgainCase> kSearchAgainTyped = {
    {"10 DOWNING STREET, LONDON", 1, "DOWNING STREET"},
    {"12 HIGH STREET, LONDON", 2, "HIGH STREET"},
    {"D", 0, ""},
    {"5 DALSTON LANE, LONDON", 1, "DALSTON LANE"},
    {"5 DALSTON LANE, LONDON", 1, "DALSTON LANE"},
    {"5 LANERCOST ROAD, LONDON", 1, "LANERCOST ROAD"},
};

class SessionSearchAgain : public CaptureHostTest {
protected:
    // Count and every entry of the list; the entries must name the street
    // and the place and carry their match information.
    void ExpectList(const SearchAgainCase &c) {
        StatusCode status = -1;
        ASSERT_EQ(Count(&status), c.entries);
        EXPECT_EQ(status, KT_OK);
        for (uint64_t i = 0; i < c.entries; ++i) {
            const HostItem item = Item(i);
            EXPECT_EQ(item.status, KT_OK);
            EXPECT_NE(item.text.find(c.street), std::string::npos) << item.text;
            EXPECT_NE(item.text.find("LONDON"), std::string::npos) << item.text;
            EXPECT_GT(item.matchInfoCount, 0u);
            for (uint32_t n = 0; n < item.matchInfoCount; ++n) readIds_ += item.matchInfo[n].qwId;
        }
    }

    uint64_t readIds_ = 0;  // keeps the reads of the match information
};

TEST_F(SessionSearchAgain, EachSearchOfTheVerificationEngineReplacesTheLast) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    for (const SearchAgainCase &c : kSearchAgainTyped) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Search(c.text), KT_OK);
        ASSERT_NO_FATAL_FAILURE(ExpectList(c));
    }
    ASSERT_EQ(EndSearch(), KT_OK);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SessionSearchAgain, SearchesNeverCountedLeaveNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    for (const SearchAgainCase &c : kSearchAgainTyped) ASSERT_EQ(Search(c.text), KT_OK) << c.text;
    ASSERT_NO_FATAL_FAILURE(ExpectList(kSearchAgainTyped.back()));
    // The list counted once, then searched again without being counted.
    ASSERT_EQ(Search(kSearchAgainTyped[1].text), KT_OK);
    ASSERT_EQ(Search(kSearchAgainTyped[0].text), KT_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectList(kSearchAgainTyped[0]));
    ASSERT_EQ(EndSearch(), KT_OK);
}

TEST_F(SessionSearchAgain, NewDrillDownSearchLeavesTheListSteppedInto) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    ASSERT_EQ(Search(""), KT_OK);
    ASSERT_EQ(Refine("LONDON"), KT_OK);
    ASSERT_EQ(Count(), 1u);
    // The place's five streets, taken over by the session.
    ASSERT_EQ(StepIn(0), KT_OK);
    ASSERT_EQ(Count(), 5u);

    for (const char *key : {"DOWNING", "DALSTON"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(Search(""), KT_OK);
        ASSERT_EQ(Refine(key), KT_OK);
        ASSERT_EQ(Count(), 1u);
        EXPECT_EQ(Item(0).text, key);
    }
    ASSERT_EQ(EndSearch(), KT_OK);
}

}  // namespace
}  // namespace kt::test
