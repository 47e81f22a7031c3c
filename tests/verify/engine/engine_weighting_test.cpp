// Score weighting of sub-items: the weight of a cell, the weighted match
// block and what a too weak total removes; the French street score-downs
// for stray text; the alias and sub-item copy; the premise suffix skip.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "support/engine/engine_tokens.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/matrix/engine_weighting.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::FrenchStreetFlags;
using kt::engine::MapEntry;
using kt::engine::MatrixCell;
using kt::engine::ScoreWeightingRecord;
using kt::engine::WeightedSlots;

// Builds one map entry from zero, so fields not passed here stay 0. The positions first and last
// are both inclusive: in "12 RUE" the number is 0 to 1 and the street word 3 to 5. For a street
// entry, instance is the number of the sub-item it matched.
MapEntry WeightingEntry(uint32_t token, int32_t first, int32_t last, uint32_t oc, uint32_t level, uint32_t tag,
                     uint32_t instance) {
    MapEntry entry{};
    entry.token = token;
    entry.first = first;
    entry.last = last;
    entry.objectCode = oc;
    entry.level = level;
    entry.tag = tag;
    entry.instance = instance;
    return entry;
}

// Fixture that gives each test its own engine instance, set to Great Britain, and lets it install
// weighting records by hand. Tests then call the weighting functions directly on hand-made cells,
// map entries and slots. French tests switch the country themselves.
class EngineWeighting : public kt::test::KernelTest {
protected:
    void SetUp() override {
        kt::test::KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
        instance_->settings.country = kt::engine::kCountryGbr;
    }
    // Detaches the borrowed pointers first and releases afterwards, because ReleaseEngineInstance
    // must not find memory that belongs to stored_, records_ or a test's local arrays. The base
    // fixture is torn down last, after the instance is gone.
    void TearDown() override {
        // The records and word lists point into the test's own storage.
        instance_->scoring.scoreWeighting = nullptr;
        instance_->scoring.scoreWeightingCount = 0;
        instance_->words.premSuffixPost = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        kt::test::KernelTest::TearDown();
    }
    // One weighting record per call, kept in the test's storage.
    void AddRecord(uint32_t oc, uint32_t level, uint32_t tag, uint32_t weight, std::vector<uint32_t> weights) {
        // stored_ is a deque, so adding an element at the end leaves references to the earlier
        // ones valid. The weight arrays that existing records point to therefore stay where they
        // are.
        Stored &stored = stored_.emplace_back();
        stored.oc = oc;
        stored.level = level;
        stored.tag = tag;
        stored.weight = weight;
        stored.weights = weights;
        // The overrides start as a copy of the weights and the lengths as zeros, one per sub-item.
        // The three arrays must have equal size, since the record carries a single subItemCount
        // for them. The French tests expect the engine to write new overrides and lengths into
        // these arrays.
        stored.overrides = weights;
        stored.lengths.assign(weights.size(), 0);
        // The records are rebuilt from stored_ on each call, and the instance gets its pointer and
        // count again below, because push_back may move the vector. Record order is the order of
        // the AddRecord calls, and the WeightedSlots arrays in the tests follow it: slots[0]
        // belongs to the first record added.
        records_.clear();
        for (Stored &s : stored_) {
            ScoreWeightingRecord record{};
            record.element = {s.oc, s.level, s.tag};
            record.weight = s.weight;
            record.subItemCount = static_cast<uint32_t>(s.weights.size());
            record.subItemWeights = s.weights.data();
            record.subItemOverrides = s.overrides.data();
            record.subItemLengths = s.lengths.data();
            records_.push_back(record);
        }
        instance_->scoring.scoreWeighting = records_.data();
        instance_->scoring.scoreWeightingCount = records_.size();
    }
    // Backing storage for one record; the record itself holds bare pointers into these vectors, so
    // they must not be resized once it is built.
    struct Stored {
        uint32_t oc = 0, level = 0, tag = 0, weight = 0;
        std::vector<uint32_t> weights, overrides, lengths;
    };
    std::unique_ptr<EngineInstance> instance_;
    std::deque<Stored> stored_;
    std::vector<ScoreWeightingRecord> records_;
};

// A street cell at level 0, tag 0, taken from the main text (alias 0) because the rest is zeroed.
// The instance is stored in 8 bits and names the sub-item the cell matched.
MatrixCell WeightingStreetCell(uint32_t score, uint32_t instanceNumber) {
    MatrixCell cell{};
    cell.objectCode = KT_OBJ_STREET;
    cell.score = score;
    cell.instance = static_cast<uint8_t>(instanceNumber);
    return cell;
}

// One row of the cell weight table: the expected return value is weight, the expected stored
// sub-item score is slot. Worked for the first row: score 90 on sub-item 0 gives 90 * 60 / (60 +
// 40) = 54 for the slot, and 54 * 80 / 100 = 43 after rounding down for the weight. With one
// sub-item in the text the divisor is 60, so the slot is 90 and the weight 72.
struct WeightingCase {
    const char *what;
    const char *text;
    uint32_t score, instance, aliasNumber, numericAlways;
    uint32_t weight, slot;
};

