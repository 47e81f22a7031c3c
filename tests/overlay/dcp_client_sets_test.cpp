// Opening and closing Overlay sets through the client: code length, unknown
// sets, sets opened twice, sets of the client alone (no message), closing
// keeps the order and plugins of the others, a second List closes what is
// open, and the lookup's client pass (a mixed set completes the server's
// result, or fails without one).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kt_status_comms.h"
#include "support/hosts/dcp_test_server.h"

namespace kt::test::dcp {
namespace {

using OpenList = std::vector<std::pair<std::string, OverlayClientPluginFn>>;

// The tests start from ListedHandle, which leaves the request log empty, so Requests shows only
// what the calls under test have sent.
class DcpClientSets : public DcpClientTest {};

TEST_F(DcpClientSets, ACodeOfTenCharactersIsRefusedBeforeAnyMessageAndNineAreAccepted) {
    // The ten-character code is listed as well, so its refusal below is due to its length and not
    // to a failed search.
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ABCDEFGHI"), ServerSet("ABCDEFGHIJ")});
    EXPECT_EQ(Open(handle, "ABCDEFGHIJ"), KT_ERR_DCP_BAD_SET);
    EXPECT_NE(DcpLastReport().find("DC2: Overlay set code too large"), std::string::npos);
    EXPECT_EQ(Close(handle, "ABCDEFGHIJ"), KT_ERR_DCP_BAD_SET);
    EXPECT_TRUE(Requests().empty());
    // Nine characters is the longest code accepted, and it is found although the case differs from
    // the list.
    EXPECT_EQ(Open(handle, "abcdefghi"), KT_OK);
    EXPECT_EQ(RequestIds(), std::vector<uint32_t>{1605});
}

TEST_F(DcpClientSets, AnUnknownSetIsNamedInTheReport) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE")});
    EXPECT_EQ(Open(handle, "TWO"), KT_ERR_DCP_BAD_SET);
    EXPECT_NE(DcpLastReport().find("DC2: Unable to locate Overlay set 'TWO'"), std::string::npos);
    // Listed but not open.
    EXPECT_EQ(Close(handle, "ONE"), KT_ERR_DCP_BAD_SET);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DcpClientSets, OpeningTwiceKeepsOneEntryAndSendsOneMessage) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE")});
    EXPECT_EQ(Open(handle, "ONE"), KT_OK);
    // The open set is recognised in any case, and the call succeeds without asking the server
    // again.
    EXPECT_EQ(Open(handle, "one"), KT_OK);
    EXPECT_EQ(handle->qwOpenCount, 1u);
    EXPECT_EQ(RequestIds(), std::vector<uint32_t>{1605});
}

TEST_F(DcpClientSets, AFailedOpenLeavesTheSetClosed) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE")});
    Answer(1605, {0, "", KT_ERR_DCP_TRANSACTION});
    EXPECT_EQ(Open(handle, "ONE"), KT_ERR_DCP_TRANSACTION);
    EXPECT_NE(DcpLastReport().find("DC2: Error in OPEN transaction"), std::string::npos);
    // The entry counts as open only once the server has agreed; an entry left behind would claim a
    // set that the server does not have open.
    EXPECT_EQ(handle->qwOpenCount, 0u);
}

TEST_F(DcpClientSets, ASetOfTheClientAloneIsOpenedAndClosedWithoutMessages) {
    OverlayHandle *handle = ListedHandle("GBB", {ServerSet("ONE")});
    EXPECT_EQ(Open(handle, "GBRBAR"), KT_OK);
    EXPECT_EQ(OpenSets(handle), (OpenList{{"GBRBAR", &DcpTestPlugin}}));
    EXPECT_EQ(Close(handle, "gbrbar"), KT_OK);
    EXPECT_EQ(handle->qwOpenCount, 0u);
    EXPECT_TRUE(Requests().empty());
}

