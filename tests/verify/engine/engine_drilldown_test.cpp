// The drill-down stages on a written data set: a tree, a drill-down index
// over it and an engine instance that opened both as its data sources do.
// Covered: the key search's maximum per country, the step that returns too
// many results, direct scoring against stepping, the shortened step word,
// the trailing number of a stepping text, and the USA ZIP+4 search with
// its caches (the plus-four scan stood in for by a recorder), the "SVS"
// stage's scoring of every key result, a ZIP whose search failed, and the
// Australian second chance of the postcode pass.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "support/writers/dictionary_writer.h"
#include "support/memory_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/sieve_index_writer.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::test::kSieveNone;
using kt::test::kSieveStreet;
using kt::test::SieveIndexWriter;
using kt::test::TreeWriter;

constexpr uint32_t kBigStreets = 260;
// Keys "PAAxx": more than 50 and fewer than 300.
constexpr uint32_t kManyPlaces = 100;

// The recorder standing in for the plus-four scan: the calls it saw and
// the positions it answers with.
struct DrillZipScan {
    std::vector<std::pair<std::string, uint64_t>> calls;
    std::vector<uint64_t> answer;
};
DrillZipScan gDrillZipScan;

StatusCode DrillTestZip4(EngineInstance *, const char *plusFour, uint64_t start, uint64_t *positions, uint32_t *count,
                         uint32_t capacity) {
    gDrillZipScan.calls.emplace_back(plusFour, start);
    *count = 0;
    for (uint64_t position : gDrillZipScan.answer) {
        if (*count < capacity) positions[(*count)++] = position;
    }
    return KT_OK;
}

// The positions the Australian acceptance was asked about (all accepted).
std::vector<uint64_t> gDrillAccepted;

StatusCode DrillTestAcceptable(EngineInstance *, uint64_t position, uint32_t, const char *, const char *, uint32_t,
                               uint32_t *acceptable) {
    gDrillAccepted.push_back(position & 0x7fffffffu);
    *acceptable = 1;
    return KT_OK;
}

uint32_t DrillPos32(uint64_t position) { return static_cast<uint32_t>(position); }

