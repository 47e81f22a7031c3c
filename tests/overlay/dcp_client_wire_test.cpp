// The Overlay client's messages on the wire: the request bodies worked out
// by hand (1601 to 1608, the lookup in both forms), positions the message
// cannot carry refused before anything is sent, and lookup results read
// from hand-worked replies: set codes in any case, unknown fields, texts
// cut to 99 characters, more results than open sets, unknown sets and
// malformed bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "support/hosts/dcp_test_server.h"

namespace kt::test::dcp {
namespace {

// Adds nothing itself; the two fixtures further down build on it and prepare a handle first.
class DcpClientWire : public DcpClientTest {};

// Every request in order, each with its id, version and hand-worked body.
TEST_F(DcpClientWire, RequestBodiesAreTheHandWorkedBytes) {
    ASSERT_EQ(StartClient(), KT_OK);
    OverlayHandle *handle = CreateHandle("GBR", "044");
    AnswerList({ServerSet("GRD-OS")});
    ASSERT_EQ(List(handle), KT_OK);
    ASSERT_EQ(Open(handle, "GRD-OS"), KT_OK);
    ASSERT_EQ(LookupOne(handle), KT_OK);
    ASSERT_EQ(Close(handle, "GRD-OS"), KT_OK);
    OverlayRequest destroy = DcpBlock(KT_DCP_DESTROY, handle);
    ASSERT_EQ(KTDCPApi(&destroy), KT_OK);

    struct Expected {
        uint32_t id;
        uint32_t version;
        std::string body;
    };
    // The 07000000 in front is the server handle, present in every message except 1601 and 1602.
    // Only the lookup has version 3. In its body FFFFFFFF and 00000000 are limit and skip when
    // none are given, FF marks the reference form, and F4010000 is position 500 (0x1F4), with a
    // zero after it to end the positions.
    const std::vector<Expected> expected = {
        {1601, 1, ""},
        {1602, 1, HexBytes("47425200 30343400")},
        {1604, 1, HexBytes("07000000")},
        {1605, 1, HexBytes("07000000 4752442D4F5300")},
        {1607, 3, HexBytes("07000000 FFFFFFFF 00000000 00 00000000 00 FF 0100 47425200 00 00 FFFFFFFF F4010000 00000000")},
        {1606, 1, HexBytes("07000000 4752442D4F5300")},
        {1603, 1, HexBytes("07000000")},
    };
    const std::vector<DcpCapturedRequest> requests = Requests();
    // Stops on a wrong count, since the loop indexes requests by the length of expected.
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].id, expected[i].id) << i;
        EXPECT_EQ(requests[i].version, expected[i].version) << i;
        EXPECT_EQ(requests[i].body, expected[i].body) << requests[i].id;
    }
}

// Identity texts are sent as the server keeps them: the data id to 9
// characters, the language to 3.
TEST_F(DcpClientWire, IdentityTextsAreCutToTheirWidths) {
    ASSERT_EQ(StartClient(), KT_OK);
    OverlayHandle *handle = CreateHandle("ABCDEFGHIJKL", "04412");
    ASSERT_NE(handle, nullptr);
    // The handle keeps all 12 characters; only the message is cut, to nine for the data id and
    // three for the language.
    EXPECT_STREQ(handle->sDataId, "ABCDEFGHIJKL");
    EXPECT_EQ(Requests().back().body, DcpText("ABCDEFGHI") + DcpText("044"));
    // A null language is sent as an empty text, so the field is still there for the server to
    // read.
    CreateHandle("GBR", nullptr);
    EXPECT_EQ(Requests().back().body, DcpText("GBR") + DcpText(""));
}

