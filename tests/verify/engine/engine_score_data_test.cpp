// Candidate scoring over small candidates and tokenised inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/scoring/engine_score_trace.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/settings/engine_settings_scoring.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::engine::RuleStandardIndex;

// Scores small hand-built candidates against tokenised input and checks the total, the map of
// matched spans, the per-element codes, the mismatch count and the trace text. A test fills the
// fixture's tokens, builds a candidate, runs the scoring with arguments that point at the
// fixture's own members, and reads the results back from there. Some tests call the deficit,
// distance, hook or range-trace step directly. One instance serves a whole test, so rows that
// change text or settings must first drop what earlier rows left, and pointers to a test's locals
// must be taken out of the instance again.
constexpr uint32_t kScoreTestTokens = 4;
// The capacity Args hands over by default. It is far more than the one to three entries these
// candidates produce, so only the test that passes 0 meets a full map.
constexpr uint32_t kScoreTestMap = 16;

// A map entry over characters first-last of a token.
MapEntry ScoreTestEntry(uint32_t token, int32_t first, int32_t last) {
    // The rest stays zero, and zero is also the premise's object code, so such an entry already
    // counts as a premise sub-item. Only the instance has to be set, by the caller, to tell a
    // second sub-item from the first.
    MapEntry entry{};
    entry.token = token;
    entry.first = first;
    entry.last = last;
    return entry;
}

// Owns everything a scoring run writes to. The instance only borrows the token array and the
// distance element, so their lifetime is the fixture's, while the equivalences and work lists made
// in SetUp belong to the instance.
class EngineScoreData : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    // The trailing parentheses zero the array. Input depends on that: it appends at batchCount and
    // copies text without writing a terminator of its own.
    std::unique_ptr<EngineToken[]> tokens{new EngineToken[kScoreTestTokens]()};
    std::unique_ptr<kt::test::LLDBuilder> builder;
    uint8_t block[kt::engine::kMatrixBlockSize] = {};
    MapEntry map[kScoreTestMap] = {};
    // 99 here and 7 below are values no test expects as a result, so a run that fails to write its
    // outputs shows up instead of passing on a leftover zero.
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
        // Each line keeps its own terminating zero and the size passed on counts them all: 10 + 5
        // + 8 = 23 bytes for the three lines. The length must come from text.size(), since strlen
        // would stop after the first line.
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        // The instance sees the fixture's array with a count of 0. Input raises the count as it
        // fills tokens, so a test that adds none scores against an empty address.
        instance->input.address.records = tokens.get();
        instance->input.address.count = 0;
    }
    void TearDown() override {
        for (uint32_t i = 0; i < kScoreTestTokens; ++i) kt::engine::DeleteTokenList(&tokens[i], 1);
        // The token records and the distance element are the fixture's memory. Both references are
        // dropped before the instance is released, so that the release cannot reach storage the
        // instance does not own.
        instance->input.address = {};
        instance->compare.subItemDistance = {};
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    // Fills one token and makes its base table, in that order, because the table is built from the
    // finished token. Elements are appended, so a second call for the same index without
    // ClearInput would add to the first call's elements.
    void Input(uint32_t index, const char *text, std::vector<OLT> elements) {
        EngineToken &t = tokens[index];
        // Copies at most one byte less than the field. The last byte is still zero from the
        // token's initialisation, so an overlong text is cut but stays terminated.
        std::strncpy(t.text, text, sizeof t.text - 1);
        for (const OLT &e : elements) t.batchItems[t.batchCount++] = e;
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &t, index), KT_OK);
        // The count is the highest index used plus one and never shrinks here, so tokens may be
        // given in any order. ClearInput is what brings it back to 0.
        instance->input.address.count = std::max(instance->input.address.count, index + 1);
    }
    // Drops the input tokens and the comparisons remembered for them.
    void ClearInput() {
        for (uint32_t i = 0; i < kScoreTestTokens; ++i) {
            // The token's lists go first. Assigning an empty token over it beforehand would lose
            // the pointers needed to free them.
            kt::engine::DeleteTokenList(&tokens[i], 1);
            tokens[i] = EngineToken{};
        }
        instance->input.address.count = 0;
        // A remembered comparison is keyed by token number, data position, instance, tag and
        // excluded span, not by the text. A row that puts new text into token 0 and scores it
        // against position 500 again could otherwise be given the previous row's result.
        ASSERT_EQ(KTListReset(instance->compare.scoreRetention), KT_OK);
    }
    // Built by position, so the order must follow the struct's fields. The single 1 is the leaf
    // flag: by default a candidate is a leaf, not scored as a street, with no premise number and
    // data position 0. The pointers lead to fixture members, so every call in a test writes over
    // the same outputs.
    kt::engine::ScoreDataArgs Args(uint32_t capacity = kScoreTestMap) {
        return kt::engine::ScoreDataArgs{block, &mismatch, map, capacity, &mapCount, kt::engine::kNoStepObject,
                                         &matched, &ambiguousIn, ambiguousOut, &mismatchedRanges, 1, 0, 0, 0, 0};
    }
};

