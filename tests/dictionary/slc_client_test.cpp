// The single-line search client (engine 3) as the capture framework drives
// it, against a scripted stand-in of the server glue: the open's 2200, the
// search's 2201 and edit distances, the match pool's rank keys and
// overflow, post-processing, progress stops, the server's statuses, the
// unmatched terms handed out by GetResult and malformed replies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/sl_messages.h"
#include "dictionary/client/slc_client.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "support/cdf_fixture.h"
#include "support/writers/hex_bytes.h"
#include "support/writers/lld_builder.h"
#include "support/capture/slc_glue_stub.h"

namespace {

using kt::test::SlcStubReply;
using kt::test::SlcStubScript;

// One match of a scripted 2251: score, flags, unmatched entries, and the
// data position of its single street level.
struct SlcTestMatch {
    // A score of 50 is what tests get when they fill in a match partially; those that compare
    // scores set their own, as with the 80, 60 and 90 given to three matches in one reply.
    uint16_t score = 50;
    uint8_t flags = 0;
    // The search pool merges matches that share a position, so a test that wants several results
    // must give them different positions.
    uint64_t position = 100;
    // Entries pair the index of a term sent with a text. An empty text stands for the whole term,
    // so {1, ""} for "HIGH ST,LONDON" reads as LONDON, while {0, "ST"} names a part of term 0.
    std::vector<kt::sl::UnmatchedEntry> unmatched;
};

// Builds the body as bytes in the order the client reads them: the match count in four bytes, the
// two rank keys in two bytes each, one record per match, then the LLDs. The rank keys belong to
// the message and not to a match, which is why a test needs several replies to mix ranks.
std::string SlcMatchBody(uint16_t rankCount, uint16_t rankSecond, const std::vector<SlcTestMatch> &matches) {
    std::string body;
    const uint32_t m = static_cast<uint32_t>(matches.size());
    // Written low byte first whatever the host's byte order: three matches give 03 00 00 00.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((m >> (8 * i)) & 0xff));
    for (const uint16_t v : {rankCount, rankSecond}) {
        body.push_back(static_cast<char>(v & 0xff));
        body.push_back(static_cast<char>(v >> 8));
    }
    // A record is the score in two bytes, the flags, a zero byte and the unmatched block. The
    // block varies in length, so a reader finds the next record only after decoding this one.
    for (const SlcTestMatch &match : matches) {
        body.push_back(static_cast<char>(match.score & 0xff));
        body.push_back(static_cast<char>(match.score >> 8));
        body.push_back(static_cast<char>(match.flags));
        body.push_back('\0');
        EXPECT_EQ(kt::sl::EncodeUnmatchedBlock(match.unmatched, &body), KT_OK);
    }
    // The LLDs need a loop of their own because they follow the last record instead of sitting
    // beside their match. They must keep the order of the records, as nothing else ties an LLD to
    // its score.
    for (const SlcTestMatch &match : matches) {
        kt::test::LLDBuilder builder("GBR");
        builder.Object(KT_OBJ_STREET).Level(0, match.position).Tag(0, "HIGH ST");
        const kt::test::LLDPtr lld = builder.Build();
        const std::vector<uint8_t> packed = kt::test::PackedBytes(lld.get());
        body.append(packed.begin(), packed.end());
    }
    return body;
}

// The reply's remaining fields keep their defaults; a test that wants the stub to wait for a stop
// sets awaitStop afterwards or spells the reply out.
SlcStubReply SlcMatchReply(uint16_t rankCount, uint16_t rankSecond, const std::vector<SlcTestMatch> &matches) {
    return SlcStubReply{KT_SL_MSG_MATCH, SlcMatchBody(rankCount, rankSecond, matches)};
}

// Positions run upwards from the first, so three matches from 200 lie at 200, 201 and 202. Being
// distinct, they are not merged in the pool, and a result's position tells which reply it came
// from.
std::vector<SlcTestMatch> SlcMatchesAt(size_t count, uint64_t firstPosition) {
    std::vector<SlcTestMatch> matches(count);
    for (size_t n = 0; n < count; ++n) matches[n].position = firstPosition + n;
    return matches;
}

// The callback has no access to the fixture, so its answer and its call count live in globals. An
// answer of 1 lets the search run on, 0 stops it.
int g_slcProgressAnswer = 1;
bool g_slcProgressThrows = false;  // a host callback that throws instead of answering
uint32_t g_slcProgressCalls = 0;
// Stands in for the framework's host callback. It checks what the engine passes, kind 1 with an
// empty text, and counts the call before it may throw, so a throwing call is counted too.
int SlcTestProgress(void *, uint32_t kind, const char *text, uint32_t) {
    ++g_slcProgressCalls;
    EXPECT_EQ(kind, 1u);
    EXPECT_STREQ(text, "");
    if (g_slcProgressThrows) throw std::runtime_error("host callback");
    return g_slcProgressAnswer;
}

// Runs the engine through its one entry point, KTUFMorvaneAPI, with a request structure per
// function. A test scripts the stub, searches, then reads back both the results and the requests
// the stub received. The stub must be running before Open, which takes its connection from it.
class SlcClientTest : public kt::test::CountryDataTest {
protected:
    // The progress globals outlive a test, so they are reset here; otherwise a stop or a throw set
    // by one test would carry over into the next.
    void SetUp() override {
        CountryDataTest::SetUp();
        ASSERT_EQ(stub_.Start(false), KT_OK);
        g_slcProgressAnswer = 1;
        g_slcProgressThrows = false;
        g_slcProgressCalls = 0;
    }
    // Teardown runs in the reverse of the order of use: the engine closes while the stub still
    // runs, then the stub stops, and the ini texts go before the base class ends the library.
    void TearDown() override {
        // A null instance means that the open failed, none was tried, or the test closed the
        // engine itself.
        if (instance_ != nullptr) {
            UFEngineRequest close = Header(KT_UFE_CLOSE_ENGINE, sizeof close);
            close.pvInstance = instance_;
            EXPECT_EQ(KTUFMorvaneAPI(&close), KT_OK);
            instance_ = nullptr;
        }
        stub_.Stop();
        texts_.clear();  // the ini environments go while the library runs
        CountryDataTest::TearDown();
    }

