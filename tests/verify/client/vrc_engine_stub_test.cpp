// The engine stand-in that the client's tests talk to: requests recorded
// with their bodies, scripted replies arriving in order at the client's
// reply callback (chunked replies included, and one reply replayed in a
// given number of chunks with its ZIP-to-DTS answer), scripts queued per
// id before the default, and a client's "ABORT" ending a request after a progress
// message when the server serves in worker threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_comms.h"
#include "kt_status_comms.h"
#include "kt_status_verify.h"
#include "support/hosts/comms_calls.h"
#include "support/kernel_fixture.h"
#include "support/engine/vrc_engine_stub.h"

namespace vrc_engine_stub_test {

using kt::test::ReceivedMessage;
using kt::test::VrcEngineStub;
using kt::test::VrcStubReply;
using kt::test::VrcStubScript;

// Serves both as a scripted status and as the status after an abort, so the tests can tell that
// the client receives exactly this value and not some other failure.
constexpr StatusCode kServerFailure = KT_ERR_VOV_TERMINATED;

// The replies of one transaction as the client's callback reads them.
struct StubExchange {
    StatusCode status = 12345;
    std::vector<ReceivedMessage> replies;
    bool abortOnProgress = false;
    CommsConnection *connection = nullptr;
};

// SendMessage runs this for the replies of a transaction and hands back, as datum, the
// StubExchange that StubTransact gave it. Replies are appended as they arrive, so their order in
// the vector is the order of delivery.
void CollectStubReply(CommsConnection *connection, void *datum) {
    auto *exchange = static_cast<StubExchange *>(datum);
    // Without a connection there is no message to read, so nothing is recorded and the reply count
    // stays true.
    if (connection == nullptr) return;
    exchange->replies.push_back(kt::test::ReceiveMessage(connection));
    // The reply is stored before this check, so the progress message still shows up in the results
    // of an aborted request. The abort goes back on the connection that delivered it, while the
    // outer SendMessage is still waiting.
    if (exchange->abortOnProgress && exchange->replies.back().dwId == kt::test::kVrcReplyProgress) {
        static const char abort[] = "ABORT";
        // sizeof counts the terminating zero, so six bytes are sent.
        kt::test::SendMessage(connection, 0, abort, sizeof abort, 0);
    }
}

// The body goes out by pointer and size, so zero bytes inside it survive. The callback writes into
// the local exchange, which is complete once SendMessage has returned.
StubExchange StubTransact(CommsConnection *client, uint32_t id, const std::string &body, bool abortOnProgress = false) {
    StubExchange exchange;
    exchange.abortOnProgress = abortOnProgress;
    exchange.status = kt::test::SendMessage(client, id, body.data(), body.size(), 0, &CollectStubReply, &exchange);
    return exchange;
}

// Reduces the replies to their ids, so that one comparison covers their number, kind and order.
std::vector<uint32_t> StubReplyIds(const StubExchange &exchange) {
    std::vector<uint32_t> ids;
    for (const ReceivedMessage &reply : exchange.replies) ids.push_back(reply.dwId);
    return ids;
}

class VrcEngineStubTest : public kt::test::KernelTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // A fatal failure here keeps the test body from running, but TearDown still runs and calls
        // Stop. The parameter goes straight to Start: true is the inline mode, false the worker
        // threads.
        ASSERT_EQ(stub_.Start(GetParam()), KT_OK);
    }
    void TearDown() override {
        // The stub goes down before the kernel that it was started on, the reverse of SetUp.
        stub_.Stop();
        KernelTest::TearDown();
    }
    VrcEngineStub stub_;
};