// root
//   place TOWN: streets HIGHFIELDS AVENUE, HIGH STREET
//   place BIG: 260 streets "LANE xx"
//   place ZIPTOWN: street MAIN ST: premise 1
//   place LONE: street LONE ROAD
//   place TWIN: streets TWIN ROAD, TWIN LANE; place TWINS: street TWINS ROAD
// (the keys' objects: TOWN and HIGH STREET for TOWN, LONE ROAD for LONE,
// TWIN ROAD and TWIN LANE for TWIN, TWINS ROAD for TWINS)
// Index keys: TOWN and BIG (street bitmaps), 90210, LONE, TWIN and TWINS
// (objects only, no street link), and kManyPlaces keys "PAAxx" for the
// search maximum.
class EngineDrillDown : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        kt::test::SieveDataSet set(dir_.path() + "/", "gbr");
        kt::test::DictionaryWriter dict;
        TreeWriter tree(dict);
        TreeWriter::Node town = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
        TreeWriter::Node highfields = town.Child(KT_OBJ_STREET).Tag(0, {"HIGHFIELDS", "AVENUE"});
        TreeWriter::Node highStreet = town.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
        TreeWriter::Node big = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"BIG"});
        std::vector<std::pair<std::string, TreeWriter::Node>> bigStreets;
        for (uint32_t i = 0; i < kBigStreets; ++i) {
            const std::string name{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
            bigStreets.emplace_back("LANE " + name, big.Child(KT_OBJ_STREET).Tag(0, {"LANE", name}));
        }
        TreeWriter::Node zipTown = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"ZIPTOWN"});
        TreeWriter::Node mainSt = zipTown.Child(KT_OBJ_STREET).Tag(0, {"MAIN", "ST"});
        TreeWriter::Node premise = mainSt.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        TreeWriter::Node lone = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONE"});
        TreeWriter::Node loneRoad = lone.Child(KT_OBJ_STREET).Tag(0, {"LONE", "ROAD"});
        TreeWriter::Node twin = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TWIN"});
        TreeWriter::Node twinRoad = twin.Child(KT_OBJ_STREET).Tag(0, {"TWIN", "ROAD"});
        TreeWriter::Node twinLane = twin.Child(KT_OBJ_STREET).Tag(0, {"TWIN", "LANE"});
        TreeWriter::Node twins = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TWINS"});
        TreeWriter::Node twinsRoad = twins.Child(KT_OBJ_STREET).Tag(0, {"TWINS", "ROAD"});
        std::vector<TreeWriter::Node> manyPlaces;
        for (uint32_t i = 0; i < kManyPlaces; ++i) {
            const std::string name = std::string("PAA") + static_cast<char>('A' + i / 26 % 26) +
                                     static_cast<char>('A' + i % 26);
            manyPlaces.push_back(tree.Root().Child(KT_OBJ_PLACE).Tag(0, {name}));
        }
        set.WriteTree(tree);
        town_ = town.Position();
        highfields_ = highfields.Position();
        highStreet_ = highStreet.Position();
        zipTown_ = zipTown.Position();
        mainSt_ = mainSt.Position();
        premise_ = premise.Position();
        lone_ = lone.Position();
        loneRoad_ = loneRoad.Position();
        twinRoad_ = twinRoad.Position();
        twinLane_ = twinLane.Position();
        twinsRoad_ = twinsRoad.Position();
        firstManyPlace_ = manyPlaces[0].Position();

        // The street table in key order; each place's bitmap lists its entries.
        struct Street {
            std::string key;
            uint64_t position;
            int owner;  // 0 TOWN, 1 BIG
        };
        std::vector<Street> streets{{"HIGHFIELDS AVENUE", highfields_, 0}, {"HIGH STREET", highStreet_, 0}};
        for (const auto &[key, node] : bigStreets) streets.push_back({key, node.Position(), 1});
        const auto order = [](const std::string &text) {
            std::string key;
            for (char c : text) {
                if (c != ' ') key += c;
            }
            return key;
        };
        std::stable_sort(streets.begin(), streets.end(),
                         [&](const Street &a, const Street &b) { return order(a.key) < order(b.key); });
        SieveIndexWriter index;
        std::vector<uint32_t> entries[2];
        for (const Street &street : streets) {
            entries[street.owner].push_back(index.AddEntry(kSieveStreet, {street.key, DrillPos32(street.position)}));
        }
        std::vector<kt::test::SieveKeySpec> keys;
        const uint32_t townBitmap = index.AddBitmap(kSieveStreet, {entries[0], 1, {}, std::nullopt, std::nullopt});
        const uint32_t bigBitmap = index.AddBitmap(kSieveStreet, {entries[1], 1, {}, std::nullopt, std::nullopt});
        keys.push_back({"TOWN", {{townBitmap, kSieveNone, kSieveNone, {{DrillPos32(town_)}, {DrillPos32(highStreet_)}}}}});
        keys.push_back({"BIG", {{bigBitmap, kSieveNone, kSieveNone, {{DrillPos32(big.Position())}}}}});
        keys.push_back({"90210", {{kSieveNone, kSieveNone, kSieveNone, {{DrillPos32(zipTown_)}}}}});
        keys.push_back({"LONE", {{kSieveNone, kSieveNone, kSieveNone, {{DrillPos32(loneRoad_)}}}}});
        keys.push_back(
            {"TWIN", {{kSieveNone, kSieveNone, kSieveNone, {{DrillPos32(twinRoad_)}, {DrillPos32(twinLane_)}}}}});
        keys.push_back({"TWINS", {{kSieveNone, kSieveNone, kSieveNone, {{DrillPos32(twinsRoad_)}}}}});
        for (uint32_t i = 0; i < manyPlaces.size(); ++i) {
            const std::string name = std::string("PAA") + static_cast<char>('A' + i / 26 % 26) +
                                     static_cast<char>('A' + i % 26);
            keys.push_back({name, {{kSieveNone, kSieveNone, kSieveNone, {{DrillPos32(manyPlaces[i].Position())}}}}});
        }
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.text < b.text; });
        index.AddKeys(std::move(keys), 8);
        set.WriteDictionary(dict, &index);

        std::snprintf(engine_->dataDirectory, sizeof engine_->dataDirectory, "%s/", dir_.path().c_str());
        std::snprintf(engine_->indexBaseName, sizeof engine_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(engine_.get(), nullptr), KT_OK);
        ASSERT_EQ(kt::engine::OpenSieveAPI(engine_.get(), nullptr), KT_OK);
        ASSERT_NE(engine_->drill.handle, nullptr);
        engine_->settings.country = kt::engine::kCountryGbr;
        engine_->settings.maxMapEntries = 32;
        engine_->log = &log_;
        engine_->input.address.records = tokens_.get();
        gdwTracing = 0x1;
    }
    void TearDown() override {
        gdwTracing = 0;
        kt::engine::SetCountryStageHooks(nullptr);
        gDrillZipScan = {};
        engine_->input.address = {};
        engine_->log = nullptr;
        kt::engine::CloseSieveAPI(engine_.get());
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }

    EngineToken &Token(uint32_t t, const char *text, uint64_t bits) {
        EngineToken &token = tokens_[t];
        std::snprintf(token.text, sizeof token.text, "%s", text);
        std::snprintf(token.thirdText, sizeof token.thirdText, "%s", text);
        token.objectBits = bits;
        engine_->input.address.count = std::max(engine_->input.address.count, t + 1);
        return token;
    }
    std::string Log() const { return log_.sText; }
    bool Logged(const std::string &text) const { return Log().find(text) != std::string::npos; }
    void ClearLog() { log_ = {}; }
    std::string Scored(uint64_t position) const { return "Scoring points in tree: " + std::to_string(position) + "\n"; }

    kt::test::TempDir dir_;
    uint64_t loneRoad_ = 0, twinRoad_ = 0, twinLane_ = 0, twinsRoad_ = 0, firstManyPlace_ = 0;
    uint64_t town_ = 0, highfields_ = 0, highStreet_ = 0, zipTown_ = 0, mainSt_ = 0, premise_ = 0, lone_ = 0;
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens_{new EngineToken[4]()};
    RemoteLogBuffer log_{};
    kt::engine::MapEntry map_[32]{};
    uint32_t mapCount_ = 0;
};

