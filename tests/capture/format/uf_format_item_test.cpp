// VODIZED Item: the answer for one entry, from the framework's own list and
// from the engine while it holds the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/format/uf_format.h"
#include "capture/uf_session_hooks.h"
#include "kt_capture.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"

namespace kt::test {
namespace {

// The tests ask FormatPicklistItem for one entry and check the text, score, flags and lists in the
// request, and what the session keeps of them. With bHandling set, the entry comes from the
// session's current picklist, which a PicklistBuilder fills; the engine fixture leaves it unset
// and lets a FakeEngine answer a count request and then a result request. Some tests also size the
// session's initial record, which stores the answers and has a say in the postcode-recode mark.
// One test runs FormatPicklist over a whole list.
constexpr uint64_t kItemEngineId = KT_UF_ENGINE_VERIFY;

// Gives an empty string when the log returns nothing, so a search for a word in it simply fails.
std::string ItemNewestError() {
    char text[512] = {0};
    return KTErrorLogGetEx(KT_ERRQUERY_ALL, 0, text, sizeof text) != 0 ? std::string(text) : std::string();
}

class FormatItemTest : public CaptureTest {
protected:
    // Fills the whole text buffer with 'z' before each call, so bytes that Item did not write can
    // be told apart. textSize may claim less than the real 160 bytes to test the cut. The moniker
    // pointer stays null, so the moniker tests build their own request.
    StatusCode Item(uint64_t index, uint32_t textSize = sizeof text_) {
        request_ = UFItemRequest{};
        request_.tHeader.qwSize = KT_UF_ITEM_SIZE;
        request_.tHeader.dwVersion = 6;
        request_.tHeader.dwFunction = KT_UF_FN_ITEM;
        request_.tHeader.pvInstance = Session();
        request_.qwIndex = index;
        std::memset(text_, 'z', sizeof text_);
        request_.psText = text_;
        request_.dwTextSize = textSize;
        return kt::capture::FormatPicklistItem(Session(), &request_.tHeader);
    }
    UFItemRequest request_{};
    char text_[160] = "";
};

TEST_F(FormatItemTest, FrameworkEntryPassesEngineListsThrough) {
    Session()->bHandling = 1;
    // Static, because the picklist entry keeps plain pointers to these arrays and the session
    // outlives the test body.
    static const MatchInfoValue info[2] = {{1, KT_UF_MATCH_INFO_NUMBER, 7}, {2, KT_UF_MATCH_INFO_NUMBER, 9}};
    static const UnusedLine unused[1] = {};
    PicklistBuilder list(&Session()->tBase);
    PicklistItem *entry = list.Entry("High Street, Town").Flags(KT_UF_ITEM_BOTTOM).Score(85).get();
    entry->ptMatchInfo = info;
    entry->dwMatchInfo = 2;
    entry->ptUnmatched = unused;
    entry->dwUnmatched = 1;

    // A size of 5 leaves room for four characters and the closing null, hence "High".
    ASSERT_EQ(Item(0, 5), KT_OK);
    EXPECT_STREQ(text_, "High");  // cut to the caller's size
    EXPECT_EQ(request_.dwScore, 85u);
    EXPECT_EQ(request_.qwFlags, KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(request_.ptMatchInfo, info);  // the engine's own entries, unchanged
    EXPECT_EQ(request_.dwMatchInfoCount, 2u);
    EXPECT_EQ(request_.ptMatchInfo[1].qwValue, 9u);
    EXPECT_EQ(request_.pvUnmatched, unused);
    EXPECT_EQ(request_.dwUnmatchedCount, 1u);
}

TEST_F(FormatItemTest, FlagsOfTheAnswer) {
    Session()->bHandling = 1;
    PicklistBuilder list(&Session()->tBase);
    LLDBuilder resolved;
    // The two range entries differ only in the match: this one has a matched member, the next one
    // does not.
    resolved.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 1).Item().Numeric(10).Step(2).Match("12");
    LLDBuilder open;
    open.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 1).Item().Numeric(10).Step(2);
    list.Entry("a").Flags(KT_UF_ITEM_PERSON);
    list.Entry("b").Flags(KT_UF_ITEM_PERSON | KT_UF_ITEM_BOTTOM);
    list.Entry("c").Flags(KT_UF_ITEM_RANGE).Data(resolved.Build());
    list.Entry("d").Flags(KT_UF_ITEM_RANGE).Data(open.Build());
    // PERSON alone is not given out, but together with BOTTOM both flags are. RANGE is given out
    // only while the range has no match, so entry c answers 0 and entry d keeps it.
    const uint64_t expected[] = {0, KT_UF_ITEM_PERSON | KT_UF_ITEM_BOTTOM, 0, KT_UF_ITEM_RANGE};
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_EQ(Item(i), KT_OK);
        EXPECT_EQ(request_.qwFlags, expected[i]) << i;
    }
    // The entries themselves keep their flags.
    EXPECT_EQ(Session()->tBase.ptItems[0].dwFlags, KT_UF_ITEM_PERSON);
    EXPECT_EQ(Session()->tBase.ptItems[2].dwFlags, KT_UF_ITEM_RANGE);
}

