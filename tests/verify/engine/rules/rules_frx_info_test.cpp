// The French match information and checks: the joining of an element's
// retained instance texts, the street-score downgrade and the rules of a
// chosen match, the per-candidate checks, the street comparison of two
// candidates, the town-checked flag, and the maps of several matches taken
// back to the typed input once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "support/engine/frx_classifier_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace rules_frx_info_test {

using kt::engine::FrenchListElement;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::engine::RetainItem;

// ---- Small builders ------------------------------------------------------------

struct InfoTag {
    // Codes count from zero while the element names in this file count from one: S11 is (3, 0, 0),
    // L21 is (6, 1, 0) and L26 is (6, 1, 5).
    uint32_t object, level, tag;
    uint64_t position;
    const char *text;
};

// Builds the data tag by tag, opening the object and level again for each tag, so two tags of one
// level must repeat the same position, as L21 and L26 do with 10 in the town cases. The returned
// pointer owns the data; a test that calls release() hands that duty to a match record, which it
// must then reset.
kt::test::LLDPtr InfoData(const std::vector<InfoTag> &tags) {
    kt::test::LLDBuilder builder("FRX");
    for (const InfoTag &t : tags) builder.Object(t.object).Level(t.level, t.position).Tag(t.tag, t.text);
    return builder.Build();
}

// The span is inclusive at both ends: PARIS at the start of a token is first 0, last 4, and an
// entry 4 to 8 shares a character with one 8 to 12. The score is fixed at 100, so the cases differ
// only in token, span and element.
MapEntry InfoEntry(uint32_t token, int32_t first, int32_t last, uint32_t o, uint32_t l, uint32_t t, uint32_t i = 0) {
    MapEntry e{};
    e.token = token;
    e.first = first;
    e.last = last;
    e.objectCode = o;
    e.level = l;
    e.tag = t;
    e.instance = i;
    e.score = 100;
    return e;
}

// Gives the record a kernel-owned copy of the entries as its map.
void InfoSetMap(MatchRecord &record, const std::vector<MapEntry> &entries) {
    // The record owns its map, so the old one goes before the pointer is overwritten; without this
    // a second call on the same record would leak the first map.
    KTFreeFixed(record.map);
    // One zeroed entry more than needed is allocated, so even an empty list yields a real block.
    // mapCount counts only the entries given, never the spare one.
    record.map = static_cast<MapEntry *>(_AllocFixed(KT_ALLOC_ZERO, (entries.size() + 1) * sizeof(MapEntry)));
    std::copy(entries.begin(), entries.end(), record.map);
    record.mapCount = static_cast<uint32_t>(entries.size());
}

RetainItem InfoItem(const char *text, FrenchListElement element, uint32_t asText = 0) {
    RetainItem item{};
    // At most one character less than the field is copied, and the item starts zeroed, so the text
    // stays terminated even when the input is too long. A longer text is cut without notice.
    std::strncpy(item.text, text, sizeof item.text - 1);
    item.element = element;
    item.retainAsText = asText;
    return item;
}

// ---- Grouping ------------------------------------------------------------------

struct JoinCase {
    const char *name;
    std::vector<RetainItem> items;
    bool dropElements;
    // The instance is compared only for items that are still element items; for a retained text
    // the number is a mere filler, such as the 0 beside "ETAGE 2".
    std::vector<std::pair<std::string, uint32_t>> expected;  // text, instance
};

class RulesFrxInfoGrouping : public kt::test::KernelTest {};

