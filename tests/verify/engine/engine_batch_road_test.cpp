// The batch road run whole, as a host runs it: a small GBR data set written
// with the writers and installed in the data directory as a real GBR data set
// is (gbr_installation.h: its country data in the tree's block, the fuzzy
// dictionary indexes gbr.mvx and gbr.mvb made from the set's own records),
// the verification engine's glue serving it in process or over TCP, and a
// batch verification session opened through KTUFVireonAPI on a client
// connection with that country data and a GBR host's batch keys. Each
// address is searched and what the host receives (count, flags, score,
// formatted lines, unused input) is checked; both transports must give the
// same results. A second small set (two streets as close to the input as
// each other) shows merged equivalent matches. One suite keeps a minimal
// configuration of its own (see EngineBatchRoadMinimal).
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_lld.h"
#include "kt_verify_client.h"
#include "support/writers/country_file_writer.h"
#include "support/engine/engine_fixture.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/engine/engine_road_session.h"
#include "support/engine/input_words.h"
#include "support/datasets/gbr_installation.h"
#include "support/ini_text.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/vrc_item_models.h"
#include "support/engine/vrc_request_block.h"
#include "verify/client/vrc_instance.h"

namespace {

using kt::test::VrcBlock;

// The country data text of the session: the country data a GBR data set
// carries, as its loader reads it from the tree's block.
std::string BatchRoadCountryText() {
    return "[GBR]\nCountryName=" + kt::test::GbrInstallation().countryName + "\n" + kt::test::GbrCountryDataKeys();
}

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
        // The small GBR set (or a suite's own) replaces the fixture's own data
        // set, installed as a GBR data set is: the country data in the
        // blocks, and the fuzzy dictionary indexes that the second stage
        // opens, made from the set's own records.
        kt::test::GbrInstallation install;
        install.dir = DataDir();
        kt::test::SieveDataSet set(DataDir(), install.base);
        WriteDataSet(set, install.index);
        ASSERT_NO_THROW(kt::test::WriteGbrDataSetFiles(install));
        // The tokeniser's country file in the program directory.
        prog_.WriteFile("country.ini", kt::test::CountryFileWriter().Country("GBR").Text());
        ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);

        // The session's country data reads its verification settings (stage
        // scripts, priority and partial-match rules) after it is made, as a
        // data set's loader does; the session's settings and layout are a GBR
        // host's batch keys.
        ASSERT_EQ(road_.Open(connection_, "GBR", CountryText(), SessionText(), "[Road]\n" + kt::test::GbrBatchKeys()),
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

    // Writes the data set the session searches, the small GBR set, and the
    // entries of its fuzzy dictionary index.
    virtual void WriteDataSet(kt::test::SieveDataSet &set, std::vector<kt::test::GbrIndexEntry> &index) {
        gbr_ = kt::test::WriteEngineGbrSet(set, &index);
    }
    // The session's country data text and its own settings.
    virtual std::string CountryText() const { return BatchRoadCountryText(); }
    virtual std::string SessionText() const { return "[Session]\n" + kt::test::GbrBatchKeys(); }

    // Searches the text and gathers every match; the search's status.
    StatusCode SearchAll(const char *text, std::vector<BatchRoadMatch> &matches) {
        return SearchAllIn(instance_, road_.Layout(), text, matches);
    }
    // The same through another session and layout.
    static StatusCode SearchAllIn(VRCInstance *session, FormatSpec *layout, const char *text,
                                  std::vector<BatchRoadMatch> &matches) {
        matches.clear();
        auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, session);
        search.psText = text;
        search.qwMaxMatches = 100;
        search.ptLayout = layout;
        const StatusCode status = KTUFVireonAPI(&search.tHeader);
        if (status != KT_OK) return status;
        auto count = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, session);
        EXPECT_EQ(KTUFVireonAPI(&count.tHeader), KT_OK);
        for (uint64_t i = 0; i < count.qwCount; ++i) {
            auto result = VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, session);
            result.qwIndex = i;
            EXPECT_EQ(KTUFVireonAPI(&result.tHeader), KT_OK);
            BatchRoadMatch match;
            match.flags = result.qwItemFlags;
            match.score = result.dwScore;
            for (uint32_t k = 0; k < result.dwMatchInfoCount; ++k) {
                const MatchInfoValue &v = result.ptMatchInfo[k];
                match.info.emplace_back(v.qwId, kt::test::EngineMatchInfoText(v));
            }
            match.lines = kt::test::EngineMatchLines(session, i);
            // The match flags are not handed out: read them where the
            // session holds the match.
            if (i < session->tSearch.qwMatchCount && session->tSearch.ptMatches != nullptr) {
                const VRCMatch &held = session->tSearch.ptMatches[i];
                match.matchFlags = held.qwMatchFlags;
                for (uint32_t u = 0; u < held.dwUnusedCount; ++u)
                    match.unused.emplace_back(held.ptUnusedComponents[u].sText, held.ptUnusedComponents[u].dwFlags);
            }
            matches.push_back(match);
        }
        auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, session);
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

