// The batch road run whole, as a host runs it: a small GBR data set written
// with the writers and installed in the data directory, the verification
// engine's glue serving it in process or over TCP, and a batch verification
// session opened through KTUFVireonAPI on a client connection. Each address
// is searched and what the host receives (count, flags, score, formatted
// lines) is checked; both transports must give the same results.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "countrydata/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_verify_client.h"
#include "support/country_file_writer.h"
#include "support/engine_fixture.h"
#include "support/engine_gbr_set.h"
#include "support/engine_road_session.h"
#include "support/ini_text.h"
#include "support/vrc_item_models.h"
#include "support/vrc_request_block.h"
#include "verify/client/vrc_instance.h"

namespace {

using kt::test::VrcBlock;

// Premise and street, then locality levels, then the postcode.
constexpr const char *kBatchRoadLayout =
    "[Road]\nAddressLineCount=4\nAddressLine1=P11,S11\nAddressLine2=L21\nAddressLine3=L11\nAddressLine4=C11\n";

// The tokeniser's GBR postcode format, as a host's session settings give
// it: the postcode is split out of the input and kept as its postcode.
constexpr const char *kBatchRoadPostcodeFormat =
    "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana!naa\n+OLT:C11\n+OUT:AANA\\ NAA\n";

// The country's partial-match rules: a best match of average confidence
// whose street matched but whose premise in the data did not send the
// search on to partial matching, where a matched street is an acceptable
// street-level partial.
constexpr const char *kBatchRoadRules = "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n";

// What the host receives for one match.
struct BatchRoadMatch {
    uint64_t flags = 0;
    uint32_t score = 0;
    std::vector<std::string> lines;  // the formatted lines that are not empty
    std::vector<std::pair<uint64_t, std::string>> info;  // each match-info value: id, value
    uint64_t matchFlags = 0;  // the engine's match flags
    std::vector<std::pair<std::string, uint32_t>> unused;  // each unused input: text, flags
};

class EngineBatchRoad : public kt::test::EngineGlueHostTest {
protected:
    void SetUp() override {
        EngineGlueHostTest::SetUp();
        if (HasFatalFailure()) return;
        // The small GBR set replaces the fixture's own data set.
        kt::test::SieveDataSet set(DataDir(), "gbr");
        gbr_ = kt::test::WriteEngineGbrSet(set);
        const std::string block = "[GBR]\nDate=01/02/2024\n";
        for (const char *file : {"/gbr.dts", "/gbr.tpx"}) {
            ASSERT_EQ(kt::test::SaveTailBlock(DataDir() + file, block), KT_OK) << file;
        }
        // The tokeniser's country file in the program directory.
        prog_.WriteFile("country.ini", kt::test::CountryFileWriter().Country("GBR").Text());
        ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);

        // The session's country data reads its verification settings (the
        // rules above among them) after it is made, as a data set's loader does.
        ASSERT_EQ(road_.Open(connection_, "GBR",
                             kt::test::VrcItemCountryText("GBR", kt::test::VrcItemModelKeys("GBR") + kBatchRoadRules),
                             std::string("[Session]\n") + kBatchRoadPostcodeFormat, kBatchRoadLayout),
                  KT_OK);
        instance_ = road_.Session();
        ASSERT_NE(instance_, nullptr);
    }

    void TearDown() override {
        // What the session made goes while the library is still started.
        road_.Close();
        instance_ = nullptr;
        EngineGlueHostTest::TearDown();
    }

    // Searches the text and gathers every match; the search's status.
    StatusCode SearchAll(const char *text, std::vector<BatchRoadMatch> &matches) {
        matches.clear();
        auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance_);
        search.psText = text;
        search.qwMaxMatches = 100;
        search.ptLayout = road_.Layout();
        const StatusCode status = KTUFVireonAPI(&search.tHeader);
        if (status != KT_OK) return status;
        auto count = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, instance_);
        EXPECT_EQ(KTUFVireonAPI(&count.tHeader), KT_OK);
        for (uint64_t i = 0; i < count.qwCount; ++i) {
            auto result = VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, instance_);
            result.qwIndex = i;
            EXPECT_EQ(KTUFVireonAPI(&result.tHeader), KT_OK);
            BatchRoadMatch match;
            match.flags = result.qwItemFlags;
            match.score = result.dwScore;
            for (uint32_t k = 0; k < result.dwMatchInfoCount; ++k) {
                const MatchInfoValue &v = result.ptMatchInfo[k];
                match.info.emplace_back(v.qwId, kt::test::EngineMatchInfoText(v));
            }
            match.lines = kt::test::EngineMatchLines(instance_, i);
            // The match flags are not handed out: read them where the
            // session holds the match.
            if (i < instance_->tSearch.qwMatchCount && instance_->tSearch.ptMatches != nullptr) {
                const VRCMatch &held = instance_->tSearch.ptMatches[i];
                match.matchFlags = held.qwMatchFlags;
                for (uint32_t u = 0; u < held.dwUnusedCount; ++u)
                    match.unused.emplace_back(held.ptUnusedComponents[u].sText, held.ptUnusedComponents[u].dwFlags);
            }
            matches.push_back(match);
        }
        auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, instance_);
        EXPECT_EQ(KTUFVireonAPI(&end), KT_OK);
        return KT_OK;
    }

    kt::test::EngineGbrSet gbr_;
    kt::test::EngineRoadSession road_;
    VRCInstance *instance_ = nullptr;  // road_'s session
};