TEST_F(EngineDrillDown, KeySearchAsksForThreeHundredResultsInSingaporeAndFiftyElsewhere) {
    // Past its maximum the index shows only exact keys: none here.
    struct Case {
        uint32_t country;
        uint64_t expected;
    };
    for (const Case &c : {Case{kt::engine::kCountrySgp, kManyPlaces}, Case{kt::engine::kCountrySgf, kManyPlaces},
                          Case{kt::engine::kCountryGbr, 0}, Case{kt::engine::kCountryUsa, 0}}) {
        kt::engine::DrillSearchState state{};
        ASSERT_EQ(kt::engine::Sieve_SearchCore(&state, engine_->drill.handle, "PAA", c.country), KT_OK);
        EXPECT_EQ(state.count, c.expected) << c.country;
        kt::engine::DestroyTypeSearch(&state);
        EXPECT_EQ(state.results, nullptr);
    }
}

TEST_F(EngineDrillDown, AStepOverTwoHundredAndFiftyResultsScoresNone) {
    struct Case {
        const char *key;
        const char *text;
        uint64_t total;
        bool scored;
    };
    for (const Case &c : {Case{"BIG", "LANE", kBigStreets, false}, Case{"TOWN", "HIGH", 2, true}}) {
        ClearLog();
        ASSERT_EQ(kt::engine::Sieve_SearchCore(&engine_->drill.search, engine_->drill.handle, c.key,
                                               kt::engine::kCountryGbr),
                  KT_OK);
        ASSERT_EQ(engine_->drill.search.count, 1u);
        uint64_t total = 0;
        ASSERT_EQ(kt::engine::DrillStep(engine_.get(), 0, c.text, 250, KT_SVI_KIND_STREET, KT_OBJ_PLACE, c.key, &total),
                  KT_OK);
        EXPECT_EQ(total, c.total) << c.key;
        EXPECT_EQ(Logged(std::string(c.key) + " > "), c.scored) << c.key << Log();
        EXPECT_EQ(engine_->steps.count > 0, c.scored) << c.key;
    }
}

