// The drill-down glue's search (1201) and step (1204) as a host serves
// them: a server with the housekeeping glue and the drill-down glue (in
// process, or a server process over TCP), the data set made current on the
// connection through the housekeeping client, then raw 1200, 1201 and 1204
// messages and their replies 1250 and 1254 read with the reply decoders.
// Also the client's stop during a search, and two connections at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_messages.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_sieve.h"
#include "kt_sieve_glue.h"
#include "kt_status_comms.h"
#include "kt_status_sieve.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/glue_server_fixture.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sieve_dataset.h"
#include "support/capture/sig_glue_host.h"

namespace {

// The grid's places all begin with a long common part, so that a search on
// it alone gives 900 results of long keys and addresses: more than the
// body limit of a reply. One key node holds them all, so that the reader
// counts them exactly.
const std::string kSgtPrefix(140, 'Q');
constexpr uint32_t kSgtPlaces = 900;
constexpr uint32_t kSgtStreets = 2;
constexpr uint16_t kSgtCapacity = 1000;

std::string SgtOpenBody() {
    kt::sig::OpenBody open;
    open.database = "GBR";
    std::string out;
    EXPECT_EQ(kt::sig::EncodeOpen(open, KT_SIG_MSG_VERSION, &out), KT_OK);
    return out;
}

std::string SgtSearchBody(const std::string &text, uint16_t maximum, uint32_t flags = 0) {
    kt::sig::SearchBody search;
    search.maxResults = maximum;
    search.flags = flags;
    search.restart = 1;
    search.text = text;
    std::string out;
    EXPECT_EQ(kt::sig::EncodeSearch(search, &out), KT_OK);
    return out;
}

std::string SgtStepBody(uint32_t index, uint32_t kind, uint16_t maximum = 100) {
    kt::sig::StepBody step;
    step.maxResults = maximum;
    step.flags = kind;
    step.restart = 1;
    step.index = index;
    std::string out;
    EXPECT_EQ(kt::sig::EncodeStep(step, &out), KT_OK);
    return out;
}

// Server with both glues and the grid written into the data directory.
class SgtHostTest : public kt::test::SigGlueHostTest {
protected:
    void SetUp() override {
        SigGlueHostTest::SetUp();
        if (HasFatalFailure()) return;
        set_ = std::make_unique<kt::test::SieveDataSet>(DataDir(), "gbr");
        kt::test::SieveGridOptions options;
        options.places = kSgtPlaces;
        options.streetsPerPlace = kSgtStreets;
        options.capacity = kSgtCapacity;
        grid_ = kt::test::WriteSieveGrid(*set_, options, kSgtPrefix);
        // Housekeeping knows a data set by the tail blocks of its files.
        for (const char *file : {"gbr.dts", "gbr.tpx"}) {
            ASSERT_EQ(kt::test::SaveTailBlock(set_->Directory() + file, "[GBR]\nDate=01/02/2024\n"), KT_OK) << file;
        }
        // The one-letter continuation with the most places.
        std::map<char, uint32_t> byLetter;
        for (const std::string &name : grid_.placeNames) ++byLetter[name[kSgtPrefix.size()]];
        for (const auto &[letter, count] : byLetter) {
            if (count > letterCount_) {
                letterCount_ = count;
                letter_ = letter;
            }
        }
    }

    // The data set selected and opened by a 1200 on the connection.
    void OpenDatabase(CommsConnection *connection) {
        ASSERT_EQ(SelectDataSet(connection, "GBR"), KT_OK);
        ASSERT_GE(Send(KT_SIG_MSG_OPEN, SgtOpenBody(), KT_SIG_MSG_VERSION, connection).status, 0);
    }

    std::string Letter() const { return kSgtPrefix + letter_; }

