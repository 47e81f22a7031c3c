// A type-ahead form on the single-line engine, driven through VODIZED on the
// GBR sample set as the README tells a host to: one Search per keystroke with
// the text typed so far, '*' after it while a word is being typed (the last
// word may go on), best results only, matches expanded to their addresses,
// at most 100 entries. The right address must reach the top three entries
// by the keystroke each journey names and stay there; its entry text and
// final address (one line through the data set's own layout) are the set's
// own record (engine_gbr_set.h), written out here by hand: number, street,
// town, postcode. The same session runs on the in-process server and on a
// server process reached over TCP (kt_tcp_peer with every glue a capture
// session needs); a server process started where its language file is
// not names the status and the file it missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kt_single_line.h"
#include "kt_status_kernel.h"
#include "support/capture/capture_host_fixture.h"
#include "support/hosts/child_process.h"
#include "support/hosts/tcp_peer_process.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// Engine search flags of a type-ahead form (beside the framework's own
// KT_UF_SEARCH_NO_TAB): matches expanded to the addresses below them, and
// only the results of the best rank.
constexpr uint64_t kTypeAheadFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;
constexpr uint64_t kTypeAheadMaxEntries = 100;

struct Journey {
    const char *name;
    const char *typed;      // the whole text, typed one character at a time
    const char *by;         // the text typed when the address must be in the top three
    std::vector<const char *> entries;  // the address's entry (two: both are right); the
                                        // first is also the final address of entry 0
};

const std::vector<Journey> kJourneys = {
    {"street by its fifth letter", "10 DOWNING STREET", "10 DOWNI",
     {"10 DOWNING STREET LONDON SW1A 2AA"}},
    {"a typo in the street", "10 DOWMING STREET", "10 DOWMI",
     {"10 DOWNING STREET LONDON SW1A 2AA"}},
    {"a typo after the fifth letter", "5 DALSTOM LANE", "5 DALST",
     {"5 DALSTON LANE LONDON EC8A 3AH"}},
    {"another street", "5 LANERCOST ROAD", "5 LANER",
     {"5 LANERCOST ROAD LONDON SW2A 3DN"}},
    {"town first", "LONDON, 10 DOWNING STREET", "LONDON, 10 DOWNI",
     {"10 DOWNING STREET LONDON SW1A 2AA"}},
    {"postcode first", "SW1A 2AA", "SW1A 2AA",
     {"10 DOWNING STREET LONDON SW1A 2AA"}},
    {"two streets of one name", "12 HIGH STREET", "12 HIGH",
     {"12 HIGH STREET LONDON E1 1AA", "12 HIGH STREET LONDON N1 1AA"}},
};

enum class TypeAheadServer { kInProcess, kTcp };

class TypeAhead : public CaptureHostTest, public ::testing::WithParamInterface<TypeAheadServer> {
protected:
    // Over TCP: a server process on the installation (its server
    // configuration in the program directory).
    void BeforeOpen() override {
        if (GetParam() != TypeAheadServer::kTcp) return;
        peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
            "--port", "0", "--glue", "capture", "--program-dir", DataDir(),
            "--data-dir", DataDir(), "--work-dir", DataDir()});
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        serverAddress_ = peer_->Address();
    }
    void TearDown() override {
        CaptureHostTest::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
    }

    // One keystroke: the search for the text typed so far, as the form sends
    // it. Too many matches (-8655) is a warning to keep typing.
    void Keystroke(const std::string &typed) {
        const std::string text = typed.empty() || typed.back() == ' ' ? typed : typed + "*";
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = kTypeAheadFlags;
        search.psText = text.c_str();
        search.qwValue2 = kTypeAheadMaxEntries;
        const StatusCode status = Call(search);
        EXPECT_TRUE(status >= KT_OK || status == kTooManyMatches) << text << ": " << status;
    }

    // The texts of the first three entries of the list.
    std::vector<std::string> TopThree() {
        std::vector<std::string> texts;
        const uint64_t count = Count();
        for (uint64_t i = 0; i < count && i < 3; ++i) texts.push_back(Item(i).text);
        return texts;
    }

    static constexpr StatusCode kTooManyMatches = -8655;
    std::unique_ptr<TcpPeerProcess> peer_;
};

bool Holds(const std::vector<std::string> &top, const char *entry) {
    for (const std::string &text : top)
        if (text == entry) return true;
    return false;
}

TEST_P(TypeAhead, EachJourneyReachesItsAddressInTheTopThree) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    for (const Journey &j : kJourneys) {
        SCOPED_TRACE(j.name);
        const std::string typed = j.typed;
        const size_t by = std::string(j.by).size();
        ASSERT_EQ(typed.compare(0, by, j.by), 0) << "the journey's checkpoint is not a prefix";
        size_t reached = 0;  // keystrokes after which every entry stayed in the top three
        std::vector<std::string> top;
        for (size_t k = 1; k <= typed.size(); ++k) {
            Keystroke(typed.substr(0, k));
            top = TopThree();
            bool all = true;
            for (const char *entry : j.entries) all = all && Holds(top, entry);
            if (!all) reached = 0;
            else if (reached == 0) reached = k;
        }
        EXPECT_NE(reached, 0u) << "not in the top three at the end: " << ::testing::PrintToString(top);
        EXPECT_LE(reached, by) << "reached only at \"" << typed.substr(0, reached) << "\"";
        EXPECT_EQ(FinalLines(), std::vector<std::string>{j.entries.front()});
        EXPECT_EQ(EndSearch(), KT_OK);
    }
}