// The record S11:80(60,40): street (3,0,0), weighting 80, sub-items 60 and 40.
const WeightingCase kWeightingCases[] = {
    {"two sub-items, instance 0", "HIGH\x11STREET", 90, 0, 0, 0, 43, 54},
    {"empty last sub-item still counts", "HIGH\x11", 90, 0, 0, 0, 43, 54},
    {"one sub-item: only its weight is present", "HIGH", 90, 0, 0, 0, 72, 90},
    {"instance 1", "HIGH\x11STREET", 100, 1, 0, 0, 32, 40},
    {"extra sub-items beyond the weights are skipped", "HIGH\x11STREET\x11X", 90, 0, 0, 0, 43, 54},
    {"alias 1 is weighed on its own sub-items", "A\x11" "B\x05HIGH", 90, 0, 1, 0, 72, 90},
    {"numeric always below the high threshold counts 100", "HIGH\x11STREET", 60, 0, 0, 1, 48, 60},
    {"instance beyond the weights keeps its score", "HIGH\x11STREET", 70, 2, 0, 0, 70, 0},
};

// In the row texts \x11 parts sub-items and \x05 parts aliases. A literal is split after such an
// escape where the next letter is a hex digit, as in "A\x11" "B", since the compiler would
// otherwise read that letter as part of the escape.
TEST_F(EngineWeighting, CellWeightFollowsTheRecordAndThePresentSubItems) {
    AddRecord(KT_OBJ_STREET, 0, 0, 80, {60, 40});
    for (const WeightingCase &c : kWeightingCases) {
        SCOPED_TRACE(c.what);
        kt::test::LLDBuilder builder("WGT");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.text);
        kt::test::LLDPtr lld = builder.Build();
        MatrixCell cell = WeightingStreetCell(c.score, c.instance);
        cell.aliasNumber = c.aliasNumber;
        // With this flag a score of 60 is counted as 100, so sub-item 0 gets 100 * 60 / 100 = 60
        // and the cell 60 * 80 / 100 = 48.
        cell.numericAlways = c.numericAlways;
        WeightedSlots slots[1] = {};
        const FrenchStreetFlags french{};
        EXPECT_EQ(kt::engine::WeightedCellScore(instance_.get(), lld.get(), cell, french, slots), c.weight);
        // The entry at kWeightedSlotTotal holds the element's total, so just the indexes below it
        // are sub-item scores. The alias mark is expected where a score was stored and it came
        // from an alias other than the main text; the row with instance 2 has no weight and leaves
        // its slot at 0.
        if (c.instance < kt::engine::kWeightedSlotTotal) {
            EXPECT_EQ(slots[0].slots[c.instance].score, c.slot);
            EXPECT_EQ(slots[0].slots[c.instance].alias, c.slot != 0 && c.aliasNumber != 0 ? 1u : 0u);
        }
    }
}

// The second call, with score 100, would give 100 * 60 / 100 = 60, but the slot already holds 54
// from the first and keeps it. The order in which cells are weighed therefore decides the stored
// score, even when a later one is better.
TEST_F(EngineWeighting, FirstWeightedScoreOfAnInstanceIsKept) {
    AddRecord(KT_OBJ_STREET, 0, 0, 80, {60, 40});
    kt::test::LLDBuilder builder("WGT");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x11STREET");
    kt::test::LLDPtr lld = builder.Build();
    WeightedSlots slots[1] = {};
    const FrenchStreetFlags french{};
    kt::engine::WeightedCellScore(instance_.get(), lld.get(), WeightingStreetCell(90, 0), french, slots);
    kt::engine::WeightedCellScore(instance_.get(), lld.get(), WeightingStreetCell(100, 0), french, slots);
    EXPECT_EQ(slots[0].slots[0].score, 54u);
}

// Covers two ways of having nothing to weigh with. The street cell has text but no record, as the
// record is for a place; the place cell has the record but the LLD holds no place object. Both
// return their own 90 and write no slot.
TEST_F(EngineWeighting, WithoutRecordOrTextTheCellScoreIsTheWeight) {
    AddRecord(KT_OBJ_PLACE, 0, 0, 80, {60, 40});
    kt::test::LLDBuilder builder("WGT");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x11STREET");
    kt::test::LLDPtr lld = builder.Build();
    WeightedSlots slots[1] = {};
    const FrenchStreetFlags french{};
    EXPECT_EQ(kt::engine::WeightedCellScore(instance_.get(), lld.get(), WeightingStreetCell(90, 0), french, slots), 90u);
    MatrixCell place = WeightingStreetCell(90, 0);
    place.objectCode = KT_OBJ_PLACE;
    EXPECT_EQ(kt::engine::WeightedCellScore(instance_.get(), lld.get(), place, french, slots), 90u);
    EXPECT_EQ(slots[0].slots[0].score, 0u);
}