// With no input token there is nothing to compare, so no cell arises and the map stays empty. What
// the candidate holds is still recorded: its street sets the objectsPresent bit, is coded as no
// match and is counted as a mismatch at level 0x1. The ambiguous mark goes from its preset 7 to 0.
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

// The plainest full path: one cell matches exactly, enters the map with 100, is coded exact, feeds
// the street category and, with streetAdded set, reaches the total. Later tests change one
// condition of this case at a time.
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

// The characters a candidate claims are free again for the next one: after
// each candidate exactly the characters of its own map entries are claimed.
TEST_F(EngineScoreData, EachCandidateStartsWithEveryCharacterFree) {
    // One token is scored against several candidates without being refilled, so any claim left
    // over from the preceding candidate would stay visible in characterUse.
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    const std::vector<const char *> streets = {"HIGH ROAD", "MILL LANE", "HIGH ROAD", "ROAD", "MILL LANE"};
    for (const char *street : streets) {
        SCOPED_TRACE(street);
        kt::test::LLDBuilder local("TEST");
        local.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, street);
        kt::test::LLDPtr lld = local.Build();
        record = MatchRecord{};
        ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
        for (uint32_t c = 0; c < kt::engine::kCharacterUsePositions; ++c) {
            // Works out from the map alone whether this position should be claimed. Both ends of a
            // span are inclusive: an entry over 5 to 8 covers position 8 but not 9. A candidate
            // that matched nothing must leave every position at zero.
            bool mapped = false;
            for (uint32_t m = 0; m < mapCount; ++m)
                if (map[m].token == 0 && map[m].first <= static_cast<int32_t>(c) && static_cast<int32_t>(c) <= map[m].last)
                    mapped = true;
            EXPECT_EQ(tokens[0].characterUse[c][0] != 0, mapped) << "position " << c;
        }
    }
}

// With room for 0 entries even an exact match cannot be taken. The test fixes that such a cell is
// dropped entirely: it adds no score and its element reads as no match, so map, codes and total
// still agree.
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
    // Both conditions of the deficit now hold: the candidate is no leaf, and atStreet is 0 from
    // Args. Setting either one to 1 would avoid the loss of 90.
    args.leaf = 0;
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
    EXPECT_EQ(record.score, 10u);  // 100 - 90
    instance->settings.flagWord = kt::engine::kFlagMissingDataBonus;
    // The same candidate and arguments are used again. A fresh record makes sure the 100 expected
    // next comes from this run and not from the one that gave 10.
    record = MatchRecord{};
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
    EXPECT_EQ(record.score, 100u);  // no deficits with the flag
}

// Two sub-items of the premise: gap between them over one or more tokens.
TEST_F(EngineScoreData, SubItemDistanceCountsTheCharactersBetweenSubItems) {
    // Count, elements and a mask with one bit per object code. The premise has code 0, so its bit
    // is 1. Only entries of the listed elements are measured against each other.
    instance->compare.subItemDistance = kt::engine::ElementArray{1, &distanceElement, 1};
    struct Case {
        std::vector<const char *> texts;
        MapEntry second;  // the second sub-item's span
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {{"12 B"}, ScoreTestEntry(0, 3, 3), 1},          // adjacent words, one blank between
        {{"12", "B"}, ScoreTestEntry(1, 0, 0), 0},       // next token's first character
        {{"12", "XY", "B"}, ScoreTestEntry(2, 0, 0), 2},  // a whole token between
        {{"12 ABC"}, ScoreTestEntry(0, 3, 5), 1},         // a longer sub-item: the gap never drops below 1 here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts.back());
        // The texts are written straight into the tokens, because the distance is computed from
        // the spans and text lengths without any comparison. Texts of an earlier row may remain in
        // higher tokens, but the count set below keeps them out: the last row uses one token
        // although three were filled before.
        for (uint32_t i = 0; i < c.texts.size(); ++i) std::strcpy(tokens[i].text, c.texts[i]);
        instance->input.address.count = static_cast<uint32_t>(c.texts.size());
        // The first sub-item is always "12", characters 0 to 1. For "12 B" the second starts at 3,
        // so one character lies between, 3 - 1 - 1 = 1. For "12", "XY", "B" nothing follows "12",
        // nothing precedes "B", and the token between adds its 2 characters.
        MapEntry entries[2] = {ScoreTestEntry(0, 0, 1), c.second};
        entries[1].instance = 1;
        EXPECT_EQ(kt::engine::ComputeSubItemDistance(instance.get(), entries, 2), c.expected);
    }
}

