// The contest order of competing matrix cells and the final sort of a
// candidate's matrix order, on small matrices built by hand: the score and
// span rules, the held and level tie-breaks, the item order with a word
// that occurs once or twice in the input, the override rules, a failing
// duplicate look-up, the displacement record, and the sort's main order,
// token numbers, reversed pairs, French street runs, restrict-position and
// premise-side phases.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kt_list.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/list_lock_fault.h"
#include "verify/engine/matrix/engine_conflict.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace {

using kt::engine::ConflictEntry;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::MatrixCell;

constexpr uint8_t kConflictPremise = 0, kConflictStreet = 3, kConflictPostcode = 4, kConflictPlace = 6;

struct ConflictCellSpec {
    uint8_t objectCode, level, tag, instance;
    uint64_t token;
    int32_t firstWord, lastWord;
    uint32_t score;
};

MatrixCell ConflictCell(const ConflictCellSpec &s) {
    MatrixCell c{};
    c.objectCode = s.objectCode;
    c.level = s.level;
    c.tag = s.tag;
    c.instance = s.instance;
    c.token = s.token;
    c.firstWord = s.firstWord;
    c.lastWord = s.lastWord;
    c.firstChar = s.firstWord * 5;
    c.lastChar = s.lastWord * 5 + 3;
    c.score = s.score;
    c.coverage = 1;
    c.matchKind = 1;
    return c;
}

// An instance whose matrix is a set of cells (one data item per cell) over
// a few tokens.
class EngineConflictOrder : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        instance = std::make_unique<EngineInstance>();
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        tokens = std::make_unique<EngineToken[]>(kTokens);
    }
    void TearDown() override {
        instance->matrix = {};  // the arrays below belong to the test
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }

    // Installs the cells as the matrix, one data item each, and the matrix
    // order 0..n-1.
    void Use(std::vector<MatrixCell> c) {
        cells = std::move(c);
        items.assign(cells.size(), kt::engine::DataItem{});
        order.resize(cells.size());
        tracing.assign(cells.size(), 0);
        for (uint64_t i = 0; i < cells.size(); ++i) order[i] = i;
        instance->matrix.cells = cells.data();
        instance->matrix.capacity = static_cast<int32_t>(cells.size());
        instance->matrix.scoreItems = items.data();
        instance->matrix.scoreItemCount = cells.size();
        instance->matrix.order = order.data();
        instance->matrix.scoreTracing = tracing.data();
        instance->matrix.tokenCount = 1;
    }
    ConflictEntry Entry(uint64_t cell) const {
        ConflictEntry e{};
        e.cell = cell;
        e.dataItem = cell;
        e.ownIndex = cell;
        e.tokens = tokens.get();
        e.tokenCount = kTokens;
        return e;
    }
    int Compare(const ConflictEntry &added, const ConflictEntry &listed) {
        return kt::engine::CompareConflict(&added, &listed, instance.get());
    }
    int Compare(uint64_t added, uint64_t listed) { return Compare(Entry(added), Entry(listed)); }
    // The built-in position order: organisation, premise, street, postcode,
    // place; everything else unordered.
    void DefaultPositions() {
        auto &c = instance->compare;
        for (uint32_t o = 0; o < kt::engine::kPositionOrderEntries; ++o) c.defaultPosOrder[o] = 99;
        const uint32_t codes[] = {2, 0, 3, 4, 6};
        for (uint32_t k = 0; k < 5; ++k) c.defaultPosOrder[codes[k]] = k;
    }
    void AddDuplicate(uint64_t token, uint64_t word, uint64_t sameToken) {
        const kt::engine::InputDuplicateEntry entry{token, word, sameToken};
        uint64_t index = 0;
        ASSERT_EQ(_ListAdd(instance->compare.inputDuplicates, &entry, &index), KT_OK);
    }
    std::vector<uint64_t> Sorted(uint64_t *count = nullptr) {
        uint64_t n = order.size();
        kt::engine::SortMatchMatrix(instance.get(), &n, tokens.get(), kTokens);
        if (count) *count = n;
        return {order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n)};
    }

    static constexpr uint64_t kTokens = 3;
    std::unique_ptr<EngineInstance> instance;
    std::unique_ptr<EngineToken[]> tokens;
    std::vector<MatrixCell> cells;
    std::vector<kt::engine::DataItem> items;
    std::vector<uint64_t> order;
    std::vector<int32_t> tracing;
};