TEST_F(EngineWeighting, FrenchStreetOverridesSumToOneHundred) {
    instance_->settings.country = kt::engine::kCountryFrx;
    AddRecord(KT_OBJ_STREET, 0, 0, 100, {20, 30, 50});
    kt::test::LLDBuilder builder("WGT");
    // The literal is split before "DE LA" because D and E are hex digits and would be swallowed by
    // \x11.
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "RUE\x11" "DE LA\x11PAIX");
    kt::test::LLDPtr lld = builder.Build();
    WeightedSlots slots[1] = {};
    FrenchStreetFlags french{};
    // Marks the name, sub-item 2, as matched, which lowers its weight from 50 to (3 * 50 + 50) / 4
    // = 50, so here it stays the same; the flag matters when the weight differs from 50.
    french.subItemMatched[2] = 1;
    const uint32_t weight =
        kt::engine::WeightedCellScore(instance_.get(), lld.get(), WeightingStreetCell(100, 2), french, slots);
    // The engine works on the very arrays this record points to, so the overrides and lengths it
    // computed can be read back here after the call.
    const ScoreWeightingRecord &record = records_[0];
    EXPECT_EQ(record.subItemOverrides[0] + record.subItemOverrides[1] + record.subItemOverrides[2], 100u);
    // Lengths: descriptor made 5, "DE LA" 5, "PAIX" 4; L = 14.
    EXPECT_EQ(record.subItemLengths[0], 5u);
    EXPECT_EQ(record.subItemLengths[1], 5u);
    EXPECT_EQ(record.subItemLengths[2], 4u);
    // Shares 5*20*3/14=21, 5*30*3/14=32, 4*50*3/14=42 (matched sub-item 2
    // keeps (3*50+50)/4); x100 and / 95 give 22, 33, 44; the largest takes the
    // missing 1.
    EXPECT_EQ(record.subItemOverrides[0], 22u);
    EXPECT_EQ(record.subItemOverrides[1], 33u);
    EXPECT_EQ(record.subItemOverrides[2], 45u);
    // Sub-item 2 scored 100, its override is 45 out of 100 and the record's weighting is 100, so
    // the cell weighs 45.
    EXPECT_EQ(weight, 45u);
}

// Traces the shares to overrides: 63 + 1 + 64 = 128, and each share times 100 over 128 rounds down
// to 49, 0 and 50. The missing 1 goes to the largest, which makes 51. The empty middle sub-item
// thus ends at 0 although its share was raised to the floor of 1.
TEST_F(EngineWeighting, FrenchNumericNameAndWrongDescriptorShiftTheOverrides) {
    instance_->settings.country = kt::engine::kCountryFrx;
    AddRecord(KT_OBJ_STREET, 0, 0, 100, {20, 30, 50});
    kt::test::LLDBuilder builder("WGT");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "RUE\x11\x11" "12");
    kt::test::LLDPtr lld = builder.Build();
    WeightedSlots slots[1] = {};
    FrenchStreetFlags french{};
    french.subItemMatched[2] = 1;
    french.descriptorIncorrect = 1;
    const uint32_t weight =
        kt::engine::WeightedCellScore(instance_.get(), lld.get(), WeightingStreetCell(80, 2), french, slots);
    const ScoreWeightingRecord &record = records_[0];
    // Lengths 5, 0, 5 (the numeric name lengthened to 5 without sub-item 1);
    // weights 42, 55 and 43 give shares 63, 1 (the floor) and 64.
    EXPECT_EQ(record.subItemLengths[2], 5u);
    EXPECT_EQ(record.subItemOverrides[0], 49u);
    EXPECT_EQ(record.subItemOverrides[1], 0u);
    EXPECT_EQ(record.subItemOverrides[2], 51u);
    // 80 * 51 / 100 is 40.8, rounded down to 40; the record's weighting of 100 leaves it
    // unchanged, so the slot and the returned weight agree.
    EXPECT_EQ(weight, 40u);
    EXPECT_EQ(slots[0].slots[2].score, 40u);
}

