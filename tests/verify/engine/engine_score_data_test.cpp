// Candidate scoring over small candidates and tokenised inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/kernel_fixture.h"
#include "support/lld_builder.h"
#include "verify/engine/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_equiv.h"
#include "verify/engine/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_matrix.h"
#include "verify/engine/engine_score_data.h"
#include "verify/engine/engine_settings_compare.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::engine::RuleStandardIndex;

constexpr uint32_t kScoreTestTokens = 4;
constexpr uint32_t kScoreTestMap = 16;

class EngineScoreData : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens{new EngineToken[kScoreTestTokens]()};
    std::unique_ptr<kt::test::LLDBuilder> builder;
    uint8_t block[kt::engine::kMatrixBlockSize] = {};
    MapEntry map[kScoreTestMap] = {};
    uint32_t mapCount = 99, mismatch = 99, ambiguousIn = 0;
    int32_t ambiguousOut[1] = {7};
    uint64_t matched = 0, mismatchedRanges = 0;
    MatchRecord record{};
    OLT distanceElement{KT_OBJ_PREMISE, 0, 0};

    void SetUp() override {
        KernelTest::SetUp();
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        const std::vector<std::string> lines = {"STREET,ST", "HIGH", "ROAD,RD"};
        std::string text;
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        instance->input.address.records = tokens.get();
        instance->input.address.count = 0;
    }
    void TearDown() override {
        for (uint32_t i = 0; i < kScoreTestTokens; ++i) kt::engine::DeleteTokenList(&tokens[i], 1);
        instance->input.address = {};
        instance->compare.subItemDistance = {};
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    void Input(uint32_t index, const char *text, std::vector<OLT> elements) {
        EngineToken &t = tokens[index];
        std::strncpy(t.text, text, sizeof t.text - 1);
        for (const OLT &e : elements) t.batchItems[t.batchCount++] = e;
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &t, index), KT_OK);
        instance->input.address.count = std::max(instance->input.address.count, index + 1);
    }
    kt::engine::ScoreDataArgs Args(uint32_t capacity = kScoreTestMap) {
        return kt::engine::ScoreDataArgs{block, &mismatch, map, capacity, &mapCount, kt::engine::kNoStepObject,
                                         &matched, &ambiguousIn, ambiguousOut, &mismatchedRanges, 1, 0, 0, 0, 0};
    }
};

TEST_F(EngineScoreData, CandidateWithoutCellsScoresZeroAndKeepsItsElementsUnmatched) {
    instance->scoring.genericMismatchLevel = 0x1;
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    EXPECT_EQ(record.score, 0u);
    EXPECT_EQ(mapCount, 0u);
    EXPECT_EQ(ambiguousOut[0], 0);
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)], kt::engine::kCodeNoMatch);
    EXPECT_EQ(mismatch, 1u);  // the unmatched street counts once
    EXPECT_EQ(record.objectsPresent, 1ull << KT_OBJ_STREET);
}

TEST_F(EngineScoreData, ExactStreetIsMappedCodedAndAddedToTheTotal) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    ASSERT_EQ(mapCount, 1u);
    EXPECT_EQ(map[0].objectCode, KT_OBJ_STREET);
    EXPECT_EQ(map[0].score, 100u);
    EXPECT_EQ(record.score, 100u);
    EXPECT_EQ(record.categories.blocks[kt::engine::kCategoryStreet].score, 100u);
    EXPECT_EQ(record.categories.streetAdded, 1u);
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)], kt::engine::kCodeExact);
    EXPECT_EQ(matched, 1ull << KT_OBJ_STREET);
    EXPECT_EQ(mismatch, 0u);
    // The token's characters are claimed by the street.
    EXPECT_EQ(tokens[0].characterUse[0][0], KT_OBJ_STREET + 1u);
}

TEST_F(EngineScoreData, AFullMapStopsAccepting) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args(0)), KT_OK);
    EXPECT_EQ(mapCount, 0u);
    EXPECT_EQ(record.score, 0u);
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)], kt::engine::kCodeNoMatch);
}

TEST_F(EngineScoreData, NonLeafCandidateAtNoStreetLosesTheNonLeafDeficit) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    kt::engine::ScoreDataArgs args = Args();
    args.leaf = 0;
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
    EXPECT_EQ(record.score, 10u);  // 100 - 90
    instance->settings.flagWord = kt::engine::kFlagMissingDataBonus;
    record = MatchRecord{};
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
    EXPECT_EQ(record.score, 100u);  // no deficits with the flag
}

