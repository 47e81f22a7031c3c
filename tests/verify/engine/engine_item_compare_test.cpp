// The item comparison: one element of a candidate record against one input
// component, its score rules, the aliases and windows it tries, the memo of
// results across candidates and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/plain_memory_fixture.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_form_align.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_item_support.h"
#include "verify/engine/matrix/engine_retention_store.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace {

using kt::engine::DataItem;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::InputWordEntry;
using kt::engine::MatrixCell;

constexpr uint32_t kItemTestStreet = 3;
constexpr uint32_t kItemTestPoBox = 5;
constexpr uint32_t kItemTestTokens = 2;

class EngineItemCompare : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens{new EngineToken[kItemTestTokens]()};
    std::unique_ptr<kt::test::LLDBuilder> builder;  // made once the library runs
    std::vector<std::unique_ptr<DataItem>> items;
    std::vector<OLT> listed;  // element arrays of the settings point here

    void SetUp() override {
        KernelTest::SetUp();
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        const std::vector<std::string> lines = {"STREET,ST,STR", "HIGH", "GREEN", "PARK", "ROAD,RD"};
        std::string text;
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        listed.reserve(16);
    }
    void TearDown() override {
        for (uint32_t i = 0; i < kItemTestTokens; ++i) FreeToken(&tokens[i]);
        // Settings arrays point into `listed`: detach them before the release.
        instance->scoring.scoreExactSmallStrings = {};
        instance->scoring.scorePrivateAliases = {};
        instance->scoring.scorePrivateAliasFlags = nullptr;
        instance->compare.checkSubItemOrder = {};
        instance->compare.orgSpecial = {};
        items.clear();
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    static void FreeToken(EngineToken *t) { kt::engine::DeleteTokenList(t, 1); }
    // Token index's component text with its base table.
    void Input(const char *text, uint32_t index = 0) {
        EngineToken &t = tokens[index];
        std::strncpy(t.text, text, sizeof t.text - 1);
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &t, index), KT_OK);
    }
    // An element of a candidate: a tag of its own level at data position pos.
    DataItem *Item(const char *text, uint32_t objectCode = kItemTestStreet, uint64_t pos = 500, uint32_t tag = 0) {
        auto level = builder->NewObject(objectCode).Level(0, pos);
        level.Tag(tag, text);
        LLDLevel *l = level.get();
        auto item = std::make_unique<DataItem>();
        item->level = l;
        item->tag = &l->ptTag[l->wTagCount - 1];
        item->text = item->tag->sTagData;
        item->objectCode = objectCode;
        item->tagNumber = tag;
        items.push_back(std::move(item));
        return items.back().get();
    }
    StatusCode Compare(DataItem *item, MatrixCell *cell, uint32_t token = 0, uint32_t *ambiguous = nullptr) {
        uint32_t flag = 0;
        return kt::engine::PerformItemMatch(instance.get(), item, token, 0, ambiguous != nullptr ? ambiguous : &flag,
                                            tokens.get(), cell);
    }
    uint64_t Remembered() {
        uint64_t count = 0;
        EXPECT_EQ(KTListEntries(instance->compare.scoreRetention, &count), KT_OK);
        return count;
    }
    kt::engine::ElementArray List(std::initializer_list<OLT> elements) {
        size_t first = listed.size();
        for (const OLT &e : elements) listed.push_back(e);
        return kt::engine::ElementArray{static_cast<uint32_t>(elements.size()), listed.data() + first, 0};
    }
};

// ---- scores ------------------------------------------------------------------

TEST(EngineItemScoreRules, LetterShareAndUnmatchedPart) {
    struct Case {
        int64_t matched, partial, discounts, counted;
        bool frx;
        uint32_t share;
    };
    const Case cases[] = {
        {5, 2, 1, 7, false, 97},  // 71 r3 + 25 r5 + (3 + 5) / 7
        {5, 2, 1, 7, true, 87},   // credit 55: 71 + 15 + 1
        {4, 0, 0, 4, false, 100},
        {1, 0, 0, 3, false, 33},
        {3, 1, 12, 4, false, 75},  // the credit does not fall below 0
        {0, 0, 0, 0, false, 0},   // no letters: no share, no division
        {13, 0, 0, 10, false, 130},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kt::engine::ItemLetterShare(c.matched, c.partial, c.discounts, c.counted, c.frx), c.share)
            << c.matched << "/" << c.counted << " partial " << c.partial;
    }
    struct Penalty {
        int64_t score, unmatched, inside, result;
    };
    const Penalty penalties[] = {
        {95, 3, 7, 85}, {90, 3, 7, 90}, {75, 6, 4, 65}, {75, 5, 5, 75}, {65, 8, 2, 55}, {65, 7, 3, 65}, {60, 9, 1, 60}, {95, 0, 0, 95},
    };
    for (const Penalty &p : penalties) {
        EXPECT_EQ(kt::engine::ItemUnmatchedPartPenalty(p.score, p.unmatched, p.inside), p.result)
            << p.score << " u=" << p.unmatched << " m=" << p.inside;
    }
}