TEST_F(EngineScoreData, HooksComputeTheSubItemDistanceForEveryCountry) {
    instance->compare.subItemDistance = kt::engine::ElementArray{1, &distanceElement, 1};
    std::strcpy(tokens[0].text, "12 B");
    instance->input.address.count = 1;
    map[0] = ScoreTestEntry(0, 0, 1);
    map[1] = ScoreTestEntry(0, 3, 3);
    map[1].instance = 1;
    mapCount = 2;
    for (uint32_t country : {kt::engine::kCountryAus, kt::engine::kCountryUsa, kt::engine::kCountryFrx,
                             kt::engine::kCountryDeu, kt::engine::kCountryGbr}) {
        instance->settings.country = country;
        record = MatchRecord{};
        // No country checks are installed here, so no candidate is needed and null is passed for
        // it. The record is new for each country, which shows that the distance of 1 was computed
        // in that very run.
        EXPECT_EQ(kt::engine::RunScoreDataHooks(instance.get(), nullptr, &record, Args()), KT_OK);
        EXPECT_EQ(record.subItemDistance, 1u);
        EXPECT_EQ(mapCount, 2u);  // the neutral hooks change nothing
    }
}

// The step object says which element the candidate was looked up by. A postcode found by its own
// postcode would match in any case, so it is mapped and coded exact but adds 0, unless
// sieveScoreGeneric is on, when it counts its 100.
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
    // The postcode sits at token 0 and the street at token 2, with a token without elements
    // between them. The postcode is accepted first, so it is the street cell that breaks the rule
    // when its turn comes.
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
        // The rule is a local of this loop pass. It is taken out again before the status is
        // asserted, since a failed ASSERT leaves the test at once and the instance would be torn
        // down still pointing at it.
        instance->compare.restrictPos = &rule;
        instance->compare.restrictPosCount = 1;
        record = MatchRecord{};
        const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
        instance->compare.restrictPos = nullptr;
        instance->compare.restrictPosCount = 0;
        ASSERT_EQ(status, KT_OK);
        // With scoreZero set the street is kept in the map and coded as close but weighs nothing.
        // Without it the cell is refused, so only the postcode is mapped and the street reads as
        // unmatched. The street category is 0 both ways.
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
    // \x05 starts the next alias and \x11 the next sub-item, so this reads PARK, or else HIGH and
    // ROAD. A hex escape swallows every hex digit after it: a word beginning with A to F directly
    // behind one would need the string literal to be split.
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "PARK\x05HIGH\x11ROAD");
    kt::test::LLDPtr lld = builder->Build();
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    ASSERT_EQ(mapCount, 1u);
    EXPECT_EQ(map[0].alias, 0u);
    // The low two bits hold the match code and higher bits may carry marks, hence the mask. The
    // second instance exists only in the alias; as the main text was chosen it reads absent, and
    // it does not count as a mismatch even at level 0x2, which counts sub-items.
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)] & 3u, kt::engine::kCodeExact);
    EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 1)], kt::engine::kCodeAbsent);
    EXPECT_EQ(mismatch, 0u);
}

// With no input both sub-items go unmatched. Level 0x2 counts each of them, giving 2, and level
// 0x1 counts the element once. The second run overwrites the first one's mismatch count and does
// not add to it.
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
    // HIGH exists only in alias 1, so the second word has to be readable there too. ROAD is, in
    // both aliases, and is moved to alias 1. STREET is found only in alias 0, so under the strict
    // rule the later cell is dropped and one entry remains.
    const Case cases[] = {
        {"PARK\x11ROAD\x05HIGH\x11ROAD", "ROAD", 1, 2},  // ROAD reads the same in both aliases
        {"PARK\x11STREET\x05HIGH\x11ROAD", "STREET", 1, 1},  // neither reading agrees: rejected
        {"PARK\x11STREET\x05HIGH\x11ROAD", "STREET", 0, 2},  // not listed: both mapped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.strict);
        // Every row puts new words into tokens 0 and 1 and scores them against position 500 again,
        // so both the tokens and the remembered comparisons have to go first.
        ClearInput();
        instance->compare.strictSubitemAlias =
            c.strict != 0 ? kt::engine::ElementArray{1, &street, 1ull << KT_OBJ_STREET} : kt::engine::ElementArray{};
        Input(0, "HIGH", {street});
        Input(1, c.second, {street});
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.text);
        kt::test::LLDPtr lld = builder->Build();
        record = MatchRecord{};
        const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
        // The list points at the local street element, so it is emptied before any ASSERT can end
        // the test.
        instance->compare.strictSubitemAlias = {};
        ASSERT_EQ(status, KT_OK);
        ASSERT_EQ(mapCount, c.expectedCount);
        if (c.strict != 0 && mapCount == 2) {  // both sub-items now read through alias 1
            for (uint32_t m = 0; m < mapCount; ++m) EXPECT_EQ(map[m].alias, 1u) << m;
        }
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
    // The bonus is another 100 on top of the street's 100, and it takes both the flag and a
    // premise number. Each of the other rows removes one of the two and falls back to 100.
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
    // The buffer is zeroed so that sText is an empty string before the first line is written.
    // Trace text is appended to it, which is why tests that log more than once clear it between
    // runs.
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    kt::engine::ScoreDataArgs args = Args();
    args.dataPosition = 500;
    const uint32_t saved = gdwTracing;
    // The trace bits are global, not part of the instance. They are put back right after the call
    // and before any ASSERT, so that a failure here does not leave tracing on for other tests.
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

