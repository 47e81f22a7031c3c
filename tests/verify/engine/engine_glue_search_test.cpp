// The search request as a client sees it: "START", progress texts, the
// reply in pieces, the client's stop, the overall time limit, and the
// ZIP-to-DTS request after a stopped search. A stand-in search writes a
// reply of a chosen size (a byte pattern) and reports progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kt_thread.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "support/engine/engine_fixture.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/scoring/engine_match_info.h"

namespace {

using kt::engine::EngineInstance;
using kt::test::EngineExchange;

constexpr uint64_t kPiece = KT_VRG_REPLY_PIECE;

// What the stand-in search does; reset by each test.
struct SearchStandInPlan {
    uint64_t replyBytes = 0;              // reply length, written in small steps
    std::vector<std::string> progress;    // texts sent as 2852 before the reply is written
    uint32_t timeLimit = 0;               // the request's time limit in ms
    int64_t startedAgo = 0;               // ms the search is made to have run already
    uint32_t timeoutSeen = 0;             // CheckTimeout's answer, when a limit test ran it
};
SearchStandInPlan gSearchStandIn;

uint8_t SearchPatternByte(uint64_t i) { return static_cast<uint8_t>((i * 7 + i / kPiece) % 251); }

std::string SearchPattern(uint64_t n) {
    std::string bytes(n, '\0');
    for (uint64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(SearchPatternByte(i));
    return bytes;
}

StatusCode SearchStandIn(EngineInstance *instance) {
    SearchStandInPlan &plan = gSearchStandIn;
    instance->input.timeLimit = plan.timeLimit;
    instance->search.startTick -= plan.startedAgo;
    plan.timeoutSeen = kt::engine::CheckTimeout(instance);
    for (const std::string &text : plan.progress) {
        const StatusCode status = kt::engine::ReportProgress(instance, text.c_str(), KT_VRG_MSG_PROGRESS);
        if (status != KT_OK) return status;
    }
    // Written as a scoring step writes: many small pieces.
    constexpr uint64_t kStep = 1000;
    for (uint64_t done = 0; done < plan.replyBytes;) {
        const uint64_t n = std::min(kStep, plan.replyBytes - done);
        const StatusCode status = kt::engine::CheckReturnBlock(instance, n);
        if (status != KT_OK) return status;
        uint8_t *out = instance->reply.data + instance->reply.used;
        for (uint64_t i = 0; i < n; ++i) out[i] = SearchPatternByte(done + i);
        instance->reply.used += n;
        done += n;
    }
    return KT_OK;
}

class EngineGlueSearchTest : public kt::test::EngineGlueTest {
protected:
    void SetUp() override {
        EngineGlueTest::SetUp();
        if (HasFatalFailure()) return;
        gSearchStandIn = SearchStandInPlan{};
        ASSERT_NO_FATAL_FAILURE(StartHost(kt::test::EngineTransport::kInline));
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);
        SetHooks(nullptr, &SearchStandIn);
        ASSERT_EQ(Initialise().status, KT_OK);
    }

    // A search whose client sends the stop (id, body) when the first
    // progress text arrives.
    EngineExchange SearchStoppedBy(uint32_t stopId, const std::string &stopBody) {
        EngineExchange exchange;
        bool stopSent = false;
        exchange.status = kt::test::Transact(
            connection_, KT_VRG_MSG_SEARCH, MinimalSearchBody(),
            [&](CommsConnection *reply) {
                if (reply == nullptr) return;
                exchange.replies.push_back(kt::test::ReceiveMessage(reply));
                if (stopSent || exchange.replies.back().dwId != KT_VRG_MSG_PROGRESS) return;
                stopSent = true;
                kt::test::SendMessage(reply, stopId, stopBody.data(), stopBody.size(), 0);
            },
            0, 0);
        EXPECT_TRUE(stopSent);
        return exchange;
    }
};

// The message ids a reply of n bytes goes out as, after the start.
std::vector<uint32_t> SearchReplyIds(uint64_t n, std::vector<uint32_t> ids = {KT_VRG_MSG_START}) {
    if (n == 0) return ids;
    for (uint64_t left = n; left > kPiece; left -= kPiece) ids.push_back(KT_VRG_MSG_REPLY_PIECE);
    ids.push_back(KT_VRG_MSG_REPLY_LAST);
    return ids;
}

TEST_F(EngineGlueSearchTest, ReplyGoesOutInPiecesByteForByte) {
    const uint64_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 5};
    for (const uint64_t n : sizes) {
        SCOPED_TRACE(n);
        gSearchStandIn.replyBytes = n;
        const EngineExchange search = Search();
        EXPECT_EQ(search.status, KT_OK);
        EXPECT_EQ(search.Ids(), SearchReplyIds(n));
        ASSERT_FALSE(search.replies.empty());
        EXPECT_EQ(search.replies[0].sBody, std::string("START", 6));
        for (const std::string &piece : search.Bodies(KT_VRG_MSG_REPLY_PIECE)) EXPECT_EQ(piece.size(), kPiece);
        const std::vector<std::string> last = search.Bodies(KT_VRG_MSG_REPLY_LAST);
        if (n > 0) {
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(last[0].size(), n - (n - 1) / kPiece * kPiece);
        }
        EXPECT_TRUE(search.SearchReply() == SearchPattern(n)) << "reply bytes differ";
    }
}