    // Requests begin with this header, whose size must be that of the whole request and not of the
    // header. The remaining fields start at zero, so calls that work on an open engine must still
    // set pvInstance.
    static UFEngineRequest Header(uint32_t function, uint64_t size) {
        UFEngineRequest header{};
        header.qwSize = size;
        header.dwVersion = KT_UFE_VERSION;
        header.dwFunction = function;
        return header;
    }

    // Opens the engine on country data of the keys given, as the framework does.
    StatusCode Open(const char *dataId, const std::string &keys = "", bool withProgress = false) {
        // The text stays in the fixture because the country data made from it is used after Open
        // returns. Holding it through a unique_ptr keeps its address when a second Open makes the
        // vector grow. The caller's keys come last and so land in the country's own section.
        texts_.push_back(std::make_unique<kt::test::IniText>(std::string("[") + dataId +
                                                              "]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\nExpandableRanges=No\n" + keys));
        CountryData *cd = CreateLoaded(*texts_.back(), dataId);
        if (cd == nullptr) return KT_ERR_UF_NO_ENGINE;
        UFEngineOpenRequest open{};
        open.tHeader = Header(KT_UFE_OPEN_ENGINE, sizeof open);
        // The open request has a version of its own, which replaces the one Header puts in.
        open.tHeader.dwVersion = KT_UFE_OPEN_VERSION;
        // The engine writes its handle straight into the fixture, where the other helpers and
        // TearDown find it. A failed open is expected to leave it null.
        open.ppvInstance = &instance_;
        open.ptConnection = stub_.Connection();
        open.ptCountryData = cd;
        open.psCountryCode = dataId;
        if (withProgress) open.pfnCallUserCallback = reinterpret_cast<UFEngineHostFn>(&SlcTestProgress);
        // This value reaches the server as the progress interval: SearchSendsTheGoldenBody expects
        // it as E8030000, 1000 with the low byte first.
        open.qwOpenValue = 1000;
        return KTUFMorvaneAPI(&open.tHeader);
    }

    // Returns the status alone. The matches stay in the engine instance until the next search and
    // are read with ResultCount and Result.
    StatusCode Search(const char *text, uint64_t maxMatches = 0, uint64_t flags = 0) {
        UFEngineSearchRequest search{};
        search.tHeader = Header(KT_UFE_SEARCH, sizeof search);
        search.tHeader.pvInstance = instance_;
        search.psText = text;
        search.qwMaxMatches = maxMatches;
        search.qwSearchFlags = flags;
        return KTUFMorvaneAPI(&search.tHeader);
    }

    // Counting must succeed after a failed search as well; the failure shows as a count of 0, not
    // as an error status.
    uint64_t ResultCount() {
        UFEngineCountReply count{};
        count.tHeader = Header(KT_UFE_RESULT_COUNT, sizeof count);
        count.tHeader.pvInstance = instance_;
        EXPECT_EQ(KTUFMorvaneAPI(&count.tHeader), KT_OK);
        return count.qwCount;
    }