// GBRKTL is opened before GBRBAR although the list has them the other way round. The checks can
// therefore tell the order of opening, which Close must keep, from the order of the list.
TEST_F(DcpClientSets, ClosingTheFirstOfThreeKeepsTheOthersInOrderWithTheirPlugins) {
    OverlayHandle *handle = ListedHandle("GBB", {ServerSet("ONE")});
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    ASSERT_EQ(Open(handle, "GBRKTL"), KT_OK);
    ASSERT_EQ(Open(handle, "GBRBAR"), KT_OK);
    // Leaves only the close to be counted below.
    ForgetRequests();
    ASSERT_EQ(Close(handle, "ONE"), KT_OK);
    EXPECT_EQ(OpenSets(handle), (OpenList{{"GBRKTL", &DcpTestPlugin}, {"GBRBAR", &DcpTestPlugin}}));
    const std::vector<DcpCapturedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, 1606u);
    EXPECT_EQ(requests[0].body, DcpU32(kServerHandle) + DcpText("ONE"));
    // The lookup runs the plugins in that order, each into its own result.
    std::vector<const OverlayResult *> results;
    ASSERT_EQ(LookupOne(handle, &results), KT_OK);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_STREQ(results[0]->ptSet->psCode, "GBRKTL");
    EXPECT_STREQ(results[0]->ptItems[0].ptValues[0].psValue, "computed:GBRKTL");
    EXPECT_STREQ(results[1]->ptSet->psCode, "GBRBAR");
    ASSERT_EQ(DcpPluginCalls().size(), 2u);
    // The index is the set's place in the list, not among the open sets: ONE is 0, GBRBAR 1 and
    // GBRKTL 2.
    EXPECT_EQ(DcpPluginCalls()[0].setIndex, 2u);
}

// Unlike Destroy, which drops the handle whatever the server says, a refused Close changes
// nothing, so the client still agrees with the server and the call can be repeated.
TEST_F(DcpClientSets, AFailedCloseLeavesTheSetOpen) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE")});
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    Answer(1606, {0, "", KT_ERR_DCP_SET_NOT_OPEN});
    EXPECT_EQ(Close(handle, "ONE"), KT_ERR_DCP_SET_NOT_OPEN);
    EXPECT_NE(DcpLastReport().find("DC2: Error in CLOSE transaction"), std::string::npos);
    EXPECT_EQ(handle->qwOpenCount, 1u);
}

TEST_F(DcpClientSets, IsSetOpenIgnoresCase) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE"), ServerSet("TWO")});
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    for (const auto &[code, open] : std::vector<std::pair<const char *, uint64_t>>{{"one", 1}, {"TWO", 0}, {"X", 0}}) {
        // Slot 1 starts at 77 so that an answer of 0 is seen to be written. An unlisted code such
        // as X is no error here: the call gives KT_OK and 0.
        OverlayRequest request = DcpBlock(KT_DCP_IS_SET_OPEN, handle, {DcpSlot(code), 77});
        EXPECT_EQ(KTDCPApi(&request), KT_OK);
        EXPECT_EQ(request.aSlot[1], open) << code;
    }
}

TEST_F(DcpClientSets, ASecondListClosesTheOpenSetsFirst) {
    OverlayHandle *handle = ListedHandle("GBB", {ServerSet("ONE"), ServerSet("TWO")});
    ASSERT_EQ(Open(handle, "TWO"), KT_OK);
    ASSERT_EQ(Open(handle, "GBRBAR"), KT_OK);
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    ASSERT_EQ(LookupOne(handle), KT_OK);
    ForgetRequests();
    AnswerList({ServerSet("THREE")});
    std::vector<const OverlaySetInfo *> sets;
    ASSERT_EQ(List(handle, &sets), KT_OK);
    EXPECT_EQ(Codes(sets), (std::vector<std::string>{"THREE", "GBRBAR", "GBRKTL"}));
    const std::vector<DcpCapturedRequest> requests = Requests();
    // Two closes and then the new list. The closes go out in the order of opening, TWO before ONE,
    // and GBRBAR between them sends nothing because the server does not know it.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, DcpU32(kServerHandle) + DcpText("TWO"));
    EXPECT_EQ(requests[1].body, DcpU32(kServerHandle) + DcpText("ONE"));
    EXPECT_EQ(requests[2].id, 1604u);
    EXPECT_EQ(handle->qwOpenCount, 0u);
    // Results point into the set list through ptSet, so they cannot outlive the list they were
    // read against.
    EXPECT_EQ(handle->qwResultCount, 0u);
    // Both slots start at 99 so that the zeros are seen to be written and not just left over.
    OverlayRequest results = DcpBlock(KT_DCP_RESULTS, handle, {99, 99});
    EXPECT_EQ(KTDCPApi(&results), KT_OK);
    EXPECT_EQ(results.aSlot[0], 0u);
    EXPECT_EQ(results.aSlot[1], 0u);
}

