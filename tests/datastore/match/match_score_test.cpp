// Readers of match item arrays: scores with and without sort and item
// orders, secondary matches, full-and-partial range items and item order.
#include <gtest/gtest.h>

#include <vector>

#include "kt_match.h"
#include "support/kernel_fixture.h"

namespace {

// dwPos is 100 plus the object code, so items of different codes get different positions; level
// and tag do not enter it.
MatchItem Item(uint32_t code, uint32_t level, uint32_t tag, uint64_t flags, uint64_t inputPos = 0) {
    MatchItem item{};
    item.dwPos = 100 + code;
    item.tElement = OLT{code, level, tag};
    item.dwFlags = flags;
    item.dwInputPos = inputPos;
    return item;
}

// The marker keeps KT_MATCH_FULL, so a reader that judged by flags alone would take it for a
// matched item; only dwPos sets it apart.
MatchItem End() {
    MatchItem item = Item(0, 0, 0, KT_MATCH_FULL);
    item.dwPos = KT_MATCH_END_POS;
    return item;
}

// A missing order goes to the scorer as a null pointer with count 0, so the terms of the two
// orders can be tested apart.
uint32_t Score(const std::vector<MatchItem> &items, const std::vector<uint32_t> *sortOrder = nullptr,
               const std::vector<OLT> *itemOrder = nullptr) {
    return static_cast<uint32_t>(KTLL2_ScoreMatch(
        items.data(), static_cast<uint32_t>(items.size()), sortOrder ? sortOrder->data() : nullptr,
        sortOrder ? static_cast<uint32_t>(sortOrder->size()) : 0, itemOrder ? itemOrder->data() : nullptr,
        itemOrder ? static_cast<uint32_t>(itemOrder->size()) : 0));
}

class MatchScoreTest : public kt::test::KernelTest {};

// The level term is 4 x (12 - level), so 48 at level 0 and 44 at level 1, and a fully matched
// organisation adds 1000. The second item takes 4096 off before its own 44 goes on: 62488 - 4096 +
// 44 = 58436.
TEST_F(MatchScoreTest, FirstItemStartsHighAndEachFurtherItemTakesOff) {
    const MatchItem organisation = Item(KT_OBJ_ORGANISATION, 0, 0, KT_MATCH_FULL);
    EXPECT_EQ(Score({organisation}), 61440u + 1000u + 48u);
    // A street at level 1 after it: 4096 off, no bonus, 4 x 11.
    EXPECT_EQ(Score({organisation, Item(KT_OBJ_STREET, 1, 0, KT_MATCH_FULL)}), 62488u - 4096u + 44u);
    EXPECT_EQ(Score({}), 0u);
    EXPECT_EQ(Score({Item(KT_OBJ_STREET, 0, 0, 0)}), 0u);  // nothing matched
}

TEST_F(MatchScoreTest, SecondaryItemsAreSkippedAndTheEndMarkerStops) {
    const std::vector<MatchItem> items = {
        Item(KT_OBJ_ORGANISATION, 0, 0, KT_MATCH_FULL | KT_MATCH_SECONDARY),
        Item(KT_OBJ_STREET, 0, 0, KT_MATCH_PARTIAL),
        End(),
        Item(KT_OBJ_PLACE, 0, 0, KT_MATCH_FULL),
    };
    // Only the street counts. The skipped organisation neither brings its 1000 nor costs the
    // street 4096, and the place behind the marker is not reached.
    EXPECT_EQ(Score(items), 61440u + 48u);
}

struct ScoreCase {
    const char *what;
    MatchItem item;
    uint32_t expected;
};

// Each item is scored alone and without orders. A partial premise earns the 1000 only with a range
// bit. Person items add a tag term, 11 for tag 1 and 10 for tag 2. Level 13 gives 4 x (12 - 13) =
// -4.
TEST_F(MatchScoreTest, ElementTermsPerObjectCode) {
    const ScoreCase cases[] = {
        {"premise, partial only", Item(KT_OBJ_PREMISE, 0, 0, KT_MATCH_PARTIAL), 61440u + 48u},
        {"premise, first number of a range", Item(KT_OBJ_PREMISE, 0, 0, KT_MATCH_PARTIAL | KT_MATCH_RANGE_FIRST),
         61440u + 1000u + 48u},
        {"PO box, second number of a range", Item(KT_OBJ_POBOX, 2, 0, KT_MATCH_PARTIAL | KT_MATCH_RANGE_SECOND),
         61440u + 1000u + 40u},
        {"approximate organisation", Item(KT_OBJ_ORGANISATION, 0, 0, KT_MATCH_APPROX), 61440u + 48u},
        {"person element (1, 1)", Item(KT_OBJ_PERSON, 1, 1, KT_MATCH_FULL), 61440u + 44u + 11u},
        {"person, other element", Item(KT_OBJ_PERSON, 0, 2, KT_MATCH_FULL), 61440u + 1000u + 48u + 10u},
        {"level above 12 subtracts", Item(KT_OBJ_STREET, 13, 0, KT_MATCH_FULL), 61440u - 4u},
    };
    for (const ScoreCase &c : cases) EXPECT_EQ(Score({c.item}), c.expected) << c.what;
}

TEST_F(MatchScoreTest, SortOrderAndItemOrderAddTheirTerms) {
    const std::vector<uint32_t> order = {KT_OBJ_PLACE, KT_OBJ_STREET};
    // The sort term is 600 - 50 x index: the street stands at index 1, which gives 550, and its
    // level 2 adds 40.
    EXPECT_EQ(Score({Item(KT_OBJ_STREET, 2, 0, KT_MATCH_FULL)}, &order), 61440u + 550u + 40u);
    // A code absent from the order counts at the order's length.
    EXPECT_EQ(Score({Item(KT_OBJ_POSTCODE, 0, 0, KT_MATCH_FULL)}, &order), 61440u + 500u + 48u);
    // Far down an order the term turns negative.
    const std::vector<uint32_t> longOrder(14, KT_OBJ_COUNTRY);
    // None of the 14 entries is a street, so the index is 14 and the term is 600 - 700 = -100.
    EXPECT_EQ(Score({Item(KT_OBJ_STREET, 0, 0, KT_MATCH_FULL)}, &longOrder), 61440u - 100u + 48u);

    const std::vector<MatchItem> items = {Item(KT_OBJ_STREET, 0, 0, KT_MATCH_FULL, 0),
                                          Item(KT_OBJ_PLACE, 0, 0, KT_MATCH_FULL, 12)};
    const uint32_t base = Score(items);
    const std::vector<OLT> inOrder = {{KT_OBJ_STREET, 0, 0}, {KT_OBJ_PLACE, 0, 0}};
    const std::vector<OLT> reversed = {{KT_OBJ_PLACE, 0, 0}, {KT_OBJ_STREET, 0, 0}};
    // The street at input position 0 precedes the place at 12, so the first order holds and adds
    // 1. The reversed order adds nothing and takes nothing off.
    EXPECT_EQ(Score(items, nullptr, &inOrder), base + 1);
    EXPECT_EQ(Score(items, nullptr, &reversed), base);
}

TEST_F(MatchScoreTest, SecondaryItemDisplacesTheItemAtItsInputPosition) {
    std::vector<MatchItem> items = {
        Item(KT_OBJ_STREET, 0, 0, KT_MATCH_FULL, 0),
        Item(KT_OBJ_PLACE, 0, 0, 0, 7),  // unmatched: never displaced
        Item(KT_OBJ_PLACE, 1, 0, KT_MATCH_FULL, 7),
        Item(KT_OBJ_PLACE, 2, 0, KT_MATCH_FULL | KT_MATCH_SECONDARY, 7),
        Item(KT_OBJ_POSTCODE, 0, 0, KT_MATCH_FULL | KT_MATCH_SECONDARY, 30),  // no partner
    };
    int fullRange = -1;
    // The secondary item at input position 7 loses its secondary bit and becomes an ordinary full
    // match, while the matched item it replaces has its flags cleared. The one at 30 stays
    // secondary, which is why the second call meets it again and still answers 0.
    EXPECT_EQ(KTLL2_SecondaryMatch(items.data(), static_cast<uint32_t>(items.size()), &fullRange), 1);
    EXPECT_EQ(fullRange, 0);
    EXPECT_EQ(items[0].dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(items[1].dwFlags, 0u);
    EXPECT_EQ(items[2].dwFlags, 0u);
    EXPECT_EQ(items[3].dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(items[4].dwFlags, KT_MATCH_FULL | KT_MATCH_SECONDARY);
    // Nothing left to resolve.
    EXPECT_EQ(KTLL2_SecondaryMatch(items.data(), static_cast<uint32_t>(items.size()), &fullRange), 0);
}

TEST_F(MatchScoreTest, SecondaryMatchReportsAFullRangeBeforeTheEndMarker) {
    std::vector<MatchItem> items = {Item(KT_OBJ_PREMISE, 0, 1, KT_MATCH_RANGE | KT_MATCH_PARTIAL), End(),
                                    Item(KT_OBJ_PREMISE, 0, 1, KT_MATCH_RANGE | KT_MATCH_FULL)};
    int fullRange = -1;
    // The full range behind the marker does not count, so the output is 0 until the item in front
    // gets KT_MATCH_FULL too.
    EXPECT_EQ(KTLL2_SecondaryMatch(items.data(), 3, &fullRange), 0);
    EXPECT_EQ(fullRange, 0);
    items[0].dwFlags |= KT_MATCH_FULL;
    EXPECT_EQ(KTLL2_SecondaryMatch(items.data(), 3, &fullRange), 0);
    EXPECT_EQ(fullRange, 1);
}

TEST_F(MatchScoreTest, FullAndPartRangeNeedsAllThreeBits) {
    constexpr uint64_t kBoth = KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_PARTIAL;
    std::vector<MatchItem> items = {Item(KT_OBJ_PREMISE, 0, 0, KT_MATCH_FULL | KT_MATCH_PARTIAL),
                                    Item(KT_OBJ_PREMISE, 0, 1, KT_MATCH_RANGE | KT_MATCH_FULL),
                                    Item(KT_OBJ_PREMISE, 0, 2, kBoth), Item(KT_OBJ_PREMISE, 0, 3, kBoth)};
    EXPECT_EQ(KTLL2_IsFullAndPartRangeMatch(items.data(), 4), 2u);
    // None qualifies before the end marker: the count, not the marker's index.
    items[2].dwPos = KT_MATCH_END_POS;
    EXPECT_EQ(KTLL2_IsFullAndPartRangeMatch(items.data(), 4), 4u);
    // With a count of 2 the answer 2 means not found, although the same number was a hit above. A
    // caller has to compare the result with the count it passed.
    EXPECT_EQ(KTLL2_IsFullAndPartRangeMatch(items.data(), 2), 2u);
}

TEST_F(MatchScoreTest, ItemOrderComparesInputPositionsOfMatchedElements) {
    const std::vector<MatchItem> items = {
        Item(KT_OBJ_PREMISE, 0, 0, KT_MATCH_FULL, 0), Item(KT_OBJ_STREET, 0, 0, KT_MATCH_FULL, 3),
        Item(KT_OBJ_PLACE, 0, 0, 0, 1),  // unmatched
        Item(KT_OBJ_POSTCODE, 0, 0, KT_MATCH_FULL, 20), End(), Item(KT_OBJ_COUNTRY, 0, 0, KT_MATCH_FULL, 1)};
    struct Case {
        std::vector<OLT> order;
        int expected;
    };
    // The rows marked as ignored or not found would turn to 0 if their item took part: place at 1
    // after street at 3, street at 3 after postcode at 20, country at 1 after postcode.
    const Case cases[] = {
        {{{KT_OBJ_PREMISE, 0, 0}, {KT_OBJ_STREET, 0, 0}, {KT_OBJ_POSTCODE, 0, 0}}, 1},
        {{{KT_OBJ_STREET, 0, 0}, {KT_OBJ_PREMISE, 0, 0}}, 0},
        {{{KT_OBJ_STREET, 0, 0}, {KT_OBJ_PLACE, 0, 0}, {KT_OBJ_POSTCODE, 0, 0}}, 1},  // unmatched is ignored
        {{{KT_OBJ_POSTCODE, 0, 0}, {KT_OBJ_STREET, 0xffff, 0xffff}}, 1},             // no wildcard: not found
        {{{KT_OBJ_POSTCODE, 0, 0}, {KT_OBJ_COUNTRY, 0, 0}}, 1},                      // behind the end marker
        {{}, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(KTLL2_ObeysItemOrder(items.data(), static_cast<uint32_t>(items.size()), c.order.data(),
                                       static_cast<uint32_t>(c.order.size())),
                  c.expected)
            << "case " << i;
    }
    EXPECT_EQ(___DummyCRoutine(), 0);
}

}  // namespace
