// The premise-number search of the single-line search: a match context made
// by hand over the merged record of a street (or range) of a small tree, the
// number pieces placed in the record's own data or by a scan below it, and
// the number results it adds with their positions, data and scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "dictionary/glue/slg_glue.h"
#include "dictionary/glue/slg_number.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_mvs.h"
#include "kt_store.h"
#include "support/plain_memory_fixture.h"
#include "support/store_fixture.h"

namespace {

using kt::slg::MorvaneGlueInstance;
using kt::slg::SingleLineResult;
using kt::slg::SlgMatchContext;
using kt::test::RangeContents;
using kt::test::RangeItemContents;
using kt::test::TreeWriter;

// Search passes this table with a literal count of 2, so a row added or removed here has to be
// matched by the count there.
const OLT kSlgNumTestElements[] = {{KT_OBJ_PREMISE, 0xffff, 0xffff}, {KT_OBJ_POBOX, 0xffff, 0xffff}};

// What a test reads of one added result.
struct SlgNumSeen {
    // Added and the expected rows fill this struct by position in braces, so the order of the
    // fields matters: inserting one in the middle would shift the values after it without a
    // compile error.
    uint64_t position = 0;
    uint32_t scoreSum = 0;
    uint32_t matched = 0;
    uint32_t unmatched = 0;
    // Bit n stands for a piece of term n that found no match, so one left-over piece of term 3
    // gives 1 << 3 = 8.
    uint64_t mask = 0;
    uint32_t rangeFlag = 0;
};

// Walks the objects and their levels in order and returns the first level at the position. A null
// record fails the loop condition at once and gives nullptr. The level returned belongs to the
// record, so it must not be used after the record is freed.
const LLDLevel *SlgNumTestLevelAt(const LLD *lld, uint64_t position) {
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) {
            if (lld->pptObj[o]->pptLevel[l]->dwPos == position) return lld->pptObj[o]->pptLevel[l];
        }
    }
    return nullptr;
}

// root
//   place LONDON
//     street HIGH ST: premises 10, 12, 14 (with flat 2 below 14), range 1-9 odd
//     street MILL LANE: premise 3, organisation ACME with premise 3
class SlgNumberTest : public kt::test::StoreTest {
protected:
    // The nodes down to the flat already exist by now, made by the member initialisers. The range
    // and Mill Lane are added here, and the tree has to be complete before it is written and the
    // store opened on it.
    void SetUp() override {
        StoreTest::SetUp();
        RangeContents odd;
        // Five members from 1 give 1, 3, 5, 7 and 9. Counted from zero, 5 is member 2 and 7 is
        // member 3, the two numbers the range tests look for.
        odd.memberCount = 5;
        RangeItemContents item;
        item.start = tree_.Word("1");
        odd.items.push_back(item);
        range_ = high_.Child(KT_OBJ_RANGE).Range(odd);
        mill_ = london_.Child(KT_OBJ_STREET).Tag(0, {"MILL", "LANE"});
        millThree_ = mill_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        acmeThree_ = mill_.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"}).Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        WriteDataSet(tree_, dict_);
        store_ = OpenOk();
        // The number search reaches the store through the instance, so this assignment has to
        // follow the opening.
        instance_.store = store_;
    }
    void TearDown() override {
        // Two things are released per context: the list of added results, and the merged record
        // that Context copied for the first result. Both go before the base fixture's teardown. A
        // test that puts a result of its own into the list therefore hands it over and must not
        // free it.
        for (SlgMatchContext &context : contexts_) {
            kt::slg::FreeResultList(context.added);
            kt::slg::DeleteLLData(&context.first.data, 1);
        }
        StoreTest::TearDown();
    }