TEST(EngineItemScoreRules, RawScoresAbove100AreCapped) {
    struct Case {
        int64_t raw, score;
        uint32_t capped;
    };
    const Case cases[] = {{130, 100, 1}, {101, 100, 1}, {100, 100, 0}, {97, 97, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        uint32_t capped = 0;
        EXPECT_EQ(kt::engine::ItemCapScore(c.raw, &capped), c.score) << c.raw;
        EXPECT_EQ(capped, c.capped) << c.raw;
    }
    // The share of 13 letters over 10 counted is such a raw score.
    uint32_t capped = 0;
    EXPECT_EQ(kt::engine::ItemCapScore(kt::engine::ItemLetterShare(13, 0, 0, 10, false), &capped), 100);
    EXPECT_EQ(capped, 1u);
}

TEST_F(EngineItemCompare, DataFormsStopAtTheBlockCapacity) {
    Input("HIGH");
    kt::engine::DataForm forms[4];
    struct Case {
        const char *text;
        uint32_t capacity, count;
    };
    const Case cases[] = {{"ABCDEFGH", 3, 3}, {"HIGH STREET", 4, 2}, {"HIGH STREET", 1, 1}, {"", 4, 0}, {"!!", 4, 0}};
    for (const Case &c : cases) {
        uint32_t n = 99, total = 0, counted = 0;
        ASSERT_EQ(kt::engine::BuildDataForms(instance.get(), &tokens[0], c.text, kt::engine::kItemFormsSplit, forms,
                                             c.capacity, &n, &total, &counted),
                  KT_OK);
        EXPECT_EQ(n, c.count) << c.text << " in " << c.capacity;
    }
    // HIGH and STREET are one form each, in data words 1 and 2.
    uint32_t n = 0, total = 0, counted = 0;
    ASSERT_EQ(kt::engine::BuildDataForms(instance.get(), &tokens[0], "HIGH STREET", 0, forms, 4, &n, &total, &counted),
              KT_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(forms[0].dataWord, 1);
    EXPECT_EQ(forms[1].dataWord, 2);
    EXPECT_EQ(total, 2u);  // forms without the counting attribute count 1 each
    EXPECT_EQ(counted, 2u);
}

TEST_F(EngineItemCompare, WholeTextAgainstWholeTokenScores100) {
    Input("HIGH STREET");
    MatrixCell cell{};
    ASSERT_EQ(Compare(Item("HIGH ST"), &cell), KT_OK);
    EXPECT_EQ(cell.score, 100u);
    EXPECT_EQ(cell.coverage, 1);
    EXPECT_EQ(cell.firstWord, 0);
    EXPECT_EQ(cell.lastWord, 1);
    EXPECT_EQ(cell.firstChar, 0);
    EXPECT_EQ(cell.lastChar, 10);
    EXPECT_EQ(cell.matchKind, 1);
}

TEST_F(EngineItemCompare, PartOfTokenGivesCoverage2) {
    Input("HIGH PARK");
    MatrixCell cell{};
    ASSERT_EQ(Compare(Item("HIGH"), &cell), KT_OK);
    EXPECT_EQ(cell.score, 100u);
    EXPECT_EQ(cell.coverage, 2);
    EXPECT_EQ(cell.lastChar, 4);  // the character before the next word
}

TEST_F(EngineItemCompare, StreetOfTwoLettersWithOneMatchedScores66) {
    Input("A");
    MatrixCell cell{};
    ASSERT_EQ(Compare(Item("AB"), &cell), KT_OK);
    EXPECT_EQ(cell.coverage, 3);
    EXPECT_EQ(cell.score, 66u);
    // Any other element takes the letter share.
    MatrixCell other{};
    ASSERT_EQ(Compare(Item("AB", 6, 501), &other), KT_OK);
    EXPECT_EQ(other.score, 50u);
}

TEST_F(EngineItemCompare, ExactSmallStringsScoreOnlyWhenListed) {
    instance->scoring.scoreExactSmallStringLength = 3;
    Input("AB");
    struct Case {
        const char *text;
        bool dropped;  // scores 0 unless the element is listed
    };
    const Case cases[] = {
        {"ABC", true},    // 3 letters, part matched: below 100 and short
        {"ABCD", false},  // longer than the length
        {"AB", false},    // whole: 100 is kept
    };
    uint64_t pos = 600;
    for (const Case &c : cases) {
        instance->scoring.scoreExactSmallStrings = List({{kItemTestStreet, 0, 0}});
        MatrixCell listedCell{};
        ASSERT_EQ(Compare(Item(c.text, kItemTestStreet, pos++), &listedCell), KT_OK);
        EXPECT_GT(listedCell.score, 0u) << c.text;
        instance->scoring.scoreExactSmallStrings = kt::engine::ElementArray{};
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item(c.text, kItemTestStreet, pos++), &cell), KT_OK);
        EXPECT_EQ(cell.score, c.dropped ? 0u : listedCell.score) << c.text;
    }
}