// A street of 54 (two weighted halves of a record worth 54) is below the
// street minimum of 55: street and premise stay out of the total unless
// the postcode matched exactly and high-resolution postcodes are on.
TEST_F(EngineScoreData, StreetBelowItsThresholdLeavesStreetAndPremiseOutUnlessThePostcodeIsExact) {
    uint32_t weights[2] = {50, 50}, overrides[2] = {50, 50}, lengths[2] = {};
    // Worth 54 in all, shared by two sub-items of weight 50 each: 27 + 27 = 54 when both match.
    // That is one point below the street minimum, so the threshold decides the outcome although
    // every word matched.
    kt::engine::ScoreWeightingRecord weighting{OLT{KT_OBJ_STREET, 0, 0}, 54, 2, weights, overrides, lengths};
    uint8_t weightedBlock[kt::engine::kWeightedMatchBlockSize] = {};
    instance->scoring.scoreWeighting = &weighting;
    instance->scoring.scoreWeightingCount = 1;
    instance->scoring.weightedMatchBlock = weightedBlock;
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x11ROAD");
    builder->Object(KT_OBJ_PREMISE).Level(0, 501).Tag(0, "12");
    builder->Object(KT_OBJ_POSTCODE).Level(0, 502).Tag(0, "AB1");
    kt::test::LLDPtr lld = builder->Build();
    struct Case {
        // Only the postcode token and the setting vary. A full sum is 100 + 54 + 100 = 254, and it
        // needs both the exact postcode and highResPostcode. With XY7 the setting alone does not
        // help, and without a postcode score the total is 0.
        const char *postcode;  // the input's postcode token
        uint32_t highRes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"AB1", 0, 100},        // the postcode alone
        {"AB1", 1, 254},        // postcode, street 54 and premise 100
        {"XY7", 1, 0},          // no postcode matched: street and premise stay out
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.postcode << " " << c.highRes);
        ClearInput();
        Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
        Input(1, "12", {OLT{KT_OBJ_PREMISE, 0, 0}});
        Input(2, c.postcode, {OLT{KT_OBJ_POSTCODE, 0, 0}});
        instance->settings.highResPostcode = c.highRes;
        record = MatchRecord{};
        ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
        // The category keeps its 54 in every row. Only streetAdded and the total show whether it
        // was let in, so a low category score and an excluded one can be told apart.
        EXPECT_EQ(record.categories.blocks[kt::engine::kCategoryStreet].score, 54u);
        EXPECT_EQ(record.categories.streetAdded, c.expected == 254 ? 1u : 0u);
        EXPECT_EQ(record.score, c.expected);
    }
    instance->scoring.scoreWeighting = nullptr;
    instance->scoring.scoreWeightingCount = 0;
    instance->scoring.weightedMatchBlock = nullptr;
}

// ---- premise deficits -----------------------------------------------------

// Every rule of the deficits as one row: per premise mismatch, for a
// candidate neither leaf nor street, both together, never below 0, none
// with the missing-data flag.
TEST_F(EngineScoreData, PremiseDeficitsTakeNinetyPerMismatchAndForANonLeafCandidate) {
    // The totals are unsigned, so the lower limit matters: 150 - 2 x 90 would wrap round to a huge
    // score instead of going below zero. The rows with 90 and 91 sit on either side of that limit
    // for a single deficit.
    struct Case {
        uint32_t total, mismatches, leaf, atStreet, flagWord;
        uint32_t expected;
        const char *trace;  // expected in the log, or nullptr for no deficit line at all
    };
    const uint32_t flag = kt::engine::kFlagMissingDataBonus;
    const Case cases[] = {
        {250, 2, 1, 0, 0, 70, "\nDeficit for premise mismatches: 180\n"},
        {150, 2, 1, 0, 0, 0, "\nDeficit for premise mismatches: 180\n"},
        {250, 2, 1, 0, flag, 250, nullptr},
        {90, 0, 0, 0, 0, 0, "\nDeficit for non-leaf premise match: 90\n"},
        {91, 0, 0, 0, 0, 1, "\nDeficit for non-leaf premise match: 90\n"},
        {91, 0, 0, 1, 0, 91, nullptr},   // scored as a street: no non-leaf deficit
        {91, 0, 1, 0, 0, 91, nullptr},   // a leaf: none either
        {91, 0, 0, 0, flag, 91, nullptr},
        {250, 1, 0, 0, 0, 70, "\nDeficit for premise mismatches: 90\n"},  // both deficits
        {100, 3, 0, 0, 0, 0, "\nDeficit for non-leaf premise match: 90\n"},
    };
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    const uint32_t saved = gdwTracing;
    gdwTracing = 0x2;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.mismatches << " " << c.leaf << c.atStreet << " "
                                        << c.flagWord);
        instance->settings.flagWord = c.flagWord;
        // Rows without a deficit search the log for the bare word, so a line left by the row
        // before would fail them, and a leftover line could equally satisfy a row that expects
        // one.
        std::memset(instance->log, 0, sizeof(RemoteLogBuffer));
        EXPECT_EQ(kt::engine::ScorePremiseDeficits(instance.get(), c.total, c.mismatches, c.leaf, c.atStreet),
                  c.expected);
        const std::string log(instance->log->sText);
        if (c.trace != nullptr) {
            EXPECT_NE(log.find(c.trace), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Deficit"), std::string::npos) << log;
        }
    }
    gdwTracing = saved;
}