TEST_F(EngineDrillDown, WordByWordAStreetCountsOnlyWhenFoundFromTheStartOfAWord) {
    // TOWN's streets: HIGH STREET and HIGHFIELDS AVENUE.
    struct Case {
        const char *text;
        uint64_t total;
    };
    const Case cases[] = {
        {"HIGH", 2},          // found as typed
        {"XX HIGH", 2},       // found once the first word is dropped
        {"XHIGH", 0},         // one word: found only by cutting into it
        {"X1HIGH", 0},        // letters and digits: still one word
        {"XHIGH XX", 0},      // found only by cutting into the first word; the second finds nothing
    };
    for (const Case &c : cases) {
        ClearLog();
        engine_->steps.count = 0;
        ASSERT_EQ(kt::engine::Sieve_SearchCore(&engine_->drill.search, engine_->drill.handle, "TOWN",
                                               kt::engine::kCountryGbr),
                  KT_OK);
        ASSERT_EQ(engine_->drill.search.count, 1u);
        uint64_t total = 0;
        ASSERT_EQ(kt::engine::DrillStep(engine_.get(), 0, c.text, 250,
                                        KT_SVI_KIND_STREET | KT_SVI_STEP_WORD_BY_WORD, KT_OBJ_PLACE, "TOWN", &total),
                  KT_OK);
        EXPECT_EQ(total, c.total) << c.text;
        EXPECT_EQ(engine_->steps.count, c.total) << c.text << Log();
    }
}

TEST_F(EngineDrillDown, DirectScoringFollowsTheSearchIntensityCapabilityAndNoStreetFlag) {
    Token(0, "HIGH STREET", 0x8);
    engine_->settings.country = kt::engine::kCountryAus;
    const kt::engine::CountryStageHooks hooks{DrillTestAcceptable, nullptr};
    kt::engine::SetCountryStageHooks(&hooks);
    struct Case {
        const char *key;
        uint32_t mask;
        uint32_t capability;
        bool direct;
        bool stepped;
    };
    const Case cases[] = {
        {"TOWN", 1, 1, true, true},    // intensity and capability: direct (d=1), the street link stepped too
        {"LONE", 0, 0, true, false},   // no street link: direct (d=0), not stepped into
        {"LONE", 1, 0, false, false},  // intensity without the capability: no direct scoring
        {"TOWN", 0, 0, false, true},   // neither: stepped only
    };
    for (const Case &c : cases) {
        ClearLog();
        gDrillAccepted.clear();
        engine_->steps.count = 0;
        engine_->input.poBoxFormatMask = c.mask;
        engine_->drill.directReference = c.capability;
        ASSERT_EQ(kt::engine::Sieve_SearchCore(&engine_->drill.search, engine_->drill.handle, c.key,
                                               kt::engine::kCountryGbr),
                  KT_OK);
        ASSERT_EQ(engine_->drill.search.count, 1u);
        const SieveResult &result = engine_->drill.search.results[0];
        // The first object is never a step result; the last is a street.
        const uint64_t object = result.ptRefs[0].qwDataPosition & 0x7fffffffu;
        const uint64_t street = result.ptRefs[result.dwRefCount - 1].qwDataPosition & 0x7fffffffu;
        uint64_t added = 0;
        ASSERT_EQ(kt::engine::DrillStepResults(engine_.get(), &engine_->drill.search, 0, 256, KT_OBJ_PLACE, &added),
                  KT_OK);
        const bool direct = std::find(gDrillAccepted.begin(), gDrillAccepted.end(), object) != gDrillAccepted.end();
        EXPECT_EQ(direct, c.direct) << c.key << c.mask << c.capability << Log();
        EXPECT_EQ(Logged("Stepping with"), c.stepped) << c.key << Log();
        // A street scored directly carries d: 1 with intensity and capability, else 0.
        if (c.direct) {
            const auto *begin = engine_->steps.entries, *end = begin + engine_->steps.count;
            const auto *step = std::find_if(begin, end, [&](const auto &s) { return s.position == street; });
            ASSERT_NE(step, end) << c.key;
            EXPECT_EQ(step->callerMark, c.mask != 0 && c.capability != 0 ? 1 : 0) << c.key;
        }
    }
}

