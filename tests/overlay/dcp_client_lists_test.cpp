// Set lists as the Overlay client reads them (replies 1654 and 1658): the
// sets of the client plugin rows by exact data id, suppression sets bound
// to the suppression row of the data id in any case, refused without one,
// a hand-worked reply, texts cut to 1023 characters, malformed bodies, and
// Initialise and list with its callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "overlay/client/dcp_suppress.h"
#include "support/hosts/dcp_test_server.h"

namespace kt::test::dcp {
namespace {

// The tests set the server's answer, call List and look at the records left on the handle. A set's
// qwPlugin is the number of its row in the client plugin table, counted from 1, and 0 means that
// no row is bound.
class DcpClientLists : public DcpClientTest {
protected:
    // A started client with a fresh handle of the data id.
    OverlayHandle *Handle(const char *dataId) {
        // The client is started once, so several handles made in one test share it and its table.
        if (client_ == nullptr) {
            EXPECT_EQ(StartClient(), KT_OK);
        }
        return CreateHandle(dataId);
    }
};

TEST_F(DcpClientLists, AHandOfGBBListsItsClientRowsAfterTheServersSets) {
    OverlayHandle *handle = Handle("GBB");
    AnswerList({ServerSet("ONE")});
    std::vector<const OverlaySetInfo *> sets;
    ASSERT_EQ(List(handle, &sets), KT_OK);
    // Row 3 has no function and row 4 is "gbb": neither lists a set.
    EXPECT_EQ(Codes(sets), (std::vector<std::string>{"ONE", "GBRBAR", "GBRKTL"}));
    EXPECT_EQ(sets[0]->qwPlugin, 0u);
    EXPECT_EQ(sets[1]->qwPlugin, 1u);
    EXPECT_EQ(sets[2]->qwPlugin, 2u);
    // The fields of a client set do not come from the reply but from the plugin of its row, here
    // DcpTestPlugin.
    EXPECT_STREQ(sets[1]->ptFields[0].psFormat, "(raw)");
}

TEST_F(DcpClientLists, LowerCaseGbrListsNoClientRowsButBindsItsRuleSetsToTheSuppressionRow) {
    // The table has two parts, each ended by a row of nulls: rows that list client sets, then
    // suppression rows. It is static because the client reads it after SetClientPluginTable has
    // returned.
    static const OverlayClientPluginRow kTable[] = {{"GBR", "GBRBAR", &DcpTestPlugin},
                                                    {nullptr, nullptr, nullptr},
                                                    {"GBR", "", &DcpTestSuppressPlugin},
                                                    {nullptr, nullptr, nullptr}};
    kt::overlay::dcp::SetClientPluginTable(kTable);
    OverlayHandle *handle = Handle("gbr");
    AnswerList({ServerSet("ONE"), MixedSet("SUP", {"r1", "r2"})});
    std::vector<const OverlaySetInfo *> sets;
    ASSERT_EQ(List(handle, &sets), KT_OK);
    // GBRBAR is missing because client rows are compared exactly and "gbr" is not "GBR". SUP is
    // still accepted, as the suppression row is found in any case.
    EXPECT_EQ(Codes(sets), (std::vector<std::string>{"ONE", "SUP"}));
    EXPECT_EQ(sets[0]->qwPlugin, 0u);
    // The null row counts in the numbering: GBRBAR is row 1, the separator row 2 and the
    // suppression row 3.
    EXPECT_EQ(sets[1]->qwPlugin, 3u);
    EXPECT_EQ(sets[1]->bMixed, 1);
}

// ONE comes before SUP in the reply and is sound by itself, yet it is dropped too: a list is taken
// whole or not at all. Opening ONE afterwards fails as for a set never listed.
TEST_F(DcpClientLists, ARuleSetWithoutASuppressionRowFailsTheListAndLeavesItEmpty) {
    OverlayHandle *handle = Handle("FRA");
    AnswerList({ServerSet("ONE"), MixedSet("SUP", {"r1"})});
    std::vector<const OverlaySetInfo *> sets;
    EXPECT_EQ(List(handle, &sets), KT_ERR_DCP_NO_PLUGIN);
    // One failure leaves two lines in the report, the cause and the transaction it broke, so both
    // are looked for in the same text.
    const std::string report = DcpLastReport();
    EXPECT_NE(report.find("DC2: Unable to locate suppression plugin"), std::string::npos) << report;
    EXPECT_NE(report.find("DC2: Error during LIST transaction"), std::string::npos) << report;
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(handle->qwSetCount, 0u);
    EXPECT_EQ(Open(handle, "ONE"), KT_ERR_DCP_BAD_SET);
}

// The first row describes its set and the second fails, so the failure comes when ONE and GOOD
// could already be in place. List passes on the plugin's own status and keeps neither.
TEST_F(DcpClientLists, AFailingDescribeFailsTheListAndLeavesItEmpty) {
    static const OverlayClientPluginRow kTable[] = {{"GBB", "GOOD", &DcpTestPlugin},
                                                    {"GBB", "HALF", &DcpFailingDescribePlugin},
                                                    {nullptr, nullptr, nullptr},
                                                    {nullptr, nullptr, nullptr}};
    kt::overlay::dcp::SetClientPluginTable(kTable);
    OverlayHandle *handle = Handle("GBB");
    AnswerList({ServerSet("ONE")});
    EXPECT_EQ(List(handle), KT_ERR_NO_MEMORY);
    EXPECT_EQ(handle->qwSetCount, 0u);
    EXPECT_EQ(handle->ptOpen, nullptr);
}

TEST_F(DcpClientLists, TheBuiltInTableBindsTheRuleSetsOfGbrAndAddsItsBarcodeSet) {
    // A null table puts the built-in one in force instead of the test table.
    kt::overlay::dcp::SetClientPluginTable(nullptr);
    OverlayHandle *handle = Handle("GBB");
    AnswerList({ServerSet("ONE"), MixedSet("SUP", {"r"})});
    std::vector<const OverlaySetInfo *> sets;
    // GBB has no suppression row: the rule set is refused.
    EXPECT_EQ(List(handle, &sets), KT_ERR_DCP_NO_PLUGIN);
    // A second handle on the same client, with the server's answer unchanged. Only the data id
    // differs, and it decides whether the rule set finds a suppression row.
    OverlayHandle *gbr = CreateHandle("GBR");
    ASSERT_EQ(List(gbr, &sets), KT_OK);
    EXPECT_EQ(Codes(sets), (std::vector<std::string>{"ONE", "SUP", "GBRBAR"}));
    EXPECT_EQ(sets[1]->qwPlugin, 12u);
    // The client's own set has the lower row number but comes last, because the server's sets are
    // put first whatever their rows.
    EXPECT_EQ(sets[2]->qwPlugin, 2u);
    // The rule set is served by the suppression plugin, opened and computed.
    EXPECT_EQ(kt::overlay::dcp::ClientPluginOf(12), &kt::overlay::dcp::GBRSuppressPlugin);
    ASSERT_EQ(Open(gbr, "SUP"), KT_OK);
    const auto open = OpenSets(gbr);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].first, "SUP");
    EXPECT_EQ(open[0].second, &kt::overlay::dcp::GBRSuppressPlugin);
    // Without the rule set GBB lists its barcode and quality sets.
    AnswerList({ServerSet("ONE")});
    ASSERT_EQ(List(handle, &sets), KT_OK);
    EXPECT_EQ(Codes(sets), (std::vector<std::string>{"ONE", "GBRBAR", "GBRKTL"}));
    // Rows 3 and 5 are not neighbours: row 4 lists nothing for GBB, and a set keeps the number of
    // its row rather than its place among the matches.
    EXPECT_EQ(sets[1]->qwPlugin, 3u);
    EXPECT_EQ(sets[2]->qwPlugin, 5u);
}