class DcpClientLookupBody : public DcpClientWire {
protected:
    void SetUp() override {
        DcpClientWire::SetUp();
        // Must come before ListedHandle, which creates the handle. The server handle becomes 1,
        // which is why the bodies below begin with 01000000.
        Answer(1602, {1652, DcpU32(1)});
        handle_ = ListedHandle("GBR", {});
    }
    // Calling back() on an empty vector is undefined, so a lookup that sent nothing gives a text
    // that can match no body.
    std::string LookupBody() { return Requests().empty() ? std::string("<none>") : Requests().back().body; }
    OverlayHandle *handle_ = nullptr;
};

TEST_F(DcpClientLookupBody, OneReferenceIsTheIssuedGolden) {
    OverlayRef ref{};
    // Four bytes, to take the zero byte along with the three letters.
    std::memcpy(ref.sDataId, "GBR", 4);
    ref.bDtsLeaf = 1;
    ref.adwPos[0] = 500;
    ref.adwPos[1] = 700;
    ref.dwMergedRangeOffset = 0xFFFFFFFFu;
    const OverlayLookupEntry entry{"", nullptr, nullptr, -2, "", &ref};
    ASSERT_EQ(Lookup(handle_, &entry, 1), KT_OK);
    // In order: handle 1, no limit, no skip, an empty text, -2 as FEFFFFFF, an empty text, FF for
    // the reference form and 0100 for one reference. The reference is "GBR", 01 for bDtsLeaf, 00
    // for bAdsLeaf, the merged range offset, then 500 as F4010000, 700 as BC020000 and the closing
    // zero.
    const std::string golden =
        HexBytes("01000000 FFFFFFFF 00000000 00 FEFFFFFF 00 FF 0100 47425200 01 00 FFFFFFFF F4010000 BC020000 00000000");
    // Checks the hand-typed bytes themselves, so that a slip in them is not taken for a fault of
    // the client.
    EXPECT_EQ(golden.size(), 43u);
    EXPECT_EQ(LookupBody(), golden);
    EXPECT_EQ(Requests().back().version, 3u);
}

// The first entry's texts, limit and skip; positions of the first entry
// in the position form; references of every entry otherwise.
TEST_F(DcpClientLookupBody, TheFirstEntrysPositionsAreSentInThePositionForm) {
    // The zero ends the array for the client and is not sent: the body below stops after
    // 0x12345678, written 78563412. The reference form does send its closing zero.
    const uint64_t positions[] = {500, 0x12345678, 0};
    const OverlayLookupEntry entries[2] = {{"a", positions, nullptr, 3, "bc", nullptr},
                                           {"ignored", nullptr, nullptr, 9, "ignored", nullptr}};
    ASSERT_EQ(Lookup(handle_, entries, 2, nullptr, 5, 2), KT_OK);
    EXPECT_EQ(LookupBody(), HexBytes("01000000 05000000 02000000 6100 03000000 626300 FE F4010000 78563412"));
}

TEST_F(DcpClientLookupBody, EveryEntrysReferenceIsSentInTheReferenceForm) {
    OverlayRef first{};
    std::memcpy(first.sDataId, "GBR", 4);
    first.adwPos[0] = 1;
    first.dwMergedRangeOffset = 4;
    OverlayRef second{};
    std::memcpy(second.sDataId, "GBN", 4);
    second.bAdsLeaf = 5;
    second.dwMergedRangeOffset = 0xFFFFFFFFu;
    const OverlayLookupEntry entries[2] = {{nullptr, nullptr, nullptr, 0, nullptr, &first},
                                           {nullptr, nullptr, nullptr, 0, nullptr, &second}};
    ASSERT_EQ(Lookup(handle_, entries, 2), KT_OK);
    // After 0200 for two references, the first has position 1 and its closing zero, the second
    // only the zero. bAdsLeaf is 5 but goes out as 01: any value other than zero is sent as one.
    EXPECT_EQ(LookupBody(), HexBytes("01000000 FFFFFFFF 00000000 00 00000000 00 FF 0200"
                                   "47425200 00 00 04000000 01000000 00000000"
                                   "47424E00 00 01 FFFFFFFF 00000000"));
}