    // The only reply's body with its id checked. A search that runs longer
    // than the glue's progress interval (a loaded machine, the sanitizers)
    // sends progress messages before its reply: they are passed over.
    static std::string SgtOnlyReply(const Exchange &exchange, uint32_t id) {
        std::vector<const kt::test::ReceivedMessage *> replies;
        for (const kt::test::ReceivedMessage &reply : exchange.replies) {
            if (reply.dwId != KT_SIG_MSG_PROGRESS) replies.push_back(&reply);
        }
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1) return std::string();
        EXPECT_EQ(replies[0]->dwId, id);
        return replies[0]->sBody;
    }

    std::unique_ptr<kt::test::SieveDataSet> set_;
    kt::test::SieveGrid grid_;
    char letter_ = 'A';
    uint32_t letterCount_ = 0;
};


const uint8_t *SgtBytes(const std::string &body) { return reinterpret_cast<const uint8_t *>(body.data()); }

using kt::test::SigGlueTransport;

class SigGlue : public SgtHostTest, public ::testing::WithParamInterface<SigGlueTransport> {
protected:
    void SetUp() override {
        SgtHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Transports, SigGlue, ::testing::Values(SigGlueTransport::kInline, SigGlueTransport::kTcp),
                         kt::test::SigGlueTransportName);

// A connection's way from no instance to an open database: searches and
// steps are refused (and answered by nothing) until a 1200 opened one.
TEST_P(SigGlue, RefusesSearchesAndStepsUntilADatabaseIsOpen) {
    const std::string search = SgtSearchBody(Letter(), 10);
    const std::string step = SgtStepBody(0, KT_SVI_KIND_STREET);
    const struct {
        const char *what;
        bool select;  // make the data set current first
        uint32_t id;
        std::string body;
        uint32_t version;
        StatusCode expected;  // 1: any status of 0 or more
    } cases[] = {
        {"search before any 1200", false, KT_SIG_MSG_SEARCH, search, KT_SIG_MSG_VERSION, KT_ERR_SIEVE_NO_GLUE_INSTANCE},
        {"step before any 1200", false, KT_SIG_MSG_STEP, step, KT_SIG_MSG_VERSION, KT_ERR_SIEVE_NO_GLUE_INSTANCE},
        {"id 1203", false, 1203, search, KT_SIG_MSG_VERSION, KT_ERR_COMMS_NOT_SERVED},
        {"search of version 5", false, KT_SIG_MSG_SEARCH, search, 5, KT_ERR_COMMS_BAD_VERSION},
        {"search shorter than its head", false, KT_SIG_MSG_SEARCH, search.substr(0, 11), KT_SIG_MSG_VERSION,
         KT_ERR_SIEVE_NO_GLUE_INSTANCE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange exchange = On(c.id, c.body, c.version);
        EXPECT_EQ(exchange.status, c.expected);
        EXPECT_TRUE(exchange.replies.empty());
    }
    // A 1200 without a current data set opens nothing; the instance stays.
    EXPECT_LT(On(KT_SIG_MSG_OPEN, SgtOpenBody()).status, 0);
    for (const auto &[id, body] : {std::pair{KT_SIG_MSG_SEARCH, search}, std::pair{KT_SIG_MSG_STEP, step}}) {
        const Exchange exchange = On(id, body);
        EXPECT_EQ(exchange.status, KT_ERR_SIEVE_NO_DATABASE) << id;
        EXPECT_TRUE(exchange.replies.empty());
    }
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(connection_));
    // Bodies shorter than their fixed heads are refused, answered by nothing.
    for (const auto &[id, body] : {std::pair{KT_SIG_MSG_SEARCH, search.substr(0, 11)},
                                   std::pair{KT_SIG_MSG_STEP, step.substr(0, 17)}}) {
        const Exchange exchange = On(id, body);
        EXPECT_EQ(exchange.status, KT_ERR_COMMS_BAD_VALUE) << id;
        EXPECT_TRUE(exchange.replies.empty());
    }
    EXPECT_EQ(On(KT_SIG_MSG_SEARCH, search).status, KT_OK);
}

// More matches than the maximum: the total counts them all and the reply
// carries what the reader shows; within the maximum every result comes
// with its address.
TEST_P(SigGlue, SearchAnswersTheTotalAndTheResultsWithAddresses) {
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(connection_));
    ASSERT_GT(letterCount_, 10u);
    kt::test::SieveHost host(*set_, kt::test::SieveDictionaryPlace::kFile);
    ASSERT_TRUE(host.Ok());
    const std::string text = Letter();
    for (const uint16_t maximum : {uint16_t{10}, uint16_t{200}}) {
        SCOPED_TRACE(maximum);
        SviSearchRequest direct{};
        direct.qwSize = sizeof direct;
        direct.dwFunction = KT_SVI_SEARCH;
        direct.ptReader = host.Reader();
        direct.dwRestart = 1;
        direct.pszText = text.c_str();
        direct.dwMaxResults = maximum;
        ASSERT_EQ(KTSVIAccess(&direct), KT_OK);

        const Exchange exchange = On(KT_SIG_MSG_SEARCH, SgtSearchBody(text, maximum, 0x1234));
        ASSERT_EQ(exchange.status, KT_OK);
        const std::string body = SgtOnlyReply(exchange, KT_SIG_MSG_SEARCH_REPLY);
        kt::sig::SearchReplyBody reply;
        ASSERT_EQ(kt::sig::DecodeSearchReply(SgtBytes(body), body.size(), &reply), KT_OK);
        EXPECT_EQ(reply.total, letterCount_);
        EXPECT_EQ(reply.total, direct.qwTotal);
        EXPECT_EQ(reply.count, direct.qwCount);
        EXPECT_EQ(reply.flags, 0x1234u);
        ASSERT_EQ(reply.results.size(), reply.count);
        if (maximum < letterCount_) continue;
        EXPECT_EQ(reply.count, letterCount_);
        for (const kt::sig::SearchReplyResult &result : reply.results) {
            EXPECT_EQ(result.key.rfind(text, 0), 0u) << result.key;
            ASSERT_EQ(result.refs.size(), 1u);
            EXPECT_NE(std::find(grid_.placePositions.begin(), grid_.placePositions.end(), result.refs[0].position),
                      grid_.placePositions.end());
            EXPECT_NE(result.address, nullptr) << result.key;
        }
    }
}