TEST_F(EngineGlueSearchTest, ProgressTextsComeWithTheirNulBeforeTheReply) {
    gSearchStandIn.replyBytes = 3;
    gSearchStandIn.progress = {"Place lookup", ""};
    const EngineExchange search = Search();
    EXPECT_EQ(search.status, KT_OK);
    EXPECT_EQ(search.Ids(), (std::vector<uint32_t>{KT_VRG_MSG_START, KT_VRG_MSG_PROGRESS, KT_VRG_MSG_PROGRESS,
                                                   KT_VRG_MSG_REPLY_LAST}));
    EXPECT_EQ(search.Bodies(KT_VRG_MSG_PROGRESS),
              (std::vector<std::string>{std::string("Place lookup", 13), std::string(1, '\0')}));
}

// Any client message while the search runs stops it: no reply, the rest of
// the progress is not sent, and the whole stop message is taken, so the
// next search is served normally.
TEST_F(EngineGlueSearchTest, ClientStopEndsTheSearchWithoutReply) {
    struct StopCase {
        const char *name;
        uint32_t id;
        std::string body;
    };
    const StopCase cases[] = {
        {"abort", 0, std::string("ABORT", 6)},
        {"long abort", 0, std::string(100, 'A')},
        {"long, other id", 7, std::string(100, 'B')},
        {"shorter than the abort", 9, std::string("X", 2)},
        {"empty", 0, std::string()},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        gSearchStandIn.replyBytes = kPiece + 10;
        gSearchStandIn.progress = {"one", "two"};
        const EngineExchange stopped = SearchStoppedBy(c.id, c.body);
        EXPECT_EQ(stopped.status, KT_OK);
        EXPECT_EQ(stopped.Ids(), (std::vector<uint32_t>{KT_VRG_MSG_START, KT_VRG_MSG_PROGRESS}));

        gSearchStandIn.progress.clear();
        gSearchStandIn.replyBytes = 20;
        const EngineExchange next = Search();
        EXPECT_EQ(next.status, KT_OK);
        EXPECT_EQ(next.Ids(), SearchReplyIds(20));
        EXPECT_TRUE(next.SearchReply() == SearchPattern(20));
    }
}

// A search past its time limit ends as stopped but still sends its reply;
// a limit of 0 never stops it.
TEST_F(EngineGlueSearchTest, TimeLimitStopsTheSearchButKeepsTheReply) {
    struct LimitCase {
        uint32_t limit;
        int64_t startedAgo;
        uint32_t stopped;
    };
    const LimitCase cases[] = {{10, 1000, 1}, {0, 1000000, 0}, {100000, 0, 0}};
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.limit);
        gSearchStandIn = SearchStandInPlan{};
        gSearchStandIn.replyBytes = 50;
        gSearchStandIn.progress = {"stage"};
        gSearchStandIn.timeLimit = c.limit;
        gSearchStandIn.startedAgo = c.startedAgo;
        const EngineExchange search = Search();
        EXPECT_EQ(search.status, KT_OK);
        EXPECT_EQ(gSearchStandIn.timeoutSeen, c.stopped);
        // A stopped search sends no further progress.
        const std::vector<uint32_t> start = c.stopped != 0
                                                ? std::vector<uint32_t>{KT_VRG_MSG_START}
                                                : std::vector<uint32_t>{KT_VRG_MSG_START, KT_VRG_MSG_PROGRESS};
        EXPECT_EQ(search.Ids(), SearchReplyIds(50, start));
        EXPECT_TRUE(search.SearchReply() == SearchPattern(50));
    }
}