// Positions take four bytes on the wire. Cut to that width, 0x100000000 would become 0, the value
// that ends a list, and the positions would silently be lost.
TEST_F(DcpClientLookupBody, APositionOfTwoToTheThirtySecondIsRefusedBeforeAnythingIsSent) {
    const uint64_t positions[] = {500, 0x100000000ull, 0};
    const OverlayLookupEntry entry{nullptr, positions, nullptr, 0, nullptr, nullptr};
    OverlayRef ref{};
    ref.adwPos[0] = 0x100000000ull;
    const OverlayLookupEntry byRef{nullptr, nullptr, nullptr, 0, nullptr, &ref};
    // The same refusal is due in both forms, the position form through entry and the reference
    // form through byRef.
    for (const OverlayLookupEntry *e : {&entry, &byRef}) {
        std::vector<const OverlayResult *> results;
        EXPECT_EQ(Lookup(handle_, e, 1, &results), KT_ERR_DCP_POSITION_RANGE);
        EXPECT_TRUE(results.empty());
    }
    EXPECT_TRUE(Requests().empty());
}

// With a null array the count of 3 is ignored. The body is still complete: the defaults, FF and a
// reference count of zero.
TEST_F(DcpClientLookupBody, NoEntriesSendAnEmptyReferenceList) {
    ASSERT_EQ(Lookup(handle_, nullptr, 3), KT_OK);
    EXPECT_EQ(LookupBody(), HexBytes("01000000 FFFFFFFF 00000000 00 00000000 00 FF 0000"));
}

// ---- Lookup results (1657) ----------------------------------------------------------

class DcpClientResults : public DcpClientWire {
protected:
    // Opens one server set and one client set and leaves TWO listed but closed. A reply may then
    // hold one result at most, and a good lookup ends with the result of GBRBAR.
    void SetUp() override {
        DcpClientWire::SetUp();
        handle_ = ListedHandle("GBB", {WireSet{"GRD-OS", "Grid", "", {WireField{"E", "East", 6, 0, "", 0}}, "", {}, {}},
                                       ServerSet("TWO")});
        ASSERT_EQ(Open(handle_, "GRD-OS"), KT_OK);
        ASSERT_EQ(Open(handle_, "GBRBAR"), KT_OK);
    }
    OverlayHandle *handle_ = nullptr;
};

// After the set code the reply has status FEFFFFFF, which is -2, one item and two values. Each
// value is a field code, a text and four bytes of flags: "E" with "512345" and 1, then "X" with
// "?" and 0.
TEST_F(DcpClientResults, AHandWorkedResultIsReadAndTheClientSetFollows) {
    // "grd-os": the set code matches in any case; field "X" is unknown.
    Answer(1607, {1657, HexBytes("01000000 6772642D6F7300"
                               "FEFFFFFF 01000000 02000000"
                               "4500 35313233343500 01000000"
                               "5800 3F00 00000000")});
    std::vector<const OverlayResult *> results;
    ASSERT_EQ(LookupOne(handle_, &results), KT_OK);
    ASSERT_EQ(results.size(), 2u);
    const OverlayResult &grid = *results[0];
    EXPECT_EQ(grid.ptSet, &handle_->ptSets[0]);
    // A failing status of a single set belongs to its result and does not fail the lookup, which
    // returned KT_OK.
    EXPECT_EQ(grid.iStatus, -2);
    ASSERT_EQ(grid.qwItemCount, 1u);
    ASSERT_EQ(grid.ptItems[0].qwValueCount, 2u);
    const OverlayValue &east = grid.ptItems[0].ptValues[0];
    // The value points at the field record in the handle's list and has no copy of it, so it is
    // good only as long as that list.
    EXPECT_EQ(east.uField.ptInfo, &handle_->ptSets[0].ptFields[0]);
    EXPECT_STREQ(east.psValue, "512345");
    EXPECT_EQ(east.qwFlags, KT_OVERLAY_VALUE_IMPUTED);
    const OverlayValue &unknown = grid.ptItems[0].ptValues[1];
    // A value whose field is not listed is kept with its text but without a field record, so
    // readers have to check ptInfo before using it.
    EXPECT_EQ(unknown.uField.ptInfo, nullptr);
    EXPECT_STREQ(unknown.psValue, "?");
    EXPECT_STREQ(results[1]->ptSet->psCode, "GBRBAR");
    EXPECT_STREQ(results[1]->ptItems[0].ptValues[0].psValue, "computed:GBRBAR");
}