    // An index past the end is no error: the call still answers KT_OK and the reply's fields stay
    // zero, so a caller has to look at ptLLD or check the count first.
    UFEngineResultReply Result(uint64_t index) {
        UFEngineResultReply result{};
        result.tHeader = Header(KT_UFE_GET_RESULT, sizeof result);
        result.tHeader.pvInstance = instance_;
        result.qwIndex = index;
        EXPECT_EQ(KTUFMorvaneAPI(&result.tHeader), KT_OK);
        return result;
    }

    // Decodes the newest search the stub received, using the version it was sent with, so tests
    // can compare fields instead of bytes.
    kt::sl::SearchHeader LastSearchHeader(std::vector<kt::sl::SearchTerm> *terms = nullptr) {
        const auto requests = stub_.Requests(KT_SL_MSG_SEARCH);
        kt::sl::SearchHeader header;
        std::vector<kt::sl::SearchTerm> read;
        EXPECT_FALSE(requests.empty());
        // EXPECT_FALSE lets the function run on, and back() on an empty list is undefined, so a
        // default header is returned after the failure is noted.
        if (requests.empty()) return header;
        const auto &body = requests.back().body;
        EXPECT_EQ(kt::sl::DecodeSearch(reinterpret_cast<const uint8_t *>(body.data()), body.size(),
                                       requests.back().version, &header, &read),
                  KT_OK);
        if (terms != nullptr) *terms = read;
        return header;
    }

    // Keeps the requests and the number of stops it has seen for the whole test, so tests with
    // several cases take the newest request or a difference of counts.
    kt::test::SlcGlueStub stub_;
    void *instance_ = nullptr;
    std::vector<std::unique_ptr<kt::test::IniText>> texts_;
};

// The same template is opened under two countries: for USA "NNNNN-NNNN" is sent as "NNNNN", for
// GBR it goes out whole. The out-of-order setting must travel in the same init message.
TEST_F(SlcClientTest, OpenSendsInitAndUsaTemplatesAreCutToFive) {
    struct Case {
        const char *dataId;
        const char *expected;
    } cases[] = {{"USA", "NNNNN"}, {"GBR", "NNNNN-NNNN"}};
    for (const Case &c : cases) {
        ASSERT_EQ(Open(c.dataId, "SpotPostcode=NNNNN-NNNN\nMorvaneOutOfOrderScoring=1\n"), KT_OK) << c.dataId;
        const auto requests = stub_.Requests(KT_SL_MSG_INIT);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().version, KT_SL_MSG_VERSION);
        kt::sl::InitBody init;
        const auto &body = requests.back().body;
        ASSERT_EQ(kt::sl::DecodeInit(reinterpret_cast<const uint8_t *>(body.data()), body.size(), &init), KT_OK);
        ASSERT_EQ(init.templates.size(), 1u) << c.dataId;
        EXPECT_EQ(init.templates[0], c.expected) << c.dataId;
        EXPECT_EQ(init.outOfOrder, 1);
        // The engine is closed inside the loop because the next Open overwrites instance_, and the
        // first engine could then no longer be closed.
        UFEngineRequest close = Header(KT_UFE_CLOSE_ENGINE, sizeof close);
        close.pvInstance = instance_;
        EXPECT_EQ(KTUFMorvaneAPI(&close), KT_OK);
        instance_ = nullptr;
    }
}

// The init exchange is part of the open: the server's refusal comes back unchanged and no instance
// is handed out, so TearDown has nothing to close.
TEST_F(SlcClientTest, OpenFailsWithTheServersStatus) {
    stub_.Script(KT_SL_MSG_INIT, SlcStubScript{{}, KT_ERR_COMMS_BAD_VERSION});
    EXPECT_EQ(Open("GBR"), KT_ERR_COMMS_BAD_VERSION);
    EXPECT_EQ(instance_, nullptr);
}

