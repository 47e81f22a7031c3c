// Restoring monikers on a session opened as a host opens it (the in-process
// server over the small town data set): the session checks, and positions
// that a forged moniker names reaching the data only through the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "capture/uf_instance.h"
#include "capture/client/uf_data.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_moniker.h"
#include "kt_status_capture.h"
#include "kt_status_store.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/uf_reply_builder.h"
#include "support/capture/uf_single_data_server.h"
#include "support/writers/moniker_writer.h"

namespace kt::test {
namespace {

class MonikerRestoreTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        OpenSession();
    }
    StatusCode Restore(const std::string &text) {
        UFSearchRequest request{};
        request.tHeader.qwSize = sizeof request;
        request.tHeader.dwFunction = KT_UF_FN_SEARCH;
        request.qwFlags = KT_UF_SEARCH_MONIKER;
        request.psText = text.c_str();
        return MonikerToAddress(Session(), &request.tHeader);
    }
    // A body header dated as the session's data, or with the given year.
    MonikerBody Header(uint64_t engine, int yearOverride = -1) {
        const int32_t *date = Session()->tDataDate;
        const int year = yearOverride >= 0 ? yearOverride : date[2];
        return MonikerBody(static_cast<uint8_t>(date[0]), static_cast<uint8_t>(date[1]), static_cast<uint16_t>(year),
                           static_cast<uint8_t>(engine), 0);
    }
};

TEST_F(MonikerRestoreTest, SessionChecks) {
    ASSERT_STREQ(Session()->sCountryCode, "GBR");
    const uint64_t engine = Session()->dwCurrentEngineID;
    MonikerBody noReference = Header(0);
    noReference.Reference({}, {}, "", 0).Text("");
    MonikerBody yearZero = Header(engine, 0);
    yearZero.Reference({}, {}, "", 0).Text("");
    MonikerBody otherYear = Header(engine, Session()->tDataDate[2] + 1);
    otherYear.Reference({}, {}, "", 0).Text("");
    MonikerBody otherEngine = Header(engine + 1);
    otherEngine.Reference({}, {}, "", 0).Text("");
    const struct {
        const char *name;
        std::string text;
        StatusCode status;
    } cases[] = {
        {"country moniker", MonikerText('D', "GBR", {}), KT_OK},
        {"country moniker of another data set", MonikerText('D', "FRA", {}), KT_ERR_UF_MONIKER_COUNTRY},
        {"entry of another data set", MonikerText('O', "FRA", noReference.Bytes()), KT_ERR_UF_MONIKER_COUNTRY},
        {"engine 0 is any engine", MonikerText('O', "GBR", noReference.Bytes()), KT_OK},
        {"another engine", MonikerText('O', "GBR", otherEngine.Bytes()), KT_ERR_UF_MONIKER_ENGINE},
        {"year 0 is any date", MonikerText('O', "GBR", yearZero.Bytes()), KT_OK},
        {"another date", MonikerText('O', "GBR", otherYear.Bytes()), KT_ERR_UF_MONIKER_DATE},
        {"unknown type", MonikerText('Q', "GBR", noReference.Bytes()), KT_ERR_UF_MONIKER_TYPE},
        {"blank", "", KT_ERR_UF_MONIKER_BLANK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Restore(c.text), c.status);
        EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
        EXPECT_EQ(Session()->tBase.dwExactMatches, 0u);
    }
}

// The check character is no proof of origin: a moniker naming a position
// the data does not hold is answered by the server's positioning, with the
// root list current and empty.
TEST_F(MonikerRestoreTest, ForgedPositionIsAnsweredByTheServer) {
    MonikerBody object = Header(0);
    object.Reference({0x7FFFFFFF}, {}, "", 0).Text("");
    MonikerBody list = Header(0);
    list.U16(1).Reference({0x7FFFFFFF}, {}, "", 0);
    for (const std::string &text : {MonikerText('O', "GBR", object.Bytes()), MonikerText('M', "GBR", list.Bytes())}) {
        SCOPED_TRACE(text);
        const StatusCode status = Restore(text);
        EXPECT_TRUE(status == KT_ERR_LL2_BEYOND_DATA || status == KT_ERR_LL2_BAD_POSITION) << status;
        EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
        EXPECT_EQ(Session()->tBase.dwExactMatches, 0u);
    }
}


// ---- Rebuilds over a scripted server -----------------------------------------

// A premise with a matched street tag to restore and a range of two items.
LLDPtr MonikerRestorePremise(uint64_t position, const char *number) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PREMISE).Level(0, position).Tag(0, number);
    b.Object(KT_OBJ_RANGE).Level(0, 3).Range(0, 1).Item().Numeric(2).Next().Numeric(6);
    return b.Build();
}