// Whatever the transport, the same results: an exact address matches fully
// at confidence 9; one with two letters swapped in the street is found and
// corrected, also when the tail of the misspelt word begins another
// street's name, but a street found only by correcting its spelling is a
// guess (confidence 5, the GBR rules' FlagClose), and so is a misspelt town,
// which only the fuzzy dictionary finds; a premise number the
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
        {"10 DOWNIGN STREET, LONDON, SW1A 2AA", 5, downing, 0, {}, 'R', 3, 1, 50},
        // The whole address on one line without a postcode: its one token
        // holds the town after the street; the data's postcode is added.
        {"10 DOWNING STREET LONDON", 9, downing, 0, {}, 'R', 3, 2, 100},
        {"10 DOWNIGN STREET LONDON", 5, downing, 0, {}, 'R', 3, 2, 50},
        // The misspelt word's tail "DA" begins DALSTON LANE and the type
        // LANERCOST ROAD, both with a premise 5: still the street it names.
        {"5 HAMPSTEDA LANE, LONDON, NW3A 7JR", 5, {"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR"}, 0, {}, 'R', 3, 1, 50},
        {"10 DOWNING STREET, LODNON, SW1A 2AA", 5, downing, 0, {}, 'R', 3, 1, 50},
        {"99 DOWNING STREET, LONDON, SW1A 2AA", 5, {"DOWNING STREET", "LONDON", "SW1A 2AA"}, kBatchRoadStreetLevel,
         {{"99", 0x1802}}, 'P', 3, 1, 50},
        {"FLAT 3, 10 DOWNING STREET, LONDON, SW1A 2AA", 5, downing, 0, {{"FLAT 3", 0x1801}}, 'R', 3, 1, 50},
        // Nothing found: the input is unused, whole.
        {"XYZZY", 0, {}, 0, {{"XYZZY", 0x1801}}, 'K', 0, 0, 0},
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

// ---- No input lost; a well-formed postcode never replaced at full confidence

// The match-info values of the match's postcode text and of its data
// position (the last of its path that ascends from the root).
constexpr uint64_t kBatchRoadPostcodeTextInfo = 0;
constexpr uint64_t kBatchRoadPositionInfo = 11;
// Unused-input flags: reported (not taken into the address); the whole
// component or part of it; attached after the map entry before it.
constexpr uint32_t kBatchRoadUnusedWhole = 0x1001;
constexpr uint32_t kBatchRoadUnusedPart = 0x1002;
constexpr uint32_t kBatchRoadUnusedAfter = 0x400;

std::string BatchRoadPostcode(const BatchRoadMatch &match) {
    for (const auto &[id, value] : match.info)
        if (id == kBatchRoadPostcodeTextInfo) return value;
    return {};
}

// Every word of the input is in the match's lines or in its unused input
// as often as it was typed, or is one the match corrected; no unused text
// is input the lines already use.
void ExpectNoInputLost(const std::string &input, const BatchRoadMatch &match,
                       const std::vector<std::string> &corrected = {}) {
    std::vector<std::string> unused;
    for (const auto &[text, flags] : match.unused) unused.push_back(text);
    kt::test::ExpectInputWordsAccounted(input, match.lines, unused, corrected);
}

// The street of the small set whose subtree holds the data position (its
// streets were written one after the other), 0 for none.
uint64_t BatchRoadStreetOf(const kt::test::EngineGbrSet &set, uint64_t position) {
    uint64_t street = 0;
    for (const uint64_t s : {set.downing, set.highFirst, set.highSecond, set.hampstead, set.dalston, set.lanercost})
        if (s <= position && s > street) street = s;
    return street;
}