// An intensity selects a pair of edit distances, for example 2 gives 1 to 4. An unknown one is
// refused and also puts the engine back on intensity 1. Since 7 follows 2 here, the expected 0 to
// 3 shows that reset; keeping the old setting would have sent 1 to 4.
TEST_F(SlcClientTest, IntensitiesGiveTheEditDistancesSent) {
    struct Case {
        uint64_t intensity;
        StatusCode status;
        uint16_t minEdits, maxEdits;
    } cases[] = {{0, KT_OK, 0, 0}, {1, KT_OK, 0, 3}, {2, KT_OK, 1, 4}, {7, KT_ERR_MVC_BAD_FUZZINESS, 0, 3}};
    ASSERT_EQ(Open("GBR"), KT_OK);
    for (const Case &c : cases) {
        UFEngineSettings settings{};
        settings.qwFuzziness = c.intensity;
        UFEngineSettingsRequest set{};
        set.tHeader = Header(KT_UFE_SET_SETTINGS, sizeof set);
        set.tHeader.pvInstance = instance_;
        set.ptSettings = &settings;
        EXPECT_EQ(KTUFMorvaneAPI(&set.tHeader), c.status) << c.intensity;
        ASSERT_EQ(Search("HIGH ST"), KT_OK);
        const kt::sl::SearchHeader header = LastSearchHeader();
        EXPECT_EQ(header.minEdits, c.minEdits) << c.intensity;
        EXPECT_EQ(header.maxEdits, c.maxEdits) << c.intensity;
        UFEngineSettingsRequest get{};
        get.tHeader = Header(KT_UFE_GET_SETTINGS, sizeof get);
        get.tHeader.pvInstance = instance_;
        // The structure still holds the value just set. For the refused 7 the expected 1 can
        // therefore come only from the engine writing it.
        get.ptSettings = &settings;
        EXPECT_EQ(KTUFMorvaneAPI(&get.tHeader), KT_OK);
        EXPECT_EQ(settings.qwFuzziness, c.status == KT_OK ? c.intensity : 1u);
    }
}

// Option 0 is the minimum and option 1 the maximum, both given as an index from 0 to 3. The cases
// share one engine and depend on their order: the minimum may go to 3 only after the maximum has,
// and then the maximum may not fall back to 2. A third option or an index of 4 is unsupported.
TEST_F(SlcClientTest, OptionValuesOutOfOrderAreRefused) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    struct Case {
        uint64_t option, value;
        StatusCode status;
    } cases[] = {{0, 3, KT_ERR_MVC_BAD_FUZZINESS},  // minimum above the maximum's index 2
                 {1, 3, KT_OK},
                 {0, 3, KT_OK},
                 {1, 2, KT_ERR_MVC_BAD_FUZZINESS},
                 {2, 0, KT_ERR_UF_OPTIONS_UNSUPPORTED},
                 {0, 4, KT_ERR_UF_OPTIONS_UNSUPPORTED}};
    for (const Case &c : cases) {
        UFEngineSetOptionRequest set{};
        set.tHeader = Header(KT_UFE_SET_OPTION, sizeof set);
        set.tHeader.pvInstance = instance_;
        set.qwOptionIndex = c.option;
        set.qwValue = c.value;
        EXPECT_EQ(KTUFMorvaneAPI(&set.tHeader), c.status) << c.option << "/" << c.value;
    }
    ASSERT_EQ(Search("HIGH ST"), KT_OK);
    const kt::sl::SearchHeader header = LastSearchHeader();
    // Both options now stand at index 3, which is sent as 4 edits. The refused calls in between
    // must not have changed either value.
    EXPECT_EQ(header.minEdits, 4);
    EXPECT_EQ(header.maxEdits, 4);
}

// Separators alone are an error, while an empty text succeeds with no results. Neither may cost a
// round trip to the server.
TEST_F(SlcClientTest, TextsWithoutTermsSendNothing) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    EXPECT_EQ(Search(" , ,  "), KT_ERR_MVC_NO_TERM);
    EXPECT_EQ(Search(""), KT_OK);
    EXPECT_TRUE(stub_.Requests(KT_SL_MSG_SEARCH).empty());
    EXPECT_EQ(ResultCount(), 0u);
}

// Compares raw bytes instead of decoding them, since a layout change made alike in the encoder and
// the decoder would pass a decoding test. Numbers are low byte first, so the limit of 10 is
// 0A000000.
TEST_F(SlcClientTest, SearchSendsTheGoldenBody) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    // min 0, max 3, 10 results, progress 1000 ms (the open's), time limit 0, best only.
    UFEngineSearchRequest search{};
    search.tHeader = Header(KT_UFE_SEARCH, sizeof search);
    search.tHeader.pvInstance = instance_;
    search.psText = "HIGH ST,LONDON";
    search.qwMaxMatches = 10;
    search.qwSearchFlags = KT_UF_FUZZY_BEST_ONLY;
    ASSERT_EQ(KTUFMorvaneAPI(&search.tHeader), KT_OK);
    const auto requests = stub_.Requests(KT_SL_MSG_SEARCH);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version, KT_SL_MSG_VERSION);
    // The closing zero byte is appended by hand because a std::string made from a literal stops
    // before the literal's own terminator.
    EXPECT_EQ(requests[0].body, kt::test::HexBytes("0000 0300 0A000000 E8030000 00000000 80 00000001 0200") +
                                    std::string("HIGH ST,LONDON") + std::string(1, '\0'));
}