// ---- comparison --------------------------------------------------------------

TEST_F(EngineItemCompare, EmptyMainTextIsNothingToCompare) {
    Input("HIGH");
    MatrixCell cell{};
    cell.score = 77;  // the comparison clears the cell
    ASSERT_EQ(Compare(Item(""), &cell), KT_OK);
    EXPECT_EQ(cell.score, 0u);
    EXPECT_EQ(cell.nothingToCompare, 1u);
}

TEST_F(EngineItemCompare, EmptyPoBoxAgainstWordlessTokenScores100) {
    Input("");
    ASSERT_EQ(tokens[0].wordCount, 0);
    MatrixCell cell{};
    ASSERT_EQ(Compare(Item("", kItemTestPoBox), &cell), KT_OK);
    EXPECT_EQ(cell.score, 100u);
    EXPECT_EQ(cell.coverage, 1);
    EXPECT_EQ(cell.nothingToCompare, 0u);
}

TEST_F(EngineItemCompare, SecondKindAliasOnlyForListedElements) {
    Input("HIGH");
    struct Case {
        bool listedElement;
        uint32_t flags;
        uint32_t score;
    };
    const Case cases[] = {
        {false, 0, 0},   // never compared
        {true, 0, 99},   // compared at 99 / 100
        {true, 1, 100},  // flag 0x1: no discount
    };
    static uint32_t flags[1];
    uint64_t pos = 700;
    for (const Case &c : cases) {
        flags[0] = c.flags;
        instance->scoring.scorePrivateAliases = c.listedElement ? List({{kItemTestStreet, 0, 0}}) : kt::engine::ElementArray{};
        instance->scoring.scorePrivateAliasFlags = flags;
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item("GREEN\x0bHIGH", kItemTestStreet, pos++), &cell), KT_OK);
        EXPECT_EQ(cell.score, c.score) << c.listedElement << " " << c.flags;
        if (c.score > 0) {
            EXPECT_EQ(cell.secondKindAlias, 1u);
            EXPECT_EQ(cell.aliasNumber, 1u);
        }
    }
}

TEST_F(EngineItemCompare, FirstKindAliasAndSubItems) {
    Input("PARK ROAD");
    MatrixCell alias{};
    ASSERT_EQ(Compare(Item("GREEN\x05PARK ROAD"), &alias), KT_OK);
    EXPECT_EQ(alias.score, 100u);
    EXPECT_EQ(alias.aliasNumber, 1u);
    // Sub-item 1 of "GREEN|PARK ROAD" is compared alone.
    DataItem *sub = Item("GREEN\x11PARK RD", kItemTestStreet, 801);
    sub->instance = 1;
    MatrixCell subCell{};
    ASSERT_EQ(Compare(sub, &subCell), KT_OK);
    EXPECT_EQ(subCell.score, 100u);
    EXPECT_EQ(subCell.coverage, 1);
}