    // A context whose first result is the merged record of position, with
    // the number pieces given as (word, term) pairs.
    SlgMatchContext &Context(uint64_t position, const std::vector<std::pair<std::string, uint32_t>> &pieces) {
        // A test may hold several contexts at once by reference, and each has a pointer to its own
        // first result in current. The deque keeps its elements in place when another is appended
        // at the end; a vector could move them and leave both dangling.
        contexts_.emplace_back();
        SlgMatchContext &context = contexts_.back();
        context.instance = &instance_;
        // The store is positioned first because the merged read below it is not given the position
        // among its arguments. Swapping the two requests would read from wherever the store stood
        // before.
        LL2Request at = Request(KT_LL2_POSITION, store_, {position});
        EXPECT_EQ(Run(at), KT_OK);
        LL2Request merged = Request(KT_LL2_READ_MERGED, store_, {0, 0, 0, tree_.TreeSize()});
        EXPECT_EQ(Run(merged), KT_OK);
        // The test's own copy: the store's record changes with its next read.
        EXPECT_EQ(kt::slg::CombineLLData(store_, reinterpret_cast<const LLD *>(KT_LL2_SLOT(&merged, 5)), nullptr,
                                         &context.first.data),
                  KT_OK);
        context.first.dataPosition = position;
        context.first.valid = 1;
        // An arbitrary start value that makes the carry-over visible: a fully matched piece is
        // worth 100, so a result built from this one shows 107 and one that forgot it shows 100.
        context.first.scoreSum = 7;
        context.current = &context.first;
        // The words are joined by one blank, and the start is taken after that blank is added, so
        // it points at the word's first character. The pieces "14" and "2" give the text "14 2"
        // with starts 0 and 3.
        for (const auto &[word, term] : pieces) {
            if (!context.numberText.empty()) context.numberText += ' ';
            context.pieceStart.push_back(static_cast<uint32_t>(context.numberText.size()));
            context.pieceTerm.push_back(term);
            context.numberText += word;
        }
        return context;
    }

    StatusCode Search(SlgMatchContext &context, bool premiseSetAside = false) {
        return kt::slg::SearchDatastoreForNumber(context, premiseSetAside, kSlgNumTestElements, 2);
    }

    // Besides copying out the fields, this checks that the listed results own their data and are
    // valid, so a test that calls it gets both checks for the whole list. The order is that of the
    // list, from its head.
    static std::vector<SlgNumSeen> Added(const SlgMatchContext &context) {
        std::vector<SlgNumSeen> seen;
        for (const SingleLineResult *r = context.added; r != nullptr; r = r->next) {
            EXPECT_TRUE(r->ownsData);
            EXPECT_EQ(r->valid, 1u);
            seen.push_back({r->dataPosition, r->scoreSum, r->matchedPieces, r->unmatchedPieces, r->unmatchedMask,
                            r->rangeFlag});
        }
        return seen;
    }

    // The order of these members is part of the setup, since members are initialised as declared:
    // the tree needs the dictionary writer, London needs the tree, and the streets and premises
    // need their parents.
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "ST"});
    TreeWriter::Node ten_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"10"});
    TreeWriter::Node twelve_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    TreeWriter::Node fourteen_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"14"});
    TreeWriter::Node flat_ = fourteen_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    // The root is a placeholder for these four nodes, which need some value at construction. SetUp
    // assigns the real ones, so their positions mean nothing before it has run.
    TreeWriter::Node range_ = tree_.Root();
    TreeWriter::Node mill_ = tree_.Root();
    TreeWriter::Node millThree_ = tree_.Root();
    TreeWriter::Node acmeThree_ = tree_.Root();
    kt::store::StoreInstance *store_ = nullptr;
    MorvaneGlueInstance instance_;
    std::deque<SlgMatchContext> contexts_;
};