// The premise items of the candidate that no input matches are the
// mismatches the deficits count.
TEST_F(EngineScoreData, UnmatchedPremiseItemsOfTheCandidateCostTheirDeficit) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    Input(1, "TOWN", {OLT{KT_OBJ_PLACE, 1, 0}});
    Input(2, "AB1", {OLT{KT_OBJ_POSTCODE, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    builder->Object(KT_OBJ_PLACE).Level(1, 501).Tag(0, "TOWN");
    builder->Object(KT_OBJ_POSTCODE).Level(0, 502).Tag(0, "AB1");
    // The level builder is kept in a variable so that both tags go onto the same premise level.
    // Neither 12 nor FLAT occurs in the input, so there are two mismatches at 90 each against 3 x
    // 100 from street, place and postcode.
    auto premise = builder->Object(KT_OBJ_PREMISE).Level(0, 503);
    premise.Tag(0, "12");
    premise.Tag(1, "FLAT");
    kt::test::LLDPtr lld = builder->Build();
    struct Case {
        uint32_t flagWord, leaf, atStreet;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 1, 0, 120},  // 300 less 2 x 90
        {0, 0, 0, 30},   // and 90 more below a leaf
        {0, 0, 1, 120},
        {kt::engine::kFlagMissingDataBonus, 0, 0, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flagWord << " " << c.leaf << c.atStreet);
        instance->settings.flagWord = c.flagWord;
        kt::engine::ScoreDataArgs args = Args();
        args.leaf = c.leaf;
        args.atStreet = c.atStreet;
        record = MatchRecord{};
        ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, args), KT_OK);
        // The deficits are taken from the total alone; the three matched elements stay mapped in
        // every row.
        EXPECT_EQ(mapCount, 3u);
        EXPECT_EQ(record.score, c.expected);
    }
}

// ---- country hooks --------------------------------------------------------

// What the stand-ins saw: which ran, and the record's sub-item distance
// at that moment (the distance is computed between the AUS hook and the
// others).
struct ScoreHookCalls {
    // Names are appended, not replaced, so a hook that ran twice or out of turn would show in the
    // text.
    std::string names;
    // Stays 99 when no hook ran, which differs from the 0 a hook sees before the distance has been
    // computed.
    uint32_t distanceSeen = 99;
    StatusCode status = KT_OK;
};
// A global because the hooks are plain function pointers with no argument for test data. Each case
// must assign a fresh value before its run.
ScoreHookCalls scoreHookCalls;

StatusCode ScoreHookNote(const char *name, kt::engine::MatchRecord *record) {
    scoreHookCalls.names += name;
    scoreHookCalls.distanceSeen = record->subItemDistance;
    return scoreHookCalls.status;
}
StatusCode ScoreHookAus(EngineInstance *, LLD *, MatchRecord *record, uint8_t *, MapEntry *, uint32_t *) {
    return ScoreHookNote("AUS", record);
}
StatusCode ScoreHookUsa(EngineInstance *, LLD *, MatchRecord *record, uint8_t *, MapEntry *, uint32_t *,
                        uint64_t position) {
    record->USASubPremiseExpected = position == 77 ? 1 : 0;  // the data position reaches the USA checks
    return ScoreHookNote("USA", record);
}
StatusCode ScoreHookFrx(EngineInstance *, LLD *, MatchRecord *record, uint8_t *, MapEntry *, uint32_t *) {
    return ScoreHookNote("FRX", record);
}
StatusCode ScoreHookDeu(EngineInstance *, LLD *, MatchRecord *record, uint8_t *, MapEntry *, uint32_t *) {
    return ScoreHookNote("DEU", record);
}