// Parts of one element are put together with one \x11 for each instance step, so a gap shows as an
// empty part: instances 1 and 3 give B, two separators, D. Nothing is written for missing
// instances before the first one. A joined element carries instance 255, even when it had a single
// part, while instance 7 takes no part in the joining and keeps its number.
TEST_F(RulesFrxInfoGrouping, JoinsInstancePartsOfOneElement) {
    const std::string longPart(60, 'A');
    // The literal before "D" is split because D is a hex digit and would otherwise be read into
    // the \x11 escape; Y needs no split. In the cut case 60 characters, one separator and 34 of
    // the second 60 make up the 95 that fit.
    const std::vector<JoinCase> cases = {
        {"instances 1 and 3", {InfoItem("B", {3, 0, 0, 1}), InfoItem("D", {3, 0, 0, 3})}, false,
         {{"B\x11\x11" "D", 255}}},
        {"instance 0 alone", {InfoItem("X", {6, 3, 1, 0})}, false, {{"X", 255}}},
        {"parts 0 and 2", {InfoItem(" X ", {3, 0, 0, 0}), InfoItem("Y", {3, 0, 0, 2})}, false,
         {{"X\x11\x11Y", 255}}},
        {"instance 7 stays its own item",
         {InfoItem("B", {3, 0, 0, 1}), InfoItem("Z", {3, 0, 0, 7})}, false, {{"B", 255}, {"Z", 7}}},
        {"other elements stay apart",
         {InfoItem("B", {0, 0, 1, 0}), InfoItem("D", {3, 0, 0, 0})}, false, {{"B", 255}, {"D", 255}}},
        {"postcode mapped drops element items",
         {InfoItem("ETAGE 2", {}, 1), InfoItem("B", {3, 0, 0, 1})}, true, {{"ETAGE 2", 0}}},
        {"cut at 95 characters",
         {InfoItem(longPart.c_str(), {3, 0, 0, 0}), InfoItem(longPart.c_str(), {3, 0, 0, 1})}, false,
         {{longPart + "\x11" + std::string(34, 'A'), 255}}},
    };
    for (const JoinCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The joining rewrites the array in place, so it gets a copy of the constant case. The
        // kept items stand at the front and the return value is their number; what follows them is
        // not looked at.
        std::vector<RetainItem> items = c.items;
        const int64_t kept =
            kt::engine::FRXJoinElementItems(items.data(), static_cast<uint32_t>(items.size()), c.dropElements);
        // This has to stop the test when it fails, since the loop below indexes the items by the
        // expected count, which could exceed the array.
        ASSERT_EQ(kept, static_cast<int64_t>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(std::string(items[i].text), c.expected[i].first);
            if (items[i].retainAsText == 0) {
                EXPECT_EQ(items[i].element.instance, c.expected[i].second);
            }
        }
    }
}

// ---- The instance harness --------------------------------------------------------

class RulesFrxInfo : public kt::test::FrxClassifierFixture {
protected:
    // Shared by the tests of this fixture and owned by it: blanked in SetUp, reset in TearDown
    // before the base fixture goes down. A test may fill it freely but must not keep pointers to
    // its contents.
    MatchRecord match{};

    void SetUp() override {
        FrxClassifierFixture::SetUp();
        instance->settings.country = kt::engine::kCountryFrx;
        kt::engine::BlankMatch(&match);
    }
    void TearDown() override {
        kt::engine::ResetMatch(&match);
        FrxClassifierFixture::TearDown();
    }

    // Stored match blocks with the street (S11) value byte v.
    void StoreStreetValue(uint8_t v) {
        std::vector<uint8_t> standard(kt::engine::kStandardBlockCopySize, 0);
        std::vector<uint8_t> weighted(kt::engine::kWeightedBlockCopySize, 0);
        // The standard block is indexed by object, level, tag and instance, the weighted one by
        // object, level and tag only. Both receive the same value so that a check reads one
        // consistent street result whichever copy it uses.
        standard[kt::engine::RuleStandardIndex(3, 0, 0, 0)] = v;
        weighted[kt::engine::RuleWeightedIndex(3, 0, 0)] = v;
        ASSERT_EQ(kt::engine::StoreMatchBlock(instance.get(), standard.data(), weighted.data()), 0);
    }

    // A rule that holds: a person element (11,3,12,4) the match blocks
    // leave absent, tested for absence.
    void SetHoldingRule(kt::engine::RuleSlot slot) {
        const uint8_t code[] = {11, 3, 12, 4, kt::engine::kTestAbsent};
        ASSERT_EQ(kt::engine::CopyPriorityRule(&instance->settings.rules[slot], code, sizeof code, "t"), KT_OK);
    }