TEST_F(EngineDrillDown, StreetTokensStepWithShortenedAndTrimmedTexts) {
    struct Case {
        const char *street;
        const char *expected;
        const char *absent;
    };
    const Case cases[] = {
        {"HIGHFIELD ROAD", "Stepping with HIGHF (TOWN)", nullptr},
        {"HIGH STREET 12", "Stepping with HIGH STREET (TOWN)", "Stepping with HIGH STREET 12"},
    };
    for (const Case &c : cases) {
        ClearLog();
        Token(0, c.street, 0x8);
        Token(1, "TOWN", 0x40);
        ASSERT_EQ(kt::engine::SieveSearch(engine_.get(), map_, &mapCount_), KT_OK);
        EXPECT_TRUE(Logged("Sieve searching with TOWN")) << Log();
        EXPECT_TRUE(Logged(c.expected)) << c.street << Log();
        if (c.absent != nullptr) {
            EXPECT_FALSE(Logged(c.absent)) << Log();
        }
    }
}

TEST(EngineDrillDownText, TrailingNumbersGoAndNumbersWithLettersStay) {
    struct Case {
        const char *text;
        uint32_t country;
        const char *expected;
    };
    const Case cases[] = {
        {"HIGH STREET 12", kt::engine::kCountryGbr, "HIGH STREET"},
        {"FLAT 3B", kt::engine::kCountryGbr, "FLAT 3B"},
        {"MILL LANE 4-6", kt::engine::kCountryGbr, "MILL LANE"},
        {"12", kt::engine::kCountryGbr, "12"},
        {"CALLE MAYOR 3B", kt::engine::kCountryEsp, "CALLE MAYOR"},
        {"CALLE MAYOR 7 3B", kt::engine::kCountryEsp, "CALLE MAYOR"},
    };
    for (const Case &c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        kt::engine::DrillTrailingNumber(text, c.country);
        EXPECT_STREQ(text, c.expected) << c.text;
    }
}