// Runs four elements with different totals through one call, so that each outcome is checked next
// to the others: removed, left alone, full through an alias, and close. The premise has no object
// in the LLD, and its total comes from its slot.
TEST_F(EngineWeighting, WeightedBlockCodesAndTooWeakElementsLeaveTheMatch) {
    AddRecord(KT_OBJ_STREET, 0, 0, 80, {60, 40});        // total 30: below the minimum
    AddRecord(KT_OBJ_ORGANISATION, 0, 0, 80, {100});     // total 0: byte untouched
    AddRecord(KT_OBJ_POSTCODE, 0, 0, 100, {100});        // total 100 through an alias
    AddRecord(KT_OBJ_PREMISE, 0, 0, 100, {100});         // total 70: close
    kt::test::LLDBuilder builder("WGT");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x11STREET", 1);
    builder.Object(KT_OBJ_POSTCODE).Level(0, 600).Tag(0, "AB1", 2);
    kt::test::LLDPtr lld = builder.Build();
    // Slots are matched to records by position, here street, organisation, postcode, premise. The
    // street's 20 and 10 add up to the 30 that is below the minimum; the organisation's slots stay
    // 0.
    WeightedSlots slots[4] = {};
    slots[0].slots[0].score = 20;
    slots[0].slots[1].score = 10;
    slots[2].slots[0] = {100, 1};
    slots[3].slots[0].score = 70;
    // 255 and 2 are fill values that differ from what the call should write at the checked places,
    // so an untouched byte can be told from a written one.
    std::vector<uint8_t> weighted(kt::engine::kWeightedMatchBlockSize, 255);
    std::vector<uint8_t> standard(kt::engine::kMatrixBlockSize, 2);
    MapEntry map[] = {WeightingEntry(0, 0, 1, 0, 0, 0, 0), WeightingEntry(0, 3, 6, 3, 0, 0, 0),
                      WeightingEntry(0, 8, 13, 3, 0, 0, 1), WeightingEntry(1, 0, 2, 4, 0, 0, 0)};
    uint32_t count = 4;
    kt::engine::MatchRecord record{};
    kt::engine::CategoryRecord categories{};
    kt::engine::FillWeightedMatchBlock(instance_.get(), &record, weighted.data(), standard.data(), lld.get(), map,
                                       &count, &categories, slots);
    using kt::engine::WeightedBlockIndex;
    EXPECT_EQ(weighted[WeightedBlockIndex(3, 0, 0)], 1);
    EXPECT_EQ(weighted[WeightedBlockIndex(2, 0, 0)], 255);
    // The code is made of 3 for the strength of the match and 4 added because the score came
    // through an alias. The street, at 30, gets 1 and the premise, at 70, gets 2.
    EXPECT_EQ(weighted[WeightedBlockIndex(4, 0, 0)], 3 + 4);
    EXPECT_EQ(weighted[WeightedBlockIndex(0, 0, 0)], 2);
    EXPECT_EQ(slots[0].slots[kt::engine::kWeightedSlotTotal].score, 30u);
    // Both street entries are taken out and the rest closed up in their old order, with count
    // lowered from 4 to 2. Entries from the new count on are no longer part of the map.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(map[0].objectCode, 0u);
    EXPECT_EQ(map[1].objectCode, 4u);
    // The standard block keeps kMatrixBlockInstances bytes for each element, so the weighted index
    // times that number is the element's first byte. The two mapped instances drop to 1; instance
    // 2 had no map entry and keeps its fill value.
    const uint32_t street = WeightedBlockIndex(3, 0, 0) * kt::engine::kMatrixBlockInstances;
    EXPECT_EQ(standard[street + 0], 1);
    EXPECT_EQ(standard[street + 1], 1);
    EXPECT_EQ(standard[street + 2], 2);
    // Dropping the street also clears the match number on its LLD tag, from 1 to 0, while the
    // postcode keeps its 2. Map, standard block and LLD have to agree on what is still matched.
    EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum, 0u);
    EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->ptTag[0].wMatchNum, 2u);
}

// The French street score-downs on "12 XYZ RUE DE PAIX" and friends.
class EngineFrenchStreet : public EngineWeighting {
protected:
    // Loads one engine token per text, setting just its search form. Map entries refer to these
    // tokens by their order here and to characters by position within the token.
    void Tokens(std::initializer_list<const char *> texts) {
        std::vector<kt::test::EngineTokenSpec> specs;
        for (const char *t : texts) specs.push_back({.search = t});
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), specs), 0);
    }
};

// The street entries run 7 to 10, 11 to 13 and 14 to 17, taking in the blanks between the words,
// so there is no gap inside the street. The loss from 100 to 90 comes from "XYZ" at 3 to 5 alone,
// and it disappears when an entry covers that word.
TEST_F(EngineFrenchStreet, UnmappedWordBeforeTheStreetDowngradesAFullScore) {
    instance_->settings.country = kt::engine::kCountryFrx;
    Tokens({"12 XYZ RUE DE PAIX"});
    const MapEntry map[] = {WeightingEntry(0, 0, 1, 0, 0, 0, 0), WeightingEntry(0, 7, 10, 3, 0, 0, 0),
                            WeightingEntry(0, 11, 13, 3, 0, 0, 1), WeightingEntry(0, 14, 17, 3, 0, 0, 2)};
    EXPECT_EQ(kt::engine::ScoreDownFrenchStreet(instance_.get(), map, 4, 100), 90u);
    // Mapped, the word is no stray text.
    const MapEntry mapped[] = {WeightingEntry(0, 0, 1, 0, 0, 0, 0), WeightingEntry(0, 3, 5, 2, 0, 0, 0),
                               WeightingEntry(0, 7, 10, 3, 0, 0, 0), WeightingEntry(0, 11, 13, 3, 0, 0, 1),
                               WeightingEntry(0, 14, 17, 3, 0, 0, 2)};
    EXPECT_EQ(kt::engine::ScoreDownFrenchStreet(instance_.get(), mapped, 5, 100), 100u);
}