TEST_F(FormatItemTest, IndexOutsideTheFrameworkList) {
    Session()->bHandling = 1;
    PicklistBuilder list(&Session()->tBase);
    list.Entry("a");
    // The list has one entry, so index 1 equals the count and is the first one refused.
    EXPECT_EQ(Item(1), KT_ERR_UF_BAD_INDEX);
    // The status is both returned and stored in the request header.
    EXPECT_EQ(request_.tHeader.iStatus, KT_ERR_UF_BAD_INDEX);
    EXPECT_NE(ItemNewestError().find("Get Address"), std::string::npos) << ItemNewestError();
}

TEST_F(FormatItemTest, DummyEntryText) {
    // Done before Item, since the expected text is the framework's own wording and not one set in
    // the entry.
    kt::capture::RegisterCaptureFramework();
    Session()->bHandling = 1;
    PicklistBuilder list(&Session()->tBase);
    LLDBuilder postcode;
    // The literal is split because a hex escape takes in every hex digit after it; unsplit, the
    // 2CD would become part of the escape.
    postcode.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "AB1\x11" "2CD");
    list.Entry("").Flags(KT_UF_ITEM_DUMMY).Data(postcode.Build());
    ASSERT_EQ(Item(0), KT_OK);
    // With no search text the fixed wording stands first, and a tab parts it from the postcode.
    EXPECT_STREQ(text_, "More addresses\tAB1 2CD");
    EXPECT_EQ(request_.qwFlags, KT_UF_ITEM_DUMMY);

    // The search text now replaces the fixed wording, its \x11 turns into a blank, and the no-tab
    // flag puts a blank before the postcode.
    std::strcpy(Session()->tBase.sSearch, "High\x11Street");
    Session()->dwSearchFlags = KT_UF_SEARCH_NO_TAB;
    ASSERT_EQ(Item(0), KT_OK);
    EXPECT_STREQ(text_, "High Street AB1 2CD");

    // Search flag 2: no text without an extra text; with one, not DUMMY.
    Session()->dwSearchFlags = KT_UF_SEARCH_NO_PREMISE | KT_UF_SEARCH_NO_TAB;
    // Empties the entry's stored text, so a text left over from the calls above cannot pass for
    // the new answer.
    Session()->tBase.ptItems[0].sPicklist[0] = '\0';
    ASSERT_EQ(Item(0), KT_OK);
    EXPECT_STREQ(text_, "");
    EXPECT_EQ(request_.qwFlags, KT_UF_ITEM_DUMMY);
    // The extra text only switches the entry's text on and the DUMMY flag off; "12" itself does
    // not show in the answer.
    std::strcpy(Session()->tBase.ptItems[0].sExtraText, "12");
    ASSERT_EQ(Item(0), KT_OK);
    EXPECT_STREQ(text_, "High Street AB1 2CD");
    EXPECT_EQ(request_.qwFlags, 0u);
}


TEST_F(FormatItemTest, InformationalEntryGivesItsStatusText) {
    Session()->bHandling = 1;
    PicklistBuilder list(&Session()->tBase);
    // The entry has no address data, so its own text is all that Item can give.
    list.Entry("More matches exist; refine the search").Flags(KT_UF_ITEM_INFORMATIONAL).Score(0);
    ASSERT_EQ(Item(0), KT_OK);
    EXPECT_STREQ(text_, "More matches exist; refine the search");
    EXPECT_EQ(request_.qwFlags, KT_UF_ITEM_INFORMATIONAL);
}