// ---- CompareConflict ------------------------------------------------------

TEST_F(EngineConflictOrder, ScoreTimesSpanDecidesUnlessAPerfectStarredCellSpansWords) {
    struct Case {
        const char *name;
        ConflictCellSpec a, b;
        uint32_t starA, starB;
        int expected;
    };
    const Case cases[] = {
        {"90 over one word beats 80 over one", {kConflictStreet, 0, 0, 0, 0, 1, 1, 90}, {kConflictPlace, 0, 0, 0, 0, 1, 1, 80},
         0, 0, -1},
        {"80 over two words beats 90 over one", {kConflictStreet, 0, 0, 0, 0, 1, 2, 80},
         {kConflictPlace, 0, 0, 0, 0, 2, 2, 90}, 0, 0, -1},
        {"the listed 80 over two beats the new 90", {kConflictStreet, 0, 0, 0, 0, 2, 2, 90},
         {kConflictPlace, 0, 0, 0, 0, 1, 2, 80}, 0, 0, 1},
        {"starred 100 over two beats 95 over three", {kConflictStreet, 0, 0, 0, 0, 0, 1, 100},
         {kConflictPlace, 0, 0, 0, 0, 0, 2, 95}, 1, 0, -1},
        {"unstarred 100 over two loses to 95 over three", {kConflictStreet, 0, 0, 0, 0, 0, 1, 100},
         {kConflictPlace, 0, 0, 0, 0, 0, 2, 95}, 0, 0, 1},
        {"both starred: products again", {kConflictStreet, 0, 0, 0, 0, 0, 1, 100}, {kConflictPlace, 0, 0, 0, 0, 0, 2, 95},
         1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MatrixCell> v{ConflictCell(c.a), ConflictCell(c.b)};
        v[0].starMark = c.starA;
        v[1].starMark = c.starB;
        Use(v);
        EXPECT_EQ(Compare(0, 1), c.expected);
    }
}

TEST_F(EngineConflictOrder, DollarMarkAndMatchKindComeBeforeTheScore) {
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 0, 2, 100}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 0, 0, 60})});
    cells[0].dollarMark = 1;
    EXPECT_EQ(Compare(0, 1), 1);
    EXPECT_EQ(Compare(1, 0), -1);
    cells[0].dollarMark = 0;
    cells[1].score = 100;
    cells[1].lastWord = 2;
    cells[0].matchKind = 3;
    EXPECT_EQ(Compare(0, 1), 1);  // equal scores: kind 1 before kind 3
    EXPECT_EQ(Compare(1, 0), -1);
}

TEST_F(EngineConflictOrder, FollowingStreetInstancesExtendTheSpan) {
    // Street instance 0 over word 1 with instance 1 (99) right after it:
    // span 2 at 80 beats a place at 90 over one word.
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 80}), ConflictCell({kConflictStreet, 0, 0, 1, 0, 2, 2, 99}),
         ConflictCell({kConflictPlace, 0, 0, 0, 0, 1, 1, 90})});
    ConflictEntry street = Entry(0);
    EXPECT_EQ(Compare(street, Entry(2)), 1);
    street.following[0] = 1;
    street.followingCount = 1;
    EXPECT_EQ(Compare(street, Entry(2)), -1);
    cells[1].score = 98;  // not above 98: no longer counted
    EXPECT_EQ(Compare(street, Entry(2)), 1);
}

TEST_F(EngineConflictOrder, HeldEntryThenKeepScoringDecideEqualCells) {
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 90}), ConflictCell({kConflictStreet, 0, 0, 1, 0, 1, 1, 90})});
    ConflictEntry a = Entry(0), b = Entry(1);
    b.held = 1;
    EXPECT_EQ(Compare(a, b), 1);
    EXPECT_EQ(Compare(b, a), -1);
    b.held = 0;
    a.keepScoring = 1;
    EXPECT_EQ(Compare(a, b), 1);
    EXPECT_EQ(Compare(b, a), -1);
}