TEST_F(EngineFrenchStreet, PremiseSuffixFormBeforeTheStreetIsNoStrayWord) {
    Tokens({"12 BIS RUE DE PAIX"});
    char bis[] = "BIS";
    char *words[] = {bis};
    // The list borrows the local array: one word, no copy made here. TearDown empties it before
    // the instance is released.
    instance_->words.premSuffixPost = {1, words};
    const MapEntry map[] = {WeightingEntry(0, 0, 1, 0, 0, 0, 0), WeightingEntry(0, 7, 10, 3, 0, 0, 0),
                            WeightingEntry(0, 11, 13, 3, 0, 0, 1), WeightingEntry(0, 14, 17, 3, 0, 0, 2)};
    EXPECT_EQ(kt::engine::ScoreDownFrenchStreet(instance_.get(), map, 4, 100), 100u);
}

// The entries cover "RUE DE PAIX" without a gap, positions 0 to 10, so the drop to 85 is due to
// "XY" behind the street. The country is still the fixture's Great Britain: a direct call to
// ScoreDownFrenchStreet gives the score-down without the French setting.
TEST_F(EngineFrenchStreet, WordAfterTheStreetDowngrades) {
    Tokens({"RUE DE PAIX XY"});
    const MapEntry map[] = {WeightingEntry(0, 0, 3, 3, 0, 0, 0), WeightingEntry(0, 4, 10, 3, 0, 0, 1)};
    EXPECT_EQ(kt::engine::ScoreDownFrenchStreet(instance_.get(), map, 2, 100), 85u);
}

// Half of the 20 characters are uncovered, so the full loss would be 80 * 10 / 20 = 40; a quarter
// of it is 10, which leaves 70. The 20 are the 16 characters of the first token, its blank
// included, and the 4 of the second, with nothing counted for the break between tokens.
TEST_F(EngineFrenchStreet, InterveningTextLowersByAQuarterOfTheLoss) {
    // Two entries cover 10 of the 20 characters from the first start to the last end.
    Tokens({"RUEXX ZZZZZZZZZZ", "PAIX"});
    const MapEntry map[] = {WeightingEntry(0, 0, 5, 3, 0, 0, 0), WeightingEntry(1, 0, 3, 3, 0, 0, 2)};
    const auto span = kt::engine::FrenchStreetSpan(map, 2);
    EXPECT_EQ(span.count, 2u);
    EXPECT_EQ(span.covered, 10u);
    EXPECT_EQ(kt::engine::CharactersInSpan(instance_.get(), span.start, span.end), 20u);
    EXPECT_EQ(kt::engine::ScoreDownFrenchStreet(instance_.get(), map, 2, 80), 70u);
    // One entry alone is never lowered for intervening text.
    EXPECT_EQ(kt::engine::ScoreDownFrenchStreet(instance_.get(), map, 1, 80), 80u);
}

// The three slots add up to 100, and the stray "XYZ" lowers that to 90. The lowered value has to
// reach both the total slot and the street category, or later readers of the two would see
// different scores. At 90 the block code is still 3 and no map entry is removed.
TEST_F(EngineFrenchStreet, FrenchStreetTotalLoweredInTheBlockAndCategory) {
    instance_->settings.country = kt::engine::kCountryFrx;
    AddRecord(KT_OBJ_STREET, 0, 0, 100, {20, 30, 50});
    Tokens({"12 XYZ RUE DE PAIX"});
    MapEntry map[] = {WeightingEntry(0, 0, 1, 0, 0, 0, 0), WeightingEntry(0, 7, 10, 3, 0, 0, 0),
                      WeightingEntry(0, 11, 13, 3, 0, 0, 1), WeightingEntry(0, 14, 17, 3, 0, 0, 2)};
    uint32_t count = 4;
    WeightedSlots slots[1] = {};
    slots[0].slots[0].score = 20;
    slots[0].slots[1].score = 30;
    slots[0].slots[2].score = 50;
    std::vector<uint8_t> weighted(kt::engine::kWeightedMatchBlockSize, 255);
    std::vector<uint8_t> standard(kt::engine::kMatrixBlockSize, 0);
    kt::engine::MatchRecord record{};
    kt::engine::CategoryRecord categories{};
    kt::engine::FillWeightedMatchBlock(instance_.get(), &record, weighted.data(), standard.data(), nullptr, map,
                                       &count, &categories, slots);
    EXPECT_EQ(slots[0].slots[kt::engine::kWeightedSlotTotal].score, 90u);
    EXPECT_EQ(categories.blocks[kt::engine::kCategoryStreet].score, 90u);
    EXPECT_EQ(weighted[kt::engine::WeightedBlockIndex(3, 0, 0)], 3);
    EXPECT_EQ(count, 4u);
}