// A reply that would pass the body limit goes out as its head alone, with
// total and count 0 and the search flags.
TEST_P(SigGlue, AReplyPastTheLimitIsItsHeadOnly) {
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(connection_));
    // The fixture is large enough: the results of one letter, scaled to all.
    const Exchange sample = On(KT_SIG_MSG_SEARCH, SgtSearchBody(Letter(), 1000));
    ASSERT_EQ(sample.status, KT_OK);
    ASSERT_GT(SgtOnlyReply(sample, KT_SIG_MSG_SEARCH_REPLY).size() * kSgtPlaces / letterCount_, 0x40000u);

    const Exchange exchange = On(KT_SIG_MSG_SEARCH, SgtSearchBody(kSgtPrefix, 1000, 0xA5));
    EXPECT_EQ(exchange.status, KT_OK);
    const std::string head("\0\0\0\0\xA5\0\0\0\0\0\0\0", 12);
    EXPECT_EQ(SgtOnlyReply(exchange, KT_SIG_MSG_SEARCH_REPLY), head);
}

// Steps select among the last search's results: one inside gives the
// place's streets; 0xFFFFFFFF lies past them (total 0, status 0).
TEST_P(SigGlue, StepsIntoTheLastSearchsResults) {
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(connection_));
    ASSERT_EQ(On(KT_SIG_MSG_SEARCH, SgtSearchBody(Letter(), 200)).status, KT_OK);
    const struct {
        const char *what;
        uint32_t index;
        uint32_t count;
    } cases[] = {
        {"the first result", 0, kSgtStreets},
        {"past the results", 0xFFFFFFFFu, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange exchange = On(KT_SIG_MSG_STEP, SgtStepBody(c.index, KT_SVI_KIND_STREET));
        EXPECT_EQ(exchange.status, KT_OK);
        const std::string body = SgtOnlyReply(exchange, KT_SIG_MSG_STEP_REPLY);
        kt::sig::StepReplyBody reply;
        ASSERT_EQ(kt::sig::DecodeStepReply(SgtBytes(body), body.size(), &reply), KT_OK);
        EXPECT_EQ(reply.count, c.count);
        EXPECT_EQ(reply.total, c.count);
        EXPECT_EQ(reply.entries.size(), c.count);
    }
}