TEST_F(EngineScoreData, CountryHooksRunInTheirOrderAndAStatusStopsTheRest) {
    instance->compare.subItemDistance = kt::engine::ElementArray{1, &distanceElement, 1};
    instance->settings.searchMode = 5;  // the USA close-rule override applies in this mode
    std::strcpy(tokens[0].text, "12 B");
    instance->input.address.count = 1;
    map[0] = ScoreTestEntry(0, 0, 1);
    map[1] = ScoreTestEntry(0, 3, 3);
    map[1].instance = 1;
    mapCount = 2;
    // One pointer per country, in the order AUS, USA, FRX, DEU. All four are installed at once, so
    // the names recorded show that only the hook of the configured country is called.
    const kt::engine::CountryCheckHooks hooks{&ScoreHookAus, &ScoreHookUsa, &ScoreHookFrx, &ScoreHookDeu};
    kt::engine::SetCountryCheckHooks(&hooks);
    struct Case {
        uint32_t country;
        StatusCode status;
        const char *names;
        uint32_t distanceSeen;  // by the hook
        uint32_t distance;      // in the record afterwards
        bool overrides;         // the priority-rule overrides were set after the hooks
    };
    // Any status other than KT_OK will do. The rows check that this exact value comes back and
    // that the steps after the failing hook are left out.
    const StatusCode failure = KT_ERR_VOV_INVALID_VALUE;
    const Case cases[] = {
        {kt::engine::kCountryAus, KT_OK, "AUS", 0, 1, false},
        {kt::engine::kCountryAus, failure, "AUS", 0, 0, false},  // stopped before the distance
        {kt::engine::kCountryUsa, KT_OK, "USA", 1, 1, true},
        {kt::engine::kCountryUsa, failure, "USA", 1, 1, false},  // stopped before the overrides
        {kt::engine::kCountryFrx, failure, "FRX", 1, 1, false},
        {kt::engine::kCountryDeu, failure, "DEU", 1, 1, false},
        {kt::engine::kCountryGbr, failure, "", 99, 1, false},  // no country checks for others
    };
    kt::engine::PriorityRule &close = instance->settings.rules[kt::engine::kRuleClose];
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.country << " " << c.status);
        instance->settings.country = c.country;
        scoreHookCalls = ScoreHookCalls{};
        scoreHookCalls.status = c.status;
        // The overrides live in the settings and would outlast the row that set them. Without this
        // reset the failing USA row, which follows the successful one, would find them still there
        // and seem to have gone on after the failure.
        close.overrides = nullptr;
        close.overrideCount = 0;
        record = MatchRecord{};
        kt::engine::ScoreDataArgs args = Args();
        args.dataPosition = 77;
        // A failure set for a country without checks never surfaces, since no hook returns it: for
        // GBR the names stay empty, the result is KT_OK and the distance is still computed.
        EXPECT_EQ(kt::engine::RunScoreDataHooks(instance.get(), nullptr, &record, args),
                  c.names[0] != '\0' ? c.status : KT_OK);
        EXPECT_EQ(scoreHookCalls.names, c.names);
        EXPECT_EQ(scoreHookCalls.distanceSeen, c.distanceSeen);
        EXPECT_EQ(record.subItemDistance, c.distance);
        EXPECT_EQ(close.overrides != nullptr, c.overrides);
    }
    kt::engine::SetCountryCheckHooks(nullptr);
    close.overrides = nullptr;
    close.overrideCount = 0;
}

TEST_F(EngineScoreData, AFailingCountryCheckIsScoreDatasStatus) {
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    kt::test::LLDPtr lld = builder->Build();
    instance->settings.country = kt::engine::kCountryDeu;
    // Only the DEU entry is filled, which is enough because the country is set to DEU and the
    // other hooks are not called.
    const kt::engine::CountryCheckHooks hooks{nullptr, nullptr, nullptr, &ScoreHookDeu};
    kt::engine::SetCountryCheckHooks(&hooks);
    scoreHookCalls = ScoreHookCalls{};
    scoreHookCalls.status = KT_ERR_VOV_INVALID_VALUE;
    const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
    // The hooks are set without reference to an instance, so they are withdrawn before the results
    // are looked at; other tests count on none being installed.
    kt::engine::SetCountryCheckHooks(nullptr);
    EXPECT_EQ(status, KT_ERR_VOV_INVALID_VALUE);
    EXPECT_EQ(scoreHookCalls.names, "DEU");
    EXPECT_EQ(record.score, 100u);  // the candidate was scored before the checks
}

// ---- ambiguous ranges -----------------------------------------------------

// A premise range 10-20 (step 2) matched by an input range form: the cell
// carries the range-form-before mark and the caller learns that the match
// is ambiguous; a plain number is not. With range retention the range
// matching keeps the input's span as the range's text instead and clears
// the mark, so the match is no longer ambiguous.
TEST_F(EngineScoreData, ARangeMatchedThroughARangeFormIsReportedAmbiguous) {
    struct Case {
        const char *input;
        uint32_t retention;
        int32_t ambiguous;
    };
    // The range holds 10, 12 and so on to 20. "10-16" names several of its members, so it is
    // ambiguous, with or without a word behind it. Retention turns the same input to 0, and 16
    // alone names just one member.
    const Case cases[] = {
        {"10-16", 0, 1},
        {"10-16 HIGH", 0, 1},
        {"10-16 HIGH", 1, 0},
        {"16 HIGH", 0, 0},
    };
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    const uint32_t saved = gdwTracing;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.retention);
        // The second and third rows use the same text and differ only in the retention setting.
        // Without clearing, the comparison remembered under the old setting could answer for the
        // new one.
        ClearInput();
        instance->settings.rangeRetention = c.retention;
        Input(0, c.input, {OLT{KT_OBJ_PREMISE, 0, 0}, OLT{KT_OBJ_STREET, 0, 0}});
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "MILL LANE");
        builder->Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 6).Item().Numeric(10).Step(2).Element(KT_OBJ_PREMISE, 0,
                                                                                                   0);
        kt::test::LLDPtr lld = builder->Build();
        record = MatchRecord{};
        // Set back to a value that is neither 0 nor 1, so that each row proves the output was
        // written and not just left over from the row before.
        ambiguousOut[0] = 7;
        std::memset(instance->log, 0, sizeof(RemoteLogBuffer));
        gdwTracing = 0x2;
        const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
        gdwTracing = saved;
        ASSERT_EQ(status, KT_OK);
        ASSERT_EQ(mapCount, 1u) << instance->log->sText;
        EXPECT_EQ(map[0].objectCode, KT_OBJ_PREMISE);
        EXPECT_EQ(ambiguousOut[0], c.ambiguous) << instance->log->sText;
    }
}