// Ranks compare by the first key, then the second. (3, 0) beats (2, 5) and empties the pool of its
// two matches; (2, 9) then loses to (3, 0) despite its larger second key, and its four matches are
// dropped. What remains are the positions 200 to 202.
TEST_F(SlcClientTest, RankKeysKeepOnlyTheBestMessage) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{SlcMatchReply(2, 5, SlcMatchesAt(2, 100)),
                                                  SlcMatchReply(3, 0, SlcMatchesAt(3, 200)),
                                                  SlcMatchReply(2, 9, SlcMatchesAt(4, 300))}});
    ASSERT_EQ(Search("HIGH ST, LONDON, X"), KT_OK);
    ASSERT_EQ(ResultCount(), 3u);
    for (uint64_t n = 0; n < 3; ++n) EXPECT_EQ(kt::slc::HighestDataPosition(Result(n).ptLLD), 200 + n);
}

// Twelve matches overflow a limit of 10, but what follows depends on the rank. With both terms
// matched no better rank can come, so the client stops the server at once. With one of two matched
// it reads on: a later message of a better rank replaces the overflowing ones and the search
// succeeds with 3.
TEST_F(SlcClientTest, TooManyMatchesOfTheBestRank) {
    struct Case {
        const char *label;
        const char *text;  // terms sent
        std::vector<SlcStubReply> replies;
        StatusCode expected;
        uint64_t results;
        uint32_t stops;
    } cases[] = {
        {"every term matched", "HIGH ST, LONDON", {SlcMatchReply(2, 2, SlcMatchesAt(12, 100))}, KT_ERR_MVC_TOO_MANY, 0, 1},
        {"a term unmatched", "HIGH ST, LONDON", {SlcMatchReply(1, 0, SlcMatchesAt(12, 100))}, KT_ERR_MVC_TOO_MANY, 0, 0},
        {"a better rank follows", "HIGH ST, LONDON",
         {SlcMatchReply(1, 0, SlcMatchesAt(12, 100)), SlcMatchReply(2, 2, SlcMatchesAt(3, 500))}, KT_OK, 3, 0},
    };
    ASSERT_EQ(Open("GBR"), KT_OK);
    for (Case &c : cases) {
        // Only the case that expects a stop has the stub await one; the other two check that none
        // is sent.
        if (c.stops != 0) c.replies.back().awaitStop = true;
        // The stub's count runs on through the cases, so the difference is what belongs to this
        // one.
        const uint32_t stopsBefore = stub_.StopsSeen();
        stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{c.replies, KT_OK, KT_ERR_MVS_STOPPED});
        // In the first case the server ends with its stopped status, yet the caller must see why
        // the client stopped it: too many matches.
        EXPECT_EQ(Search(c.text, 10), c.expected) << c.label;
        EXPECT_EQ(ResultCount(), c.results) << c.label;
        EXPECT_EQ(stub_.StopsSeen() - stopsBefore, c.stops) << c.label;
    }
}

// The matches that came before a time limit are kept (what was found so
// far); any other failure leaves none.
TEST_F(SlcClientTest, ServerStatusesMapToTheClients) {
    // Three server statuses have a counterpart among the client's; the last row shows one without,
    // which is passed on as it is. The two scripted matches arrive before the status in each case,
    // so the kept column shows what the status does to them.
    struct Case {
        StatusCode server;
        StatusCode expected;
        uint64_t kept;
    } cases[] = {{KT_ERR_MVS_STOPPED, KT_ERR_MVC_STOPPED, 0},
                 {KT_ERR_MVS_TIME_LIMIT, KT_ERR_MVC_TIME_LIMIT, 2},
                 {KT_ERR_MVS_OVERFLOW, KT_ERR_MVC_TOO_MANY, 0},
                 {KT_ERR_SL_NOT_INITIALISED, KT_ERR_SL_NOT_INITIALISED, 0}};
    ASSERT_EQ(Open("GBR"), KT_OK);
    for (const Case &c : cases) {
        stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{SlcMatchReply(1, 0, SlcMatchesAt(2, 100))}, c.server});
        EXPECT_EQ(Search("HIGH ST"), c.expected) << c.server;
        EXPECT_EQ(ResultCount(), c.kept) << c.server;
    }
    // The next search starts from an empty pool.
    stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{}, KT_ERR_MVS_TIME_LIMIT});
    EXPECT_EQ(Search("HIGH ST"), KT_ERR_MVC_TIME_LIMIT);
    EXPECT_EQ(ResultCount(), 0u);
}

