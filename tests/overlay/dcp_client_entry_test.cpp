// The Overlay client's entry, clients and handles: refusals before the
// library starts and of unknown codes, Startup with message 1601, Create,
// Destroy and Shutdown with their messages and failures, and the handle
// table growing past its first 10 entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "support/hosts/dcp_test_server.h"
#include "support/map_settings.h"

namespace kt::test::dcp {
namespace {

// Written as a plain TEST so that no fixture starts the library first. Code 11 is in the loop
// although it is unassigned: here it gives KT_ERR_DCP_NOT_STARTED, while AnUnassignedCodeIsRefused
// gets KT_ERR_DCP_BAD_FUNCTION for it. The started check therefore comes before the code is looked
// at.
TEST(DcpClientUnstarted, EveryCodeFailsWhileTheLibraryIsNotStarted) {
    ASSERT_EQ(gwLibCount, 0u);
    for (uint32_t code = 0; code <= 11; ++code) {
        OverlayRequest request = DcpBlock(code, nullptr);
        EXPECT_EQ(KTDCPApi(&request), KT_ERR_DCP_NOT_STARTED) << code;
        // The status is written into the block as well as returned, so a caller can read either.
        EXPECT_EQ(request.iStatus, KT_ERR_DCP_NOT_STARTED);
    }
}

class DcpClientEntry : public DcpClientTest {};

TEST_F(DcpClientEntry, AnUnassignedCodeIsRefused) {
    OverlayRequest request = DcpBlock(11, nullptr);
    EXPECT_EQ(KTDCPApi(&request), KT_ERR_DCP_BAD_FUNCTION);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DcpClientEntry, StartupSendsAnEmptyInitialiseAndRegistersTheComponent) {
    ASSERT_EQ(StartClient(), KT_OK);
    ASSERT_NE(client_, nullptr);
    const std::vector<DcpCapturedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, 1601u);
    EXPECT_EQ(requests[0].version, 1u);
    EXPECT_EQ(requests[0].body, "");
    // Only a part of the version text is matched, so the text around it can change without
    // breaking the test.
    EXPECT_NE(std::string(gsLibVer).find("ktdc2ld 2.40"), std::string::npos) << gsLibVer;
}

TEST_F(DcpClientEntry, AFailedStartupPassesTheServerStatusOnAndMakesNoClient) {
    // An answer is the reply id, its body and a status, which counts as success when left out. Id
    // 0 with an empty body stands for no reply.
    Answer(1601, {0, "", KT_ERR_DCP_NO_GLUE});
    EXPECT_EQ(StartClient(), KT_ERR_DCP_NO_GLUE);
    EXPECT_EQ(client_, nullptr);
    EXPECT_NE(DcpLastReport().find("DC2: Failure during server initialisation"), std::string::npos);
}

TEST_F(DcpClientEntry, CreateKeepsTheServerHandleAndTheDataId) {
    ASSERT_EQ(StartClient(), KT_OK);
    Answer(1602, {1652, DcpU32(0x01020304)});
    OverlayHandle *handle = CreateHandle("GBR");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->qwServerHandle, 0x01020304u);
    EXPECT_STREQ(handle->sDataId, "GBR");
    // Handle and client point at each other: Destroy finds the table through ptClient, and the
    // first handle takes entry 0.
    EXPECT_EQ(handle->ptClient, client_);
    EXPECT_EQ(client_->pptHandles[0], handle);
}

// Replies that leave no handle: a failing status, a reply of another id,
// none at all, or a body that is not one u32.
TEST_F(DcpClientEntry, ACreateThatFailsLeavesNoHandle) {
    struct Case {
        const char *name;
        DcpAnswer answer;
        StatusCode expected;
    };
    // The first case pairs a well-formed body with a failing status, so the status alone must
    // decide. In the others the server reports success, and the client itself has to turn the
    // reply into KT_ERR_COMMS_BAD_VALUE.
    const Case cases[] = {
        {"server status", {1652, DcpU32(1), KT_ERR_DCP_NO_GLUE_HANDLE}, KT_ERR_DCP_NO_GLUE_HANDLE},
        {"other reply", {1654, DcpU32(1)}, KT_ERR_COMMS_BAD_VALUE},
        {"no reply", {0, ""}, KT_ERR_COMMS_BAD_VALUE},
        {"short body", {1652, "\x01\x02"}, KT_ERR_COMMS_BAD_VALUE},
        {"long body", {1652, DcpU32(1) + "x"}, KT_ERR_COMMS_BAD_VALUE},
    };
    ASSERT_EQ(StartClient(), KT_OK);
    for (const Case &c : cases) {
        Answer(1602, c.answer);
        // Starts as KT_OK so that a failure which never writes the status is caught below.
        StatusCode status = KT_OK;
        EXPECT_EQ(CreateHandle("GBR", "044", &status), nullptr) << c.name;
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_NE(DcpLastReport().find("DC2: Error during CREATE transaction"), std::string::npos) << c.name;
    }
    // Five failed creates leave the table at its starting capacity of 0, so no entry was made
    // ready for a handle that never came.
    EXPECT_EQ(client_->qwCapacity, 0u);
}