// Input that the returned match does not use is listed as unused input,
// text by text, with nothing else: a street name the data does not have
// beside the premise and postcode that found the address (its type is the
// data street's descriptor, which the match uses), or a street beside a
// premise number that three streets share (their equally good matches
// merged into the place: the premise number of three different streets
// names no premise of the typed one, so it is unused with its street); a
// whole
// component the match has no place for between street and place; next to
// text the writer already reported after the street, nothing twice. Every
// input word ends up in the lines or in the unused input.
TEST_P(EngineBatchRoad, InputTheMatchLeavesIsListedAsUnused) {
    const std::vector<std::string> downing = {"10 DOWNING STREET", "LONDON", "SW1A 2AA"};
    const uint32_t partAfter = kBatchRoadUnusedPart | kBatchRoadUnusedAfter;
    const uint32_t wholeAfter = kBatchRoadUnusedWhole | kBatchRoadUnusedAfter;
    struct Case {
        const char *input;
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, uint32_t>> unused;
    } cases[] = {
        {"10 BAKER STREET, LONDON, SW1A 2AA", downing, {{"BAKER", partAfter}}},
        {"5 BAKER STREET, LONDON", {"LONDON"}, {{"5 BAKER STREET", kBatchRoadUnusedWhole}}},
        {"10 DOWNING STREET, WESTMINSTER, LONDON, SW1A 2AA", downing, {{"WESTMINSTER", wholeAfter}}},
        {"12 HIGH STREET, MAYFAIR, LONDON", {"12 HIGH STREET", "LONDON"}, {{"MAYFAIR", wholeAfter}}},
        {"10 DOWNING STREET EXTRA, LONDON, SW1A 2AA", downing, {{"EXTRA", partAfter}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<BatchRoadMatch> matches;
        ASSERT_EQ(SearchAll(c.input, matches), KT_OK);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].lines, c.lines);
        EXPECT_EQ(matches[0].unused, c.unused);
        ExpectNoInputLost(c.input, matches[0]);
    }
}

// The promise itself, whatever address comes back: a match whose postcode
// is not the input's well-formed postcode (another street's, or none) is
// held below full confidence and lists the input's postcode as unused.
void ExpectPostcodeNotReplaced(const BatchRoadMatch &match, const std::string &inputPostcode) {
    if (BatchRoadPostcode(match) == inputPostcode) return;
    EXPECT_LE(BatchRoadConfidence(match), 5u);
    const auto listed = std::find_if(match.unused.begin(), match.unused.end(),
                                     [&](const auto &u) { return u.first == inputPostcode; });
    EXPECT_NE(listed, match.unused.end()) << "the input's postcode is not listed as unused";
}