TEST_F(EngineConflictOrder, HeldWinnerRecordsTheLoserWhenItsPrecedingInstanceWasDisplaced) {
    // Cell 0: street instance 1 (preceded by instance 0, cell 2); cell 1 a
    // held place; cell 3 the winner that displaced cell 2 earlier.
    Use({ConflictCell({kConflictStreet, 0, 0, 1, 0, 2, 2, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 2, 2, 90}),
         ConflictCell({kConflictStreet, 0, 0, 0, 1, 0, 0, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 1, 0, 0, 95})});
    items[1].excludedStart = 4;
    items[1].excludedEnd = 6;
    ConflictEntry street = Entry(0), place = Entry(1);
    place.held = 1;
    street.preceding[0] = 2;
    street.precedingCount = 1;
    EXPECT_EQ(Compare(street, place), 1);
    EXPECT_EQ(instance->matrix.displacementCount, 0u);  // nothing displaced cell 2 yet
    kt::engine::RecordDisplacement(instance.get(), 3, 2, 0, 1);
    EXPECT_EQ(Compare(street, place), 1);
    ASSERT_EQ(instance->matrix.displacementCount, 2u);
    EXPECT_EQ(instance->matrix.displacements[1].winner, 1u);
    EXPECT_EQ(instance->matrix.displacements[1].displaced, 0u);
    EXPECT_EQ(instance->matrix.displacements[1].start, 4);
    EXPECT_EQ(instance->matrix.displacements[1].end, 6);
}

TEST_F(EngineConflictOrder, CellThatFollowsOnFromItsPrecedingInstanceGoesFirst) {
    // Street instance 1 on word 2 with instance 0 (90, not above 98) right
    // before it, against a place on word 2: spans tie, continuity decides.
    Use({ConflictCell({kConflictStreet, 0, 0, 1, 0, 2, 2, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 2, 2, 90}),
         ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 90})});
    instance->settings.tokenScore = 1;
    ConflictEntry street = Entry(0);
    street.preceding[0] = 2;
    street.precedingCount = 1;
    EXPECT_EQ(Compare(street, Entry(1)), -1);
    EXPECT_EQ(Compare(Entry(1), street), 1);
    cells[2].lastWord = cells[2].firstWord = 0;  // a gap: the lower instance (the place) wins
    EXPECT_EQ(Compare(street, Entry(1)), 1);
}

TEST_F(EngineConflictOrder, LevelThenInstanceFollowTheTokenDirection) {
    // Equal in everything but the level: TokenScore 0 lower level first,
    // TokenScore 1 higher level first.
    Use({ConflictCell({kConflictPlace, 1, 0, 0, 0, 1, 1, 90}), ConflictCell({kConflictPlace, 2, 0, 0, 0, 1, 1, 90})});
    instance->settings.tokenScore = 0;
    EXPECT_EQ(Compare(0, 1), -1);
    EXPECT_EQ(Compare(1, 0), 1);
    instance->settings.tokenScore = 1;
    EXPECT_EQ(Compare(0, 1), 1);
    EXPECT_EQ(Compare(1, 0), -1);

    // Same level, instances 1 and 3: lower first, unless the word occurs
    // twice in different tokens.
    Use({ConflictCell({kConflictPlace, 1, 0, 1, 0, 1, 1, 90}), ConflictCell({kConflictPlace, 1, 0, 3, 0, 1, 1, 90})});
    instance->settings.tokenScore = 0;
    EXPECT_LT(Compare(0, 1), 0);
    AddDuplicate(0, 1, 1);
    EXPECT_LT(Compare(0, 1), 0);
    ASSERT_EQ(KTListReset(instance->compare.inputDuplicates), KT_OK);
    AddDuplicate(0, 1, 0);
    EXPECT_GT(Compare(0, 1), 0);
}