// The score is the carried 7 plus 100 for the matched piece. With "12 99" the left-over piece
// takes nothing off the sum: it shows in the unmatched count and in the mask. If nothing fits, the
// search still returns KT_OK and the list stays empty.
TEST_F(SlgNumberTest, ANumberBelowTheStreetGivesOneResultPerPremiseScoredByItsPieces) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, uint32_t>> pieces;
        std::vector<SlgNumSeen> expected;  // newest first
    };
    // The first result's score sum (7) is carried into every number result.
    const Case cases[] = {
        {"exact premise", {{"12", 0}}, {{twelve_.Position(), 107, 1, 0, 0, 0}}},
        {"a piece left over sets its term's bit", {{"12", 0}, {"99", 3}}, {{twelve_.Position(), 107, 1, 1, 8, 0}}},
        {"nothing fits", {{"99", 2}}, {}},
    };
    // The cases share one instance and one street without clearing the scanned list. That works
    // because their texts differ: "12", "12 99" and "99". A case that repeated a text would be
    // skipped as already scanned and add nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlgMatchContext &context = Context(high_.Position(), c.pieces);
        ASSERT_EQ(Search(context), KT_OK);
        const std::vector<SlgNumSeen> seen = Added(context);
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // rows by the number of results seen.
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].position, c.expected[i].position);
            EXPECT_EQ(seen[i].scoreSum, c.expected[i].scoreSum);
            EXPECT_EQ(seen[i].matched, c.expected[i].matched);
            EXPECT_EQ(seen[i].unmatched, c.expected[i].unmatched);
            EXPECT_EQ(seen[i].mask, c.expected[i].mask);
        }
        if (!seen.empty()) {
            // The result's data: the street's levels and the premise found.
            EXPECT_NE(SlgNumTestLevelAt(context.added->data, high_.Position()), nullptr);
            EXPECT_NE(SlgNumTestLevelAt(context.added->data, seen[0].position), nullptr);
        }
    }

    // Two premises of one number below one street: one result each.
    SlgMatchContext &mill = Context(mill_.Position(), {{"3", 0}});
    ASSERT_EQ(Search(mill), KT_OK);
    std::vector<uint64_t> positions;
    for (const SlgNumSeen &s : Added(mill)) positions.push_back(s.position);
    // Sorting makes the check independent of the order in which the scan lists the two premises.
    // The expected pair relies on the premise directly below the street having the lower position,
    // as it was added to the tree first.
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<uint64_t>{millThree_.Position(), acmeThree_.Position()}));
}

// Mill Lane has two premises numbered 3. With a maximum of 1 the second one fails the search, yet
// the result added before it stays in the list. With a maximum of 2 both fit, so reaching the
// maximum exactly is no overflow.
TEST_F(SlgNumberTest, MorePremisesThanTheMaximumOfResultsFailTheSearch) {
    struct Case {
        uint64_t maximum;
        StatusCode status;
        size_t added;
    };
    for (const Case c : {Case{1, KT_ERR_MVS_OVERFLOW, 1}, Case{2, KT_OK, 2}}) {
        SCOPED_TRACE(c.maximum);
        instance_.maxResults = c.maximum;
        // Both rounds search the same street for the same text. Without the clearing, the second
        // would find the pair already scanned and add nothing, whatever the maximum.
        instance_.scanned.clear();
        SlgMatchContext &context = Context(mill_.Position(), {{"3", 0}});
        EXPECT_EQ(Search(context), c.status);
        EXPECT_EQ(Added(context).size(), c.added);
    }
}

// The record of scans is kept in the instance, not in the context, so a new context for the same
// street still sees it. An entry is the pair of position and number text, and both have to agree
// for a scan to be skipped.
TEST_F(SlgNumberTest, AStreetIsScannedOncePerNumberTextInASearch) {
    SlgMatchContext &first = Context(high_.Position(), {{"12", 0}});
    ASSERT_EQ(Search(first), KT_OK);
    EXPECT_EQ(Added(first).size(), 1u);
    ASSERT_EQ(instance_.scanned.size(), 1u);
    EXPECT_EQ(instance_.scanned[0].position, high_.Position());
    EXPECT_EQ(instance_.scanned[0].text, "12");

    // The same street found again with the same text: nothing new.
    SlgMatchContext &again = Context(high_.Position(), {{"12", 0}});
    // Skipping a repeated scan counts as success: the status is KT_OK, the list is empty and no
    // second entry is noted.
    ASSERT_EQ(Search(again), KT_OK);
    EXPECT_TRUE(Added(again).empty());
    EXPECT_EQ(instance_.scanned.size(), 1u);

    // Another text is scanned.
    SlgMatchContext &other = Context(high_.Position(), {{"10", 0}});
    ASSERT_EQ(Search(other), KT_OK);
    EXPECT_EQ(Added(other).size(), 1u);
    EXPECT_EQ(instance_.scanned.size(), 2u);
}