    // Runs the whole match information step on the fixture's match. The swap and group results are
    // thrown away, because these tests judge only what is left in the match record.
    StatusCode Info(uint32_t isBest = 1) {
        int32_t swap = 0, group = 0;
        return kt::engine::GetFRXMatchInfo(instance.get(), &match, isBest, &swap, &group);
    }
};

// ---- Rules -----------------------------------------------------------------------

TEST_F(RulesFrxInfo, StreetScoreDowngradeUsesStrictThresholds) {
    // Expected results of one downgrade: the value moves down a single step when the street score
    // is strictly below the threshold for that value. Exact 3 with 60 is below 80 and becomes 2;
    // close 2 with 59 is below 60 and becomes 1; a score equal to its threshold changes nothing. A
    // value of 1 stays as it is, whatever the score.
    struct Case {
        uint8_t value;
        uint32_t score;
        uint32_t downgraded;
        uint8_t weighted;
    };
    // MinStreetScoreClose 60, MinStreetScoreExact 80.
    const Case cases[] = {
        {2, 60, 0, 2},  // equal to the close threshold: stays close
        {2, 59, 1, 1},  // below it: no match
        {3, 60, 1, 2},  // exact below the exact threshold: close
        {3, 80, 0, 3},
        {1, 10, 0, 1},
    };
    instance->compare.minStreetScoreClose = 60;
    instance->compare.minStreetScoreExact = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << int(c.value) << " score " << c.score);
        // The blocks are stored anew for each case because the downgrade writes its result into
        // the instance's weighted copy; otherwise a case would start from the value the previous
        // one left.
        StoreStreetValue(c.value);
        match.categories.blocks[kt::engine::kCategoryStreet].score = c.score;
        EXPECT_EQ(kt::engine::FRXDowngradeStreetMatch(instance.get(), &match), c.downgraded);
        EXPECT_EQ(instance->scan.weightedCopy[kt::engine::RuleWeightedIndex(3, 0, 0)], c.weighted);
    }
}