TEST_F(EngineConflictOrder, ItemOrderWinsForAWordOnceButYieldsForAWordTwice) {
    DefaultPositions();
    kt::engine::ItemOrderRecord itemOrder[] = {{3, 0, 0, 0xffff, 0}, {6, 0, 0, 0xffff, 0}};
    instance->settings.itemOrder = itemOrder;
    instance->settings.itemOrderCount = 2;
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 1, 1, 90})});
    EXPECT_EQ(Compare(0, 1), -1);  // the word occurs once: the street
    EXPECT_EQ(Compare(1, 0), 1);
    EXPECT_EQ(instance->matrix.duplicateSwapCount, 0u);

    AddDuplicate(0, 1, 1);  // twice, both in this token: the order still holds
    EXPECT_EQ(Compare(0, 1), -1);
    ASSERT_EQ(KTListReset(instance->compare.inputDuplicates), KT_OK);

    AddDuplicate(0, 1, 0);  // twice in different tokens: the place takes it
    EXPECT_EQ(Compare(0, 1), 1);
    ASSERT_EQ(instance->matrix.duplicateSwapCount, 1u);
    EXPECT_EQ(instance->matrix.duplicateSwaps[0].listed, 1u);
    EXPECT_EQ(instance->matrix.duplicateSwaps[0].listing, 0u);
    ASSERT_EQ(instance->matrix.displacementCount, 1u);
    EXPECT_EQ(instance->matrix.displacements[0].winner, 1u);
    EXPECT_EQ(instance->matrix.displacements[0].displaced, 0u);
    EXPECT_EQ(cells[0].displaced, 1u);
    instance->settings.itemOrder = nullptr;
    instance->settings.itemOrderCount = 0;
}

TEST_F(EngineConflictOrder, OverrideRuleSettlesCellsThatTieOtherwise) {
    // All default ranks equal (an empty order): only the rule separates a
    // street (3,0,0) and a place (6,0,0) of equal instance and level.
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 1, 1, 90})});
    instance->settings.tokenScore = 1;
    EXPECT_EQ(Compare(0, 1), 0);
    kt::engine::ConflictOverride rules[] = {{1, {3, 0, 0}, {6, 0, 0}}};
    instance->compare.conflictOverrides = rules;
    instance->compare.conflictOverrideCount = 1;
    EXPECT_EQ(Compare(0, 1), -1);
    EXPECT_EQ(Compare(1, 0), 1);
    rules[0].value = 2;  // only kind 1 is applied
    EXPECT_EQ(Compare(0, 1), 0);
    instance->compare.conflictOverrides = nullptr;
    instance->compare.conflictOverrideCount = 0;
}

TEST_F(EngineConflictOrder, FailingDuplicateLookUpGivesZero) {
    instance->settings.tokenScore = 0;
    AddDuplicate(2, 9, 0);
    kt::test::ListLockFault fault(instance->compare.inputDuplicates, kt::test::ListLockFault::kNever,
                                  {kt::engine::CompareDuplicate, KT_ERR_NO_MEMORY});
    // Equal positions: the instance rule needs the look-up.
    Use({ConflictCell({kConflictPlace, 1, 0, 1, 0, 1, 1, 90}), ConflictCell({kConflictPlace, 1, 0, 3, 0, 1, 1, 90})});
    EXPECT_EQ(Compare(0, 1), 0);
    EXPECT_NE(kt::test::NewestErrorTexts().find("VOV: Unable to locate entry in input duplicate list"),
              std::string::npos);
    // Different positions: the street would win, but the look-up fails.
    DefaultPositions();
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 1, 1, 90})});
    EXPECT_EQ(Compare(0, 1), 0);
    EXPECT_EQ(instance->matrix.displacementCount, 0u);
    instance->settings.tokenScore = 1;  // no look-up at all
    EXPECT_EQ(Compare(0, 1), -1);
}

TEST_F(EngineConflictOrder, ConflictListInsertionPutsTheWinnerFirst) {
    Use({ConflictCell({kConflictPlace, 0, 0, 0, 0, 1, 1, 70}), ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 95}),
         ConflictCell({kConflictPostcode, 0, 0, 0, 0, 1, 1, 80})});
    HLIST list = instance->compare.conflicts;
    for (uint64_t c = 0; c < 3; ++c) {
        const ConflictEntry e = Entry(c);
        uint64_t index = 0;
        ASSERT_EQ(_ListAdd(list, &e, &index), KT_OK);
    }
    const uint64_t expected[] = {1, 2, 0};
    for (uint64_t i = 0; i < 3; ++i) {
        ConflictEntry e{};
        ASSERT_EQ(KTListGet(list, i, &e), KT_OK);
        EXPECT_EQ(e.cell, expected[i]) << i;
    }
}