// The match-info values that carry the generic information word and the
// match's confidence.
constexpr uint64_t kBatchRoadGenericInfo = 2;
constexpr uint64_t kBatchRoadConfidenceInfo = 7;
// The match-info values of the type letter and the address action.
constexpr uint64_t kBatchRoadTypeLetterInfo = 1;
constexpr uint64_t kBatchRoadAddressActionInfo = 5;
// The match-info value that says what became of the input's postcode, and
// the postcode actions: none applies (the match holds none, or it was set
// aside), or the input had none and the match's was added.
constexpr uint64_t kBatchRoadPostcodeInfo = 6;
constexpr uint64_t kBatchRoadPostcodeNone = 0;
constexpr uint64_t kBatchRoadPostcodeAdded = 2;
// Match flags: a partial match; the postcode set aside.
constexpr uint64_t kBatchRoadMatchPartial = 0x1;
constexpr uint64_t kBatchRoadMatchPostcodeAside = 0x8;
// The generic word's partial-level bits: premise, street, place.
constexpr uint64_t kBatchRoadPartialLevels = 0xe;
constexpr uint64_t kBatchRoadStreetLevel = 0x4;

uint64_t BatchRoadInfo(const BatchRoadMatch &match, uint64_t info) {
    for (const auto &[id, value] : match.info)
        if (id == info) return std::stoull(value);
    return 0;
}

uint64_t BatchRoadConfidence(const BatchRoadMatch &match) { return BatchRoadInfo(match, kBatchRoadConfidenceInfo); }

// Whatever the transport, the same results: an exact address and one with
// two letters swapped in the street both match fully, also when the tail of
// the misspelt word begins another street's name; a premise number the
// street does not have gives the street and its postcode as a partial
// match, without the street's only premise, the number left over as part
// of the street's component (reported, part, before the street); a flat
// before the premise is left over as a whole component before the street
// (reported, whole, before the street); text found nowhere gives a match
// without data (no lines, confidence 0).
TEST_P(EngineBatchRoad, AddressesMatchAsTheDataSetHoldsThem) {
    const std::vector<std::string> downing = {"10 DOWNING STREET", "LONDON", "SW1A 2AA"};
    // The match codes, worked out by hand from what the match holds: the
    // type letter is K, plus 1 when the data holds a postcode, plus 6 for a
    // full match or 4 for a partial one (R full with a postcode, P a partial
    // with one, K no data); the address action is 3 whenever the match has data; the
    // postcode action is 1 when the input's postcode is the match's, 0 when
    // there is no match; the score is 100 at confidence 9, else 10 times
    // the confidence.
    struct Case {
        const char *input;
        uint64_t confidence;
        std::vector<std::string> lines;
        uint64_t partialLevel;
        std::vector<std::pair<std::string, uint32_t>> unused;
        char letter;
        uint64_t addressAction;
        uint64_t postcodeAction;
        uint32_t score;
    } cases[] = {
        {"10 DOWNING STREET, LONDON, SW1A 2AA", 9, downing, 0, {}, 'R', 3, 1, 100},
        {"10 DOWNIGN STREET, LONDON, SW1A 2AA", 9, downing, 0, {}, 'R', 3, 1, 100},
        // The misspelt word's tail "DA" begins DALSTON LANE and the type
        // LANERCOST ROAD, both with a premise 5: still the street it names.
        {"5 HAMPSTEDA LANE, LONDON, NW3A 7JR", 9, {"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR"}, 0, {}, 'R', 3, 1, 100},
        {"99 DOWNING STREET, LONDON, SW1A 2AA", 5, {"DOWNING STREET", "LONDON", "SW1A 2AA"}, kBatchRoadStreetLevel,
         {{"99", 0x1802}}, 'P', 3, 1, 50},
        {"FLAT 3, 10 DOWNING STREET, LONDON, SW1A 2AA", 5, downing, 0, {{"FLAT 3", 0x1801}}, 'R', 3, 1, 50},
        {"XYZZY", 0, {}, 0, {}, 'K', 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<BatchRoadMatch> matches;
        ASSERT_EQ(SearchAll(c.input, matches), KT_OK);
        ASSERT_EQ(matches.size(), 1u);
        const BatchRoadMatch &match = matches[0];
        EXPECT_EQ(BatchRoadConfidence(match), c.confidence);
        EXPECT_EQ(match.lines, c.lines);
        EXPECT_EQ(BatchRoadInfo(match, kBatchRoadGenericInfo) & kBatchRoadPartialLevels, c.partialLevel);
        EXPECT_EQ(match.unused, c.unused);
        EXPECT_EQ(BatchRoadInfo(match, kBatchRoadTypeLetterInfo), static_cast<uint64_t>(c.letter));
        EXPECT_EQ(BatchRoadInfo(match, kBatchRoadAddressActionInfo), c.addressAction);
        EXPECT_EQ(BatchRoadInfo(match, kBatchRoadPostcodeInfo), c.postcodeAction);
        EXPECT_EQ(match.score, c.score);
    }
}

// An address without its postcode reaches the street through the place's
// street table and matches fully, the postcode added from the data.
TEST_P(EngineBatchRoad, AddressWithoutPostcodeGetsItAdded) {
    std::vector<BatchRoadMatch> matches;
    ASSERT_EQ(SearchAll("10 DOWNING STREET, LONDON", matches), KT_OK);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(BatchRoadConfidence(matches[0]), 9u);
    EXPECT_EQ(matches[0].lines, (std::vector<std::string>{"10 DOWNING STREET", "LONDON", "SW1A 2AA"}));
    EXPECT_EQ(BatchRoadInfo(matches[0], kBatchRoadPostcodeInfo), kBatchRoadPostcodeAdded);
}

// Two streets of the same name in the place, each with the premise but
// under different postcodes: the match cannot say which postcode, so it
// sets the postcode aside and is partial.
TEST_P(EngineBatchRoad, AmbiguousStreetSetsThePostcodeAside) {
    std::vector<BatchRoadMatch> matches;
    ASSERT_EQ(SearchAll("12 HIGH STREET, LONDON", matches), KT_OK);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].matchFlags & (kBatchRoadMatchPartial | kBatchRoadMatchPostcodeAside),
              kBatchRoadMatchPartial | kBatchRoadMatchPostcodeAside);
    EXPECT_EQ(BatchRoadInfo(matches[0], kBatchRoadPostcodeInfo), kBatchRoadPostcodeNone);
    EXPECT_EQ(matches[0].lines, (std::vector<std::string>{"12 HIGH STREET", "LONDON"}));
}