// The alias mode of a stage chooses which texts of a tag are compared for
// the elements of its mask: 0x1 only the aliases, 0x2 only the main text.
TEST_F(EngineItemCompare, AliasModeChoosesTheTextsCompared) {
    struct Case {
        uint32_t mode;
        uint64_t mask;
        const char *input;
        uint32_t score;
    } cases[] = {
        {0, 0, "PARK ROAD", 100},
        {0x2, uint64_t{1} << kItemTestStreet, "PARK ROAD", 0},   // the alias is not compared
        {0x2, uint64_t{1} << kItemTestStreet, "GREEN", 100},
        {0x1, uint64_t{1} << kItemTestStreet, "GREEN", 0},       // the main text is not compared
        {0x1, uint64_t{1} << kItemTestStreet, "PARK ROAD", 100},
        {0x1, uint64_t{1} << 6, "GREEN", 100},                   // another object's mode
    };
    uint64_t position = 901;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        SCOPED_TRACE(c.mode);
        Input(c.input);
        instance->aliasMode = c.mode;
        instance->aliasModeMask = c.mask;
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item("GREEN\x05PARK ROAD", kItemTestStreet, position++), &cell), KT_OK);
        EXPECT_EQ(cell.score, c.score);
    }
    instance->aliasMode = 0;
}

TEST_F(EngineItemCompare, ExcludedWordsGiveTwoWindowsLaterFirst) {
    Input("HIGH A B C D HIGH");
    ASSERT_EQ(tokens[0].wordCount, 6);
    DataItem *item = Item("HIGH");
    item->excludedStart = 2;
    item->excludedEnd = 4;
    MatrixCell cell{};
    ASSERT_EQ(Compare(item, &cell), KT_OK);
    EXPECT_EQ(cell.score, 100u);
    EXPECT_EQ(cell.firstWord, 5);  // window 4-5 first; the equal result of 0-1 does not replace it
    // The only occurrence inside the excluded words is not found.
    Input("A B HIGH C D E", 1);
    DataItem *hidden = Item("HIGH", kItemTestStreet, 901);
    hidden->excludedStart = 2;
    hidden->excludedEnd = 4;
    MatrixCell none{};
    ASSERT_EQ(Compare(hidden, &none, 1), KT_OK);
    EXPECT_EQ(none.score, 0u);
}

TEST_F(EngineItemCompare, AtMostTenAlternatives) {
    instance->compare.checkSubItemOrder = List({{kItemTestStreet, 0, 0}});
    instance->compare.checkSubItemOrder.mask = uint64_t{1} << kItemTestStreet;
    Input("HIGH HIGH HIGH HIGH HIGH HIGH HIGH HIGH HIGH HIGH HIGH HIGH HIGH");
    MatrixCell cell{};
    // PARK is missing, so every HIGH is tried as a start and ties the first.
    ASSERT_EQ(Compare(Item("HIGH PARK"), &cell), KT_OK);
    EXPECT_EQ(cell.score, 66u);  // a street of two counted forms with one matched
    EXPECT_LE(cell.alternativeCount, kt::engine::kCellAlternatives);
    EXPECT_EQ(cell.alternativeCount, kt::engine::kCellAlternatives);
}

TEST(EngineItemAlias, NextAliasWalksAliasesAndSubItems) {
    struct Case {
        const char *text;
        uint32_t instance;
        uint32_t size;
        const char *copied;
        uint32_t aliases;
        uint32_t secondKind;
        size_t next;  // offset of the returned position
    };
    const Case cases[] = {
        {"HIGH\x05ST", 0, 256, "HIGH", 0, 0, 4},
        {"\x05ST\x0bX", 0, 256, "ST", 1, 0, 3},
        {"\x0bX", 0, 256, "X", 1, 1, 2},
        {"A\x11" "B\x11" "C\x05Z", 1, 256, "B\x11" "C", 0, 0, 5},
        {"A\x11" "B", 3, 256, "", 0, 0, 3},
        {"ABCDEF\x05Z", 0, 4, "ABC", 0, 0, 6},  // cut, the walk still ends at the separator
    };
    for (const Case &c : cases) {
        char out[256];
        uint32_t aliases = 0, second = 0;
        const char *next = kt::engine::NextAlias(out, c.text, c.size, c.instance, &aliases, &second);
        EXPECT_STREQ(out, c.copied);
        EXPECT_EQ(aliases, c.aliases);
        EXPECT_EQ(second, c.secondKind);
        EXPECT_EQ(static_cast<size_t>(next - c.text), c.next);
    }
}