// Two separate decisions are checked. ReliableAddress counts only for a certified, best and
// unambiguous match. Preferred is evaluated for a certified best match that is partial and has
// confidence 9; the confidence then drops to 5 unless Preferred holds and Close does not.
// Ambiguity stops the first decision but not the second.
TEST_F(RulesFrxInfo, RulesOfTheCertifiedBestMatch) {
    struct Case {
        const char *name;
        uint32_t certified, isBest, ambiguous, partial, confidence;
        bool reliableRule, preferredRule, closeRule;
        uint32_t reliable, confidenceAfter;
    };
    // Each "not evaluated" case leaves the Preferred rule empty on purpose: the first case shows
    // that an empty rule lowers 9 to 5, so an unchanged confidence proves that the rule was not
    // reached.
    const Case cases[] = {
        {"empty rules, partial, confidence 9", 1, 1, 0, 1, 9, false, false, false, 0, 5},
        {"holding Preferred keeps 9", 1, 1, 0, 1, 9, false, true, false, 0, 9},
        {"holding Preferred, holding Close", 1, 1, 0, 1, 9, false, true, true, 0, 5},
        {"full match: Preferred not evaluated", 1, 1, 0, 0, 9, false, false, false, 0, 9},
        {"confidence 8: Preferred not evaluated", 1, 1, 0, 1, 8, false, false, false, 0, 8},
        {"reliable rule holds", 1, 1, 0, 0, 9, true, false, false, 1, 9},
        {"ambiguous: no ReliableAddress, Preferred runs", 1, 1, 1, 1, 9, true, false, false, 0, 5},
        {"not the best match", 1, 0, 0, 1, 9, true, false, false, 0, 9},
        {"not certified", 0, 1, 0, 1, 9, true, false, false, 0, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rules installed by one case would still be there for the next, so the instance is
        // released and replaced by a fresh one. That also discards the word lists and the country,
        // which therefore have to be set again before the step runs.
        kt::engine::ReleaseEngineInstance(instance.get());
        *instance = kt::engine::EngineInstance{};
        SetWordLists(kt::test::FrxWordListSpec{});
        instance->settings.country = kt::engine::kCountryFrx;
        instance->settings.certified = c.certified;
        StoreStreetValue(3);
        if (c.reliableRule) SetHoldingRule(kt::engine::kRuleReliableAddress);
        if (c.preferredRule) SetHoldingRule(kt::engine::kRulePreferred);
        if (c.closeRule) SetHoldingRule(kt::engine::kRuleClose);
        kt::engine::ResetMatch(&match);
        match.frx.ambiguous = c.ambiguous;
        match.matchFlags = c.partial;
        match.confidence = c.confidence;
        // An exact street with a score of 100 keeps the street downgrade out of the picture. A
        // downgrade makes Preferred run even for a full match, which would spoil the cases that
        // expect it to be skipped.
        match.categories.blocks[kt::engine::kCategoryStreet].score = 100;
        ASSERT_EQ(Info(c.isBest), 0);
        EXPECT_EQ(match.frx.specialPostcode, 0u);
        EXPECT_EQ(match.frx.reliableAddress, c.reliable);
        EXPECT_EQ(match.confidence, c.confidenceAfter);
    }
}

// The match is not marked partial, so Preferred would normally be skipped. A score of 70 lies
// below the exact threshold 80, so the street falls from exact to close; that alone makes the
// empty Preferred rule run and lowers the confidence from 9 to 5.
TEST_F(RulesFrxInfo, StreetDowngradeMakesPreferredRun) {
    instance->settings.certified = 1;
    instance->compare.minStreetScoreClose = 60;
    instance->compare.minStreetScoreExact = 80;
    StoreStreetValue(3);
    match.confidence = 9;
    match.categories.blocks[kt::engine::kCategoryStreet].score = 70;
    ASSERT_EQ(Info(), 0);
    EXPECT_EQ(match.frx.downgraded, 1u);
    EXPECT_EQ(match.confidence, 5u);
}

// ---- Checks ----------------------------------------------------------------------

TEST_F(RulesFrxInfo, MatchChecksRemoveWorseAndUnsupportedScores) {
    using kt::engine::kCategoryPlace;
    using kt::engine::kCategoryPremise;
    // When L21 and L23 both have a score, the entry with the lower one is removed; P12 is removed
    // when P11 has no score. The removed element's score also leaves the total: 200 - 60 = 140
    // with L21 gone, 200 - 80 = 120 with L23 gone, and 150 - 40 = 110 for the lone P12.
    struct Case {
        const char *name;
        uint32_t l21, l23, p11, p12;
        std::vector<MapEntry> map;
        uint32_t total;
        std::vector<uint32_t> remainingTags;  // (object * 100 + level * 10 + tag) of the entries left
        uint32_t totalAfter;
    };
    const Case cases[] = {
        {"L21 worse than L23", 60, 80, 0, 0,
         {InfoEntry(0, 0, 4, 6, 1, 0), InfoEntry(1, 0, 4, 6, 1, 2)}, 200, {612}, 140},
        {"L23 worse than L21", 90, 80, 0, 0,
         {InfoEntry(0, 0, 4, 6, 1, 0), InfoEntry(1, 0, 4, 6, 1, 2)}, 200, {610}, 120},
        {"P12 without P11", 0, 0, 0, 40, {InfoEntry(0, 0, 0, 0, 0, 1), InfoEntry(0, 2, 6, 3, 0, 0)}, 150, {300}, 110},
        {"P12 with P11 stays", 0, 0, 50, 40,
         {InfoEntry(0, 0, 0, 0, 0, 0), InfoEntry(0, 1, 1, 0, 0, 1)}, 150, {0, 1}, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MatchRecord record{};
        kt::engine::BlankMatch(&record);
        record.categories.streetAdded = 1;
        record.score = c.total;
        uint32_t *place = record.categories.blocks[kCategoryPlace].elementScores;
        // Within the place block L21 sits at index 13 and L23 at 15, two apart like their tags 0
        // and 2. The block score is kept equal to the sum of its elements, as the premise block
        // below is.
        place[13] = c.l21;
        place[15] = c.l23;
        record.categories.blocks[kCategoryPlace].score = c.l21 + c.l23;
        uint32_t *premise = record.categories.blocks[kCategoryPremise].elementScores;
        premise[0] = c.p11;
        premise[1] = c.p12;
        record.categories.blocks[kCategoryPremise].score = c.p11 + c.p12;
        // The checks shorten the map and its count in place, so they work on a copy; the loop
        // after the call reads only the entries that the new count still covers.
        std::vector<MapEntry> map = c.map;
        uint32_t count = static_cast<uint32_t>(map.size());
        std::vector<uint8_t> standard(kt::engine::kStandardMatchBlockSize, 3);
        ASSERT_EQ(kt::engine::FRXMatchChecks(instance.get(), nullptr, &record, standard.data(), map.data(), &count),
                  0);
        std::vector<uint32_t> left;
        for (uint32_t i = 0; i < count; ++i) left.push_back(map[i].objectCode * 100 + map[i].level * 10 + map[i].tag);
        EXPECT_EQ(left, c.remainingTags);
        EXPECT_EQ(record.score, c.totalAfter);
    }
}

// The second token, 75, can be read only as a departement, while the commune is matched from the
// first. The conflict is stored with the span of the commune entries, here 0 to 4 rather than 0 to
// 2.
TEST_F(RulesFrxInfo, DepartementOnlyTokenBesideCommuneIsAConflict) {
    SetTokens({{.text = "PARIS"}, {.text = "75", .batch = {{6, 0, 0}}}});
    instance->input.address.records[1].batchBits = 0x40;
    instance->input.address.records[1].userBits = 0;
    std::vector<MapEntry> map = {InfoEntry(0, 0, 2, 6, 1, 0), InfoEntry(0, 0, 4, 6, 1, 0)};
    // The conflict lives in the instance's French state and not in the record, so a new record in
    // the second round meets the conflict already noted and must not add it again.
    for (int round = 0; round < 2; ++round) {
        uint32_t count = 2;
        MatchRecord record{};
        std::vector<uint8_t> standard(kt::engine::kStandardMatchBlockSize, 0);
        ASSERT_EQ(kt::engine::FRXMatchChecks(instance.get(), nullptr, &record, standard.data(), map.data(), &count),
                  0);
    }
    const kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(instance.get());
    ASSERT_NE(frx, nullptr);
    EXPECT_EQ(frx->communeConflictSeen, 1u);
    ASSERT_EQ(frx->communeConflictCount, 1u);         // the second round adds no duplicate
    EXPECT_EQ(frx->communeConflicts[0].last, 4u);     // the widest commune span
}

// ---- Streets and town ------------------------------------------------------------

// The records are built with the library's allocator: the suite begins the
// library itself, whichever suite runs before it.
class RulesFrxInfoStreets : public kt::test::KernelTest {};

// Two streets count as different only if all three conditions hold: the same commune, different
// data positions, and map spans with no character in common. Spans on different tokens are
// disjoint whatever their numbers; on token 0, 4 to 8 and 8 to 12 meet at character 8, which is
// enough to refuse.
TEST_F(RulesFrxInfoStreets, DifferentStreetsOnlyWithDisjointSpansInOneCommune) {
    struct Case {
        const char *name;
        const char *communeB;
        uint64_t streetPosB;
        MapEntry streetB;
        uint32_t expected;
    };
    const Case cases[] = {
        {"disjoint spans", "PARIS", 200, InfoEntry(1, 0, 5, 3, 0, 0), 1},
        {"touching the same character", "PARIS", 200, InfoEntry(0, 8, 12, 3, 0, 0), 0},
        {"same street position", "PARIS", 100, InfoEntry(1, 0, 5, 3, 0, 0), 0},
        {"another commune", "LYON", 200, InfoEntry(1, 0, 5, 3, 0, 0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MatchRecord a{};
        kt::engine::BlankMatch(&a);
        a.lld = InfoData({{6, 1, 0, 10, "PARIS"}, {3, 0, 0, 100, "RIVOLI"}}).release();
        InfoSetMap(a, {InfoEntry(0, 4, 8, 3, 0, 0)});
        kt::test::LLDPtr b = InfoData({{6, 1, 0, 10, c.communeB}, {3, 0, 0, c.streetPosB, "LOUVRE"}});
        MatchRecord candidate{};
        // The second candidate's data and map are passed as separate arguments, so its record can
        // stay empty. b keeps ownership of its data, while a has taken over its own and is reset
        // at the end of each pass.
        EXPECT_EQ(kt::engine::FRXDifferentStreets(&a, &candidate, b.get(), &c.streetB, 1), c.expected);
        kt::engine::ResetMatch(&a);
    }
}

// The town-checked flag reads data built with the library's allocator, so
// the suite begins the library itself rather than rely on a suite before it.
class RulesFrxInfoTown : public kt::test::KernelTest {};

// A text that does not begin with N counts as checked. One that does counts only if a number
// follows and lies strictly above the threshold: with 10, "N 12" gives 1 and "N 10" gives 0.
// Without a number the answer is 0 even for threshold 0, and so it is without an L26.
TEST_F(RulesFrxInfoTown, TownCheckedFromTheL26Text) {
    struct Case {
        const char *text;  // null: no L26
        uint32_t threshold;
        uint32_t expected;
    };
    const Case cases[] = {
        {"NX", 10, 0}, {"N 12", 10, 1}, {"N 10", 10, 0}, {"ABC", 10, 1}, {nullptr, 10, 0}, {"N", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(none)");
        std::vector<InfoTag> tags = {{6, 1, 0, 10, "PARIS"}};
        if (c.text != nullptr) tags.push_back({6, 1, 5, 10, c.text});
        kt::test::LLDPtr data = InfoData(tags);
        EXPECT_EQ(kt::engine::GetTownCheckedFlag(data.get(), c.threshold), c.expected);
    }
}

TEST_F(RulesFrxInfoTown, NTokenHasL26OrL42BatchItem) {
    kt::engine::EngineToken token{};
    token.batchBits = 0x40;
    token.batchCount = 1;
    token.batchItems[0] = {6, 1, 5};
    EXPECT_EQ(kt::engine::IsNToken(token), 1u);
    token.batchItems[0] = {6, 1, 0};
    EXPECT_EQ(kt::engine::IsNToken(token), 0u);
    // This item is an L42, but the batch bits no longer include 0x40, and the answer is 0: a
    // fitting item is not enough without the matching bit.
    token.batchItems[0] = {6, 3, 1};
    token.batchBits = 0x8;
    EXPECT_EQ(kt::engine::IsNToken(token), 0u);
}

// ---- Maps taken back to the typed input once per search ----------------------------

TEST_F(RulesFrxInfo, TwoEquivalentMatchesAreTranslatedOnce) {
    SetTokens({{.text = "BOULEVARD VOLTAIRE"}});
    kt::engine::EngineToken &token = instance->input.address.records[0];
    std::strcpy(token.typedText, "BD VOLTAIRE");
    token.replacements = static_cast<kt::engine::TextReplacement *>(
        _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::TextReplacement)));
    token.replacementCount = 1;
    token.replacements[0] = {0, 0, 2, "BOULEVARD"};
    instance->input.textReplacementsUsed = 1;

    kt::engine::EngineMatches &matches = instance->matches;
    matches.list = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MatchRecord)));
    matches.count = 1;
    matches.capacity = 1;
    // The two records describe the same match but own separate copies of data and map. Sharing one
    // copy would have it released twice, and would hide a map that was never translated.
    for (MatchRecord *m : {&matches.best, &matches.list[0]}) {
        m->lld = InfoData({{3, 0, 0, 100, "VOLTAIRE"}}).release();
        InfoSetMap(*m, {InfoEntry(0, 10, 17, 3, 0, 0)});
    }
    int32_t swap = 0, group = 0;
    ASSERT_EQ(kt::engine::GetFRXMatchInfo(instance.get(), &matches.best, 1, &swap, &group), 0);
    ASSERT_EQ(kt::engine::GetFRXMatchInfo(instance.get(), &matches.list[0], 0, &swap, &group), 0);
    for (MatchRecord *m : {&matches.best, &matches.list[0]}) {
        EXPECT_EQ(m->map[0].first, 3);
        EXPECT_EQ(m->map[0].last, 10);
    }
}

}  // namespace rules_frx_info_test