// Counts of 1200 and 1204 that size the glue's work are refused beyond
// their bounds before any work (every parent pair is a store read and is
// set on every entry; the no-show levels and PO box strings are compared
// with every entry); the bounds themselves are served, and a refused
// request leaves the database and the last search in force.
TEST_P(SigGlue, CountsThatSizeTheWorkAreRefusedBeyondTheirBounds) {
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(connection_));
    ASSERT_EQ(On(KT_SIG_MSG_SEARCH, SgtSearchBody(Letter(), 200)).status, KT_OK);
    const auto open = [](size_t levels, size_t strings) {
        kt::sig::OpenBody body;
        body.database = "GBR";
        body.noShowLevels.assign(levels, 0xFFFF);  // a level the grid does not have
        body.poBoxStrings.assign(strings, "PO BOX");
        std::string out;
        EXPECT_EQ(kt::sig::EncodeOpen(body, KT_SIG_MSG_VERSION, &out), KT_OK);
        return out;
    };
    const auto step = [](size_t parents) {
        kt::sig::StepBody body;
        body.maxResults = 100;
        body.flags = KT_SVI_KIND_STREET;
        body.restart = 1;
        body.parents.assign(parents, {0u, 0u});
        std::string out;
        EXPECT_EQ(kt::sig::EncodeStep(body, &out), KT_OK);
        return out;
    };
    struct Case {
        const char *name;
        uint32_t id;
        std::string body;
        bool refused;
    };
    const Case cases[] = {
        {"65 no-show levels", KT_SIG_MSG_OPEN, open(65, 0), true},
        {"65 PO box strings", KT_SIG_MSG_OPEN, open(0, 65), true},
        {"4000 no-show levels", KT_SIG_MSG_OPEN, open(4000, 0), true},
        {"33 parent pairs", KT_SIG_MSG_STEP, step(33), true},
        {"30000 parent pairs", KT_SIG_MSG_STEP, step(30000), true},
        {"32 parent pairs", KT_SIG_MSG_STEP, step(32), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange exchange = On(c.id, c.body);
        if (c.refused) {
            EXPECT_EQ(exchange.status, KT_ERR_COMMS_BAD_VALUE);
            EXPECT_TRUE(exchange.replies.empty());
        } else {
            EXPECT_GE(exchange.status, 0);
        }
    }
    // The database and the last search are still in force.
    const Exchange stepped = On(KT_SIG_MSG_STEP, SgtStepBody(0, KT_SVI_KIND_STREET));
    EXPECT_EQ(stepped.status, KT_OK);
    const std::string body = SgtOnlyReply(stepped, KT_SIG_MSG_STEP_REPLY);
    kt::sig::StepReplyBody reply;
    ASSERT_EQ(kt::sig::DecodeStepReply(SgtBytes(body), body.size(), &reply), KT_OK);
    EXPECT_EQ(reply.count, kSgtStreets);
    EXPECT_GE(On(KT_SIG_MSG_OPEN, open(64, 64)).status, 0);
}

// In process, with a clock that jumps 3000 ms at every reading: every
// progress check sends 1253 and looks for a client message.
class SigGlueStop : public SgtHostTest {
protected:
    static uint64_t JumpingClock() {
        static uint64_t now = 0;
        return now += 3000;
    }
    void SetUp() override {
        SgtHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenDatabase(client_));
        kt::sig::g_sigTickSource = &JumpingClock;
    }
    void TearDown() override {
        kt::sig::g_sigTickSource = nullptr;
        SgtHostTest::TearDown();
    }
};

