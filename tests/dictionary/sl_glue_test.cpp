// The single-line search glue as a host runs it: an in-process server with
// the housekeeping glue and this glue, the single-line data set installed
// and made current on the connection, raw 2200/2201 messages. Refusals,
// the search's settings as the replies show them (progress and stop polls,
// stop, time limit), and the result cache and stop poll driven directly on
// an instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/sl_messages.h"
#include "dictionary/glue/slg_glue.h"
#include "dictionary/glue/slg_messages_glue.h"
#include "kt_comms.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/glue_server_fixture.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sl_dataset.h"

namespace sl_glue_test {

using kt::slg::MorvaneGlueInstance;
using kt::slg::SingleLineResult;

// One template and two item order pairs are enough for the tests here. EXPECT is used because a
// fatal assertion returns without a value, which does not compile in a function returning a
// string.
std::string SlgtInitBody() {
    kt::sl::InitBody body;
    body.templates = {"A9 9AA"};
    body.itemOrder = {{0, 0}, {1, 0}};
    std::string bytes;
    EXPECT_EQ(kt::sl::EncodeInit(body, &bytes), KT_OK);
    return bytes;
}

// A version-2 2201 of the terms text with n terms.
std::string SlgtSearchBody(const std::string &text, uint16_t n, uint8_t flags = 0, uint32_t progressMs = 0,
                           uint32_t timeLimitMs = 0, uint32_t maxResults = 100) {
    // The count n goes into the header as given and is not worked out from the text, so a caller
    // can make the two disagree: 3 over the single term "HIGH ST" is one of the refused bodies
    // below. minEdits and maxDataBelow keep the header's defaults.
    kt::sl::SearchHeader header;
    header.maxEdits = 2;
    header.maxResults = maxResults;
    header.progressMs = progressMs;
    header.timeLimitMs = timeLimitMs;
    header.flags = flags;
    header.termCount = n;
    std::string bytes;
    EXPECT_EQ(kt::sl::EncodeSearchHeader(header, &bytes), KT_OK);
    return bytes + text;
}

// The poll spacing lowered to 0 for one test: every check the engine makes
// runs the stop poll.
class SlgtEveryCheckPolls {
public:
    // The interval is a global that the in-process server shares with the test, so it has to be
    // put back. saved_ takes the old value before the constructor's body writes 0, and the
    // destructor restores it even when an ASSERT leaves the test early.
    SlgtEveryCheckPolls() : saved_(kt::slg::g_slgPollIntervalMs) { kt::slg::g_slgPollIntervalMs = 0; }
    ~SlgtEveryCheckPolls() { kt::slg::g_slgPollIntervalMs = saved_; }

private:
    uint64_t saved_;
};

// Each housekeeping instance that SelectDataSet prepares is kept in houses_ until TearDown
// destroys it. A test either calls Initialise, which selects the data set and sends the 2200, or
// leaves out one or both steps to see the refusal.
class SlGlueTest : public kt::test::GlueServerTest<KT_SL_MSG_VERSION> {
protected:
    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTMorvaneServerGlue(server), KT_OK);
    }

    // The data set is only written here, not made current. Tests that need a connection without
    // one rely on that and simply never call SelectDataSet.
    void SetUp() override {
        GlueServerTest::SetUp();
        set_ = kt::test::WriteSlDataSet(DataDir());
    }

    void TearDown() override {
        // The instances were prepared on a client connection, so they are destroyed before the
        // base class tears down its part. A failed destroy is not reported.
        for (HouseInstance *house : houses_) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
            KTHouse(&destroy);
        }
        houses_.clear();
        GlueServerTest::TearDown();
    }

    // Makes the data set current on the connection's housekeeping instance
    // at the server, as the capture framework does (KTHouse code 11).
    StatusCode SelectDataSet(CommsConnection *client = nullptr) {
        // The prepare call writes the new instance through &house, and the describe call then
        // works on that instance. With no argument the fixture's own client_ is used.
        HouseInstance *house = nullptr;
        HouseRequest prepare = kt::test::HouseRequestBlock(
            KT_HOUSE_PREPARE_HOUSE, 1, {kt::test::AsSlot(client != nullptr ? client : client_)}, &house);
        StatusCode status = KTHouse(&prepare);
        if (status != KT_OK) return status;
        // Recorded before the describe call, so that an instance whose describe fails is still
        // destroyed in TearDown.
        houses_.push_back(house);
        // Only a place for the call to write to: the contents are dropped, and the caller sees
        // just the status.
        ClientDataSetInfo info{};
        HouseRequest describe =
            kt::test::HouseRequestBlock(11, 1, {kt::test::AsSlot("GBR"), 0, kt::test::AsSlot(&info)}, house);
        return KTHouse(&describe);
    }

    // The data set has to be current before the 2200 is sent, because the initialise fails without
    // one. An ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Initialise() {
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(Send(KT_SL_MSG_INIT, SlgtInitBody()).status, KT_OK);
    }

    static size_t CountReplies(const Exchange &exchange, uint32_t id) {
        size_t n = 0;
        for (const auto &reply : exchange.replies) n += reply.dwId == id ? 1 : 0;
        return n;
    }

    kt::test::SlDataSet set_;
    std::vector<HouseInstance *> houses_;
};

