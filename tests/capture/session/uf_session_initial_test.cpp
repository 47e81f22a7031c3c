// The initial pick-list records: sized and reset, and the search text kept
// only where the auto step-in advice reads it (the search itself and the
// first level, while the engine holds the results), normalised and without
// spaces.
#include <gtest/gtest.h>

#include <string>

#include "capture/uf_session.h"
#include "kt_status_kernel.h"
#include "support/capture/capture_fixture.h"
#include "support/memory_fixture.h"

namespace kt::test {
namespace {

using kt::capture::RemoveCharFromString;
using kt::capture::SetInitialPicklistSize;
using kt::capture::StoreInitialSearchString;

// Both records are sized to 0 before the base class tears the session down, so no entry array set
// by a test outlives it there.
class UFSessionInitial : public CaptureTest {
protected:
    void TearDown() override {
        SetInitialPicklistSize(Session(), 0, 0);
        SetInitialPicklistSize(Session(), 1, 0);
        CaptureTest::TearDown();
    }
};

TEST_F(UFSessionInitial, SizeGivesZeroedEntriesAndResetsTheRecord) {
    kt::capture::InitialPicklist &list = Session()->atInitialPicklist[1];
    // Values a fresh record would not hold: only a real reset turns the 9 into 0 and the 3 into
    // -1, the offset that stands for no entry stepped into.
    list.dwFlags = 9;
    list.iStepInOffset = 3;
    ASSERT_EQ(SetInitialPicklistSize(Session(), 1, 3), KT_OK);
    ASSERT_NE(list.ptEntries, nullptr);
    EXPECT_EQ(list.dwCount, 3u);
    EXPECT_EQ(list.dwFlags, 0u);
    EXPECT_EQ(list.iStepInOffset, -1);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.ptEntries[i].dwFlags, 0u);
        EXPECT_EQ(list.ptEntries[i].psPicklist[0], '\0');
        EXPECT_EQ(list.ptEntries[i].wScore, 0u);
    }
    ASSERT_EQ(SetInitialPicklistSize(Session(), 1, 0), KT_OK);
    EXPECT_EQ(list.ptEntries, nullptr);
    EXPECT_EQ(list.dwCount, 0u);
    // The session has records 0 and 1 only, so index 2 is the first one refused.
    EXPECT_EQ(SetInitialPicklistSize(Session(), 2, 1), KT_ERR_INDEX_PAST_END);
}

TEST_F(UFSessionInitial, SizeBeyondMemoryFailsAndLeavesAnEmptyRecord) {
    ASSERT_EQ(SetInitialPicklistSize(Session(), 0, 4), KT_OK);
    // The byte size of this many entries does not fit in 64 bits. The four entries set before make
    // the failure visible: the record must end with a null pointer and a zero count, not with the
    // old array.
    EXPECT_EQ(SetInitialPicklistSize(Session(), 0, UINT64_MAX / 2), KT_ERR_NO_MEMORY);
    EXPECT_EQ(Session()->atInitialPicklist[0].ptEntries, nullptr);
    EXPECT_EQ(Session()->atInitialPicklist[0].dwCount, 0u);
}

// The record is the level plus one: level -1, the search itself, writes record 0, and level 0
// writes record 1. Level 1 would need a third record, so nothing is stored.
TEST_F(UFSessionInitial, SearchTextGoesToTheRecordOfTheLevel) {
    const struct {
        int32_t level;
        uint32_t handling;
        const char *text;
        const char *record0;
        const char *record1;
    } cases[] = {
        {-1, 0, "High Street, London", "HIGHSTREETLONDON", ""},
        {0, 0, "Main Road", "", "MAINROAD"},
        {1, 0, "Main Road", "", ""},   // deeper levels keep nothing
        {-1, 1, "Main Road", "", ""},  // the framework holds the results
        {-1, 0, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        UFInstance *s = Session();
        // Cleared for each row, since a row that stores nothing would otherwise still show the
        // text of the row before.
        s->atInitialPicklist[0].sSearch[0] = '\0';
        s->atInitialPicklist[1].sSearch[0] = '\0';
        s->tStepLevelHead.swLevel = c.level;
        s->bHandling = c.handling;
        StoreInitialSearchString(s, c.text);
        EXPECT_EQ(std::string(s->atInitialPicklist[0].sSearch), c.record0);
        EXPECT_EQ(std::string(s->atInitialPicklist[1].sSearch), c.record1);
    }
    Session()->tStepLevelHead.swLevel = -1;
}

// The text has no spaces to lose, so only the record's size shortens it; the last byte is left for
// the terminator.
TEST_F(UFSessionInitial, LongSearchTextIsCutToTheRecord) {
    const std::string text(300, 'a');
    StoreInitialSearchString(Session(), text.c_str());
    EXPECT_EQ(std::string(Session()->atInitialPicklist[0].sSearch).size(), kt::capture::kInitialPicklistText - 1);
}

TEST_F(UFSessionInitial, RemoveCharTakesOutEveryOccurrence) {
    const struct {
        const char *in;
        char c;
        const char *out;
    } cases[] = {{"a b  c ", ' ', "abc"}, {"   ", ' ', ""}, {"abc", 'x', "abc"}, {"", ' ', ""}, {"x,y,", ',', "xy"}};
    for (const auto &c : cases) {
        std::string text = c.in;
        // The characters are removed in the string's own buffer, which keeps its old size(): "a b
        // c " still counts 7 after it becomes "abc". The comparison therefore reads up to the new
        // terminator through c_str().
        RemoveCharFromString(text.data(), c.c);
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kt::test