// A well-formed postcode in the input is never replaced at confidence 9: a
// match whose postcode differs from it is held below full confidence, and
// the input postcode is then listed as unused input. The postcode chooses
// the address it belongs to among the candidates scored (the street named
// wrongly or not at all). A street the data lacks leaves the match without
// a street, no better than 5 (the GBR rules' Preferred); a misspelt street
// with its own postcode is found by the fuzzy stage and corrected, a guess
// at 5: the type LANE is a street descriptor, no street word to step with,
// so it no longer takes the prefix of LANERCOST ROAD. A street and town
// named exactly end the search with their own postcode when the input's
// (mistyped, or another street's) contradicts them: at 5, never 9.
TEST_P(EngineBatchRoad, WellFormedPostcodeIsNeverReplacedAtFullConfidence) {
    const uint32_t partAfter = kBatchRoadUnusedPart | kBatchRoadUnusedAfter;
    const uint32_t wholeAfter = kBatchRoadUnusedWhole | kBatchRoadUnusedAfter;
    const std::vector<std::string> downing = {"10 DOWNING STREET", "LONDON", "SW1A 2AA"};
    struct Case {
        const char *input;
        const char *inputPostcode;
        uint64_t street;  // the street whose subtree holds the match (0: no street: merged)
        uint64_t confidence;
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, uint32_t>> unused;
        std::vector<std::string> corrected;  // input words the match corrected
    } cases[] = {
        {"10 BAKER STREET, LONDON, SW1A 2AA", "SW1A 2AA", gbr_.downing, 5, downing, {{"BAKER", partAfter}}, {}},
        {"5 HAMPSTEAD LANE, LONDON, NW3A 7JR", "NW3A 7JR", gbr_.hampstead, 9,
         {"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR"}, {}, {}},
        {"5 DALXTON LANE, LONDON, EC8A 3AH", "EC8A 3AH", gbr_.dalston, 5, {"5 DALSTON LANE", "LONDON", "EC8A 3AH"}, {},
         {"DALXTON"}},
        {"5 HAMPSTEAD LANE, LONDON, SW2A 3DN", "SW2A 3DN", gbr_.hampstead, 5,
         {"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR"}, {{"SW2A 3DN", wholeAfter}}, {}},
        {"10 DOWNING STREET, LONDON, NW3A 7JR", "NW3A 7JR", gbr_.downing, 5, downing, {{"NW3A 7JR", wholeAfter}}, {}},
        // A typo in the inward code: a postcode the data does not hold.
        {"10 DOWNING STREET, LONDON, SW1A 2AB", "SW1A 2AB", gbr_.downing, 5, downing, {{"SW1A 2AB", wholeAfter}}, {}},
        // Both HIGH STREETs have a premise 12 and neither the postcode.
        {"12 HIGH STREET, LONDON, SW9A 9ZZ", "SW9A 9ZZ", 0, 5, {"12 HIGH STREET", "LONDON"},
         {{"SW9A 9ZZ", wholeAfter}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<BatchRoadMatch> matches;
        ASSERT_EQ(SearchAll(c.input, matches), KT_OK);
        ASSERT_EQ(matches.size(), 1u);
        const BatchRoadMatch &match = matches[0];
        EXPECT_EQ(BatchRoadConfidence(match), c.confidence);
        EXPECT_EQ(match.lines, c.lines);
        EXPECT_EQ(match.unused, c.unused);
        if (c.street != 0) {
            EXPECT_EQ(BatchRoadStreetOf(gbr_, BatchRoadInfo(match, kBatchRoadPositionInfo)), c.street);
        }
        ExpectPostcodeNotReplaced(match, c.inputPostcode);
        ExpectNoInputLost(c.input, match, c.corrected);
    }
}

// Two streets of LONDON whose names differ in their first letter only, each
// with a premise 4 under a postcode of its own:
//   LONDON > HILL LANE > 4 > SE1A 1AA
//   LONDON > MILL LANE > 4 > SE1A 1AB
// Index keys: LONDON {place, with a street step table of both streets},
// HILL and MILL {their streets}, SE1A {both postcodes}.
// Fuzzy dictionary index: HILL LANE and MILL LANE {their streets}, LONDON
// {the place}, each postcode {itself}, each with its subtree.
struct BatchRoadTwinSet {
    uint64_t hill = 0, hill4 = 0, hillPostcode = 0;
    uint64_t mill = 0, mill4 = 0, millPostcode = 0;
};

BatchRoadTwinSet WriteBatchRoadTwinSet(kt::test::SieveDataSet &set, std::vector<kt::test::GbrIndexEntry> &words) {
    kt::test::DictionaryWriter dict;
    kt::test::TreeWriter tree(dict);
    const auto london = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    const auto hill = london.Child(KT_OBJ_STREET).Tag(0, {"HILL LANE"});
    const auto hill4 = hill.Child(KT_OBJ_PREMISE).Tag(0, {"4"});
    const auto hillPostcode = hill4.Child(KT_OBJ_POSTCODE).Tag(0, {"SE1A 1AA"});
    const auto mill = london.Child(KT_OBJ_STREET).Tag(0, {"MILL LANE"});
    const auto mill4 = mill.Child(KT_OBJ_PREMISE).Tag(0, {"4"});
    const auto millPostcode = mill4.Child(KT_OBJ_POSTCODE).Tag(0, {"SE1A 1AB"});
    set.WriteTree(tree);
    BatchRoadTwinSet out{hill.Position(), hill4.Position(), hillPostcode.Position(),
                         mill.Position(), mill4.Position(), millPostcode.Position()};

    auto ref = [](uint64_t position) { return kt::test::SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    auto link = [](std::vector<kt::test::SieveObjectRefSpec> refs) {
        return kt::test::SieveLinkSpec{kt::test::kSieveNone, kt::test::kSieveNone, kt::test::kSieveNone,
                                       std::move(refs)};
    };
    kt::test::SieveIndexWriter index;
    index.AddEntry(kt::test::kSieveStreet, {"HILL LANE", static_cast<uint32_t>(out.hill)});
    index.AddEntry(kt::test::kSieveStreet, {"MILL LANE", static_cast<uint32_t>(out.mill)});
    const uint32_t streets =
        index.AddBitmap(kt::test::kSieveStreet, {{0, 1}, 1, {}, std::nullopt, std::nullopt});
    index.AddKeys({{"HILL", {link({ref(out.hill)})}},
                   {"LONDON", {{streets, kt::test::kSieveNone, kt::test::kSieveNone, {ref(london.Position())}}}},
                   {"MILL", {link({ref(out.mill)})}},
                   {"SE1A", {link({ref(out.hillPostcode), ref(out.millPostcode)})}}},
                  3);
    set.WriteDictionary(dict, &index);

    // A subtree ends where its last descendant ends: a street's after its
    // one postcode, the place's after the last street's postcode.
    auto subtree = [](const kt::test::TreeWriter::Node &first, const kt::test::TreeWriter::Node &last) {
        return std::vector<std::pair<uint64_t, uint64_t>>{{first.Position(), last.Position() + last.Size()}};
    };
    words.push_back({"HILL LANE", KT_OBJ_STREET, 0, subtree(hill, hillPostcode)});
    words.push_back({"MILL LANE", KT_OBJ_STREET, 0, subtree(mill, millPostcode)});
    words.push_back({"LONDON", KT_OBJ_PLACE, 0, subtree(london, millPostcode)});
    words.push_back({"SE1A 1AA", KT_OBJ_POSTCODE, 0, subtree(hillPostcode, hillPostcode)});
    words.push_back({"SE1A 1AB", KT_OBJ_POSTCODE, 0, subtree(millPostcode, millPostcode)});
    return out;
}

class EngineBatchRoadTwins : public EngineBatchRoad {
protected:
    void WriteDataSet(kt::test::SieveDataSet &set, std::vector<kt::test::GbrIndexEntry> &index) override {
        twins_ = WriteBatchRoadTwinSet(set, index);
    }
    BatchRoadTwinSet twins_;
};

// "4 PILL LANE" is either street as closely as the other: the two equally
// good matches merge into what they share, LONDON (premise 4 of two
// different streets is no premise of either once the street goes), and
// the typed premise and street, dropped by the merge with the street, are
// listed as unused; without a street the match is no better than 5
// (Preferred). The postcode of one street chooses it (its street corrected,
// nothing left over: the postcode typed confirms PILL as a typo of a short
// word), a guess at 5 as every corrected street is; a
// well-formed postcode of neither leaves both, and they merge again with the
// postcode listed as unused beside the street words. They merge as well
// when the fuzzy dictionary finds them through a misspelt town (at 5: a
// corrected town is a guess). That such a postcode
// alone holds a match below 9 does not show here (the rules hold both at 5
// anyway): see the HIGH STREET case above and EngineBatchRoadMinimal.
TEST_P(EngineBatchRoadTwins, MergedMatchesListTheWordsTheyDrop) {
    const uint32_t whole = kBatchRoadUnusedWhole;
    const uint32_t wholeAfter = kBatchRoadUnusedWhole | kBatchRoadUnusedAfter;
    struct Case {
        const char *input;
        uint64_t position;  // the match's data position (0: merged, none asked)
        uint64_t confidence;
        bool partial;
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, uint32_t>> unused;
        std::vector<std::string> corrected;
    } cases[] = {
        {"4 PILL LANE, LONDON", 0, 5, true, {"LONDON"}, {{"4 PILL LANE", whole}}, {}},
        {"4 PILL LANE, LODNON", 0, 5, true, {"LONDON"}, {{"4 PILL LANE", whole}}, {"LODNON"}},
        {"4 PILL LANE, LONDON, SE1A 1AA", twins_.hillPostcode, 5, false, {"4 HILL LANE", "LONDON", "SE1A 1AA"}, {},
         {"PILL"}},
        {"4 PILL LANE, LONDON, SE1A 1AB", twins_.millPostcode, 5, false, {"4 MILL LANE", "LONDON", "SE1A 1AB"}, {},
         {"PILL"}},
        {"4 PILL LANE, LONDON, SE1A 1AZ", 0, 5, true, {"LONDON"},
         {{"4 PILL LANE", whole}, {"SE1A 1AZ", wholeAfter}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<BatchRoadMatch> matches;
        ASSERT_EQ(SearchAll(c.input, matches), KT_OK);
        ASSERT_EQ(matches.size(), 1u);
        const BatchRoadMatch &match = matches[0];
        EXPECT_EQ(BatchRoadConfidence(match), c.confidence);
        EXPECT_EQ((match.matchFlags & kBatchRoadMatchPartial) != 0, c.partial);
        EXPECT_EQ(match.lines, c.lines);
        EXPECT_EQ(match.unused, c.unused);
        if (c.position != 0) {
            EXPECT_EQ(BatchRoadInfo(match, kBatchRoadPositionInfo), c.position);
        }
        ExpectNoInputLost(c.input, match, c.corrected);
    }
}

// The engine's own rule, where nothing else holds a wrong street: a session
// whose country data is deliberately minimal, the element model and the
// partial-match rules alone (so the engine's one default drill-down stage,
// no fuzzy stage, no street descriptors, no priority rules). Without
// descriptors the street type LANE is a street word the drill-down steps
// with, and it takes the prefix of LANERCOST ROAD: DALSTON LANE, whose
// postcode the input gives, is never scored. The GBR configuration hides
// this (its fuzzy stage finds DALSTON LANE, and FlagClose holds a street
// reached by a prefix at 5 anyway); here only the input's well-formed
// postcode, which LANERCOST ROAD's data contradicts, keeps that street below
// 9, and the input's street and postcode are listed as unused.
class EngineBatchRoadMinimal : public EngineBatchRoad {
protected:
    std::string CountryText() const override {
        return kt::test::VrcItemCountryText(
            "GBR", kt::test::VrcItemModelKeys("GBR") + "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n");
    }
};

TEST_P(EngineBatchRoadMinimal, ContradictedPostcodeAloneHoldsAWrongStreetBelow9) {
    const char *const input = "5 DALXTON LANE, LONDON, EC8A 3AH";
    std::vector<BatchRoadMatch> matches;
    ASSERT_EQ(SearchAll(input, matches), KT_OK);
    ASSERT_EQ(matches.size(), 1u);
    const BatchRoadMatch &match = matches[0];
    EXPECT_EQ(BatchRoadStreetOf(gbr_, BatchRoadInfo(match, kBatchRoadPositionInfo)), gbr_.lanercost);
    EXPECT_EQ(BatchRoadConfidence(match), 5u);
    EXPECT_EQ(match.lines, (std::vector<std::string>{"5 LANERCOST ROAD", "LONDON", "SW2A 3DN"}));
    EXPECT_EQ(match.unused, (std::vector<std::pair<std::string, uint32_t>>{
                                {"DALXTON LANE", kBatchRoadUnusedPart | kBatchRoadUnusedAfter},
                                {"EC8A 3AH", kBatchRoadUnusedWhole | kBatchRoadUnusedAfter}}));
    ExpectPostcodeNotReplaced(match, "EC8A 3AH");
    ExpectNoInputLost(input, match);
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
            // Found by the fuzzy stage and corrected: a guess.
            if (SearchAll("10 DOWNIGN STREET, LONDON, SW1A 2AA", matches) != KT_OK || matches.size() != 1 ||
                BatchRoadConfidence(matches[0]) != 5 ||
                matches[0].lines != std::vector<std::string>{"10 DOWNING STREET", "LONDON", "SW1A 2AA"})
                failed = true;
        }
    });
    kt::test::IniText otherSettings(SessionText());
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

// Eight sessions clean the same addresses at once, each on a connection of
// its own but all sharing one settings file, one country data and one
// layout, as a host's worker threads do: every thread's results equal
// those one session gives alone, match for match.
class EngineBatchRoadSharedThreads : public EngineBatchRoad {
protected:
    // No overall time limit: on a loaded machine under the thread
    // sanitizer one search may take seconds, and a timed-out answer is not
    // the fault this suite looks for.
    std::string SessionText() const override { return EngineBatchRoad::SessionText() + "BatchTimeout=0\n"; }
};

bool operator==(const BatchRoadMatch &a, const BatchRoadMatch &b) {
    return a.flags == b.flags && a.score == b.score && a.lines == b.lines && a.info == b.info &&
           a.matchFlags == b.matchFlags && a.unused == b.unused;
}

TEST_P(EngineBatchRoadSharedThreads, SessionsSharingSettingsAndCountryDataCleanAsOne) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    // Exact, misspelt street and town, without a postcode, a premise the
    // street lacks, extra text, a contradicted postcode, nothing found.
    const std::vector<std::string> inputs = {
        "10 DOWNING STREET, LONDON, SW1A 2AA", "10 DOWNIGN STREET, LONDON, SW1A 2AA",
        "10 DOWNING STREET LONDON",            "5 HAMPSTEDA LANE, LONDON, NW3A 7JR",
        "10 DOWNING STREET, LODNON, SW1A 2AA", "99 DOWNING STREET, LONDON, SW1A 2AA",
        "FLAT 3, 10 DOWNING STREET, LONDON, SW1A 2AA", "12 HIGH STREET, MAYFAIR, LONDON",
        "5 DALXTON LANE, LONDON, EC8A 3AH",    "10 DOWNING STREET, LONDON, NW3A 7JR",
        "XYZZY"};

    kt::test::IniText settings(SessionText());
    ASSERT_TRUE(settings.ok());
    CountryData *country = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&country, road_.CountryIni(), "GBR", nullptr, KT_CDF_CREATE_VERIFY, nullptr),
              KT_OK);
    ASSERT_EQ(kt::cdf::LoadBatchSpecials(country, road_.CountryIni(), ""), KT_OK);

    // One session alone gives the truth the threads are held to (the
    // expected values themselves are checked by the suite above).
    std::vector<CommsConnection *> connections(kThreads, nullptr);
    std::vector<VRCInstance *> sessions(kThreads, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        connections[t] = ConnectToHost();
        ASSERT_NE(connections[t], nullptr);
        ASSERT_EQ(SelectDataSet(connections[t]), KT_OK);
        ASSERT_EQ(kt::test::OpenBatchEngine(connections[t], country, "GBR", settings.get(), &sessions[t]), KT_OK);
        ASSERT_NE(sessions[t], nullptr);
    }
    std::vector<std::vector<BatchRoadMatch>> alone(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(SearchAllIn(sessions[0], road_.Layout(), inputs[i].c_str(), alone[i]), KT_OK) << inputs[i];
        ASSERT_FALSE(alone[i].empty()) << inputs[i];
    }

    std::vector<std::string> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds && wrong[t].empty(); ++round) {
                // Each thread starts at another input, so that different
                // searches overlap.
                for (size_t k = 0; k < inputs.size(); ++k) {
                    const size_t i = (k + static_cast<size_t>(t)) % inputs.size();
                    std::vector<BatchRoadMatch> matches;
                    const StatusCode status = SearchAllIn(sessions[t], road_.Layout(), inputs[i].c_str(), matches);
                    if (status != KT_OK || !(matches == alone[i])) {
                        wrong[t] = inputs[i] + " (status " + std::to_string(status) + ")";
                        break;
                    }
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t;

    for (int t = 0; t < kThreads; ++t) {
        if (sessions[t] != nullptr) {
            auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, sessions[t]);
            EXPECT_EQ(KTUFVireonAPI(&close), KT_OK);
        }
    }
    KTCDF_Delete(country);
}

INSTANTIATE_TEST_SUITE_P(InProcess, EngineBatchRoadSharedThreads,
                         ::testing::Values(kt::test::EngineTransport::kInline), kt::test::EngineTransportName);

INSTANTIATE_TEST_SUITE_P(InProcess, EngineBatchRoadMinimal, ::testing::Values(kt::test::EngineTransport::kInline),
                         kt::test::EngineTransportName);

INSTANTIATE_TEST_SUITE_P(Transports, EngineBatchRoad,
                         ::testing::Values(kt::test::EngineTransport::kInline, kt::test::EngineTransport::kTcp),
                         kt::test::EngineTransportName);

INSTANTIATE_TEST_SUITE_P(Transports, EngineBatchRoadTwins,
                         ::testing::Values(kt::test::EngineTransport::kInline, kt::test::EngineTransport::kTcp),
                         kt::test::EngineTransportName);

}  // namespace