// Without expansion the two HIGH STREETs of the set make one entry, a
// group: its own text stays readable at index -1 once stepped into, its
// addresses wait for a number, the number lists premise 12 of each street
// with its postcode, and the first is the final address; stepping out
// comes back to the group.
TEST_P(TypeAhead, StepIntoAStreetAndPickAnAddress) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
    search.qwFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_BEST_ONLY;
    search.psText = "HIGH STR*";
    ASSERT_EQ(Call(search), KT_OK);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Item(0).text, "HIGH STREET LONDON");

    ASSERT_EQ(StepIn(0), KT_OK);
    StatusCode status = KT_OK;
    EXPECT_EQ(ItemText(-1, &status), "HIGH STREET LONDON");
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(Count(), 0u);  // the addresses wait for a number
    ASSERT_EQ(Refine("12"), KT_OK);
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(Item(0).text, "12 E1 1AA");
    EXPECT_EQ(Item(1).text, "12 N1 1AA");
    EXPECT_EQ(FinalLines(), std::vector<std::string>{"12 HIGH STREET LONDON E1 1AA"});
    UFRequest out = Block<UFRequest>(KT_UF_FN_STEP_OUT, sizeof(UFRequest));
    ASSERT_EQ(Call(out), KT_OK);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Item(0).text, "HIGH STREET LONDON");
    EXPECT_EQ(EndSearch(), KT_OK);
}

// A street typed with its number first, without expansion: the entry is
// DOWNING STREET, and once stepped into, the number typed lists premise 10
// as it does when the street was typed alone (StepIntoAStreet above). The
// number in the search must not leave the street's premises unreachable
// (an empty list with a no-match warning).
TEST_P(TypeAhead, StreetTypedWithItsNumberListsThatPremiseOnceSteppedInto) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
    search.qwFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_BEST_ONLY;
    search.psText = "10 DOWNI*";
    ASSERT_EQ(Call(search), KT_OK);
    ASSERT_EQ(Count(), 1u);
    ASSERT_EQ(StepIn(0), KT_OK);
    ASSERT_EQ(Refine("10"), KT_OK);
    StatusCode status = KT_OK;
    int32_t warning = 0;
    ASSERT_EQ(Count(&status, &warning), 1u) << "warning " << warning;
    EXPECT_EQ(Item(0).text, "10 SW1A 2AA");
    EXPECT_EQ(FinalLines(), std::vector<std::string>{"10 DOWNING STREET LONDON SW1A 2AA"});
    EXPECT_EQ(EndSearch(), KT_OK);
}

// Streets typed with a number first, without expansion: one entry per
// street name (the two HIGH STREETs of the set make one, as they do typed
// without the number), which, stepped into, lists the premise of that
// number on every street of the name with its postcode, the same after a
// refine with the number and after a cleared refine, each with the
// writer's record as its final address. The entry itself, not yet an
// address, gives its street as its final address, never the number and
// street without their postcode. Truth: the records the set's writer wrote
// (gbr_.addresses).
TEST_P(TypeAhead, NumberTypedBeforeItsStreetCarriesIntoTheStep) {
    struct Case {
        const char *typed;
        const char *number;
        const char *street;
    };
    const Case cases[] = {
        {"10 DOWNI*", "10", "DOWNING STREET"},
        {"12 HIGH STR*", "12", "HIGH STREET"},
        {"5 DALST*", "5", "DALSTON LANE"},
        {"5 LANERC*", "5", "LANERCOST ROAD"},
    };
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> wanted;  // entry text | final address of each record of the number
        std::string place;
        for (const EngineGbrAddress &a : gbr_.addresses) {
            if (a.premise != c.number || a.street != c.street) continue;
            wanted.push_back(a.premise + " " + a.postcode + " | " + a.premise + " " + a.street + " " + a.place + " " +
                             a.postcode);
            place = a.place;
        }
        ASSERT_FALSE(wanted.empty()) << "the set holds no such address";
        std::sort(wanted.begin(), wanted.end());
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_BEST_ONLY;
        search.psText = c.typed;
        ASSERT_EQ(Call(search), KT_OK);
        ASSERT_EQ(Count(), 1u);
        EXPECT_EQ(Item(0).text, std::string(c.number) + " " + c.street + " " + place);
        EXPECT_EQ(FinalLines(0), std::vector<std::string>{std::string(c.street) + " " + place});
        ASSERT_EQ(StepIn(0), KT_OK);
        for (const char *refine : {static_cast<const char *>(nullptr), "", c.number}) {
            SCOPED_TRACE(refine == nullptr ? "stepped into" : std::string("refine \"") + refine + "\"");
            if (refine != nullptr) {
                ASSERT_EQ(Refine(refine), KT_OK);
            }
            std::vector<std::string> found;
            const uint64_t count = Count();
            for (uint64_t i = 0; i < count; ++i)
                found.push_back(Item(i).text + " | " + FinalLines(static_cast<int64_t>(i)).front());
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, wanted);
        }
        EXPECT_EQ(EndSearch(), KT_OK);
    }
}