// The server answers every data request with the given entries.
UfScriptedServer::Script MonikerRestoreAnswer(std::vector<UfReplyEntryRow> entries) {
    return [entries](CommsConnection *connection, const ReceivedMessage &request) {
        if (request.dwId == 0) return KT_OK;
        return SendUfReply(connection, capture::kUfMsgDataReply,
                           UfListReplyBytes(static_cast<uint32_t>(entries.size()), entries));
    };
}

class MonikerRebuildTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        std::strcpy(Session()->sCountryCode, "GBR");
    }
    StatusCode Restore(const std::vector<UfReplyEntryRow> &entries, const std::string &text) {
        UfScriptedServer server(MonikerRestoreAnswer(entries));
        EXPECT_EQ(server.Status(), KT_OK);
        server.Attach(Session());
        UFSearchRequest request{};
        request.psText = text.c_str();
        const StatusCode status = MonikerToAddress(Session(), &request.tHeader);
        server.Detach();
        return status;
    }
};

TEST_F(MonikerRebuildTest, EntryGetsItsAliasRangeTextAndExtraText) {
    LLDPtr premise = MonikerRestorePremise(5, "5");
    MonikerBody body(0, 0, 0, 0, 0);
    body.Reference({5}, {{KT_OBJ_STREET, 0, 0, 3}}, "8", 0).Text("FLAT 2");
    const StatusCode status = Restore({{KT_UF_ITEM_CANT_SELECT, 50, premise.get()}}, MonikerText('O', "GBR", body.Bytes()));
    EXPECT_GE(status, 0) << status;  // formatting without a layout may warn
    Picklist &list = *Session()->ptCurrent;
    ASSERT_EQ(list.dwExactMatches, 1u);
    const PicklistItem &entry = list.ptItems[0];
    ASSERT_NE(entry.ptData, nullptr);
    uint32_t o = 0, l = 0, t = 0;
    ASSERT_EQ(capture::FindDataItem(entry.ptData, KT_OBJ_STREET, 0, 0, &o, &l, &t), 1);
    EXPECT_EQ(entry.ptData->pptObj[o]->pptLevel[l]->ptTag[t].wMatchNum, 3u);
    const RangeItem *first = capture::FindRange(entry.ptData);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->psMatch, nullptr);  // without the mark the text goes to the second item
    ASSERT_NE(first->ptNext, nullptr);
    EXPECT_STREQ(first->ptNext->psMatch, "8");
    EXPECT_EQ(entry.dwFlags & (KT_UF_ITEM_RANGE | KT_UF_ITEM_BOTTOM | KT_UF_ITEM_CANT_SELECT),
              KT_UF_ITEM_RANGE | KT_UF_ITEM_BOTTOM);
    EXPECT_STREQ(entry.sExtraText, "FLAT 2");
    EXPECT_EQ(Session()->bHandling, 1u);
    EXPECT_EQ(Session()->bGrowing, 0u);
}

// With search flag bit 1 each moniker entry serves one pick-list entry:
// the moniker entry naming both positions gives its score to the first
// entry only, and the second keeps the server's.
TEST_F(MonikerRebuildTest, ListEntriesServeOneEntryEachWithFlagBit1) {
    LLDPtr five = MonikerRestorePremise(5, "5");
    LLDPtr seven = MonikerRestorePremise(7, "7");
    const struct {
        uint64_t flags;
        std::vector<uint32_t> scores;
    } cases[] = {{0, {60, 60}}, {KT_UF_SEARCH_NO_PREMISE, {60, 33}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        Session()->dwSearchFlags = c.flags;
        MonikerBody body(0, 0, 0, 0, 0);
        body.U16(2).Reference({5, 7}, {}, "", 60).Reference({5}, {}, "", 20);
        const StatusCode status =
            Restore({{0, 33, five.get()}, {0, 33, seven.get()}}, MonikerText('M', "GBR", body.Bytes()));
        EXPECT_GE(status, 0) << status;
        Picklist &list = *Session()->ptCurrent;
        std::vector<uint32_t> scores;
        for (uint64_t i = 0; i < list.dwExactMatches; ++i) scores.push_back(list.ptItems[i].wScore);
        std::sort(scores.begin(), scores.end(), std::greater<>());
        EXPECT_EQ(scores, c.scores);
        EXPECT_EQ(Session()->bGrowing, 1u);
    }
}

}  // namespace
}  // namespace kt::test