// The client sends a message at the first 1253: the search ends with
// -8408 after sending an empty 1250; without a message the progress
// messages come and the search ends normally.
TEST_F(SigGlueStop, AClientMessageStopsTheSearchWithAnEmptyReply) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        std::vector<kt::test::ReceivedMessage> replies;
        bool stopSent = false;
        const StatusCode status = kt::test::Transact(
            client_, KT_SIG_MSG_SEARCH, SgtSearchBody(Letter(), 200, 7),
            [&](CommsConnection *connection) {
                if (connection == nullptr) return;
                replies.push_back(kt::test::ReceiveMessage(connection));
                if (!stop || stopSent || replies.back().dwId != KT_SIG_MSG_PROGRESS) return;
                stopSent = true;
                const char any[2] = {'X', '\0'};
                kt::test::SendMessage(connection, 1203, any, sizeof any, 0, nullptr, nullptr, KT_SIG_MSG_VERSION);
            },
            0, KT_SIG_MSG_VERSION);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].dwId, KT_SIG_MSG_PROGRESS);
        EXPECT_EQ(replies[0].sBody, std::string(1, '\0'));
        EXPECT_EQ(replies.back().dwId, KT_SIG_MSG_SEARCH_REPLY);
        if (stop) {
            EXPECT_EQ(status, KT_ERR_SIEVE_STOPPED);
            EXPECT_EQ(replies.back().sBody, std::string("\0\0\0\0\x07\0\0\0\0\0\0\0", 12));
        } else {
            EXPECT_EQ(status, KT_OK);
            EXPECT_GT(replies.back().sBody.size(), 12u);
        }
    }
}

// Two clients on their own connections search and step at once (the
// server serves them in worker threads); each gets its own answers.
class SigGlueThreads : public SgtHostTest {
protected:
    bool ServeInline() const override { return false; }
};

TEST_F(SigGlueThreads, TwoConnectionsSearchAndStepAtOnce) {
    CommsConnection *first = Connect();
    CommsConnection *second = Connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(first));
    ASSERT_NO_FATAL_FAILURE(OpenDatabase(second));
    constexpr int kRounds = 5;
    struct Outcome {
        uint32_t total[kRounds] = {};
        uint32_t steps[kRounds] = {};
    } a, b;
    auto run = [this](CommsConnection *connection, std::string text, Outcome *out) {
        for (int round = 0; round < kRounds; ++round) {
            const Exchange search = Send(KT_SIG_MSG_SEARCH, SgtSearchBody(text, 200), KT_SIG_MSG_VERSION, connection);
            kt::sig::SearchReplyBody reply;
            if (search.status == KT_OK && search.ReplyId() == KT_SIG_MSG_SEARCH_REPLY &&
                kt::sig::DecodeSearchReply(SgtBytes(search.replies[0].sBody), search.replies[0].sBody.size(),
                                           &reply) == KT_OK) {
                out->total[round] = reply.total;
            }
            const Exchange step = Send(KT_SIG_MSG_STEP, SgtStepBody(0, KT_SVI_KIND_STREET), KT_SIG_MSG_VERSION, connection);
            kt::sig::StepReplyBody stepped;
            if (step.status == KT_OK && step.ReplyId() == KT_SIG_MSG_STEP_REPLY &&
                kt::sig::DecodeStepReply(SgtBytes(step.replies[0].sBody), step.replies[0].sBody.size(), &stepped) ==
                    KT_OK) {
                out->steps[round] = stepped.count;
            }
        }
    };
    const std::string one = grid_.placeNames[0];
    const auto oneCount = static_cast<uint32_t>(std::count_if(
        grid_.placeNames.begin(), grid_.placeNames.end(), [&one](const std::string &name) { return name.rfind(one, 0) == 0; }));
    std::thread threadA(run, first, Letter(), &a);
    std::thread threadB(run, second, one, &b);
    threadA.join();
    threadB.join();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(a.total[round], letterCount_);
        EXPECT_EQ(b.total[round], oneCount);
        EXPECT_EQ(a.steps[round], kSgtStreets);
        EXPECT_EQ(b.steps[round], kSgtStreets);
    }
}

}  // namespace