// A form that sends a text the data does not hold gets an empty list, never
// an address the user did not type.
TEST_P(TypeAhead, TextTheDataLacksListsNothing) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    for (const char *typed : {"99 QUIXOTIC BOULEVARD", "ZZ9 9ZZ"}) {
        SCOPED_TRACE(typed);
        Keystroke(typed);
        EXPECT_EQ(Count(), 0u);
    }
}

// Count's warning tells a form that its text found nothing (-4334, as the
// README's Count warnings have it) on every engine, from the first Count of the
// search on; a second Count answers the same. A bare number is no address
// on the single-line engine, whatever follows it; the drill-down engine
// takes no number at its top and the verification engine no part of a
// word.
TEST_P(TypeAhead, TextTheDataLacksWarnsNoMatch) {
    struct Case {
        uint32_t engine;
        const char *text;  // as the form sends it
        uint64_t flags;
    };
    const Case cases[] = {
        {KT_UF_ENGINE_FUZZY, "XQZW*", kTypeAheadFlags},
        {KT_UF_ENGINE_FUZZY, "12 ", kTypeAheadFlags},
        {KT_UF_ENGINE_FUZZY, "12", kTypeAheadFlags},
        {KT_UF_ENGINE_FUZZY, "12*", kTypeAheadFlags},
        {KT_UF_ENGINE_FUZZY, "99 QUIXOTIC BOULEVARD", kTypeAheadFlags},
        {KT_UF_ENGINE_FUZZY, "XQZW*", 0},
        {KT_UF_ENGINE_SIEVE, "XQZW*", 0},
        {KT_UF_ENGINE_SIEVE, "12", 0},
        {KT_UF_ENGINE_VERIFY, "XQZW", 0},
        {KT_UF_ENGINE_VERIFY, "10 DOWNI*", 0},
    };
    uint32_t engine = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.engine) + " \"" + c.text + "\"");
        if (c.engine != engine) {
            ASSERT_NO_FATAL_FAILURE(UseEngine(c.engine));
            engine = c.engine;
        }
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = c.flags;
        search.psText = c.text;
        search.qwValue2 = kTypeAheadMaxEntries;
        EXPECT_EQ(Call(search), KT_OK);
        for (int time = 0; time < 2; ++time) {
            StatusCode status = -1;
            int32_t warning = 0;
            EXPECT_EQ(Count(&status, &warning), 0u);
            EXPECT_EQ(status, KT_OK);
            EXPECT_EQ(warning, KT_ERR_UF_NO_MATCH) << "Count " << time + 1;
        }
        EXPECT_EQ(EndSearch(), KT_OK);
    }
}

// A text that finds more matches than the form's limit answers -8655 on
// Search; Count holds nothing and warns too many matches (-4338), not no
// match. The place expanded is the addresses of its six streets.
TEST_P(TypeAhead, TooManyMatchesWarnsTooMany) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
    search.qwFlags = kTypeAheadFlags;
    search.psText = "LONDON*";
    search.qwValue2 = 1;
    EXPECT_EQ(Call(search), kTooManyMatches);
    StatusCode status = -1;
    int32_t warning = 0;
    EXPECT_EQ(Count(&status, &warning), 0u);
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(warning, KT_ERR_UF_TOO_MANY);
    EXPECT_EQ(EndSearch(), KT_OK);
}

INSTANTIATE_TEST_SUITE_P(Servers, TypeAhead, ::testing::Values(TypeAheadServer::kInProcess, TypeAheadServer::kTcp),
                         [](const ::testing::TestParamInfo<TypeAheadServer> &info) {
                             return info.param == TypeAheadServer::kTcp ? "Tcp" : "InProcess";
                         });

// A program directory (the configuration file's) without kttest.044: the
// server process does not start, and says with what status and which file
// it missed, by its full path.
TEST(TypeAheadServerStart, MissingLanguageFileIsNamed) {
    TempDir dir;
    const std::string config = dir.WriteFile("server.ini", "[KTDefault]\n");
    ChildProcess peer("/bin/sh", {"-c", std::string(KT_TCP_PEER) + " --glue capture --config '" + config + "' 2>&1"});
    std::string output, line;
    while (peer.ReadLine(&line, TcpPeerProcess::kStartWaitMs)) output += line + "\n";
    EXPECT_EQ(output.find("READY"), std::string::npos) << output;
    EXPECT_NE(output.find("status " + std::to_string(KT_ERR_RESOURCE_FILE)), std::string::npos) << output;
    EXPECT_NE(output.find(dir.Join("kttest.044")), std::string::npos) << output;
}

}  // namespace
}  // namespace kt::test