// The scan does find premise 12, but compares its position with those already in the list before
// it adds anything.
TEST_F(SlgNumberTest, AResultAlreadyListedAtThePositionFoundIsNotBuiltAgain) {
    SlgMatchContext &context = Context(high_.Position(), {{"12", 0}});
    SingleLineResult *listed = kt::slg::NewResult();
    ASSERT_NE(listed, nullptr);
    listed->dataPosition = twelve_.Position();
    // The count is left at 0 although the list now holds a result, so a count of 0 afterwards
    // shows that the search itself added nothing. The context owns the result from here on, and
    // TearDown frees it.
    context.added = listed;
    ASSERT_EQ(Search(context), KT_OK);
    EXPECT_EQ(context.added, listed);
    EXPECT_EQ(listed->next, nullptr);
    EXPECT_EQ(context.addedCount, 0u);
}

TEST_F(SlgNumberTest, PremisePartsOutOfTheItemOrderLoseFortyWhenScoringAsksForIt) {
    // The order puts premise level 0 before level 1, that is the house before the flat below it.
    instance_.itemOrder = {{KT_OBJ_PREMISE, 0, 0}, {KT_OBJ_PREMISE, 1, 0}};
    struct Case {
        int8_t outOfOrder;
        const char *first;
        const char *second;
        uint32_t scoreSum;
    };
    // Two matched pieces give 7 + 100 + 100 = 207. With outOfOrder set, "2 14" meets the level 1
    // item before the level 0 item and loses 40, which leaves 167. With it at 0 the same text
    // keeps 207.
    const Case cases[] = {
        {0, "14", "2", 207}, {1, "14", "2", 207},  // in item order
        {0, "2", "14", 207}, {1, "2", "14", 167},  // flat before house
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.outOfOrder} << " " << c.first << " " << c.second);
        instance_.outOfOrder = c.outOfOrder;
        // Each of the two texts occurs in two cases on the same street, so the second use would
        // otherwise be skipped as scanned.
        instance_.scanned.clear();
        SlgMatchContext &context = Context(high_.Position(), {{c.first, 0}, {c.second, 1}});
        ASSERT_EQ(Search(context), KT_OK);
        const std::vector<SlgNumSeen> seen = Added(context);
        ASSERT_EQ(seen.size(), 1u);
        // The result stands at the deeper of the two matched premises, whichever of them was typed
        // first.
        EXPECT_EQ(seen[0].position, flat_.Position());
        EXPECT_EQ(seen[0].matched, 2u);
        EXPECT_EQ(seen[0].scoreSum, c.scoreSum);
    }
}

TEST_F(SlgNumberTest, AMemberOfTheMatchedRangeIsFoundInTheRecordItselfWithoutAScan) {
    // The dictionary record named member 2 of the range (5): its text hangs
    // on the range's first item as the match scoring left it.
    SlgMatchContext &context = Context(range_.Position(), {{"5", 0}});
    // Together with the text placed on the range item below, this marks the first result as one
    // member of a range, which lets the search match the number without going to the store.
    context.first.rangeFlag = 1;
    // The helper returns a const level, but this record is the copy made by Context, so writing to
    // it does not touch what the store holds.
    LLDLevel *own = const_cast<LLDLevel *>(SlgNumTestLevelAt(context.first.data, range_.Position()));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->ptRange, nullptr);
    own->ptRange->tFirst.psMatch = static_cast<char *>(KTStoreFixed("5", 2));
    ASSERT_EQ(Search(context), KT_OK);
    const std::vector<SlgNumSeen> seen = Added(context);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].position, range_.Position());
    EXPECT_EQ(seen[0].scoreSum, 107u);
    EXPECT_EQ(seen[0].rangeFlag, 1u);
    // A direct match moves current on to the new result and uses up the number text. In the memory
    // test, Reset has to undo both before the same context can be searched again.
    EXPECT_EQ(context.current, context.added);
    EXPECT_TRUE(context.numberText.empty());
    EXPECT_TRUE(instance_.scanned.empty());  // no scan ran
    const LLDLevel *range = SlgNumTestLevelAt(context.added->data, range_.Position());
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range->ptRange, nullptr);
    ASSERT_NE(range->ptRange->tFirst.psMatch, nullptr);
    EXPECT_STREQ(range->ptRange->tFirst.psMatch, "5");
}