TEST_P(VrcEngineStubTest, RecordsRequestsAndPlaysChunkedRepliesInOrder) {
    // In chunks of 32768 the 70000 bytes split into 32768, 32768 and 4464: two ordinary chunks and
    // a last one, after the started message.
    const std::string reply(70000, 'r');
    stub_.Script(kt::test::kVrcMsgSearch, VrcStubScript{kt::test::VrcChunkedReply(reply, 32768), KT_OK, KT_OK});
    VrcStubScript log{{{kt::test::kVrcReplyLogText, "engine says hello", 0, false}}, KT_OK, KT_OK};
    // A default stays in force for its id, whereas a script queued with Script is used up by one
    // request.
    stub_.SetDefault(kt::test::kVrcMsgInitialise, log);

    // The length is given because the second byte is zero; without it the string would end after
    // one byte.
    const std::string init("\x01\x00\x02init", 7);
    StubExchange first = StubTransact(stub_.Connection(), kt::test::kVrcMsgInitialise, init);
    EXPECT_EQ(first.status, KT_OK);
    EXPECT_EQ(StubReplyIds(first), std::vector<uint32_t>{kt::test::kVrcReplyLogText});
    ASSERT_EQ(first.replies.size(), 1u);
    EXPECT_EQ(first.replies[0].sBody, "engine says hello");

    StubExchange search = StubTransact(stub_.Connection(), kt::test::kVrcMsgSearch, "search body");
    EXPECT_EQ(search.status, KT_OK);
    EXPECT_EQ(StubReplyIds(search), (std::vector<uint32_t>{kt::test::kVrcReplyStarted, kt::test::kVrcReplyChunk,
                                                           kt::test::kVrcReplyChunk, kt::test::kVrcReplyLastChunk}));
    std::string joined;
    // Starts at 1 because reply 0 is the started message, which carries none of the text.
    for (size_t n = 1; n < search.replies.size(); ++n) joined += search.replies[n].sBody;
    EXPECT_EQ(joined, reply);

    // The queued script was used once; the next search falls back to no replies.
    StubExchange again = StubTransact(stub_.Connection(), kt::test::kVrcMsgSearch, "second");
    EXPECT_EQ(again.status, KT_OK);
    EXPECT_TRUE(again.replies.empty());

    // Requests of all ids stand in one list in order of arrival. The search that had no script
    // left is recorded too, which makes three.
    const auto requests = stub_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].id, kt::test::kVrcMsgInitialise);
    EXPECT_EQ(requests[0].body, init);
    EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgSearch).size(), 2u);
    EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgSearch)[1].body, "second");
}

TEST_P(VrcEngineStubTest, ScriptedStatusReachesTheClientAndOtherIdsAreNotServed) {
    stub_.Script(kt::test::kVrcMsgMatchToDts,
                 VrcStubScript{{{kt::test::kVrcReplyZipToDts, "positions", 0, false}}, kServerFailure, KT_OK});
    StubExchange failed = StubTransact(stub_.Connection(), kt::test::kVrcMsgMatchToDts, "dts");
    EXPECT_EQ(failed.status, kServerFailure);
    EXPECT_EQ(StubReplyIds(failed), std::vector<uint32_t>{kt::test::kVrcReplyZipToDts});

    // The id 2805 is not served: the client gets a failure, and the count below shows that the
    // request was not recorded either.
    StubExchange outside = StubTransact(stub_.Connection(), 2805, "x");
    EXPECT_NE(outside.status, KT_OK);
    EXPECT_EQ(stub_.Requests().size(), 1u);
}

TEST_P(VrcEngineStubTest, EmptyReplyGivesOneEmptyLastChunk) {
    // With false as the third argument no started message is sent. An empty text still yields one
    // chunk, so the client sees an end to the reply.
    stub_.Script(kt::test::kVrcMsgSearch, VrcStubScript{kt::test::VrcChunkedReply("", 100, false), KT_OK, KT_OK});
    StubExchange search = StubTransact(stub_.Connection(), kt::test::kVrcMsgSearch, "s");
    EXPECT_EQ(search.status, KT_OK);
    EXPECT_EQ(StubReplyIds(search), std::vector<uint32_t>{kt::test::kVrcReplyLastChunk});
}