TEST_F(EngineConflictOrder, DisplacementListReplacesTheSameInstanceElsewhereAndStopsWhenFull) {
    std::vector<MatrixCell> v;
    for (uint8_t t = 0; t < 20; ++t) v.push_back(ConflictCell({kConflictPlace, 0, 0, t, 0, 1, 1, 90}));
    v.push_back(ConflictCell({kConflictPlace, 0, 0, 5, 1, 1, 1, 90}));  // cell 20: instance 5 on token 1
    Use(v);
    kt::engine::RecordDisplacement(instance.get(), 0, 5, 2, 3);
    kt::engine::RecordDisplacement(instance.get(), 1, 20, 4, 5);  // replaces {0, 5}
    ASSERT_EQ(instance->matrix.displacementCount, 1u);
    EXPECT_EQ(instance->matrix.displacements[0].winner, 1u);
    EXPECT_EQ(instance->matrix.displacements[0].displaced, 20u);
    EXPECT_EQ(instance->matrix.displacements[0].start, 4);
    EXPECT_EQ(cells[1].displaced, 1u);
    EXPECT_EQ(cells[20].displaced, 1u);
    for (uint64_t d = 2; d < 19; ++d) kt::engine::RecordDisplacement(instance.get(), 0, d, 0, 0);
    EXPECT_EQ(instance->matrix.displacementCount, 16u);
    EXPECT_EQ(cells[17].displaced, 1u);
    EXPECT_EQ(cells[18].displaced, 0u);  // full: nothing recorded
}

TEST_F(EngineConflictOrder, FrenchStreetInstancesAndStreetAgainstPlace) {
    instance->settings.country = kt::engine::kCountryFrx;
    // Instance 0 (rank 2) against instance 1 (rank 1) on one word.
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 1, 80}), ConflictCell({kConflictStreet, 0, 0, 1, 0, 1, 1, 90})});
    EXPECT_EQ(Compare(0, 1), -1);  // the other is not perfect: instance 0 despite its lower score
    EXPECT_EQ(Compare(1, 0), 1);
    cells[1].score = 100;          // a perfect instance 1 against an instance 0 below its high score
    cells[0].score = 30;
    EXPECT_EQ(Compare(0, 1), 1);

    // A street whose cells on the token average poorly yields to a better
    // place: two street cells (60 and 40) against a place at 80 (the span
    // makes the street's product larger).
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 0, 1, 60}), ConflictCell({kConflictStreet, 0, 0, 1, 0, 3, 3, 40}),
         ConflictCell({kConflictPlace, 0, 0, 0, 0, 1, 1, 80})});
    instance->settings.tokenScore = 1;
    ConflictEntry street = Entry(0), place = Entry(2);
    street.tokenCount = place.tokenCount = 1;
    street.held = place.held = 0;
    items[0].keepScoring = 0;
    EXPECT_EQ(Compare(street, place), -1);  // 120 against 80 decides first
    cells[0].lastWord = 0;                  // equal products 60 x 1 ... make them tie
    cells[0].score = 80;
    tracing = {1, 1, 1};
    instance->matrix.scoreTracing = tracing.data();
    // Street cells 80 and 40 average 60 x 1.2 = 72 < 80: the place first.
    EXPECT_EQ(Compare(street, place), 1);
    EXPECT_EQ(Compare(place, street), -1);
    tracing = {1, 0, 1};  // one street cell only: no average taken
    EXPECT_NE(Compare(street, place), 1);
}

TEST_F(EngineConflictOrder, SameElementOnTwoTokensFollowsItsOtherInstance) {
    // Place instance 0 at 90 on token 1 and on token 0; instance 1 of the
    // place sits on token 0: the token-0 cell moves up.
    auto setup = [&] {
        Use({ConflictCell({kConflictPlace, 0, 0, 0, 1, 0, 0, 90}), ConflictCell({kConflictPlace, 0, 0, 0, 0, 0, 0, 90}),
             ConflictCell({kConflictPlace, 0, 0, 1, 0, 1, 1, 80})});
    };
    setup();
    EXPECT_EQ(Sorted(), (std::vector<uint64_t>{1, 0, 2}));
    setup();
    cells[2].token = 2;  // the other instance elsewhere: the main order stands
    EXPECT_EQ(Sorted(), (std::vector<uint64_t>{0, 1, 2}));
    instance->settings.country = kt::engine::kCountryFrx;  // not for FRX
    setup();
    EXPECT_EQ(Sorted(), (std::vector<uint64_t>{0, 1, 2}));
}