TEST_F(EngineItemCompare, CanSkipScoreChar) {
    std::strcpy(instance->scoring.scoreSkipChars, "-/");
    instance->scoring.scoreSkipCharsLength = 2;
    EXPECT_EQ(kt::engine::CanSkipScoreChar(instance.get(), '-'), 1);
    EXPECT_EQ(kt::engine::CanSkipScoreChar(instance.get(), '/'), 1);
    EXPECT_EQ(kt::engine::CanSkipScoreChar(instance.get(), 'A'), 0);
    EXPECT_EQ(kt::engine::CanSkipScoreChar(instance.get(), 0), 0);
}

TEST_F(EngineItemCompare, OrganisationWordsInAnyOrder) {
    constexpr uint32_t kOrganisation = 2;
    instance->compare.orgSpecial = List({{kOrganisation, 0, 0}});
    struct Case {
        const char *data;
        const char *input;
        bool special;  // the word-by-word compare wrote the cell
    };
    const Case cases[] = {
        {"ACME TRADING", "TRADING ACME", true},
        {"!!!", "ACME", false},   // no data words: the cell is left alone
        {"ACME", "", false},      // no class runs in the token
    };
    uint64_t pos = 1000;
    uint32_t index = 0;
    for (const Case &c : cases) {
        FreeToken(&tokens[index % kItemTestTokens]);
        tokens[index % kItemTestTokens] = EngineToken{};
        Input(c.input, index % kItemTestTokens);
        tokens[index % kItemTestTokens].userBits = 0x4;
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item(c.data, kOrganisation, pos++), &cell, index % kItemTestTokens), KT_OK);
        EXPECT_EQ(cell.dollarMark, c.special ? 1u : 0u) << c.data;
        if (c.special) {
            EXPECT_EQ(cell.score, 100u);
            EXPECT_EQ(cell.coverage, 1);
            EXPECT_EQ(cell.lastChar, 11);
        } else {
            EXPECT_LT(cell.score, 100u) << c.data;
        }
        ++index;
    }
}

// ---- memo ----------------------------------------------------------------------

TEST_F(EngineItemCompare, SecondCandidateReusesTheCell) {
    Input("HIGH PARK");
    DataItem *first = Item("HIGH");
    MatrixCell cell{};
    ASSERT_EQ(Compare(first, &cell), KT_OK);
    EXPECT_EQ(cell.reusedMark, 0u);
    EXPECT_EQ(Remembered(), 1u);
    // Another candidate's record with the same level: its text is not read.
    DataItem *second = Item("GREEN", kItemTestStreet, 500);
    char *ownText = second->text;
    MatrixCell again{};
    ASSERT_EQ(Compare(second, &again), KT_OK);
    EXPECT_EQ(again.reusedMark, 1u);
    EXPECT_EQ(again.score, cell.score);
    EXPECT_EQ(again.coverage, cell.coverage);
    EXPECT_EQ(again.lastChar, cell.lastChar);
    EXPECT_EQ(second->text, ownText);
    EXPECT_EQ(Remembered(), 1u);
    // The other token is another comparison.
    Input("GREEN", 1);
    MatrixCell other{};
    ASSERT_EQ(Compare(second, &other, 1), KT_OK);
    EXPECT_EQ(other.reusedMark, 0u);
    EXPECT_EQ(other.score, 100u);
    EXPECT_EQ(Remembered(), 2u);
}

TEST_F(EngineItemCompare, ExcludedWordsAreSeparateEntries) {
    Input("HIGH A B C");
    DataItem *whole = Item("HIGH");
    MatrixCell cell{};
    ASSERT_EQ(Compare(whole, &cell), KT_OK);
    EXPECT_EQ(cell.score, 100u);
    DataItem *excluded = Item("HIGH", kItemTestStreet, 500);
    excluded->excludedStart = 0;
    excluded->excludedEnd = 1;
    MatrixCell part{};
    ASSERT_EQ(Compare(excluded, &part), KT_OK);
    EXPECT_EQ(part.reusedMark, 0u);
    EXPECT_EQ(part.score, 0u);
    EXPECT_EQ(Remembered(), 2u);
}