// Two sub-items of the premise: gap between them over one or more tokens.
TEST_F(EngineScoreData, SubItemDistanceCountsTheCharactersBetweenSubItems) {
    instance->compare.subItemDistance = kt::engine::ElementArray{1, &distanceElement, 1};
    struct Case {
        std::vector<const char *> texts;
        MapEntry second;  // the second sub-item's span
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {{"12 B"}, MapEntry{0, 3, 3}, 1},          // adjacent words, one blank between
        {{"12", "B"}, MapEntry{1, 0, 0}, 0},       // next token's first character
        {{"12", "XY", "B"}, MapEntry{2, 0, 0}, 2},  // a whole token between
        {{"12 ABC"}, MapEntry{0, 3, 5}, 1},         // a longer sub-item: the gap never drops below 1 here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts.back());
        for (uint32_t i = 0; i < c.texts.size(); ++i) std::strcpy(tokens[i].text, c.texts[i]);
        instance->input.address.count = static_cast<uint32_t>(c.texts.size());
        MapEntry entries[2] = {MapEntry{0, 0, 1}, c.second};
        entries[1].instance = 1;
        EXPECT_EQ(kt::engine::ComputeSubItemDistance(instance.get(), entries, 2), c.expected);
    }
}

TEST_F(EngineScoreData, HooksComputeTheSubItemDistanceForEveryCountry) {
    instance->compare.subItemDistance = kt::engine::ElementArray{1, &distanceElement, 1};
    std::strcpy(tokens[0].text, "12 B");
    instance->input.address.count = 1;
    map[0] = MapEntry{0, 0, 1};
    map[1] = MapEntry{0, 3, 3};
    map[1].instance = 1;
    mapCount = 2;
    for (uint32_t country : {kt::engine::kCountryAus, kt::engine::kCountryUsa, kt::engine::kCountryFrx,
                             kt::engine::kCountryDeu, kt::engine::kCountryGbr}) {
        instance->settings.country = country;
        record = MatchRecord{};
        EXPECT_EQ(kt::engine::RunScoreDataHooks(instance.get(), nullptr, &record, Args()), KT_OK);
        EXPECT_EQ(record.subItemDistance, 1u);
        EXPECT_EQ(mapCount, 2u);  // the neutral hooks change nothing
    }
}

TEST_F(EngineScoreData, PostcodeFoundThroughAPostcodeStepIsMappedButAddsNothingUnlessSieveScoreGeneric) {
    Input(0, "HIGH", {OLT{KT_OBJ_POSTCODE, 0, 0}});
    builder->Object(KT_OBJ_POSTCODE).Level(0, 500).Tag(0, "HIGH");
    kt::test::LLDPtr lld = builder->Build();
    for (uint32_t sieve : {0u, 1u}) {
        SCOPED_TRACE(sieve);
        instance->settings.sieveScoreGeneric = sieve;
        record = MatchRecord{};
        kt::engine::ScoreDataArgs args = Args();
        args.stepObject = static_cast<int32_t>(KT_OBJ_POSTCODE);
        ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
        ASSERT_EQ(mapCount, 1u);
        EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_POSTCODE, 0, 0, 0)], kt::engine::kCodeExact);
        EXPECT_EQ(record.categories.blocks[kt::engine::kCategoryPostcode].score, sieve != 0 ? 100u : 0u);
        EXPECT_EQ(record.score, sieve != 0 ? 100u : 0u);
    }
}

TEST_F(EngineScoreData, RestrictPositionRuleMapsWithWeightZeroOrRejects) {
    Input(0, "ROAD", {OLT{KT_OBJ_POSTCODE, 0, 0}});
    Input(1, "X", {});
    Input(2, "HIGH", {OLT{KT_OBJ_STREET, 0, 0}});  // a close street match, walked after the postcode
    builder->Object(KT_OBJ_POSTCODE).Level(0, 500).Tag(0, "ROAD");
    builder->Object(KT_OBJ_STREET).Level(0, 501).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    for (uint32_t scoreZero : {1u, 0u}) {
        SCOPED_TRACE(scoreZero);
        // The postcode may stand left of the street by no more than 0 tokens.
        kt::engine::RestrictPosRule rule{OLT{KT_OBJ_STREET, 0xffff, 0xffff}, OLT{KT_OBJ_POSTCODE, 0xffff, 0xffff}, 1, 0,
                                         scoreZero, 0};
        instance->compare.restrictPos = &rule;
        instance->compare.restrictPosCount = 1;
        record = MatchRecord{};
        const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
        instance->compare.restrictPos = nullptr;
        instance->compare.restrictPosCount = 0;
        ASSERT_EQ(status, KT_OK);
        EXPECT_EQ(mapCount, scoreZero != 0 ? 2u : 1u);
        EXPECT_EQ(record.categories.blocks[kt::engine::kCategoryStreet].score, 0u);
        EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)],
                  scoreZero != 0 ? kt::engine::kCodeClose : kt::engine::kCodeNoMatch);
        EXPECT_EQ(record.score, 100u);  // the postcode alone; the street stays out below its threshold
    }
}