// Scores 80 and 90 share position 700, so one result remains there, with 90. The match at 300 is
// expected first although one at 700 arrived before it, so callers can't rely on the order of
// arrival.
TEST_F(SlcClientTest, OfTwoMatchesAtOnePositionTheHigherScoreStays) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    std::vector<SlcTestMatch> matches(3);
    matches[0] = {80, 0, 700, {}};
    matches[1] = {60, 0, 300, {}};
    matches[2] = {90, 0, 700, {}};
    stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{SlcMatchReply(1, 0, matches)}});
    ASSERT_EQ(Search("HIGH ST"), KT_OK);
    ASSERT_EQ(ResultCount(), 2u);
    EXPECT_EQ(Result(0).dwScore, 60u);
    EXPECT_EQ(Result(1).dwScore, 90u);
    EXPECT_EQ(kt::slc::HighestDataPosition(Result(1).ptLLD), 700u);
}

// An answer of 0 from the host ends the search. The two matches received before it are discarded,
// unlike at a time limit, and one progress message means one call of the callback.
TEST_F(SlcClientTest, ProgressCallbackStopsTheSearch) {
    ASSERT_EQ(Open("GBR", "", true), KT_OK);
    g_slcProgressAnswer = 0;
    // The last value has the stub hold here until the client's stop arrives.
    SlcStubReply progress{KT_SL_MSG_PROGRESS, "", 2, true};
    stub_.Script(KT_SL_MSG_SEARCH,
                 SlcStubScript{{SlcMatchReply(1, 0, SlcMatchesAt(2, 100)), progress}, KT_OK, KT_ERR_MVS_STOPPED});
    EXPECT_EQ(Search("HIGH ST"), KT_ERR_MVC_STOPPED);
    EXPECT_EQ(g_slcProgressCalls, 1u);
    EXPECT_EQ(stub_.StopsSeen(), 1u);
    EXPECT_EQ(ResultCount(), 0u);
}

// An exception out of the host's progress callback ends the reply as memory
// running out does: the server is told to stop, the search answers the
// reply's failure, and the connection serves the next search.
TEST_F(SlcClientTest, ProgressCallbackThatThrowsStopsTheSearchAndLeavesTheConnectionUsable) {
    ASSERT_EQ(Open("GBR", "", true), KT_OK);
    g_slcProgressThrows = true;
    SlcStubReply progress{KT_SL_MSG_PROGRESS, "", 2, true};
    stub_.Script(KT_SL_MSG_SEARCH,
                 SlcStubScript{{SlcMatchReply(1, 0, SlcMatchesAt(2, 100)), progress}, KT_OK, KT_ERR_MVS_STOPPED});
    EXPECT_EQ(Search("HIGH ST"), KT_ERR_MVC_RECEIVE);
    EXPECT_EQ(g_slcProgressCalls, 1u);
    EXPECT_EQ(stub_.StopsSeen(), 1u);
    EXPECT_EQ(ResultCount(), 0u);
    // The second search uses the same instance without a new open, so it can succeed only if the
    // first reply was brought to a proper end on the connection.
    g_slcProgressThrows = false;
    stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{SlcMatchReply(1, 0, SlcMatchesAt(2, 100))}});
    EXPECT_EQ(Search("HIGH ST"), KT_OK);
    EXPECT_EQ(ResultCount(), 2u);
}