TEST(EngineConflictFrench, StreetInstanceTablesRunPastTheBuiltInOnes) {
    const uint32_t ranks[] = {2, 1, 3, 4, 5, 5};
    const uint32_t weights[] = {3, 2, 4, 1, 1, 1};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(kt::engine::FrenchStreetRank(i), ranks[i]) << i;
        EXPECT_EQ(kt::engine::FrenchStreetWeight(i), weights[i]) << i;
    }
}

// ---- SortMatchMatrix ------------------------------------------------------

TEST_F(EngineConflictOrder, MainOrderScoreCoverageRankTokenNumberAlias) {
    struct Case {
        const char *name;
        ConflictCellSpec first, second;  // in the order before the sort
        int32_t coverageFirst, coverageSecond;
        uint32_t markFirst, markSecond;  // second line marks of their tokens
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {
        {"higher score first", {kConflictPlace, 0, 0, 0, 1, 1, 1, 80}, {kConflictPlace, 0, 0, 0, 0, 1, 1, 90}, 1, 1, 0,
         0, {1, 0}},
        {"lower coverage first", {kConflictPlace, 0, 0, 0, 1, 1, 1, 100}, {kConflictPlace, 0, 0, 0, 0, 1, 1, 100}, 2, 1,
         0, 0, {1, 0}},
        {"a lower configured rank moves ahead at the end of a pass", {kConflictStreet, 0, 0, 0, 0, 1, 1, 80},
         {kConflictPlace, 0, 0, 0, 1, 1, 1, 90}, 1, 1, 0, 0, {0, 1}},
        {"... not when a cell before it covers its token", {kConflictStreet, 0, 0, 0, 1, 1, 1, 80},
         {kConflictPlace, 0, 0, 0, 1, 2, 2, 90}, 1, 1, 0, 0, {1, 0}},
        {"equal coverage: lower configured rank", {kConflictPlace, 0, 0, 0, 0, 1, 1, 100},
         {kConflictStreet, 0, 0, 0, 1, 1, 1, 100}, 2, 2, 0, 0, {1, 0}},
        {"unmarked token before the marked one", {kConflictPlace, 0, 0, 0, 2, 1, 1, 100},
         {kConflictPlace, 0, 0, 0, 1, 1, 1, 100}, 1, 1, 0, 1, {0, 1}},
        {"unmarked tokens: the higher token first", {kConflictPlace, 0, 0, 0, 1, 1, 1, 100},
         {kConflictPlace, 0, 0, 0, 2, 1, 1, 100}, 1, 1, 0, 0, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto &pos = instance->compare.configuredPosOrder;
        for (uint32_t o = 0; o < kt::engine::kPositionOrderEntries; ++o) pos[o] = 99;
        pos[kConflictStreet] = 2;
        pos[kConflictPlace] = 4;
        for (uint64_t t = 0; t < kTokens; ++t) tokens[t].secondLineMark = 0;
        tokens[c.first.token].secondLineMark = c.markFirst;
        tokens[c.second.token].secondLineMark = c.markSecond;
        std::vector<MatrixCell> v{ConflictCell(c.first), ConflictCell(c.second)};
        v[0].coverage = c.coverageFirst;
        v[1].coverage = c.coverageSecond;
        Use(v);
        EXPECT_EQ(Sorted(), c.expected);
    }
}

TEST_F(EngineConflictOrder, SortReversePairPutsTheLowerTokenFirst) {
    // A postcode and a place on two unmarked tokens with equal everything
    // else: normally the higher token first, for a reverse pair the lower.
    auto setup = [&] {
        std::vector<MatrixCell> v{ConflictCell({kConflictPostcode, 0, 0, 0, 0, 1, 1, 100}),
                                  ConflictCell({kConflictPlace, 0, 0, 0, 2, 1, 1, 100})};
        Use(v);
    };
    setup();
    EXPECT_EQ(Sorted(), (std::vector<uint64_t>{1, 0}));
    kt::engine::SortReversePair pairs[] = {{{6, 0, 0}, {4, 0, 0}}};
    instance->compare.sortReverse = pairs;
    instance->compare.sortReverseCount = 1;
    setup();
    EXPECT_EQ(Sorted(), (std::vector<uint64_t>{0, 1}));
    setup();
    cells[1].tag = 1;  // exact elements only
    EXPECT_EQ(Sorted(), (std::vector<uint64_t>{1, 0}));
    instance->compare.sortReverse = nullptr;
    instance->compare.sortReverseCount = 0;
}

TEST_F(EngineConflictOrder, FrenchStreetRunWithTheLargerWeightedSumStays) {
    instance->settings.country = kt::engine::kCountryFrx;
    // Street instances 0, 2, 1 on one token, left to right, all 100, and a
    // postcode cell: runs {0, 2} (300 + 400) and {1} (200).
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 0, 0, 100}), ConflictCell({kConflictStreet, 0, 0, 2, 0, 1, 1, 100}),
         ConflictCell({kConflictStreet, 0, 0, 1, 0, 2, 2, 100}), ConflictCell({kConflictPostcode, 0, 0, 0, 1, 0, 0, 90})});
    uint64_t count = 0;
    const std::vector<uint64_t> sorted = Sorted(&count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(sorted, (std::vector<uint64_t>{1, 0, 3}));  // instance 2 (weight 4) before 0 (weight 3)
}