// A host opens and closes further sessions, with connections, settings and
// country data of their own as every capture session has them, while one session
// searches: nothing that a session sets up as it opens is shared unguarded
// with a search that runs meanwhile.
class EngineBatchRoadThreads : public EngineBatchRoad {};

TEST_P(EngineBatchRoadThreads, SessionsOpenAndCloseWhileAnotherSearches) {
    std::atomic<bool> failed{false};
    std::thread searcher([&] {
        for (int i = 0; i < 10; ++i) {
            std::vector<BatchRoadMatch> matches;
            if (SearchAll("10 DOWNIGN STREET, LONDON, SW1A 2AA", matches) != KT_OK || matches.size() != 1 ||
                BatchRoadConfidence(matches[0]) != 9)
                failed = true;
        }
    });
    kt::test::IniText otherSettings(std::string("[Session]\n") + kBatchRoadPostcodeFormat);
    ASSERT_TRUE(otherSettings.ok());
    CountryData *otherCountry = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&otherCountry, road_.CountryIni(), "GBR", nullptr, KT_CDF_CREATE_VERIFY,
                                         nullptr),
              KT_OK);
    ASSERT_EQ(kt::cdf::LoadBatchSpecials(otherCountry, road_.CountryIni(), ""), KT_OK);
    CommsConnection *otherConnection = ConnectToHost();
    ASSERT_NE(otherConnection, nullptr);
    ASSERT_EQ(SelectDataSet(otherConnection), KT_OK);
    for (int i = 0; i < 10; ++i) {
        VRCInstance *other = nullptr;
        EXPECT_EQ(kt::test::OpenBatchEngine(otherConnection, otherCountry, "GBR", otherSettings.get(), &other), KT_OK);
        if (other == nullptr) continue;
        auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, other);
        EXPECT_EQ(KTUFVireonAPI(&close), KT_OK);
    }
    searcher.join();
    KTCDF_Delete(otherCountry);
    EXPECT_FALSE(failed);
}

INSTANTIATE_TEST_SUITE_P(InProcess, EngineBatchRoadThreads, ::testing::Values(kt::test::EngineTransport::kInline),
                         kt::test::EngineTransportName);

INSTANTIATE_TEST_SUITE_P(Transports, EngineBatchRoad,
                         ::testing::Values(kt::test::EngineTransport::kInline, kt::test::EngineTransport::kTcp),
                         kt::test::EngineTransportName);

}  // namespace