// One row for the descriptor check. The street text is laid out as descriptor, middle part and
// name, so the name "PAIX" is sub-item 2 and an empty middle part still takes its place. The last
// three fields are what the check must leave in the cells and flags.
struct WeightingDescriptorCase {
    const char *what;
    const char *streetText;
    const char *input;
    int32_t streetStart;          // the matched name "PAIX" (instance 2)
    int32_t descriptorCell;       // -1 none, else a passing cell of instance 0 from there
    uint32_t alias, secondKind, incorrect;
};

// The texts offer "AV" in the main text and "RUE" in an alias. Without a matched descriptor the
// alias is taken; \x05 opens an ordinary alias and \x0b one of the second kind. The flag for a
// wrong descriptor depends on the input instead: "BD" sets it, while a single letter, a listed
// suffix form or nothing before the name does not.
const WeightingDescriptorCase kWeightingDescriptorCases[] = {
    {"stray word before the street", "AV\x11\x11PAIX\x05RUE\x11\x11PAIX", "12 BD PAIX", 6, -1, 1, 0, 1},
    {"alternative alias is of the second kind", "AV\x11\x11PAIX\x0bRUE\x11\x11PAIX", "12 BD PAIX", 6, -1, 1, 1, 1},
    {"one letter is no word", "AV\x11\x11PAIX\x05RUE\x11\x11PAIX", "12 B PAIX", 5, -1, 1, 0, 0},
    {"premise suffix form is no descriptor", "AV\x11\x11PAIX\x05RUE\x11\x11PAIX", "12 BIS PAIX", 7, -1, 1, 0, 0},
    {"street at the token start", "AV\x11\x11PAIX\x05RUE\x11\x11PAIX", "PAIX", 0, -1, 1, 0, 0},
    {"descriptor matched", "AV\x11\x11PAIX\x05RUE\x11\x11PAIX", "12 AV PAIX", 6, 3, 0, 0, 0},
    {"no alias fits: the main text decides", "AV\x11\x11NORD", "12 BD PAIX", 6, -1, 0, 0, 1},
};

TEST_F(EngineFrenchStreet, DescriptorCheckChoosesAliasAndFlagsStrayDescriptor) {
    instance_->settings.country = kt::engine::kCountryFrx;
    char bis[] = "BIS";
    char *words[] = {bis};
    for (const WeightingDescriptorCase &c : kWeightingDescriptorCases) {
        SCOPED_TRACE(c.what);
        // The same instance serves each row, so the borrowed list is detached, the previous row's
        // data released, and the country and list set again before new tokens are loaded.
        instance_->words.premSuffixPost = {};  // borrowed, not the instance's to free
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_->settings.country = kt::engine::kCountryFrx;
        instance_->words.premSuffixPost = {1, words};
        Tokens({c.input});
        kt::test::LLDBuilder builder("WGT");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, c.streetText);
        kt::test::LLDPtr lld = builder.Build();
        std::vector<MatrixCell> cells;
        MatrixCell name = WeightingStreetCell(90, 2);
        name.firstChar = c.streetStart;
        name.lastChar = c.streetStart + 3;
        name.aliasNumber = 0;
        // Placed first to show that a failing cell does not mark its sub-item as matched, though
        // it must still receive the chosen alias like the cells that pass.
        MatrixCell weak = WeightingStreetCell(10, 1);  // fails its threshold
        weak.firstChar = 0;
        cells.push_back(weak);
        cells.push_back(name);
        if (c.descriptorCell >= 0) {
            MatrixCell descriptor = WeightingStreetCell(90, 0);
            descriptor.firstChar = c.descriptorCell;
            descriptor.lastChar = c.descriptorCell + 1;
            cells.push_back(descriptor);
        }
        FrenchStreetFlags flags{};
        kt::engine::CheckFrenchStreetDescriptor(instance_.get(), lld.get(), cells.data(), cells.size(), &flags);
        EXPECT_EQ(flags.subItemMatched[0], c.descriptorCell >= 0 ? 1u : 0u);
        EXPECT_EQ(flags.subItemMatched[1], 0u);
        EXPECT_EQ(flags.subItemMatched[2], 1u);
        EXPECT_EQ(flags.descriptorIncorrect, c.incorrect);
        // The alias is written to the whole cell array, the weak cell included, so that the cells
        // are later weighed against one and the same street text.
        for (const MatrixCell &cell : cells) {
            EXPECT_EQ(cell.aliasNumber, c.alias);
            EXPECT_EQ(cell.secondKindAlias, c.secondKind);
        }
    }
    instance_->words.premSuffixPost = {};
}

// One row of the distance check: the tokens, one premise and one street entry, and the expected
// return value, 1 when the premise is dropped.
struct WeightingDistanceCase {
    const char *what;
    std::vector<const char *> tokens;
    MapEntry premise;
    MapEntry street;
    uint32_t dropped;
};