// A stopped search leaves its stop behind it: the ZIP-to-DTS request that
// follows is answered.
TEST_F(EngineGlueSearchTest, ZipToDtsAfterAStoppedSearchIsAnswered) {
    gSearchStandIn.replyBytes = 5;
    gSearchStandIn.progress = {"one"};
    const EngineExchange stopped = SearchStoppedBy(0, std::string("ABORT", 6));
    ASSERT_EQ(stopped.Ids(), (std::vector<uint32_t>{KT_VRG_MSG_START, KT_VRG_MSG_PROGRESS}));
    const EngineExchange zip = ZipToDts(std::string("12345\0" "6789\0", 11));
    EXPECT_EQ(zip.status, KT_OK);
    EXPECT_EQ(zip.Ids(), std::vector<uint32_t>{KT_VRG_MSG_ZIP_REPLY});
}

// With the search-flow trace on, each search sends its engine log text
// (2856) last and empties it: the stop and the time-out are told once.
TEST_F(EngineGlueSearchTest, TraceSendsTheLogOfEachSearchOnce) {
    struct TraceRestore {
        uint32_t saved = gdwTracing;
        ~TraceRestore() { gdwTracing = saved; }
    } restore;
    gdwTracing = 0x1;
    auto logOf = [](const EngineExchange &exchange) {
        const std::vector<std::string> logs = exchange.Bodies(KT_VRG_MSG_LOG);
        return logs.empty() ? std::string("(none)") : logs.back();
    };
    auto lastId = [](const EngineExchange &exchange) {
        return exchange.replies.empty() ? 0u : exchange.replies.back().dwId;
    };
    gSearchStandIn.replyBytes = 5;
    gSearchStandIn.progress = {"one"};
    const EngineExchange stopped = SearchStoppedBy(0, std::string("ABORT", 6));
    EXPECT_EQ(lastId(stopped), KT_VRG_MSG_LOG);
    EXPECT_NE(logOf(stopped).find("[Termination request received]\n"), std::string::npos) << logOf(stopped);

    gSearchStandIn.timeLimit = 1;
    gSearchStandIn.startedAgo = 1000;
    const EngineExchange late = Search();
    EXPECT_EQ(lastId(late), KT_VRG_MSG_LOG);
    EXPECT_EQ(logOf(late).find("[Termination request received]"), std::string::npos) << logOf(late);
    EXPECT_NE(logOf(late).find("Overall search timeout"), std::string::npos) << logOf(late);
    EXPECT_TRUE(late.SearchReply() == SearchPattern(5));
}

// Over TCP a search with nothing to find still answers: the client sees the
// start and the reply's last piece, and the connection keeps serving.
class EngineGlueSearchTcpTest : public kt::test::EngineGlueTest {};

TEST_F(EngineGlueSearchTcpTest, SearchOverTcpSendsTheStartAndTheReply) {
    ASSERT_NO_FATAL_FAILURE(StartHost(kt::test::EngineTransport::kTcp));
    ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    ASSERT_EQ(Initialise().status, KT_OK);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const EngineExchange search = Search(MinimalSearchBody());
        EXPECT_EQ(search.status, KT_OK);
        EXPECT_EQ(search.Ids(), (std::vector<uint32_t>{KT_VRG_MSG_START, KT_VRG_MSG_REPLY_LAST}));
        ASSERT_EQ(search.replies.size(), 2u);
        EXPECT_EQ(search.replies[0].sBody, std::string("START", 6));
        EXPECT_FALSE(search.replies[1].sBody.empty());
    }
}

}  // namespace