// The postcode-recode mark of an entry whose postcode came through an alias
// or carries the merged postcode of the entry stepped into.
TEST_F(FormatItemTest, PostcodeRecodeMark) {
    Session()->bHandling = 1;
    // The mark needs a \x05 inside the postcode text, not at its start. In "AB1\x05OLD" match
    // number 1 points past the mark and counts as an alias; plain "AB1" with the same number does
    // not. The merged postcode counts only after a mark: "AB1\x05XY1" with "XY1" is marked,
    // "XY1\x05AB1" is not.
    struct Case {
        const char *name;
        const char *postcode;
        uint32_t matchNum;
        const char *merged;      // the step-from entry's merged postcode
        // An entry above that already has the mark keeps it from being set again on the entry
        // below.
        bool stepFromMarked;
        // The initial record has one entry, so offset 0 finds a marked entry and suppresses the
        // mark, while offset 1 equals the count, finds none and lets the mark through.
        int64_t initialOffset;   // -2: no initial record; entry 0 of 1 is marked
        bool expected;
    } cases[] = {
        {"alias match", "AB1\x05OLD", 1, "", false, -2, true},
        {"no alias", "AB1", 1, "", false, -2, false},
        {"text begins with a mark", "\x05" "AB1\x05OLD", 2, "", false, -2, false},
        {"merged postcode after a mark", "AB1\x05XY1", KT_LLD_UNMATCHED, "XY1", false, -2, true},
        {"merged postcode elsewhere", "XY1\x05" "AB1", KT_LLD_UNMATCHED, "XY1", false, -2, false},
        {"entry above marked", "AB1\x05OLD", 1, "", true, -2, false},
        {"initial record stepped through marked", "AB1\x05OLD", 1, "", false, 0, false},
        {"initial offset at the count is no entry", "AB1\x05OLD", 1, "", false, 1, true},
    };
    for (const Case &c : cases) {
        // Made anew for each case and freed at the end of the round together with the child list
        // below it.
        OwnedPicklist parent;
        PicklistBuilder top(parent.get());
        PicklistEntryBuilder from = top.Entry("Town").MergedPostcode(c.merged);
        if (c.stepFromMarked) from.Flags(KT_UF_ITEM_POSTCODE_RECODE);
        Picklist *child = from.Children();
        // This link leads from the child list to the entry stepped into, which holds the merged
        // postcode and may already have the mark.
        child->ptStepFrom = from.get();
        child->ptParent = parent.get();
        PicklistBuilder list(child);
        LLDBuilder b;
        b.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, c.postcode, c.matchNum);
        list.Entry("x").Data(b.Build());
        if (c.initialOffset != -2) {
            ASSERT_EQ(kt::capture::SetInitialPicklistSize(Session(), 0, 1), KT_OK);
            Session()->atInitialPicklist[0].ptEntries[0].dwFlags = KT_UF_ITEM_POSTCODE_RECODE;
            Session()->atInitialPicklist[0].iStepInOffset = static_cast<int32_t>(c.initialOffset);
        }
        // Makes Item read entry 0 of the child list instead of the session's base list.
        Session()->ptCurrent = child;
        ASSERT_EQ(Item(0), KT_OK) << c.name;
        // The child list goes away with its parent at the end of the round, so the session must
        // stop pointing to it before then.
        Session()->ptCurrent = &Session()->tBase;
        const uint64_t mark = c.expected ? KT_UF_ITEM_POSTCODE_RECODE : 0;
        EXPECT_EQ(request_.qwFlags & KT_UF_ITEM_POSTCODE_RECODE, mark) << c.name;
        // The mark is written into the entry itself as well as the answer, unlike the flags
        // dropped in FlagsOfTheAnswer, which leave the entry as it was.
        EXPECT_EQ(child->ptItems[0].dwFlags & KT_UF_ITEM_POSTCODE_RECODE, mark) << c.name;
        // Removes the marked initial entry, which would otherwise suppress the mark in the cases
        // that follow.
        kt::capture::SetInitialPicklistSize(Session(), 0, 0);
        Session()->atInitialPicklist[0].iStepInOffset = -1;
    }
}