TEST_F(EngineItemCompare, AmbiguousFlagComesBackFromTheEntry) {
    Input("HIGH");
    uint32_t flag = 0;
    MatrixCell cell{};
    ASSERT_EQ(Compare(Item("HIGH", kItemTestPoBox), &cell, 0, &flag), KT_OK);
    EXPECT_EQ(flag, 1u);  // a PO box alignment examined an occurrence
    uint32_t later = 0;
    MatrixCell again{};
    ASSERT_EQ(Compare(Item("HIGH", kItemTestPoBox), &again, 0, &later), KT_OK);
    EXPECT_EQ(again.reusedMark, 1u);
    EXPECT_EQ(later, 1u);
}

// A new search empties the memo (a reset of the list, as the search driver
// does) and its entries' blocks are used again: the new search's
// comparisons are computed afresh, not read from what an earlier search
// left in the blocks, and the memo then holds exactly the new search's.
TEST_F(EngineItemCompare, EmptiedMemoHoldsOnlyTheNewSearch) {
    Input("HIGH");
    // More entries than one chunk of blocks holds, all scoring 100.
    const uint64_t earlier = kt::engine::kRetentionChunkEntries + 3;
    for (uint64_t n = 0; n < earlier; ++n) {
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item("HIGH", kItemTestStreet, 1000 + n), &cell), KT_OK);
        ASSERT_EQ(cell.score, 100u);
    }
    ASSERT_EQ(Remembered(), earlier);
    const uint32_t chunks = instance->compare.retentionStore.chunkCount;
    ASSERT_EQ(KTListReset(instance->compare.scoreRetention), KT_OK);

    // The same keys (token and level position) with other texts: a text with
    // no letter of the token scores 0, the token's own text 100.
    struct Case {
        const char *text;
        uint64_t position;
        uint32_t score;
    };
    const Case cases[] = {{"PARK", 1000, 0}, {"HIGH", 1001, 100}, {"PARK", 1000 + earlier - 1, 0}, {"PARK", 900, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item(c.text, kItemTestStreet, c.position), &cell), KT_OK);
        EXPECT_EQ(cell.reusedMark, 0u);
        EXPECT_EQ(cell.score, c.score);
    }
    EXPECT_EQ(instance->compare.retentionStore.chunkCount, chunks);  // no block taken anew
    // The list holds the new entries only, in the order they were made (the
    // hashed index finds them; the list is not kept sorted).
    const Case ordered[] = {cases[0], cases[1], cases[2], cases[3]};
    ASSERT_EQ(Remembered(), std::size(ordered));
    for (uint64_t i = 0; i < std::size(ordered); ++i) {
        SCOPED_TRACE(i);
        kt::engine::ScoreRetentionEntry held{};
        ASSERT_EQ(KTListGet(instance->compare.scoreRetention, i, &held), KT_OK);
        EXPECT_EQ(held.dataPosition, ordered[i].position);
        EXPECT_EQ(held.tokenIndex, 0u);
        EXPECT_EQ(held.cell.score, ordered[i].score);
        EXPECT_EQ(held.status, 0u);
    }
    // A later candidate at one of those levels reads the new result.
    MatrixCell again{};
    ASSERT_EQ(Compare(Item("HIGH", kItemTestStreet, 1000), &again), KT_OK);
    EXPECT_EQ(again.reusedMark, 1u);
    EXPECT_EQ(again.score, 0u);
}