// A set list worked out by hand: a grid set with a server field and a
// client field, and a suppression set with an identity, a subset file,
// one subset and two rules.
TEST_F(DcpClientLists, AHandWorkedSetListIsReadIntoItsRecords) {
    // Numbers are little-endian and texts end in a zero byte. Set and field counts, lengths and
    // flags take four bytes; the client mark of a field and the counts of subsets and rules take
    // two. So 02000000 is two sets, 4500 is the text "E", and the 0100 after "(raw)" marks that
    // field as the client's.
    const std::string body = HexBytes(
        "02000000"
        "4752442D4F5300 4772696400 00 02000000"
        "4500 4561737400 06000000 00000001 00 0000"
        "4200 42617200 04000000 00000000 287261772900 0100"
        "00 0000 0000"
        "53555000 5375707000 6164733100 00000000"
        "732E74787400 0100 4100 416C70686100"
        "0200 723100 723200");
    OverlayHandle *handle = Handle("GBR");
    Answer(1604, {1654, body});
    std::vector<const OverlaySetInfo *> sets;
    ASSERT_EQ(List(handle, &sets), KT_OK);
    // Both sets come from the reply: the test table adds no client set for GBR.
    ASSERT_EQ(sets.size(), 2u);

    const OverlaySetInfo &grid = *sets[0];
    EXPECT_STREQ(grid.psCode, "GRD-OS");
    EXPECT_STREQ(grid.psName, "Grid");
    // An empty identity or subset file is stored as null, while an empty field format stays an
    // empty text. Code that reads these records has to tell the two apart.
    EXPECT_EQ(grid.psIdentity, nullptr);
    ASSERT_EQ(grid.qwFieldCount, 2u);
    EXPECT_STREQ(grid.ptFields[0].psCode, "E");
    EXPECT_STREQ(grid.ptFields[0].psName, "East");
    EXPECT_EQ(grid.ptFields[0].qwLength, 6u);
    // The bytes 00000001 read as 0x01000000 in little-endian order, not as 1.
    EXPECT_EQ(grid.ptFields[0].qwFlags, KT_OVERLAY_FIELD_DATE);
    EXPECT_STREQ(grid.ptFields[0].psFormat, "");
    EXPECT_EQ(grid.ptFields[0].bClient, 0);
    EXPECT_STREQ(grid.ptFields[1].psName, "Bar");
    EXPECT_STREQ(grid.ptFields[1].psFormat, "(raw)");
    EXPECT_EQ(grid.ptFields[1].bClient, 1);
    // No byte of the reply carries this flag. It follows from the fields: E is the server's and B
    // the client's, whereas SUP below has no fields and is not mixed.
    EXPECT_EQ(grid.bMixed, 1);
    EXPECT_EQ(grid.psSubsetFile, nullptr);
    EXPECT_EQ(grid.qwSubsetCount, 0u);
    EXPECT_EQ(grid.qwRuleCount, 0u);
    // Having a client field does not bind a set to a row; this one has no rules and stays at 0.
    EXPECT_EQ(grid.qwPlugin, 0u);

    const OverlaySetInfo &sup = *sets[1];
    EXPECT_STREQ(sup.psCode, "SUP");
    EXPECT_STREQ(sup.psIdentity, "ads1");
    EXPECT_EQ(sup.qwFieldCount, 0u);
    EXPECT_EQ(sup.bMixed, 0);
    EXPECT_STREQ(sup.psSubsetFile, "s.txt");
    ASSERT_EQ(sup.qwSubsetCount, 1u);
    EXPECT_STREQ(sup.ptSubsets[0].psCode, "A");
    EXPECT_STREQ(sup.ptSubsets[0].psName, "Alpha");
    ASSERT_EQ(sup.qwRuleCount, 2u);
    EXPECT_STREQ(sup.ppsRules[0], "r1");
    EXPECT_STREQ(sup.ppsRules[1], "r2");
    // The suppression row of GBR in the test table, counted from 1 with the separator included.
    EXPECT_EQ(sup.qwPlugin, 7u);
}