TEST_P(VrcEngineStubTest, ReplayedReplyComesInTheAskedChunksAndZipToDtsIsAnswered) {
    const std::string reply = "GBR" + std::string(1, '\0') + "0123456789abcdef";  // 20 bytes
    struct ChunkCase {
        size_t chunks;
        std::vector<size_t> sizes;  // of 2857..., 2851
    };
    // Twenty bytes in three chunks give 7, 7 and 6, the longer ones first. Asking for 40 gives
    // twenty chunks of one byte and no empty ones.
    const ChunkCase cases[] = {{1, {20}}, {3, {7, 7, 6}}, {40, std::vector<size_t>(20, 1)}};
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.chunks);
        // The numbers in the last argument are not part of the search reply; they come back in the
        // ZIP-to-DTS answer requested after the loop.
        stub_.ReplayReply(reply, c.chunks, {7, 0x01020304});
        StubExchange search = StubTransact(stub_.Connection(), kt::test::kVrcMsgSearch, "s");
        EXPECT_EQ(search.status, KT_OK);
        // One more than the chunks, for the started message in front.
        ASSERT_EQ(search.replies.size(), c.sizes.size() + 1);
        EXPECT_EQ(search.replies[0].dwId, kt::test::kVrcReplyStarted);
        std::string joined;
        for (size_t n = 1; n < search.replies.size(); ++n) {
            const bool last = n + 1 == search.replies.size();
            EXPECT_EQ(search.replies[n].dwId, last ? kt::test::kVrcReplyLastChunk : kt::test::kVrcReplyChunk);
            EXPECT_EQ(search.replies[n].sBody.size(), c.sizes[n - 1]);
            joined += search.replies[n].sBody;
        }
        EXPECT_EQ(joined, reply);
    }
    StubExchange dts = StubTransact(stub_.Connection(), kt::test::kVrcMsgMatchToDts, "d");
    EXPECT_EQ(dts.status, KT_OK);
    ASSERT_EQ(StubReplyIds(dts), std::vector<uint32_t>{kt::test::kVrcReplyZipToDts});
    // Ten bytes, low byte first: the count 2 in two bytes, then 7 and 0x01020304 in four bytes
    // apiece. The explicit length keeps the zero bytes.
    EXPECT_EQ(dts.replies[0].sBody, std::string("\x02\x00\x07\x00\x00\x00\x04\x03\x02\x01", 10));
}

INSTANTIATE_TEST_SUITE_P(InlineAndWorkers, VrcEngineStubTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Inline" : "Workers";
                         });

// Has no parameter: the abort has to reach the server while the request is still being served, so
// the stub is started with worker threads.
class VrcEngineStubWorkers : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(stub_.Start(false), KT_OK);
    }
    void TearDown() override {
        stub_.Stop();
        KernelTest::TearDown();
    }
    VrcEngineStub stub_;
};

TEST_F(VrcEngineStubWorkers, AnAwaitedAbortEndsTheRequestAfterTheProgressMessage) {
    // The true in the progress entry makes the server wait there for the client's abort. The last
    // chunk is scripted to prove that nothing follows once the abort has come.
    VrcStubScript script;
    script.replies = {{kt::test::kVrcReplyStarted, "", 0, false},
                      {kt::test::kVrcReplyProgress, "p", 0, true},
                      {kt::test::kVrcReplyLastChunk, "never sent", 0, false}};
    script.abortedStatus = kServerFailure;
    stub_.Script(kt::test::kVrcMsgSearch, script);
    // The final true makes CollectStubReply answer the progress message with "ABORT".
    StubExchange search = StubTransact(stub_.Connection(), kt::test::kVrcMsgSearch, "s", true);
    EXPECT_EQ(search.status, kServerFailure);
    EXPECT_EQ(StubReplyIds(search), (std::vector<uint32_t>{kt::test::kVrcReplyStarted, kt::test::kVrcReplyProgress}));
    EXPECT_EQ(stub_.AbortsSeen(), 1u);
}

}  // namespace vrc_engine_stub_test