// No premise 7 stands in the tree; 7 is member 3 of the odd range. The five members share the
// range's position, so the text on the first range item is what tells which of them was found.
TEST_F(SlgNumberTest, AMemberFoundByTheScanCarriesItsNumberOnTheRange) {
    SlgMatchContext &context = Context(high_.Position(), {{"7", 0}});
    ASSERT_EQ(Search(context), KT_OK);
    const std::vector<SlgNumSeen> seen = Added(context);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].position, range_.Position());
    EXPECT_EQ(seen[0].rangeFlag, 1u);
    const LLDLevel *range = SlgNumTestLevelAt(context.added->data, range_.Position());
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range->ptRange, nullptr);
    ASSERT_NE(range->ptRange->tFirst.psMatch, nullptr);
    EXPECT_STREQ(range->ptRange->tFirst.psMatch, "7");
}

// Memory running out at any step of a direct match or a scan gives -1001
// and leaves nothing behind; with enough memory the results come.
class SlgNumberMemoryTest : public kt::test::PlainAllocatorTest<SlgNumberTest> {
protected:
    static uint64_t HeapBytes() {
        MemUsage usage{};
        KTMemUsage(&usage);
        return usage.qwHeapBytes;
    }
    // Puts the context back as it was before its search.
    static void Reset(SlgMatchContext &context, const std::string &text, std::vector<uint32_t> starts) {
        // The list is freed before current is set back because a direct match leaves current
        // pointing into it. The text and starts are given again since a search consumes them. All
        // terms become 0, as both contexts of the test were made with term 0.
        kt::slg::FreeResultList(context.added);
        context.added = nullptr;
        context.addedCount = 0;
        context.current = &context.first;
        context.numberText = text;
        context.pieceStart.assign(starts.begin(), starts.end());
        context.pieceTerm.assign(context.pieceStart.size(), 0);
    }
};