// ---- French street descriptor -------------------------------------------

// A French street RUE / VICTOR / HUGO (descriptor, two name parts) with
// weights 20, 40, 40: a word standing where the descriptor should be and
// matching no part marks the descriptor incorrect, which moves weight onto
// the descriptor and so lowers what the matched name parts score.
TEST_F(EngineScoreData, FrenchStrayDescriptorIsTracedAndRaisesTheDescriptorsWeight) {
    instance->settings.country = kt::engine::kCountryFrx;
    uint32_t weights[3] = {20, 40, 40}, overrides[3] = {20, 40, 40}, lengths[3] = {};
    kt::engine::ScoreWeightingRecord weighting{OLT{KT_OBJ_STREET, 0, 0}, 100, 3, weights, overrides, lengths};
    uint8_t weightedBlock[kt::engine::kWeightedMatchBlockSize] = {};
    struct Case {
        const char *input;
        bool traced;
        uint32_t street;  // the street category score
    };
    // Name parts weigh (30, 43, 27) with the descriptor marked, (20, 48, 32)
    // without; the two name cells cover their whole span (the first one
    // with its blank), so the street is not lowered for stray text.
    const Case cases[] = {
        {"12 AVENUE VICTOR HUGO", true, 70},
        {"12 VICTOR HUGO", false, 80},  // no word before the name
    };
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    const uint32_t saved = gdwTracing;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        ClearInput();
        Input(0, c.input, {OLT{KT_OBJ_STREET, 0, 0}});
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "RUE\x11VICTOR\x11HUGO");
        kt::test::LLDPtr lld = builder->Build();
        // Run once without and once with the weighting. The trace line is expected to be the same
        // in both, so the descriptor is judged independently of whether any weights exist to be
        // raised; the street score is checked only in the weighted run.
        for (uint32_t weighted : {0u, 1u}) {
            SCOPED_TRACE(weighted);
            instance->scoring.scoreWeighting = weighted != 0 ? &weighting : nullptr;
            instance->scoring.scoreWeightingCount = weighted;
            instance->scoring.weightedMatchBlock = weighted != 0 ? weightedBlock : nullptr;
            std::memset(instance->log, 0, sizeof(RemoteLogBuffer));
            record = MatchRecord{};
            gdwTracing = 0x2;
            const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
            gdwTracing = saved;
            instance->scoring.scoreWeighting = nullptr;
            instance->scoring.scoreWeightingCount = 0;
            instance->scoring.weightedMatchBlock = nullptr;
            ASSERT_EQ(status, KT_OK);
            const std::string log(instance->log->sText);
            EXPECT_EQ(log.find("Street descriptor is incorrect in input; increasing its weighting\n\n") !=
                          std::string::npos,
                      c.traced)
                << log;
            // Instances 1 and 2 are VICTOR and HUGO. Instance 0, the descriptor, is the part in
            // question. The mask leaves the plain match code, whatever marks lie above the low two
            // bits.
            EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 1)] & 3u, kt::engine::kCodeExact);
            EXPECT_EQ(block[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 2)] & 3u, kt::engine::kCodeExact);
            if (weighted != 0) {
                EXPECT_EQ(record.categories.blocks[kt::engine::kCategoryStreet].score, c.street) << log;
            }
        }
    }
}