TEST_F(SlGlueTest, RefusedMessages) {
    struct Case {
        const char *name;
        uint32_t id;
        std::string body;
        uint32_t version;
        StatusCode expected;
    };
    // The rows share one connection and run in order; no row may initialise it, or the first
    // refusal would no longer describe its state. Bodies with NUL bytes are given explicit
    // lengths, since a plain literal would end at the first NUL. The malformed initialise holds
    // four flag bytes, one out-of-order byte and a count of 5 templates, with no template after
    // it.
    const Case cases[] = {
        {"search before any initialise", KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST", 1), 2, KT_ERR_SL_NOT_INITIALISED},
        {"message version 3", KT_SL_MSG_INIT, SlgtInitBody(), 3, KT_ERR_COMMS_BAD_VERSION},
        {"unknown id", 2250, "", 2, KT_ERR_COMMS_NOT_SERVED},
        {"stop while no search runs", KT_SL_MSG_STOP, std::string("X", 2), 2, KT_ERR_COMMS_NOT_SERVED},
        {"malformed initialise", KT_SL_MSG_INIT, std::string("\0\0\0\0\0\x05\0", 7), 2, KT_ERR_COMMS_BAD_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.id, c.body, c.version).status, c.expected);
    }
    // The connection still serves after the refusals.
    ASSERT_EQ(SelectDataSet(), KT_OK);
    // The very body that was refused under version 3 is accepted here, so the version alone caused
    // that refusal.
    EXPECT_EQ(Send(KT_SL_MSG_INIT, SlgtInitBody()).status, KT_OK);
}

TEST_F(SlGlueTest, DescribesItselfToTheMessagingLayer) {
    // The request goes straight to KTComms on the server's connection, without a message from the
    // client. Besides the status, slot 2 is checked to read 0 after the call.
    CommsRequest describe = kt::test::CommsBlock(KT_COMMS_DESCRIBE, 4);
    describe.aSlot[0] = kt::test::AsSlot(server_);
    describe.aSlot[1] = 9;
    EXPECT_EQ(KTComms(&describe), KT_OK);
    EXPECT_EQ(describe.aSlot[2], 0u);
}

TEST_F(SlGlueTest, InitialiseWithoutADataSetFailsAndSearchStaysRefused) {
    // No data set is current on the connection: the indexes cannot open.
    EXPECT_NE(Send(KT_SL_MSG_INIT, SlgtInitBody()).status, KT_OK);
    // The failed initialise must leave nothing behind that a search could use: the status is the
    // same as when no 2200 was sent at all.
    EXPECT_EQ(Send(KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST", 1)).status, KT_ERR_SL_NOT_INITIALISED);
}

TEST_F(SlGlueTest, SearchFindsTheStreetAndInitialiseTwiceRefreshes) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    // Round 0 searches after the first initialise. Round 1 sends the same 2200 again on the live
    // connection and repeats the search, so a refresh that lost the indexes or the settings would
    // show as a failure or as no match.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ASSERT_EQ(Send(KT_SL_MSG_INIT, SlgtInitBody()).status, KT_OK);
        }
        const Exchange search = Send(KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST,LONDON", 2));
        EXPECT_EQ(search.status, KT_OK);
        ASSERT_GE(CountReplies(search, KT_SL_MSG_MATCH), 1u);
        for (const auto &reply : search.replies) {
            // A search may also send polls and progress messages, whose bodies have other layouts,
            // so only match replies go to the decoder.
            if (reply.dwId != KT_SL_MSG_MATCH) continue;
            kt::sl::MatchHeader header;
            std::vector<kt::sl::MatchRecord> records;
            // Receives the place where the records end. The data after it is not examined here.
            size_t offset = 0;
            EXPECT_EQ(kt::sl::DecodeMatchHead(reinterpret_cast<const uint8_t *>(reply.sBody.data()), reply.sBody.size(),
                                              reply.dwVersion, &header, &records, &offset),
                      KT_OK);
            EXPECT_GE(header.count, 1u);
            EXPECT_EQ(reply.dwVersion, KT_SL_MSG_VERSION);
        }
    }
}