// A session without a data set has no layout: FormatPicklist gives dummy
// entries their text and leaves the others waiting, without failing.
TEST_F(FormatItemTest, PicklistWithoutADataSet) {
    kt::capture::RegisterCaptureFramework();
    PicklistBuilder list(&Session()->tBase);
    // This entry has address data but no text yet; without a layout it stays empty, while the
    // dummy entry beside it needs none.
    list.Entry("").Data(LLDBuilder("GBR").Build());
    list.Entry("").Flags(KT_UF_ITEM_DUMMY);
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(Session()->tBase.ptItems[0].sPicklist, "");
    EXPECT_STREQ(Session()->tBase.ptItems[1].sPicklist, "More addresses");
}

// Sends Item to the engine: bHandling stays unset and the session's engine id and instance are
// those of the fake. The handlers write into the caller's request block, cast to the reply type
// that belongs to the code.
class FormatItemEngineTest : public FormatItemTest {
protected:
    void SetUp() override {
        FormatItemTest::SetUp();
        Session()->dwCurrentEngineID = kItemEngineId;
        Session()->pvEngineInstance = engine_.Instance();
        engine_.OnCode(KT_UFE_RESULT_COUNT, [](UFEngineRequest *request) {
            auto *count = reinterpret_cast<UFEngineCountReply *>(request);
            // Two results make 0 and 1 the valid indexes.
            count->qwCount = 2;
            count->qwTotal = 2;
            request->iStatus = KT_ERR_UF_SOME_HELD;  // a warning counts as success
        });
        engine_.OnCode(KT_UFE_GET_RESULT, [this](UFEngineRequest *request) {
            auto *result = reinterpret_cast<UFEngineResultReply *>(request);
            result->qwItemFlags = KT_UF_ITEM_BOTTOM;
            // The score depends on the index, so an answer shows which entry was asked for: index
            // 1 gives 70 + 1 = 71.
            result->dwScore = 70 + static_cast<uint32_t>(result->qwIndex);
            // Contains both a tab and a \x05, as each has to come out as a blank.
            result->psPicklistText = "High\tStreet\x05X";
            result->ptMatchInfo = info_;
            result->dwMatchInfoCount = 1;
            request->iStatus = 0;
        });
    }
    FakeEngine engine_{kItemEngineId};
    MatchInfoValue info_[1] = {{4, KT_UF_MATCH_INFO_NUMBER, 44}};
};