// A tag whose alias has two sub-items and whose main text has one: matched
// through the main text, the second instance does not exist for it.
TEST_F(EngineScoreData, InstancesTheChosenFormLacksReadAbsent) {
    instance->scoring.genericMismatchLevel = 0x2;
    Input(0, "PARK", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "PARK\x05HIGH\x11ROAD");
    kt::test::LLDPtr lld = builder->Build();
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    ASSERT_EQ(mapCount, 1u);
    EXPECT_EQ(map[0].alias, 0u);
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)] & 3u, kt::engine::kCodeExact);
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 1)], kt::engine::kCodeAbsent);
    EXPECT_EQ(mismatch, 0u);
}

TEST_F(EngineScoreData, UnmatchedAliasSubItemsCountPerSubItem) {
    instance->scoring.genericMismatchLevel = 0x2;
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x11ROAD");
    kt::test::LLDPtr lld = builder->Build();
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    EXPECT_EQ(mismatch, 2u);
    instance->scoring.genericMismatchLevel = 0x1;
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    EXPECT_EQ(mismatch, 1u);
}

// Two sub-items of a street matched through different aliases.
TEST_F(EngineScoreData, StrictSubItemAliasesAgreeOnOneAliasOrRejectTheLaterCell) {
    OLT street{KT_OBJ_STREET, 0, 0};
    struct Case {
        const char *text;
        const char *second;
        uint32_t strict;
        uint32_t expectedCount;
    };
    const Case cases[] = {
        {"PARK\x11ROAD\x05HIGH\x11ROAD", "ROAD", 1, 2},  // ROAD reads the same in both aliases
        {"PARK\x11STREET\x05HIGH\x11ROAD", "STREET", 1, 1},  // neither reading agrees: rejected
        {"PARK\x11STREET\x05HIGH\x11ROAD", "STREET", 0, 2},  // not listed: both mapped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.strict);
        for (uint32_t i = 0; i < kScoreTestTokens; ++i) {
            kt::engine::DeleteTokenList(&tokens[i], 1);
            tokens[i] = EngineToken{};
        }
        instance->input.address.count = 0;
        instance->compare.strictSubitemAlias =
            c.strict != 0 ? kt::engine::ElementArray{1, &street, 1ull << KT_OBJ_STREET} : kt::engine::ElementArray{};
        Input(0, "HIGH", {street});
        Input(1, c.second, {street});
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.text);
        kt::test::LLDPtr lld = builder->Build();
        record = MatchRecord{};
        const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
        instance->compare.strictSubitemAlias = {};
        ASSERT_EQ(status, KT_OK);
        ASSERT_EQ(mapCount, c.expectedCount);
        if (c.strict != 0 && mapCount == 2)  // both sub-items now read through alias 1
            for (uint32_t m = 0; m < mapCount; ++m) EXPECT_EQ(map[m].alias, 1u) << m;
    }
}

// A street candidate without premise, organisation or PO box data, scored
// for an input whose premise stack holds a number.
TEST_F(EngineScoreData, MissingDataBonusNeedsTheFlagThePremiseNumberAndANonFrenchCountry) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    struct Case {
        uint32_t flag;
        uint32_t premiseNumber;
        uint32_t country;
        uint32_t expected;
    };
    const Case cases[] = {
        {kt::engine::kFlagMissingDataBonus, 1, kt::engine::kCountryGbr, 200},
        {kt::engine::kFlagMissingDataBonus, 0, kt::engine::kCountryGbr, 100},
        {0, 1, kt::engine::kCountryGbr, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        instance->settings.flagWord = c.flag;
        instance->settings.country = c.country;
        kt::engine::ScoreDataArgs args = Args();
        args.premiseNumber = c.premiseNumber;
        record = MatchRecord{};
        ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
        EXPECT_EQ(record.score, c.expected);
    }
}

TEST_F(EngineScoreData, TraceShowsThePositionTheAcceptedCellAndTheTotal) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    kt::engine::ScoreDataArgs args = Args();
    args.dataPosition = 500;
    const uint32_t saved = gdwTracing;
    gdwTracing = 0x2;
    const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, args);
    gdwTracing = saved;
    ASSERT_EQ(status, KT_OK);
    const std::string log(instance->log->sText);
    for (const char *expected : {"\nScoring position: 500\n\n", "HIGH ROAD               \n",
                                 "\nPAF score   Type   Position   Weight   PostCode   Used   Rejected\n\n",
                                 "100%        1      (0 , 0)    100      No         Yes    No\n",
                                 "\nPAF mismatches: 0\n", "\nTotal Score = 100\n\n"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\nin\n" << log;
    EXPECT_EQ(record.score, 100u);
}

}  // namespace