TEST_F(DcpClientSets, AMixedSetCompletesTheServersResult) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE"), MixedSet("SUP", {"rule"})});
    // SUP is opened before ONE while the reply has ONE first. The plugin must find its result by
    // set, not by position, and the results keep the order of the reply.
    ASSERT_EQ(Open(handle, "SUP"), KT_OK);
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    EXPECT_EQ(RequestIds(), (std::vector<uint32_t>{1605, 1605}));
    AnswerResults({WireResult{"ONE", 0, {{{"V", "1"}}}}, WireResult{"SUP", 0, {{{"S", "a"}}, {{"C", "b"}}}}});
    LLD lld{};
    OverlayRef ref{};
    const OverlayLookupEntry entry{nullptr, nullptr, &lld, 0, nullptr, &ref};
    std::vector<const OverlayResult *> results;
    ASSERT_EQ(Lookup(handle, &entry, 1, &results), KT_OK);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_STREQ(results[1]->ptSet->psCode, "SUP");
    // The plugin works on the server's own result and sets its status, so the count stays at two
    // and no second result for SUP appears.
    EXPECT_EQ(results[1]->iStatus, kDcpSuppressStatus);
    EXPECT_EQ(results[0]->iStatus, KT_OK);
    ASSERT_EQ(DcpPluginCalls().size(), 1u);
    // The plugin is called once, for SUP, and already sees the two items the server sent. ONE has
    // no plugin and is left as it came.
    EXPECT_EQ(DcpPluginCalls()[0].itemsBefore, 2u);
    EXPECT_EQ(DcpPluginCalls()[0].setIndex, 1u);
    EXPECT_EQ(DcpPluginCalls()[0].lld, &lld);
}

// The reply is well formed but has no result for SUP, so there is nothing for the plugin to
// complete. The client pass fails before the plugin is called.
TEST_F(DcpClientSets, AMixedSetWithoutAServerResultFailsThePass) {
    OverlayHandle *handle = ListedHandle("GBR", {ServerSet("ONE"), MixedSet("SUP", {"rule"})});
    ASSERT_EQ(Open(handle, "SUP"), KT_OK);
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    AnswerResults({WireResult{"ONE", 0, {}}});
    std::vector<const OverlayResult *> results;
    EXPECT_EQ(LookupOne(handle, &results), KT_ERR_DCP_NO_PLUGIN);
    const std::string report = DcpLastReport();
    EXPECT_NE(report.find("DC2: Unable to locate overlay server result"), std::string::npos) << report;
    EXPECT_NE(report.find("DC2: Error during client Overlay lookup"), std::string::npos) << report;
    // The server's results are handed out all the same.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_STREQ(results[0]->ptSet->psCode, "ONE");
    EXPECT_TRUE(DcpPluginCalls().empty());
}

TEST_F(DcpClientSets, ASetBoundToARowWithoutAFunctionIsNotComputed) {
    // The first part of the table is empty, so its null row is row 1 and the suppression row is
    // row 2. That row matches GBR but has no function.
    static const OverlayClientPluginRow kNoSuppressFunction[] = {
        {nullptr, nullptr, nullptr}, {"GBR", "", nullptr}, {nullptr, nullptr, nullptr}};
    kt::overlay::dcp::SetClientPluginTable(kNoSuppressFunction);
    OverlayHandle *handle = ListedHandle("GBR", {MixedSet("SUP", {"rule"})});
    EXPECT_EQ(handle->ptSets[0].qwPlugin, 2u);
    ASSERT_EQ(Open(handle, "SUP"), KT_OK);
    EXPECT_EQ(OpenSets(handle), (OpenList{{"SUP", nullptr}}));
    // A reply without a result for SUP, which fails the test above. Here the lookup succeeds,
    // because a set without a function is passed over before its result is looked for.
    AnswerResults({});
    std::vector<const OverlayResult *> results;
    EXPECT_EQ(LookupOne(handle, &results), KT_OK);
    EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace kt::test::dcp