// The heap limit starts at what is in use and is raised by 16 bytes a round until a search
// succeeds, so an allocation that fails in one round succeeds in a later one and the next becomes
// the point of failure.
TEST_F(SlgNumberMemoryTest, RunningOutAnywhereGivesNoMemoryAndLeavesNothing) {
    SlgMatchContext &direct = Context(range_.Position(), {{"5", 0}});
    LLDLevel *own = const_cast<LLDLevel *>(SlgNumTestLevelAt(direct.first.data, range_.Position()));
    ASSERT_NE(own, nullptr);
    own->ptRange->tFirst.psMatch = static_cast<char *>(KTStoreFixed("5", 2));
    SlgMatchContext &scan = Context(high_.Position(), {{"2", 0}, {"14", 0}});
    struct Case {
        SlgMatchContext *context;
        std::string text;
        std::vector<uint32_t> starts;
    };
    // The starts repeat what Context worked out: in "2 14" the pieces begin at 0 and 2.
    const Case cases[] = {{&direct, "5", {0}}, {&scan, "2 14", {0, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // One search first, so that the store's own buffers have grown.
        ASSERT_EQ(Search(*c.context), KT_OK);
        bool succeeded = false;
        for (uint64_t room = 0; room < 64 * 1024 && !succeeded; room += 16) {
            Reset(*c.context, c.text, c.starts);
            instance_.scanned.clear();
            // Measured after the reset and the clearing, so that nothing freed there is counted
            // for or against this round.
            const uint64_t base = HeapBytes();
            gdwMaxMemBytes = base + room;
            const StatusCode status = Search(*c.context);
            // The limit is lifted straight after the search, so that the checks and the second
            // reset cannot run into it themselves.
            gdwMaxMemBytes = 0xFFFFFFFFu;
            ASSERT_TRUE(status == KT_OK || status == KT_ERR_NO_MEMORY) << status << " with room " << room;
            succeeded = status == KT_OK;
            if (succeeded) {
                EXPECT_EQ(Added(*c.context).size(), 1u);
            }
            Reset(*c.context, c.text, c.starts);
            // Holds for failed and successful rounds alike: once the list is freed and the context
            // restored, a difference from the base is memory the search did not give back.
            EXPECT_EQ(HeapBytes(), base) << "room " << room;
        }
        // The loop also ends when the room reaches 64 KiB; this tells that end apart from a search
        // that succeeded.
        EXPECT_TRUE(succeeded);
    }
}

// The piece score over hand-made items: 100 for an item that covers its
// piece from its first character, 80 otherwise, less 10 for number-range
// and suffix matches.
TEST(SlgNumberPieceScoreTest, EachMatchedPieceScoresByHowItsItemCoveredIt) {
    // The text has the piece "12" at 0 with 2 characters and "3-5" at 3 with 3 characters, of
    // terms 1 and 4. If only "12" is matched, the mask is 1 << 4 = 16; if only "3-5" is, it is 1
    // << 1 = 2; if neither is, it is 18.
    MorvaneGlueInstance instance;
    SlgMatchContext context;
    context.instance = &instance;
    context.numberText = "12 3-5";
    context.pieceStart = {0, 3};
    context.pieceTerm = {1, 4};
    struct Case {
        const char *name;
        uint64_t flags;
        uint64_t inputPos;
        uint64_t chars;
        bool direct;
        uint32_t score;
        uint32_t matched;
        uint64_t mask;
    };
    // The deductions add up: "3-5" covered as a number range with a passed suffix gives 100 - 10 -
    // 10 = 80. The range-first flag lifts the range deduction for "12" but not for the hyphenated
    // piece. A secondary or merely partial item counts for nothing, so both pieces stay unmatched.
    const Case cases[] = {
        {"whole piece", KT_MATCH_FULL, 0, 2, false, 100, 1, 1u << 4},
        {"part of the piece", KT_MATCH_FULL, 0, 1, false, 80, 1, 1u << 4},
        {"not from its first character", KT_MATCH_FULL, 1, 1, false, 80, 1, 1u << 4},
        {"second word in a scan", KT_MATCH_FULL | KT_MATCH_SECOND_WORD, 0, 2, false, 80, 1, 1u << 4},
        {"second word in the record", KT_MATCH_FULL | KT_MATCH_SECOND_WORD, 0, 2, true, 100, 1, 1u << 4},
        {"number range", KT_MATCH_NUMBER_RANGE, 0, 2, false, 90, 1, 1u << 4},
        {"number range, first", KT_MATCH_NUMBER_RANGE | KT_MATCH_RANGE_FIRST, 0, 2, false, 100, 1, 1u << 4},
        {"suffix passed", KT_MATCH_FULL | KT_MATCH_SUFFIX_PASSED, 0, 2, false, 90, 1, 1u << 4},
        {"secondary", KT_MATCH_FULL | KT_MATCH_SECONDARY, 0, 2, false, 0, 0, (1u << 1) | (1u << 4)},
        {"partial only", KT_MATCH_PARTIAL, 0, 2, false, 0, 0, (1u << 1) | (1u << 4)},
        {"hyphenated piece, number range first", KT_MATCH_NUMBER_RANGE | KT_MATCH_RANGE_FIRST, 3, 3, false, 90, 1,
         1u << 1},
        {"both penalties", KT_MATCH_NUMBER_RANGE | KT_MATCH_SUFFIX_PASSED, 3, 3, false, 80, 1, 1u << 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One real item followed by the end marker, so a single piece at most can be matched in
        // any case.
        MatchItem items[2] = {{100, {KT_OBJ_PREMISE, 0, 0}, c.flags, 0, c.inputPos, c.chars},
                              {KT_MATCH_END_POS, {}, 0, 0, 0, 0}};
        SingleLineResult result;
        EXPECT_EQ(kt::slg::SlgNumberPieceScore(context, items, 1, c.direct, result), c.score);
        EXPECT_EQ(result.matchedPieces, c.matched);
        EXPECT_EQ(result.unmatchedPieces, 2u - c.matched);
        EXPECT_EQ(result.unmatchedMask, c.mask);
    }
}

}  // namespace