TEST_F(EngineConflictOrder, RestrictPositionLeftMovesTheSecondElementForward) {
    kt::engine::RestrictPosRule rules[] = {{{3, 0, 0}, {0, 0, 0}, 1, 0, 0, 0}};
    instance->compare.restrictPos = rules;
    instance->compare.restrictPosCount = 1;
    // Street on token 1, premise on token 0, both 100, then a lower run.
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 1, 0, 1, 100}), ConflictCell({kConflictPostcode, 0, 0, 0, 2, 0, 0, 100}),
         ConflictCell({kConflictPremise, 0, 0, 0, 0, 0, 0, 100}), ConflictCell({kConflictPlace, 0, 0, 0, 2, 1, 1, 60})});
    kt::engine::RestrictPositionPass(instance.get(), 4);
    EXPECT_EQ(order, (std::vector<uint64_t>{2, 0, 1, 3}));

    // The premise on a later token keeps its place.
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 0, 0, 1, 100}), ConflictCell({kConflictPremise, 0, 0, 0, 1, 0, 0, 100}),
         ConflictCell({kConflictPlace, 0, 0, 0, 2, 1, 1, 60})});
    kt::engine::RestrictPositionPass(instance.get(), 3);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 2}));

    // The last run of the order is not examined.
    Use({ConflictCell({kConflictStreet, 0, 0, 0, 1, 0, 1, 100}), ConflictCell({kConflictPremise, 0, 0, 0, 0, 0, 0, 100})});
    kt::engine::RestrictPositionPass(instance.get(), 2);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1}));
    instance->compare.restrictPos = nullptr;
    instance->compare.restrictPosCount = 0;
}

TEST_F(EngineConflictOrder, PremiseSideBringsTheNumberBeforeItsStreetForward) {
    // One token "12 High Street 7": the street over words 1-2, premise
    // cells of the same instance and score on word 3 (listed first) and on
    // word 0 (right before the street).
    auto setup = [&] {
        Use({ConflictCell({kConflictPremise, 0, 0, 0, 0, 3, 3, 100}), ConflictCell({kConflictPremise, 0, 0, 0, 0, 0, 0, 100}),
             ConflictCell({kConflictStreet, 0, 0, 0, 0, 1, 2, 100})});
    };
    struct Case {
        uint32_t association;
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {{2, {1, 0, 2}}, {1, {0, 1, 2}}, {0, {0, 1, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.association);
        instance->settings.numberAssociation = c.association;
        setup();
        kt::engine::PremiseSidePass(instance.get(), 3);
        EXPECT_EQ(order, c.expected);
    }
    // A cell without the alias mark does not give way to one with it.
    instance->settings.numberAssociation = 2;
    setup();
    cells[0].aliasMark = 1;
    kt::engine::PremiseSidePass(instance.get(), 3);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 2}));
}

}  // namespace