TEST_F(DcpClientLists, ListTextsAreCutTo1023Characters) {
    // Longer than the limit by 477 characters, and used for a name and a rule so that both kinds
    // of text are cut.
    const std::string longText(1500, 'n');
    WireSet set = ServerSet("ONE");
    set.name = longText;
    set.rules = {longText};
    OverlayHandle *handle = Handle("GBR");
    AnswerList({set, ServerSet("TWO")});
    std::vector<const OverlaySetInfo *> sets;
    ASSERT_EQ(List(handle, &sets), KT_OK);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(std::string(sets[0]->psName), longText.substr(0, 1023));
    EXPECT_EQ(std::string(sets[0]->ppsRules[0]), longText.substr(0, 1023));
    // TWO is read properly only if the reader passes over the whole long text in the message, not
    // just the 1023 characters it keeps.
    EXPECT_STREQ(sets[1]->psCode, "TWO");
}

// Bodies that do not read to their end as a set list: each gives -2475 and
// an empty list.
TEST_F(DcpClientLists, MalformedListsGiveBadValueAndAnEmptyList) {
    // A sound body that the cases damage one way at a time. Dropping its first four bytes with
    // substr(4) removes the set count, so "count past end" promises two sets and holds one.
    const std::string good = SetListBytes({ServerSet("ONE")});
    struct Case {
        const char *name;
        std::string body;
    };
    const Case cases[] = {
        {"empty", ""},
        {"count only short", "\x01\x00"},
        {"count past end", DcpU32(2) + good.substr(4)},
        {"huge count", DcpU32(0xFFFFFFFF)},
        {"cut inside", good.substr(0, good.size() - 1)},
        {"bytes left", good + "x"},
        {"field count past end", DcpU32(1) + DcpText("A") + DcpText("B") + DcpText("") + DcpU32(1000) + std::string(20, 'x')},
        {"text without end", DcpU32(1) + std::string(30, 'a')},
    };
    // One handle serves all the cases, so a failed list must also leave it fit for the next call.
    OverlayHandle *handle = Handle("GBR");
    for (const Case &c : cases) {
        Answer(1604, {1654, c.body});
        std::vector<const OverlaySetInfo *> sets;
        EXPECT_EQ(List(handle, &sets), KT_ERR_COMMS_BAD_VALUE) << c.name;
        EXPECT_TRUE(sets.empty()) << c.name;
        EXPECT_EQ(handle->qwSetCount, 0u) << c.name;
    }
}