// A search that compares more items than the memo may hold: once the
// memo is full it forgets what it holds and the new comparisons are
// written over its blocks in turn, so the comparisons met again (a
// street's items, with each record below it) stay remembered; what was
// forgotten is compared afresh with the result it had. No block beyond the
// bound is taken and the list keeps its count (its room is not given back
// and taken again). After the search the store keeps its first chunks only.
TEST_F(EngineItemCompare, FullMemoStartsAgain) {
    Input("HIGH");
    const uint64_t bound = uint64_t{kt::engine::kRetentionMaxChunks} * kt::engine::kRetentionChunkEntries;
    for (uint64_t n = 0; n < bound; ++n) {
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item(n % 2 == 0 ? "HIGH" : "PARK", kItemTestStreet, 1000 + n), &cell), KT_OK);
    }
    ASSERT_EQ(Remembered(), bound);
    ASSERT_EQ(instance->compare.retentionStore.chunkCount, kt::engine::kRetentionMaxChunks);
    struct Case {
        const char *text;
        uint64_t position;
        uint32_t score;
        uint32_t reused;
    };
    const auto run = [&](const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.position);
            MatrixCell cell{};
            ASSERT_EQ(Compare(Item(c.text, kItemTestStreet, c.position), &cell), KT_OK);
            EXPECT_EQ(cell.score, c.score);
            EXPECT_EQ(cell.reusedMark, c.reused);
            EXPECT_EQ(Remembered(), bound);
        }
    };
    run({
        {"HIGH", 1000 + bound, 100, 0},      // past the bound: computed, and the memo starts again with it
        {"PARK", 1000 + bound, 100, 1},      // read back (HIGH's result at that level)
        {"PARK", 1000 + bound + 1, 0, 0},
        {"HIGH", 1000, 100, 0},              // forgotten: computed afresh
        {"PARK", 1000, 100, 1},              // and remembered again
        {"HIGH", 1000 + bound + 1, 0, 1},    // (PARK's result)
    });
    // Three blocks written over: the rest of them once more, and the memo
    // still knows every comparison since it started again.
    for (uint64_t n = 3; n < bound; ++n) {
        MatrixCell cell{};
        ASSERT_EQ(Compare(Item("PARK", kItemTestStreet, 5000000 + n), &cell), KT_OK);
        ASSERT_EQ(cell.reusedMark, 0u);
    }
    run({{"HIGH", 5000003, 0, 1}, {"PARK", 1000 + bound, 100, 1}});
    // The next new comparison starts it again: the earlier ones are forgotten.
    run({{"HIGH", 6000000, 100, 0}, {"PARK", 1000 + bound, 0, 0}, {"HIGH", 6000000, 100, 1}});
    EXPECT_EQ(instance->compare.retentionStore.chunkCount, kt::engine::kRetentionMaxChunks);
    // The next search empties the list and gives back the chunks above those kept.
    ASSERT_EQ(KTListReset(instance->compare.scoreRetention), KT_OK);
    kt::engine::TrimRetentionStore(&instance->compare.retentionStore);
    EXPECT_EQ(instance->compare.retentionStore.chunkCount, kt::engine::kRetentionKeptChunks);
    MatrixCell fresh{};
    ASSERT_EQ(Compare(Item("HIGH", kItemTestStreet, 1000), &fresh), KT_OK);
    EXPECT_EQ(fresh.reusedMark, 0u);
    EXPECT_EQ(fresh.score, 100u);
    EXPECT_EQ(Remembered(), 1u);
}

// ---- failures --------------------------------------------------------------

using EngineItemCompareMemory = kt::test::PlainAllocatorTest<EngineItemCompare>;

TEST_F(EngineItemCompareMemory, FormBlockFailureAddsNoEntry) {
    Input("HIGH");
    DataItem *item = Item("HIGH");
    gdwMaxMemBytes = gdwUsedMemBytes;
    MatrixCell cell{};
    cell.score = 55;
    EXPECT_EQ(Compare(item, &cell), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_NE(kt::test::NewestErrorTexts(2).find("VOV: Allocating equivalence block"), std::string::npos)
        << kt::test::NewestErrorTexts(2);
    EXPECT_EQ(cell.score, 0u);
    EXPECT_EQ(Remembered(), 0u);
    // With memory the same comparison succeeds and is remembered.
    MatrixCell retry{};
    EXPECT_EQ(Compare(item, &retry), KT_OK);
    EXPECT_EQ(retry.score, 100u);
    EXPECT_EQ(Remembered(), 1u);
}

TEST_F(EngineItemCompareMemory, RetentionFailureKeepsTheResult) {
    Input("HIGH");
    DataItem *warm = Item("HIGH", kItemTestStreet, 400);
    HLIST retention = instance->compare.scoreRetention;
    instance->compare.scoreRetention = nullptr;  // grow the work blocks without an entry
    MatrixCell warmCell{};
    ASSERT_EQ(Compare(warm, &warmCell), KT_OK);
    instance->compare.scoreRetention = retention;
    DataItem *item = Item("HIGH");
    gdwMaxMemBytes = gdwUsedMemBytes;
    MatrixCell cell{};
    EXPECT_EQ(Compare(item, &cell), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_NE(kt::test::NewestErrorTexts(2).find("Unable to add retention to list"), std::string::npos)
        << kt::test::NewestErrorTexts(2);
    EXPECT_EQ(cell.score, 100u);  // the computed result stays in the cell
    EXPECT_EQ(Remembered(), 0u);
}

}  // namespace