// A premise stays when nothing but blanks, a token break, a suffix or a second number lies between
// it and the street. For "12", "14 RUE" the street starts at character 3 of the second token, and
// the "14" before it is passed over. A place name between them, or a street that comes first,
// drops it.
TEST_F(EngineFrenchStreet, PremiseTooFarFromTheStreetIsDropped) {
    char bis[] = "BIS";
    char *words[] = {bis};
    const WeightingDistanceCase cases[] = {
        {"number directly before the street", {"12 RUE DE PAIX"}, WeightingEntry(0, 0, 1, 0, 0, 0, 0),
         WeightingEntry(0, 3, 5, 3, 0, 0, 0), 0},
        {"number ends its token, street starts the next", {"12", "RUE"}, WeightingEntry(0, 0, 1, 0, 0, 0, 0),
         WeightingEntry(1, 0, 2, 3, 0, 0, 0), 0},
        {"past a lone suffix letter", {"12 B", "RUE"}, WeightingEntry(0, 0, 1, 0, 0, 0, 0),
         WeightingEntry(1, 0, 2, 3, 0, 0, 0), 0},
        {"past a premise suffix form", {"12 BIS RUE"}, WeightingEntry(0, 0, 1, 0, 0, 0, 0),
         WeightingEntry(0, 7, 9, 3, 0, 0, 0), 0},
        {"past a second number opening the next token", {"12", "14 RUE"}, WeightingEntry(0, 0, 1, 0, 0, 0, 0),
         WeightingEntry(1, 3, 5, 3, 0, 0, 0), 0},
        {"a place between", {"12", "PARIS", "RUE"}, WeightingEntry(0, 0, 1, 0, 0, 0, 0),
         WeightingEntry(2, 0, 2, 3, 0, 0, 0), 1},
        {"street before the number", {"RUE 12"}, WeightingEntry(0, 4, 5, 0, 0, 0, 0), WeightingEntry(0, 0, 2, 3, 0, 0, 0),
         1},
    };
    for (const WeightingDistanceCase &c : cases) {
        SCOPED_TRACE(c.what);
        instance_->words.premSuffixPost = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_->settings.country = kt::engine::kCountryFrx;
        instance_->words.premSuffixPost = {1, words};
        std::vector<kt::test::EngineTokenSpec> specs;
        for (const char *t : c.tokens) specs.push_back({.search = t});
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), specs), 0);
        MapEntry map[] = {c.premise, c.street};
        uint32_t count = 2;
        std::vector<uint8_t> standard(kt::engine::kMatrixBlockSize, 3);
        EXPECT_EQ(kt::engine::CheckFrenchPremiseDistance(instance_.get(), standard.data(), map, &count), c.dropped);
        EXPECT_EQ(count, c.dropped != 0 ? 1u : 2u);
        // After a drop the street entry has moved to the front, so the first entry's code is 3
        // instead of 0.
        EXPECT_EQ(map[0].objectCode, c.dropped != 0 ? 3u : 0u);
        const uint32_t premise = kt::engine::WeightedBlockIndex(0, 0, 0) * kt::engine::kMatrixBlockInstances;
        // Tag 1 beside the premise number is its suffix. It goes down to 1 together with the
        // number, as a suffix without its number would have nothing to belong to; when the premise
        // stays, both keep the 3 they were filled with.
        const uint32_t suffix = kt::engine::WeightedBlockIndex(0, 0, 1) * kt::engine::kMatrixBlockInstances;
        EXPECT_EQ(standard[premise], c.dropped != 0 ? 1 : 3);
        EXPECT_EQ(standard[suffix], c.dropped != 0 ? 1 : 3);
    }
    instance_->words.premSuffixPost = {};
}

// One row for the cell rule: the single street entry that is already mapped, then the position,
// level and score of the cell being tried, and whether it may be used.
struct WeightingCellRuleCase {
    const char *what;
    std::vector<const char *> tokens;
    MapEntry street;
    uint32_t objectCode, level, token;
    int32_t first, last;
    uint32_t score;
    uint32_t allowed;
};