TEST_F(DcpClientEntry, TheHandleTableGrowsByTenAndReusesFreedEntries) {
    ASSERT_EQ(StartClient(), KT_OK);
    std::vector<OverlayHandle *> handles;
    // Eleven handles force two growths, from 0 to 10 and from 10 to 20, and fill entries 0 to 10.
    for (int i = 0; i < 11; ++i) handles.push_back(CreateHandle("GBR"));
    EXPECT_EQ(client_->qwCapacity, 20u);
    OverlayRequest destroy = DcpBlock(KT_DCP_DESTROY, handles[3]);
    ASSERT_EQ(KTDCPApi(&destroy), KT_OK);
    EXPECT_EQ(client_->pptHandles[3], nullptr);
    // Entries 11 to 19 are free too, but the search starts from the front, so the hole at entry 3
    // is filled first.
    OverlayHandle *again = CreateHandle("FRA");
    EXPECT_EQ(client_->pptHandles[3], again);
}

TEST_F(DcpClientEntry, DestroySendsTheHandleAndForgetsIt) {
    ASSERT_EQ(StartClient(), KT_OK);
    OverlayHandle *handle = CreateHandle("GBR");
    // Drops the messages of Startup and Create, so that the count of one below is the destroy
    // alone.
    ForgetRequests();
    OverlayRequest request = DcpBlock(KT_DCP_DESTROY, handle);
    ASSERT_EQ(KTDCPApi(&request), KT_OK);
    const std::vector<DcpCapturedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, 1603u);
    // The test server's handle 7 as a four-byte little-endian number; the client's own pointer
    // never goes on the wire.
    EXPECT_EQ(requests[0].body, HexBytes("07000000"));
    // The same handle again is no longer the client's: the table is
    // searched, not the freed handle.
    EXPECT_EQ(client_->pptHandles[0], nullptr);
}

// The caller gets the server's status, yet the table entry is cleared all the same. A failed
// Destroy therefore cannot be repeated with the same handle.
TEST_F(DcpClientEntry, ADestroyThatFailsAtTheServerStillFreesTheHandle) {
    ASSERT_EQ(StartClient(), KT_OK);
    OverlayHandle *handle = CreateHandle("GBR");
    Answer(1603, {0, "", KT_ERR_DCP_BAD_GLUE_HANDLE});
    OverlayRequest request = DcpBlock(KT_DCP_DESTROY, handle);
    EXPECT_EQ(KTDCPApi(&request), KT_ERR_DCP_BAD_GLUE_HANDLE);
    EXPECT_NE(DcpLastReport().find("DC2: Error during DESTROY transaction"), std::string::npos);
    EXPECT_EQ(client_->pptHandles[0], nullptr);
}

// Destroy searches the table of the client that the handle names. The handle stays in the first
// client's table while ptClient names the second, whose table does not hold it, so the call fails
// before any message is sent.
TEST_F(DcpClientEntry, AHandleOfAnotherClientIsNotDestroyed) {
    ASSERT_EQ(StartClient(), KT_OK);
    OverlayHandle *handle = CreateHandle("GBR");
    // Keeps the first client reachable, since client_ is about to be overwritten and the test
    // shuts the first one down itself.
    OverlayClient *first = client_;
    client_ = nullptr;
    ASSERT_EQ(StartClient(), KT_OK);
    // Moved to the second client behind the first's back.
    handle->ptClient = client_;
    ForgetRequests();
    OverlayRequest request = DcpBlock(KT_DCP_DESTROY, handle);
    EXPECT_EQ(KTDCPApi(&request), KT_ERR_DCP_NO_HANDLE);
    EXPECT_NE(DcpLastReport().find("DC2: Unable to locate handle to destroy"), std::string::npos);
    EXPECT_TRUE(Requests().empty());
    // Put back before the shutdown, so that the first client meets a handle which names it again.
    handle->ptClient = first;
    OverlayRequest shutdown = DcpBlock(KT_DCP_SHUTDOWN, first);
    EXPECT_EQ(KTDCPApi(&shutdown), KT_OK);
}