// The first List succeeds, so there is an old list to lose. A refusal does not bring it back: the
// handle ends with no sets.
TEST_F(DcpClientLists, AListThatTheServerRefusesLeavesAnEmptyList) {
    OverlayHandle *handle = Handle("GBR");
    AnswerList({ServerSet("ONE")});
    ASSERT_EQ(List(handle), KT_OK);
    Answer(1604, {0, "", KT_ERR_DCP_BAD_GLUE_HANDLE});
    EXPECT_EQ(List(handle), KT_ERR_DCP_BAD_GLUE_HANDLE);
    EXPECT_EQ(handle->qwSetCount, 0u);
}

// ---- Initialise and list (code 8) -----------------------------------------------------

struct DcpListSeen {
    std::vector<std::string> codes;
    // What the callback returns. A failing value here lets a test see how the call treats a
    // refusal by the caller.
    StatusCode answer = KT_OK;
};

// Gets the caller's datum back with the sets as one array. The codes are copied into strings, so
// nothing in the datum points into the list once the callback has returned.
StatusCode DcpRecordList(void *datum, OverlaySetInfo *sets, uint64_t count) {
    auto *seen = static_cast<DcpListSeen *>(datum);
    for (uint64_t i = 0; i < count; ++i) seen->codes.emplace_back(sets[i].psCode);
    return seen->answer;
}

TEST_F(DcpClientLists, InitialiseAndListHandsTheSetsToTheCallbackAndMakesAClient) {
    Answer(1608, {1658, SetListBytes({ServerSet("ONE"), MixedSet("SUP", {"r"})})});
    DcpListSeen seen;
    // Slots 0 and 1 hold the data id and the language, 2 the datum, 3 the callback, and 4 receives
    // the client. The block takes a connection rather than a client, since no client exists yet.
    OverlayRequest request = DcpBlock(KT_DCP_INIT_LIST, connection_,
                                      {DcpSlot("GBB"), DcpSlot("044"), DcpSlot(&seen),
                                       reinterpret_cast<uintptr_t>(&DcpRecordList), 0});
    // GBB has no suppression row in the test table: the rule set refuses.
    EXPECT_EQ(KTDCPApi(&request), KT_ERR_DCP_NO_PLUGIN);
    EXPECT_NE(DcpLastReport().find("Error during INTLST transaction"), std::string::npos);
    // On failure the slot stays 0, so the caller has no client to shut down.
    EXPECT_EQ(request.aSlot[4], 0u);

    Answer(1608, {1658, SetListBytes({ServerSet("ONE")})});
    ASSERT_EQ(KTDCPApi(&request), KT_OK);
    // Just the three codes of the second call: the first failed while the list was read and never
    // reached the callback.
    EXPECT_EQ(seen.codes, (std::vector<std::string>{"ONE", "GBRBAR", "GBRKTL"}));
    client_ = reinterpret_cast<OverlayClient *>(request.aSlot[4]);
    ASSERT_NE(client_, nullptr);
    EXPECT_EQ(client_->ptConnection, connection_);
    const std::vector<DcpCapturedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].id, 1608u);
    EXPECT_EQ(requests[1].version, 1u);
    // "GBB" and "044", each with its zero byte. No server handle goes in front, unlike in message
    // 1604.
    EXPECT_EQ(requests[1].body, HexBytes("47424200 30343400"));
}

TEST_F(DcpClientLists, TheCallbacksStatusIsTheStatusOfInitialiseAndList) {
    DcpListSeen seen;
    seen.answer = KT_ERR_DCP_BAD_SET;
    OverlayRequest request = DcpBlock(KT_DCP_INIT_LIST, connection_,
                                      {DcpSlot("GBR"), DcpSlot(""), DcpSlot(&seen),
                                       reinterpret_cast<uintptr_t>(&DcpRecordList), 0});
    EXPECT_EQ(KTDCPApi(&request), KT_ERR_DCP_BAD_SET);
    EXPECT_NE(DcpLastReport().find("Error during INTLST transaction"), std::string::npos);
    // Pins the wording: this line comes without the "DC2: " prefix that the report of a failed
    // List has.
    EXPECT_EQ(DcpLastReport().find("DC2: Error during INTLST"), std::string::npos);
    // The list itself was sound, but a refusal by the callback undoes the call and hands out no
    // client.
    EXPECT_EQ(request.aSlot[4], 0u);
}

}  // namespace
}  // namespace kt::test::dcp