TEST_F(EngineDrillDown, UsaZipPlusFourSearchesTheZipScansThePlusFourAndCachesBoth) {
    engine_->settings.country = kt::engine::kCountryUsa;
    engine_->settings.searchMode = 5;
    const kt::engine::CountryStageHooks hooks{nullptr, DrillTestZip4};
    kt::engine::SetCountryStageHooks(&hooks);
    gDrillZipScan.answer = {premise_};
    Token(0, "MAIN ST", 0x8).userBits = 0x8;
    EngineToken &zip = Token(1, "90210-1234", 0x10);

    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_), KT_OK);
    EXPECT_TRUE(Logged("Sieve searching with 90210-1234")) << Log();
    ASSERT_EQ(gDrillZipScan.calls.size(), 1u);
    EXPECT_EQ(gDrillZipScan.calls[0].first, "1234");
    EXPECT_EQ(gDrillZipScan.calls[0].second, zipTown_);
    EXPECT_TRUE(Logged("\n\nSieve returned: " + std::to_string(premise_) + "\n")) << Log();
    EXPECT_STREQ(engine_->drill.zip.zip, "90210");
    EXPECT_STREQ(engine_->drill.zip.plusFour, "1234");
    EXPECT_EQ(engine_->drill.zip.positionCount, 1u);
    EXPECT_EQ(engine_->drill.zip.streetPosition, mainSt_);
    EXPECT_EQ(engine_->drill.scoredCount, 1u);

    // The same again: both caches answer, the index and the scan are not asked.
    ClearLog();
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_), KT_OK);
    EXPECT_TRUE(Logged("Used cached ZIP lookup\n")) << Log();
    EXPECT_TRUE(Logged("Used cached ZIP+4 scan\n")) << Log();
    EXPECT_EQ(gDrillZipScan.calls.size(), 1u);
    ASSERT_EQ(engine_->drill.scoredCount, 1u);
    EXPECT_EQ(engine_->drill.scored[0], premise_);

    // A new plus-four in the same ZIP scans beneath the cached street.
    ClearLog();
    std::snprintf(zip.thirdText, sizeof zip.thirdText, "90210-5678");
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_), KT_OK);
    EXPECT_TRUE(Logged("Scanning beneath cached street " + std::to_string(mainSt_) + "\n")) << Log();
    ASSERT_EQ(gDrillZipScan.calls.size(), 2u);
    EXPECT_EQ(gDrillZipScan.calls[1], std::make_pair(std::string("5678"), mainSt_));
}

TEST_F(EngineDrillDown, UsaPostcodeWithoutPlusFourDoesNothing) {
    engine_->settings.country = kt::engine::kCountryUsa;
    engine_->settings.searchMode = 5;
    const kt::engine::CountryStageHooks hooks{nullptr, DrillTestZip4};
    kt::engine::SetCountryStageHooks(&hooks);
    EngineToken &zip = Token(0, "90210", 0x10);
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_), KT_OK);
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(gDrillZipScan.calls.empty());
    EXPECT_EQ(engine_->drill.zip.zip[0], '\0');
    EXPECT_EQ(engine_->steps.count, 0u);
}

TEST_F(EngineDrillDown, OtherCountriesScoreTheKeyResultsThemselves) {
    EngineToken &token = Token(0, "LONE", 0x40);
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &token, map_, &mapCount_), KT_OK);
    EXPECT_TRUE(Logged("\n\nSieve returned: " + std::to_string(loneRoad_) + "\n")) << Log();
    EXPECT_EQ(engine_->drill.scoredCount, 1u);
    EXPECT_EQ(engine_->drill.scored[0], loneRoad_);
}

TEST_F(EngineDrillDown, SvsScoresEveryReferenceOfEveryKeyResult) {
    EngineToken &token = Token(0, "TWIN", 0x40);
    ASSERT_EQ(kt::engine::Sieve_SearchCore(&engine_->drill.search, engine_->drill.handle, "TWIN",
                                           kt::engine::kCountryGbr),
              KT_OK);
    ASSERT_EQ(engine_->drill.search.count, 2u) << "the key search gives TWIN and TWINS";
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &token, map_, &mapCount_), KT_OK);
    for (const uint64_t position : {twinRoad_, twinLane_, twinsRoad_}) {
        EXPECT_TRUE(Logged("\n\nSieve returned: " + std::to_string(position) + "\n")) << position << Log();
    }
    ASSERT_EQ(engine_->drill.scoredCount, 3u);
    // Scored from the last position found to the first.
    EXPECT_EQ(engine_->drill.scored[0], twinsRoad_);
    EXPECT_EQ(engine_->drill.scored[2], twinRoad_);
}