// A range item in the trace: its prefix text and the run of members it
// covers, in a field of the given width. Expected texts worked out from the
// trace's formats: "%c-%c", "%0*d-%0*d", "%0*d-End", inside "[%-*.*s]".
TEST_F(EngineScoreData, RangeTraceShowsThePrefixAndTheRunOfMembers) {
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    struct Case {
        const char *name;
        const char *prefix;  // nullptr: an item without a tag
        bool letter;
        uint64_t first, step;
        uint8_t digits;
        uint64_t count;
        int width;
        const char *expected;
    };
    // The last member is first + (count - 1) x step: 1 + 4 x 2 = 9 for the odd numbers, and B + 2
    // x 2 = F for the letters. A count of 0 means no end. The prefix and run together are padded
    // or cut to the width, so "BLOCK 10-100" in 8 columns ends as "BLOCK 10".
    const Case cases[] = {
        {"numbers with their digit count", "FLAT ", false, 1, 1, 2, 10, 16, "[FLAT 01-10      ]"},
        {"odd numbers", nullptr, false, 1, 2, 0, 5, 6, "[1-9   ]"},
        {"open-ended numbers", "FLAT ", false, 7, 1, 3, 0, 12, "[FLAT 007-End]"},
        {"letters", "UNIT ", true, 'A', 1, 0, 4, 8, "[UNIT A-D]"},
        {"letters in steps", nullptr, true, 'B', 2, 0, 3, 4, "[B-F ]"},
        {"open-ended letters", nullptr, true, 'C', 1, 0, 0, 5, "[C-End]"},
        {"cut to the width", "BLOCK ", false, 10, 1, 0, 91, 8, "[BLOCK 10]"},
        {"no width", "FLAT ", false, 1, 1, 0, 2, 0, "[]"},
    };
    const uint32_t saved = gdwTracing;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder range("TEST");
        kt::test::ItemBuilder item = range.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, c.count).Item();
        if (c.letter) item.Letter(static_cast<char>(c.first));
        else item.Numeric(c.first, c.digits);
        item.Step(c.step).Element(KT_OBJ_PREMISE, 0);
        if (c.prefix != nullptr) item.Tag(0, c.prefix);
        kt::test::LLDPtr lld = range.Build();
        std::memset(instance->log, 0, sizeof(RemoteLogBuffer));
        gdwTracing = 0x2;
        kt::engine::DisplayRange(instance.get(), item.get(), c.count, c.width);
        // The log is not cleared between the two calls. Had the second one written anything, its
        // text would follow the first and the comparison below would fail.
        gdwTracing = 0x1;  // another bit only: nothing
        kt::engine::DisplayRange(instance.get(), item.get(), c.count, c.width);
        gdwTracing = saved;
        EXPECT_EQ(std::string(instance->log->sText), c.expected);
    }
}

// Each element of the candidate gets its line after the cell loop: a tag's
// first 40 characters in 41 columns, a range item through the range trace
// in the same 41 columns, then " (object,level,tag): " and the code's
// text. In a drill-down stage a token whose element matched whole keeps
// only that element's bit, and says so. Without the trace bit nothing is
// written.
TEST_F(EngineScoreData, TraceGivesEachElementItsCodeAndTheNarrowedTokenMask) {
    // One token that could be a street or a place, with both bits set by hand in the next line.
    // Only the street matches whole, so narrowing has a bit to remove.
    Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}, OLT{KT_OBJ_PLACE, 0, 0}});
    tokens[0].batchBits = tokens[0].objectBits = (1u << KT_OBJ_STREET) | (1u << KT_OBJ_PLACE);
    instance->search.stagePhase = 5;
    builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
    // 44 characters long, so the trace has to cut it to 40 and follow it with one blank to fill
    // its 41 columns.
    static constexpr char kLongPlace[] = "A TOWN WITH A NAME LONGER THAN FORTY LETTERS";
    builder->Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, kLongPlace);
    builder->Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 10).Item().Numeric(1, 2).Step(1).Element(KT_OBJ_PREMISE, 0).Tag(
        0, "FLAT ");
    kt::test::LLDPtr lld = builder->Build();
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    const uint32_t saved = gdwTracing;
    // Bit 0x1 is not the trace bit used here, so the log must stay empty. The token mask is
    // narrowed all the same, which shows that the narrowing does not depend on tracing.
    gdwTracing = 0x1;
    ASSERT_EQ(kt::engine::ScoreData(lld.get(), instance.get(), &record, Args()), KT_OK);
    EXPECT_STREQ(instance->log->sText, "");
    EXPECT_EQ(tokens[0].objectBits, 1u << KT_OBJ_STREET);

    // The first run left only the street bit. Both bits are restored so that the second run has
    // something to narrow and to report.
    tokens[0].objectBits = tokens[0].batchBits;
    record = MatchRecord{};
    gdwTracing = 0x2;
    const StatusCode status = kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
    gdwTracing = saved;
    ASSERT_EQ(status, KT_OK);
    const std::string log(instance->log->sText);
    // Each name field is 41 columns: 9 + 32 for the street, 40 + 1 for the place, and for the
    // range two brackets round 39, of which the text takes 10 and blanks 29. The mask 8 is 1
    // shifted by the street's code, 3.
    const std::string lines[] = {
        std::string("HIGH ROAD") + std::string(32, ' ') + " (3,0,0): Exact match \n",
        std::string(kLongPlace).substr(0, 40) + " " + " (6,0,0): No match \n",
        std::string("[FLAT 01-10") + std::string(29, ' ') + "]" + " (0,0,0): No match \n",
        "\n\nSetting token search object mask: token 0, mask 8\n",
    };
    for (const std::string &line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
    // Also fixes the order: the tokens are narrowed before the total is written, not after the
    // scoring has finished.
    EXPECT_LT(log.find(lines[3]), log.find("\nTotal Score ="));
    EXPECT_EQ(tokens[0].objectBits, 1u << KT_OBJ_STREET);
}

}  // namespace