TEST_F(SlGlueTest, MalformedSearchesAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    struct Case {
        const char *name;
        std::string body;
        StatusCode expected;
    };
    // The filter's count byte is 5, which calls for 15 bytes, and one follows. DecodeSearch by
    // itself accepts a text with fewer terms than counted, so the first row's refusal is the
    // glue's own. The scan term is one of the counted terms: 1 counted less 1 scan term leaves 0
    // dictionary terms, the same failure as a count of 0.
    const Case cases[] = {
        {"more terms counted than sent", SlgtSearchBody("HIGH ST", 3), KT_ERR_COMMS_BAD_VALUE},
        {"filter beyond the body", SlgtSearchBody(std::string("HIGH@\x05\x03", 7), 1), KT_ERR_COMMS_BAD_VALUE},
        {"header cut", SlgtSearchBody("", 1).substr(0, 10), KT_ERR_COMMS_BAD_VALUE},
        // No dictionary term fails as the allocation of the terms (-1001),
        // which the messaging layer hands the client as -2467.
        {"only a scan term", SlgtSearchBody("HIGH", 1, KT_SL_HAS_SCAN_TERM), KT_ERR_COMMS_HANDLER_MEMORY},
        {"no term", SlgtSearchBody("", 0), KT_ERR_COMMS_HANDLER_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(KT_SL_MSG_SEARCH, c.body).status, c.expected);
    }
    // A later search on the connection is served.
    EXPECT_EQ(Send(KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST,LONDON", 2)).status, KT_OK);
}

// The fields that size a search's work are checked before it starts: edit
// limits in the wrong order or above 8, and more than 32 dictionary terms,
// are refused at once (each of these ran for seconds and took hundreds of
// megabytes); the limits themselves are served.
TEST_F(SlGlueTest, FieldsThatSizeTheWorkAreCheckedFirst) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    // Builds n terms that alternate between the street and the town, so 3 gives "HIGH
    // ST,LONDON,HIGH ST". The text always holds as many terms as the header counts, which leaves
    // the checked field as the only reason for a refusal.
    const auto terms = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += (i == 0 ? "" : ",") + std::string(i % 2 == 0 ? "HIGH ST" : "LONDON");
        return text;
    };
    struct Case {
        const char *name;
        uint16_t minEdits, maxEdits;
        size_t terms;
        uint8_t flags;
        StatusCode expected;
    };
    // Rows stand on both sides of each limit: maximum 9 is refused and 8 served, 33 dictionary
    // terms are refused and 32 served. With the scan flag, 33 counted terms are 32 dictionary
    // terms and one scan term, which is within the limit.
    const Case cases[] = {
        {"minimum above the maximum", 16, 2, 2, 0, KT_ERR_COMMS_BAD_VALUE},
        {"minimum one above the maximum", 3, 2, 2, 0, KT_ERR_COMMS_BAD_VALUE},
        {"largest u16 limits", 65535, 65535, 2, 0, KT_ERR_COMMS_BAD_VALUE},
        {"maximum above 8", 0, 9, 2, 0, KT_ERR_COMMS_BAD_VALUE},
        {"33 dictionary terms", 0, 2, 33, 0, KT_ERR_COMMS_BAD_VALUE},
        {"33 terms, one the scan term", 0, 2, 33, KT_SL_HAS_SCAN_TERM, KT_OK},
        {"32 dictionary terms", 0, 2, 32, 0, KT_OK},
        {"equal limits of 8", 8, 8, 2, 0, KT_OK},
        {"no edits", 0, 0, 2, 0, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The header is filled in here because SlgtSearchBody fixes maxEdits at 2 and has no way
        // to set minEdits.
        kt::sl::SearchHeader header;
        header.minEdits = c.minEdits;
        header.maxEdits = c.maxEdits;
        header.maxResults = 100;
        header.flags = c.flags;
        header.termCount = static_cast<uint16_t>(c.terms);
        std::string body;
        ASSERT_EQ(kt::sl::EncodeSearchHeader(header, &body), KT_OK);
        const Exchange search = Send(KT_SL_MSG_SEARCH, body + terms(c.terms));
        EXPECT_EQ(search.status, c.expected);
        if (c.expected != KT_OK) {
            // A refusal must come before any result has gone out, not after part of the search.
            EXPECT_EQ(CountReplies(search, KT_SL_MSG_MATCH), 0u);
        }
    }
}

// What the polls send: a progress message at every poll for version 0 (no
// optional block) and for any progress interval below a second, none for
// 0 ms; the empty stop poll every time.
TEST_F(SlGlueTest, PollsSendProgressAsTheSettingsSay) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    // At the normal spacing a search this small could end before its first poll was due, and there
    // would be nothing to count.
    SlgtEveryCheckPolls everyCheck;
    struct Case {
        const char *name;
        std::string body;
        uint32_t version;
        bool progress;
    };
    // The version 0 body is six bytes, minEdits 0, maxEdits 2 and termCount 2, with the text
    // straight after them. It cannot carry a progress interval, yet progress is expected.
    const Case cases[] = {
        {"version 0", std::string("\0\0\x02\0\x02\0", 6) + "HIGH ST,LONDON", 0, true},
        {"progress 500 ms", SlgtSearchBody("HIGH ST,LONDON", 2, 0, 500), 2, true},
        {"progress 0 ms", SlgtSearchBody("HIGH ST,LONDON", 2, 0, 0), 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange search = Send(KT_SL_MSG_SEARCH, c.body, c.version);
        EXPECT_EQ(search.status, KT_OK);
        const size_t polls = CountReplies(search, KT_SL_MSG_STOP);
        // Without at least one poll the comparison below would hold as 0 equal to 0 and prove
        // nothing.
        ASSERT_GE(polls, 1u);
        // Stop polls serve as the measure: where progress is due, there is exactly one progress
        // message for each of them.
        EXPECT_EQ(CountReplies(search, KT_SL_MSG_PROGRESS), c.progress ? polls : 0u);
    }
}

TEST_F(SlGlueTest, ClientStopsTheSearchAtThePoll) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    SlgtEveryCheckPolls everyCheck;
    const std::string body = SlgtSearchBody("HIGH ST,LONDON", 2);
    bool stopSent = false;
    const StatusCode status = kt::test::Transact(
        client_, KT_SL_MSG_SEARCH, body,
        [&stopSent](CommsConnection *connection) {
            // The callback can be handed no connection, and then there is nothing to receive.
            if (connection == nullptr) return;
            const kt::test::ReceivedMessage reply = kt::test::ReceiveMessage(connection);
            // Each reply is received before it is judged, so messages other than the first stop
            // poll are consumed and passed over. The flag keeps later polls from sending a second
            // stop.
            if (reply.dwId != KT_SL_MSG_STOP || stopSent) return;
            stopSent = true;
            // The same two bytes are refused as not served when no search is running; here they
            // arrive while the server waits at its poll.
            const char stop[2] = {'X', '\0'};
            kt::test::SendMessage(connection, KT_SL_MSG_STOP, stop, sizeof stop, 0, nullptr, nullptr,
                                  KT_SL_MSG_VERSION);
        },
        0, KT_SL_MSG_VERSION);
    // Checked before the status, so that a search which never polled is reported as such and not
    // as a wrong status.
    ASSERT_TRUE(stopSent);
    EXPECT_EQ(status, KT_ERR_MVS_STOPPED);
    // The connection serves the next search.
    EXPECT_EQ(Send(KT_SL_MSG_SEARCH, body).status, KT_OK);
}