// The first handle gets a set list, an open set and results, so that Shutdown has some of each to
// release; the second stays bare.
TEST_F(DcpClientEntry, ShutdownDestroysEveryHandleEvenWhenTheServerRefuses) {
    ASSERT_EQ(StartClient(), KT_OK);
    OverlayHandle *a = CreateHandle("GBR");
    AnswerList({ServerSet("ONE")});
    ASSERT_EQ(List(a), KT_OK);
    ASSERT_EQ(Open(a, "ONE"), KT_OK);
    LookupOne(a);
    CreateHandle("FRA");
    ForgetRequests();
    Answer(1603, {0, "", KT_ERR_DCP_BAD_GLUE_HANDLE});
    OverlayRequest request = DcpBlock(KT_DCP_SHUTDOWN, client_);
    EXPECT_EQ(KTDCPApi(&request), KT_OK);
    client_ = nullptr;
    // One destroy for each handle: the first refusal does not stop the second. No 1606 is sent for
    // the set still open on the first handle.
    EXPECT_EQ(RequestIds(), (std::vector<uint32_t>{1603, 1603}));
}

}  // namespace
}  // namespace kt::test::dcp

namespace kt::test::dcp {
namespace {

MemUsage DcpUsage() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage;
}

// The pool allocator with its statistics, so that blocks can be counted.
class DcpClientMemory : public DcpClientTest {
protected:
    // The allocator is chosen before the base SetUp runs, so that it is already settled for
    // whatever that sets up; swapping the two calls would lose this.
    void SetUp() override {
        settings_.Set("MemAllocator", "Pools");
        DcpClientTest::SetUp();
    }
    MapSettings settings_;
};

// Everything a handle was given (set list, open sets, results with their
// items, plugin values) goes back when it is destroyed.
TEST_F(DcpClientMemory, ADestroyedHandleLeavesNothingAllocated) {
    ASSERT_EQ(StartClient(), KT_OK);
    // This first create grows the table from 0 to 10 entries before the count is taken. The next
    // handle then fits without a growth that would outlive it and upset the comparison.
    CreateHandle("GBR");  // the handle table stays with the client
    const MemUsage before = DcpUsage();
    OverlayHandle *handle = CreateHandle("GBB");
    ASSERT_NE(handle, nullptr);
    AnswerList({ServerSet("ONE"), WireSet{"TWO", "Two", "id", {WireField{"F", "G", 1, 2, "fmt", 0}}, "sub",
                                           {WireSubset{"a", "b"}}, {}}});
    ASSERT_EQ(List(handle), KT_OK);
    ASSERT_EQ(Open(handle, "ONE"), KT_OK);
    ASSERT_EQ(Open(handle, "GBRBAR"), KT_OK);
    AnswerResults({WireResult{"ONE", 0, {{{"V", "1"}, {"X", "2"}}, {}}}});
    std::vector<const OverlayResult *> results;
    ASSERT_EQ(LookupOne(handle, &results), KT_OK);
    // One result from the server for ONE and one computed by the client for GBRBAR, so both kinds
    // are allocated.
    ASSERT_EQ(results.size(), 2u);
    // The second lookup replaces the results of the first; any block it failed to give back would
    // show in the final count.
    ASSERT_EQ(LookupOne(handle, &results), KT_OK);
    // Proves that the count moves at all. With statistics that stood still, the equality at the
    // end would hold without meaning anything.
    EXPECT_GT(DcpUsage().qwDataCount, before.qwDataCount);
    OverlayRequest destroy = DcpBlock(KT_DCP_DESTROY, handle);
    ASSERT_EQ(KTDCPApi(&destroy), KT_OK);
    EXPECT_EQ(DcpUsage().qwDataCount, before.qwDataCount);
}

}  // namespace
}  // namespace kt::test::dcp