TEST_F(EngineDrillDown, AZipWhoseSearchFailedIsNotTakenAsCached) {
    engine_->settings.country = kt::engine::kCountryUsa;
    engine_->settings.searchMode = 5;
    const kt::engine::CountryStageHooks hooks{nullptr, DrillTestZip4};
    kt::engine::SetCountryStageHooks(&hooks);
    Token(0, "MAIN ST", 0x8).userBits = 0x8;
    EngineToken &zip = Token(1, "90210-1234", 0x10);
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_), KT_OK);
    ASSERT_STREQ(engine_->drill.zip.zip, "90210");

    // A new ZIP ("PAAAA", a key of the index) while no memory is left: the
    // search or its copy into the cache fails, and no ZIP stays cached.
    std::snprintf(zip.thirdText, sizeof zip.thirdText, "PAAAA-1234");
    const MemUsage base = kt::test::Usage();
    kt::test::SetHeapLimit(base.qwHeapBytes);
    const StatusCode failed = kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_);
    kt::test::SetHeapLimit(base.qwLimit);
    ASSERT_NE(failed, KT_OK);
    EXPECT_STREQ(engine_->drill.zip.zip, "");

    // The same address again searches the ZIP and scans below its result.
    ClearLog();
    gDrillZipScan.calls.clear();
    ASSERT_EQ(kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &zip, map_, &mapCount_), KT_OK);
    EXPECT_FALSE(Logged("Used cached ZIP lookup")) << Log();
    ASSERT_EQ(gDrillZipScan.calls.size(), 1u) << Log();
    EXPECT_EQ(gDrillZipScan.calls[0], std::make_pair(std::string("1234"), firstManyPlace_));
    EXPECT_STREQ(engine_->drill.zip.zip, "PAAAA");
}

TEST_F(EngineDrillDown, AustraliasSecondChanceSearchesEveryPostcodeToken) {
    // Two postcode tokens whose key search steps into HIGH STREET with a
    // sure best match: without the second chance the first result ends the
    // pass; with it (exactly one of the two marks set) every token is
    // searched, also after the place pass when the postcode pass ran first.
    struct Case {
        uint32_t prioritise;
        uint32_t closeStreetSeen;
        size_t searches;
    };
    const Case cases[] = {
        {0, 0, 1},
        {0, 1, 2},
        {1, 0, 1},
        {1, 1, 3},  // first pass stops at its result; the second chance then searches both
    };
    engine_->settings.country = kt::engine::kCountryAus;
    const kt::engine::CountryStageHooks hooks{DrillTestAcceptable, nullptr};
    kt::engine::SetCountryStageHooks(&hooks);
    Token(0, "HIGH STREET", 0x8);
    Token(1, "TOWN", 0x10).userBits = 0x10;
    Token(2, "TOWN", 0x10).userBits = 0x10;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "prioritise " << c.prioritise << " mark " << c.closeStreetSeen);
        ClearLog();
        engine_->steps.count = 0;
        engine_->search.ausTieBreak = {};
        engine_->search.ausTieBreak.CloseStreetSeen = c.closeStreetSeen;
        engine_->matches.best = {};
        engine_->matches.best.confidence = 9;
        engine_->settings.prioritisePostcode = c.prioritise;
        ASSERT_EQ(kt::engine::SieveSearch(engine_.get(), map_, &mapCount_), KT_OK);
        const std::string log = Log();
        size_t searches = 0;
        for (size_t at = log.find("Sieve searching with TOWN"); at != std::string::npos;
             at = log.find("Sieve searching with TOWN", at + 1)) {
            ++searches;
        }
        EXPECT_EQ(searches, c.searches) << log;
        EXPECT_GT(engine_->steps.count, 0u);
    }
}

}  // namespace