// The bytes give one match of rank (1, 0), score 3200, which is 50, and flags 01, returned as
// KT_UF_ITEM_BOTTOM. Its one unmatched entry has index 1 and no text, so the client must supply
// the word from its own record of the terms: LONDON.
TEST_F(SlcClientTest, GoldenMatchGivesTheUnmatchedTerm) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    const std::string golden = kt::test::HexBytes("01000000 0100 0000 3200 01 00 0100 0100 00 000000");
    stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{SlcStubReply{KT_SL_MSG_MATCH, golden}}});
    ASSERT_EQ(Search("HIGH ST,LONDON"), KT_OK);
    ASSERT_EQ(ResultCount(), 1u);
    const UFEngineResultReply result = Result(0);
    EXPECT_EQ(result.dwScore, 50u);
    EXPECT_EQ(result.qwItemFlags, KT_UF_ITEM_BOTTOM);
    // This has to hold before pvUnmatched is read, as the count is the only bound on the array
    // behind it.
    ASSERT_EQ(result.dwUnmatchedCount, 1u);
    const auto *line = static_cast<const UnusedLine *>(result.pvUnmatched);
    // A part flag of 0 marks a whole term left over. The kind text is null because LONDON was
    // typed without a filter.
    EXPECT_EQ(line->qwPartFlag, 0u);
    EXPECT_EQ(line->psKindText, nullptr);
    EXPECT_STREQ(line->psText, "LONDON");
    EXPECT_EQ(line->qwCompleteness, 0u);
    EXPECT_EQ(Result(1).ptLLD, nullptr);  // past the end: all zero
}

// Both matches leave "ST" of term 0 unmatched. Such a part gets part flag 1 and the filter typed
// with its term, "S11", whereas the whole term LONDON has no filter to carry.
TEST_F(SlcClientTest, PartTextsAreSharedAndCarryTheTermsFilter) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    std::vector<SlcTestMatch> matches(2);
    matches[0] = {70, KT_SL_RESULT_ALIAS | KT_SL_RESULT_LEAF, 100, {{0, "ST"}}};
    matches[1] = {70, KT_SL_RESULT_MORE_BELOW, 200, {{0, "ST"}, {1, ""}}};
    stub_.Script(KT_SL_MSG_SEARCH, SlcStubScript{{SlcMatchReply(1, 0, matches)}});
    ASSERT_EQ(Search("HIGH ST@S11,LONDON", 0, KT_UF_FUZZY_ELEMENT_FILTER), KT_OK);
    ASSERT_EQ(ResultCount(), 2u);
    const UFEngineResultReply first = Result(0);
    const UFEngineResultReply second = Result(1);
    // The server's flag bits are translated into the framework's item flags, and two of them may
    // be set on one match.
    EXPECT_EQ(first.qwItemFlags, KT_UF_ITEM_ALIAS_MATCH | KT_UF_ITEM_ADDRESS_LEAF);
    EXPECT_EQ(second.qwItemFlags, KT_UF_ITEM_FUZZY_MORE_BELOW);
    const auto *a = static_cast<const UnusedLine *>(first.pvUnmatched);
    const auto *b = static_cast<const UnusedLine *>(second.pvUnmatched);
    ASSERT_EQ(second.dwUnmatchedCount, 2u);
    EXPECT_EQ(a[0].qwPartFlag, 1u);
    EXPECT_STREQ(a[0].psText, "ST");
    // EXPECT_EQ on two char pointers compares addresses, so this checks sharing; the EXPECT_STREQ
    // before it checks the letters.
    EXPECT_EQ(a[0].psText, b[0].psText);  // one copy
    EXPECT_STREQ(a[0].psKindText, "S11");
    EXPECT_STREQ(b[1].psText, "LONDON");
    EXPECT_EQ(b[1].psKindText, nullptr);
}

// Two terms are sent, so 0 and 1 are the valid indexes and 2 is refused. The second body announces
// five matches but holds one record. The third keeps 14 bytes: 12 of header and fixed record, and
// two more.
TEST_F(SlcClientTest, MalformedRepliesFailTheSearchAndStopIt) {
    struct Case {
        const char *label;
        std::string body;
    } cases[] = {
        {"term index not below the terms sent", SlcMatchBody(1, 0, {SlcTestMatch{50, 0, 100, {{2, ""}}}})},
        {"count beyond the body", kt::test::HexBytes("05000000 0100 0000 3200 01 00 0000")},
        {"LLD cut short", SlcMatchBody(1, 0, SlcMatchesAt(1, 100)).substr(0, 14)},
    };
    ASSERT_EQ(Open("GBR"), KT_OK);
    for (const Case &c : cases) {
        const uint32_t stopsBefore = stub_.StopsSeen();
        stub_.Script(KT_SL_MSG_SEARCH,
                     SlcStubScript{{SlcStubReply{KT_SL_MSG_MATCH, c.body, 2, true}}, KT_OK, KT_ERR_MVS_STOPPED});
        // The client's own finding wins over the stopped status with which the server ends the
        // reply.
        EXPECT_EQ(Search("HIGH ST, LONDON"), KT_ERR_COMMS_BAD_VALUE) << c.label;
        EXPECT_EQ(stub_.StopsSeen() - stopsBefore, 1u) << c.label;
        EXPECT_EQ(ResultCount(), 0u) << c.label;
    }
}