TEST_F(SlGlueTest, TimeLimitEndsTheSearch) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    // Makes the first check of the engine a poll, so the limit is met before the short search can
    // finish.
    SlgtEveryCheckPolls everyCheck;
    // 1 ms counts as one poll: the first poll ends the search.
    EXPECT_EQ(Send(KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST,LONDON", 2, 0, 0, 1)).status, KT_ERR_MVS_TIME_LIMIT);
}

// Best-only mode: the cache is sent as one message ranked (best, best); a
// cache that overflows with every term matched fails the search. "HIGH ST"
// alone matches the streets of both towns.
TEST_F(SlGlueTest, BestOnlySendsOneMessageOrOverflows) {
    ASSERT_NO_FATAL_FAILURE(Initialise());
    // The default limit of 100 results leaves room in the cache, so this search takes the path
    // without overflow.
    const Exchange best = Send(KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST,LONDON", 2, KT_SL_SEND_BEST_ONLY));
    EXPECT_EQ(best.status, KT_OK);
    // One message, however many records it holds: the equally ranked results travel together.
    ASSERT_EQ(CountReplies(best, KT_SL_MSG_MATCH), 1u);
    for (const auto &reply : best.replies) {
        if (reply.dwId != KT_SL_MSG_MATCH) continue;
        kt::sl::MatchHeader header;
        std::vector<kt::sl::MatchRecord> records;
        size_t offset = 0;
        ASSERT_EQ(kt::sl::DecodeMatchHead(reinterpret_cast<const uint8_t *>(reply.sBody.data()), reply.sBody.size(),
                                          reply.dwVersion, &header, &records, &offset),
                  KT_OK);
        EXPECT_EQ(header.rankCount, header.rankSecond);
        EXPECT_GE(header.count, 1u);
    }
    // The limit is one result, and the single term matches a street in each of two towns. The
    // second result finds the cache full, and with 1 of 1 terms matched there is no higher count
    // to wait for, so the search fails.
    const Exchange overflow =
        Send(KT_SL_MSG_SEARCH, SlgtSearchBody("HIGH ST", 1, KT_SL_SEND_BEST_ONLY, 0, 0, 1));
    EXPECT_EQ(overflow.status, KT_ERR_MVS_OVERFLOW);
    // The result already cached must not reach the client when the search fails.
    EXPECT_EQ(CountReplies(overflow, KT_SL_MSG_MATCH), 0u);
}

// ---- The instance's own operations -------------------------------------------------

TEST(SlGlueInstanceTest, AllowedMissesAndEditDistances) {
    const struct {
        uint32_t terms;
        // The rows follow (terms - 1) / 2 rounded down: 4 terms give 1, 5 give 2. Zero terms need
        // their own row, because 0 - 1 would wrap around in a uint32_t.
        uint32_t misses;
    } misses[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}};
    for (const auto &c : misses) EXPECT_EQ(kt::slg::AllowedMisses(c.terms), c.misses) << c.terms;
    const struct {
        uint32_t maxEdits;
        const char *word;
        uint32_t expected;
    } edits[] = {{2, "STN", 1}, {2, "HIGH", 2}, {3, "HIGH ST", 3}, {3, "A B C", 1}, {2, "", 0}, {0, "STATION", 0}};
    for (const auto &c : edits) EXPECT_EQ(kt::slg::TermMaxEdits(c.maxEdits, c.word), c.expected) << c.word;
}

TEST(SlGlueInstanceTest, CacheRaisesTheRankWhenFullAndFailsWhenAllTermsMatched) {
    struct Case {
        const char *name;
        uint32_t bestCount;
        StatusCode third;
    };
    const Case cases[] = {
        {"best below the term count", 2, kt::slg::kSlgSkip},
        {"every term matched", 3, KT_ERR_MVS_OVERFLOW},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneGlueInstance instance;
        // Sets the term count to 3, against which bestCount is compared: 2 leaves room for a
        // better match, 3 does not.
        instance.terms.resize(3);
        instance.maxResults = 2;
        instance.bestCount = c.bestCount;
        instance.bestSecond = 4;
        // One result is added every time. Equal results are not merged, so two adds fill a cache
        // whose maxResults is 2 and the third overflows it.
        SingleLineResult result;
        result.score = 80;
        ASSERT_EQ(kt::slg::CacheAdd(instance, result, false), KT_OK);
        ASSERT_EQ(kt::slg::CacheAdd(instance, result, false), KT_OK);
        EXPECT_EQ(instance.overflow, 0u);
        EXPECT_EQ(kt::slg::CacheAdd(instance, result, false), c.third);
        // The overflow is marked in both cases; what differs is whether the search may go on.
        EXPECT_EQ(instance.overflow, 1u);
        if (c.third == kt::slg::kSlgSkip) {
            // Emptied, only better results from now on; the next add clears the flag.
            EXPECT_TRUE(instance.cache.empty());
            EXPECT_EQ(instance.bestCount, c.bestCount);
            // The second part of the rank goes from 4 to 5 while the count stays, so results
            // ranked like the dropped ones no longer qualify.
            EXPECT_EQ(instance.bestSecond, 5u);
            ASSERT_EQ(kt::slg::CacheAdd(instance, result, false), KT_OK);
            EXPECT_EQ(instance.overflow, 0u);
            EXPECT_EQ(instance.cache.size(), 1u);
        } else {
            // On failure the two cached results stay where they are and the third is not added.
            EXPECT_EQ(instance.cache.size(), 2u);
        }
        kt::slg::CacheReset(instance, 0, 0);
    }
}

TEST(SlGlueInstanceTest, EqualUnmatchedBlocksAreStoredOnce) {
    MorvaneGlueInstance instance;
    // Each block is a two-byte count, a two-byte term number and a text with its NUL. The first
    // two have equal bytes at different addresses, and the third differs only in the term number,
    // 1 for 0.
    const uint8_t first[] = {1, 0, 0, 0, 'S', 'T', 0};
    const uint8_t same[] = {1, 0, 0, 0, 'S', 'T', 0};
    const uint8_t other[] = {1, 0, 1, 0, 'S', 'T', 0};
    const uint8_t *a = nullptr;
    const uint8_t *b = nullptr;
    const uint8_t *c = nullptr;
    ASSERT_EQ(kt::slg::ShareUnmatchedBlock(instance, first, sizeof first, &a), KT_OK);
    ASSERT_EQ(kt::slg::ShareUnmatchedBlock(instance, same, sizeof same, &b), KT_OK);
    ASSERT_EQ(kt::slg::ShareUnmatchedBlock(instance, other, sizeof other, &c), KT_OK);
    // Equal content yields the same stored pointer, and that pointer is not the caller's array, so
    // the instance holds its own copy.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, first);
    EXPECT_NE(a, c);
    EXPECT_EQ(instance.unmatchedCache.size(), 2u);
    kt::slg::CacheReset(instance, 1, 0);
    EXPECT_TRUE(instance.unmatchedCache.empty());
}

TEST(SlGlueInstanceTest, StopPollCountsDown) {
    struct Case {
        const char *name;
        uint64_t timeLimit;
        uint64_t progress;
        int expected;
    };
    // No connection: a progress message cannot be sent.
    const Case cases[] = {
        {"time limit reached", 1, 0, KT_ERR_MVS_TIME_LIMIT},
        {"progress send fails", 2, 1, KT_ERR_MVS_STOPPED},
        {"neither due", 2, 2, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneGlueInstance instance;
        // Limits are counted in polls, not read from a clock: each call takes one off. From 1 the
        // limit reaches 0 and ends the search. From 2 it is not reached, and a progress countdown
        // of 1 then falls due and fails to send.
        instance.timeLimitCountdown = c.timeLimit;
        instance.progressInterval = c.progress;
        instance.progressCountdown = c.progress;
        instance.nextPoll = 5000;
        EXPECT_EQ(kt::slg::CheckAbortCallback(&instance), c.expected);
        // The poll is counted even when the call ends the search.
        EXPECT_EQ(instance.timeLimitCountdown, c.timeLimit - 1);
        if (c.expected == KT_OK) {
            // The next poll is set from the previous due time, 5000, and not from the current
            // time.
            EXPECT_EQ(instance.nextPoll, 5000 + kt::slg::g_slgPollIntervalMs);
        }
    }
}

}  // namespace sl_glue_test