// For premise cells the rule first finds the number before the street. In "12", "3 RUE" it moves
// back from the "3" to the all-digit token "12", so a level 0 cell there is allowed; with "AB12"
// it stays at the "3" and the cell is refused. Level 0 must sit at the number and level 1 behind
// it. A level 1 place before the street needs a score of 100 on its whole token.
TEST_F(EngineFrenchStreet, PremiseAndPlaceCellsKeepTheirPlaceAroundTheStreet) {
    const WeightingCellRuleCase cases[] = {
        {"number at the start, level 0", {"12 RUE DE PAIX"}, WeightingEntry(0, 3, 5, 3, 0, 0, 0), 0, 0, 0, 0, 1, 90, 1},
        {"level 1 at the number is rejected", {"12 RUE DE PAIX"}, WeightingEntry(0, 3, 5, 3, 0, 0, 0), 0, 1, 0, 0, 1,
         90, 0},
        {"level 1 after the number", {"12B RUE"}, WeightingEntry(0, 4, 6, 3, 0, 0, 0), 0, 1, 0, 2, 2, 90, 1},
        {"level 0 before the number", {"AB 12", "RUE"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 0, 0, 0, 0, 1, 90, 0},
        {"level 0 at the number in an earlier token", {"AB 12", "RUE"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 0, 0, 0,
         3, 4, 90, 1},
        {"number moves to a previous all-digit token", {"12", "3 RUE"}, WeightingEntry(1, 2, 4, 3, 0, 0, 0), 0, 0, 0,
         0, 1, 90, 1},
        {"no move behind letters", {"AB12", "3 RUE"}, WeightingEntry(1, 2, 4, 3, 0, 0, 0), 0, 0, 0, 2, 3, 90, 0},
        {"no digit before the street", {"PARIS", "RUE"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 0, 0, 0, 0, 1, 90, 1},
        {"place before the street", {"PARIS", "RUE X"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 6, 1, 0, 0, 4, 90, 0},
        {"whole-token exact place before the street", {"PARIS", "RUE X"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 6, 1, 0,
         0, 4, 100, 1},
        {"place after the street", {"PARIS", "RUE X"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 6, 1, 1, 4, 4, 90, 1},
        {"place level 3 is not ruled", {"PARIS", "RUE X"}, WeightingEntry(1, 0, 2, 3, 0, 0, 0), 6, 3, 0, 0, 4, 90, 1},
    };
    for (const WeightingCellRuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_->settings.country = kt::engine::kCountryFrx;
        std::vector<kt::test::EngineTokenSpec> specs;
        for (const char *t : c.tokens) specs.push_back({.search = t});
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), specs), 0);
        MatrixCell cell{};
        cell.objectCode = static_cast<uint8_t>(c.objectCode);
        cell.level = static_cast<uint8_t>(c.level);
        cell.token = c.token;
        cell.firstChar = c.first;
        cell.lastChar = c.last;
        cell.score = c.score;
        const MapEntry map[] = {c.street};
        EXPECT_EQ(kt::engine::FrenchCellAllowed(instance_.get(), cell, map, 1), c.allowed);
        // With an empty map there is no street to measure against, so even the cells refused above
        // are allowed.
        EXPECT_EQ(kt::engine::FrenchCellAllowed(instance_.get(), cell, map, 0), 1u);
    }
}

// The return value tells a missing sub-item from an empty one: "BD\x11" has an empty sub-item 1
// and gives 1, while asking for sub-item 3 of three gives 0. Both leave an empty string. Aliases
// are counted across both separators, so \x0b opens alias 2 after a \x05.
TEST(EngineWeightingText, CopyAliasSubItem) {
    struct Case {
        const char *text;
        uint32_t alias, subItem, found;
        const char *expected;
    } const cases[] = {
        {"RUE\x11" "DE LA\x11PAIX", 0, 1, 1, "DE LA"},
        {"RUE\x11" "DE LA\x11PAIX", 0, 2, 1, "PAIX"},
        {"RUE\x11" "DE LA\x11PAIX", 0, 3, 0, ""},
        {"RUE\x11PAIX\x05" "AV\x11" "FOCH", 1, 1, 1, "FOCH"},
        {"RUE\x11PAIX\x05" "AV\x11" "FOCH\x0b" "BD\x11", 2, 1, 1, ""},
        {"RUE\x11PAIX", 1, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " alias " + std::to_string(c.alias));
        // Filled beforehand so that the rows expecting "" prove the buffer is cleared, also when
        // nothing is found.
        char buffer[16] = "junk";
        EXPECT_EQ(kt::engine::CopyAliasSubItem(c.text, c.alias, c.subItem, buffer, sizeof buffer), c.found);
        EXPECT_STREQ(buffer, c.expected);
    }
    // Room for two characters and the terminator: the text is cut to "AV", ends properly and still
    // counts as found.
    char small[3];
    EXPECT_EQ(kt::engine::CopyAliasSubItem("AVENUE", 0, 0, small, sizeof small), 1u);
    EXPECT_STREQ(small, "AV");
}

// Each start is the blank after the number. From position 2 of "12 B RUE" the skip passes "B" and
// both blanks and stops at 5, where "RUE" starts; "BIS" is passed because it is in the list and
// gives 7. A suffix that ends its token moves on to character 0 of the next one. Started on "RUE"
// itself, the position does not move.
TEST_F(EngineFrenchStreet, SkipPremiseSuffixPassesLetterOrForm) {
    Tokens({"12 B RUE", "12 BIS RUE", "12 B", "RUE"});
    char bis[] = "BIS";
    char *words[] = {bis};
    instance_->words.premSuffixPost = {1, words};
    struct Case {
        uint32_t token;
        int32_t character;
        uint32_t endToken;
        int32_t endCharacter;
    } const cases[] = {{0, 2, 0, 5}, {1, 2, 1, 7}, {2, 2, 3, 0}, {0, 5, 0, 5}};
    for (const Case &c : cases) {
        uint32_t token = c.token;
        int32_t character = c.character;
        kt::engine::SkipPremiseSuffix(instance_.get(), &token, &character);
        EXPECT_EQ(token, c.endToken) << c.token;
        EXPECT_EQ(character, c.endCharacter) << c.token;
    }
}

}  // namespace