// The defaults 0 and 2 are the indexes that OptionValuesOutOfOrderAreRefused starts from. A label
// must exist at index 3, the highest value those options accept.
TEST_F(SlcClientTest, PromptOptionsAndEngineInfo) {
    ASSERT_EQ(Open("GBR"), KT_OK);
    UFEnginePromptRequest prompt{};
    prompt.tHeader = Header(KT_UFE_GET_PROMPT, sizeof prompt);
    prompt.tHeader.pvInstance = instance_;
    ASSERT_EQ(KTUFMorvaneAPI(&prompt.tHeader), KT_OK);
    ASSERT_EQ(prompt.qwLineCount, 1u);
    EXPECT_STRNE(prompt.ppsLines[0], "");
    EXPECT_EQ(prompt.pqwLineSizes[0], 512u);
    UFEngineOptionsRequest options{};
    options.tHeader = Header(KT_UFE_GET_OPTIONS, sizeof options);
    options.tHeader.pvInstance = instance_;
    ASSERT_EQ(KTUFMorvaneAPI(&options.tHeader), KT_OK);
    ASSERT_EQ(options.qwOptionCount, 2u);
    EXPECT_EQ(options.ptOptions[0].dwValue, 0u);
    EXPECT_EQ(options.ptOptions[1].dwValue, 2u);
    EXPECT_EQ(options.ptOptions[1].wID, 4u);
    EXPECT_STRNE(options.ptOptions[0].ppsLabel[3], "");
    // Six bytes hold five letters and the terminator, so the engine's name must come back cut to
    // "Singl" and still be a valid string.
    char name[6] = {};
    UFEngineInfoRequest info{};
    info.tHeader = Header(KT_UFE_ENGINE_INFO, sizeof info);
    // No instance is set: the engine's info is available without one.
    info.psNameBuffer = name;
    info.dwNameSize = sizeof name;
    ASSERT_EQ(KTUFMorvaneAPI(&info.tHeader), KT_OK);
    EXPECT_STREQ(name, "Singl");
    UFEngineThresholdRequest threshold{};
    threshold.tHeader = Header(KT_UFE_GET_THRESHOLD, sizeof threshold);
    threshold.tHeader.pvInstance = instance_;
    // The threshold function belongs to the framework's interface but not to this engine, which
    // answers it like an unknown function.
    EXPECT_EQ(KTUFMorvaneAPI(&threshold.tHeader), KT_ERR_UF_UNKNOWN_FUNCTION);
}

TEST_F(SlcClientTest, StatusesHaveTextsAndLevels) {
    ASSERT_EQ(Open("GBR"), KT_OK);  // the open links the providers
    for (const StatusCode code : {KT_ERR_MVC_NOT_STARTED, KT_ERR_MVC_BAD_FUZZINESS, KT_ERR_MVC_NO_TERM,
                                  KT_ERR_MVC_RECEIVE, KT_ERR_MVC_TOO_MANY, KT_ERR_MVC_STOPPED,
                                  KT_ERR_MVC_TIME_LIMIT}) {
        // rfind with position 0 matches at the very start or not at all, so this fails for a
        // message that begins with "Error ".
        EXPECT_NE(std::string(KTErrMsg(static_cast<int>(code))).rfind("Error ", 0), 0u) << code;
    }
    EXPECT_STREQ(KTErrMsg(KT_ERR_MVC_BAD_FUZZINESS), "Bad fuzzyness setting");
    for (const StatusCode code : {KT_ERR_MVC_NO_TERM, KT_ERR_MVC_TOO_MANY, KT_ERR_MVC_STOPPED})
        EXPECT_EQ(KTErrLvl(static_cast<int>(code)), 1) << code;
    // A time limit has level 0 where the three statuses above have 1; it is also the failure after
    // which matches are kept.
    EXPECT_EQ(KTErrLvl(KT_ERR_MVC_TIME_LIMIT), 0);
}

// A plain TEST, so no fixture starts the library or the stub. The request asks for the engine's
// info, which needs no instance, so the refusal can't be blamed on a missing one. The status must
// also be written into the header, where callers may read it.
TEST(SlcClientNotStarted, EveryCallFails) {
    UFEngineRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_UFE_ENGINE_INFO;
    EXPECT_EQ(KTUFMorvaneAPI(&request), KT_ERR_MVC_NOT_STARTED);
    EXPECT_EQ(request.iStatus, KT_ERR_MVC_NOT_STARTED);
}

}  // namespace