TEST_F(DcpClientResults, ResultTextsAreCutTo99Characters) {
    const std::string longText(150, 'v');
    AnswerResults({WireResult{"GRD-OS", 0, {{{"E", longText}}}}});
    std::vector<const OverlayResult *> results;
    ASSERT_EQ(LookupOne(handle_, &results), KT_OK);
    EXPECT_EQ(std::string(results[0]->ptItems[0].ptValues[0].psValue), longText.substr(0, 99));
}

// Replies that leave no results: each fails the lookup with its status,
// and no plugin runs.
TEST_F(DcpClientResults, RepliesThatDoNotParseLeaveNoResults) {
    // A sound body for the cases that cut it short or add to it.
    const std::string good = LookupResultBytes({WireResult{"GRD-OS", 0, {{{"E", "1"}}}}});
    struct Case {
        const char *name;
        std::string body;
        StatusCode expected;
    };
    // Only GRD-OS counts as an open server set, so two results are already one too many; GBRBAR is
    // the client's. An unlisted set gives KT_ERR_DCP_BAD_SET, while the bodies that break the
    // format give KT_ERR_COMMS_BAD_VALUE. The count cases promise more items or values than there
    // are bytes left.
    const Case cases[] = {
        {"more results than open server sets",
         LookupResultBytes({WireResult{"GRD-OS", 0, {}}, WireResult{"GRD-OS", 0, {}}}), KT_ERR_COMMS_BAD_VALUE},
        {"set not listed", LookupResultBytes({WireResult{"NOPE", 0, {}}}), KT_ERR_DCP_BAD_SET},
        {"empty", "", KT_ERR_COMMS_BAD_VALUE},
        {"cut", good.substr(0, good.size() - 2), KT_ERR_COMMS_BAD_VALUE},
        {"bytes left", good + "x", KT_ERR_COMMS_BAD_VALUE},
        {"item count past end", DcpU32(1) + DcpText("GRD-OS") + DcpU32(0) + DcpU32(0x40000000), KT_ERR_COMMS_BAD_VALUE},
        {"value count past end", DcpU32(1) + DcpText("GRD-OS") + DcpU32(0) + DcpU32(1) + DcpU32(3) + "E",
         KT_ERR_COMMS_BAD_VALUE},
    };
    for (const Case &c : cases) {
        Answer(1607, {1657, c.body});
        // The log of plugin calls runs on across lookups, so it is emptied before each case.
        DcpPluginCalls().clear();
        std::vector<const OverlayResult *> results;
        EXPECT_EQ(LookupOne(handle_, &results), c.expected) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
        EXPECT_TRUE(DcpPluginCalls().empty()) << c.name;
        EXPECT_NE(DcpLastReport().find("DC2: Error in LOOKUP transaction"), std::string::npos) << c.name;
    }
}

// GBRBAR needs nothing from the server, yet it gets no result either: the client pass does not run
// once the message has failed.
TEST_F(DcpClientResults, ALookupThatTheServerRefusesLeavesNoResults) {
    Answer(1607, {0, "", KT_ERR_DCP_BAD_GLUE_HANDLE});
    std::vector<const OverlayResult *> results;
    EXPECT_EQ(LookupOne(handle_, &results), KT_ERR_DCP_BAD_GLUE_HANDLE);
    EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace kt::test::dcp