TEST_F(FormatItemEngineTest, EngineEntryAnswers) {
    ASSERT_EQ(Item(1), KT_OK);
    EXPECT_STREQ(text_, "High Street X");  // control characters become blanks
    EXPECT_EQ(request_.dwScore, 71u);
    EXPECT_EQ(request_.qwFlags, KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(request_.ptMatchInfo, info_);
    EXPECT_EQ(request_.dwMatchInfoCount, 1u);
    // The order matters: the count is asked first, so that the index can be checked before the
    // result is fetched.
    EXPECT_EQ(engine_.Codes(), (std::vector<uint32_t>{KT_UFE_RESULT_COUNT, KT_UFE_GET_RESULT}));
}

TEST_F(FormatItemEngineTest, IndexOutsideTheEngineList) {
    EXPECT_EQ(Item(2), KT_ERR_UF_BAD_INDEX);
    EXPECT_NE(ItemNewestError().find("PickItem"), std::string::npos) << ItemNewestError();
    // Index 2 equals the count, so Item stops after the count request and never asks for the
    // result.
    EXPECT_EQ(engine_.Codes(), (std::vector<uint32_t>{KT_UFE_RESULT_COUNT}));
}

TEST_F(FormatItemEngineTest, InitialRecordKeepsTheAnswer) {
    // Room for two entries, so that the answer for index 1 has a slot to go into.
    ASSERT_EQ(kt::capture::SetInitialPicklistSize(Session(), 0, 2), KT_OK);
    ASSERT_EQ(Item(1), KT_OK);
    const auto &kept = Session()->atInitialPicklist[0].ptEntries[1];
    // The record holds the text after its control characters became blanks, not the engine's raw
    // text.
    EXPECT_STREQ(kept.psPicklist, "High Street X");
    EXPECT_EQ(kept.wScore, 71u);
    EXPECT_EQ(kept.dwFlags, KT_UF_ITEM_BOTTOM);
    kt::capture::SetInitialPicklistSize(Session(), 0, 0);
}

// The caller's text buffer is written only within its size (none at all
// for size 0); the initial record keeps the engine's whole answer whatever
// the caller's buffer holds.
TEST_F(FormatItemEngineTest, SmallTextBuffersAreCutAndTheRecordKeepsTheAnswer) {
    ASSERT_EQ(kt::capture::SetInitialPicklistSize(Session(), 0, 2), KT_OK);
    // Size 1 has room only for the closing null, and size 5 for "High" and the null.
    const struct {
        uint32_t size;
        const char *text;  // nullptr: the buffer is left untouched
    } cases[] = {{0, nullptr}, {1, ""}, {5, "High"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(Item(1, c.size), KT_OK);
        if (c.text == nullptr) {
            // Compares all bytes by length, because an untouched buffer of 'z' has no closing
            // null.
            EXPECT_EQ(std::string(text_, sizeof text_), std::string(sizeof text_, 'z'));
        } else {
            EXPECT_STREQ(text_, c.text);
        }
        EXPECT_STREQ(Session()->atInitialPicklist[0].ptEntries[1].psPicklist, "High Street X");
    }
    kt::capture::SetInitialPicklistSize(Session(), 0, 0);
}

// The framework holds no entries while the engine does: the moniker buffer
// is emptied and the length given back is 0, the high bits kept.
TEST_F(FormatItemEngineTest, MonikerOfAnEntryTheFrameworkDoesNotHoldIsEmpty) {
    char moniker[16] = "old";
    request_ = UFItemRequest{};
    request_.tHeader.qwSize = KT_UF_ITEM_SIZE;
    request_.tHeader.dwVersion = 2;
    request_.tHeader.pvInstance = Session();
    request_.psText = text_;
    request_.dwTextSize = sizeof text_;
    request_.psMoniker = moniker;
    // The low 32 bits carry the buffer size, 16, and the high bits a pattern that must come back
    // unchanged.
    request_.qwMonikerSize = 0xABCD00000000ull | sizeof moniker;
    ASSERT_EQ(kt::capture::FormatPicklistItem(Session(), &request_.tHeader), KT_OK);
    EXPECT_STREQ(moniker, "");
    EXPECT_EQ(request_.qwMonikerSize, 0xABCD00000000ull);  // length 0 in the low 32 bits
}

// An entry the framework holds gets its entry moniker; a buffer too small
// for it is left empty with length 0 and Item still succeeds.
TEST_F(FormatItemTest, FrameworkEntryGetsItsMoniker) {
    Session()->bHandling = 1;
    std::strcpy(Session()->sCountryCode, "GBR");
    PicklistBuilder list(&Session()->tBase);
    list.Entry("High Street, Town").Flags(KT_UF_ITEM_BOTTOM).Score(95).Refs({1010, 1000});
    // Date, country, engine id, score and references are all fixed, so the moniker can be compared
    // character by character.
    Session()->tDataDate[0] = 15;
    Session()->tDataDate[1] = 3;
    Session()->tDataDate[2] = 2004;
    Session()->dwCurrentEngineID = 3;
    const struct {
        // The moniker has 29 characters and needs 30 bytes with its null, so 64 is enough and 20
        // is not.
        uint64_t size;
        const char *moniker;
    } cases[] = {{64, "UOGBRDwPUBwMAAgCA_iAAoABfAA--"}, {20, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        char moniker[64];
        // Filled with 'z' so that the empty moniker of the small buffer has to be written by Item.
        std::memset(moniker, 'z', sizeof moniker);
        request_ = UFItemRequest{};
        request_.tHeader.qwSize = KT_UF_ITEM_SIZE;
        request_.tHeader.dwVersion = 2;
        request_.tHeader.pvInstance = Session();
        // No text buffer is given here: psText stays null with size 0, and the moniker is answered
        // all the same.
        request_.psMoniker = moniker;
        request_.qwMonikerSize = c.size;
        ASSERT_EQ(kt::capture::FormatPicklistItem(Session(), &request_.tHeader), KT_OK);
        EXPECT_STREQ(moniker, c.moniker);
        // The length given back counts the closing null, 30 for the moniker that fits, and is 0
        // for the one that does not.
        EXPECT_EQ(request_.qwMonikerSize, c.moniker[0] != '\0' ? std::strlen(c.moniker) + 1 : 0u);
    }
}

}  // namespace
}  // namespace kt::test
