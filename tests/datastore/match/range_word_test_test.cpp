// The callback scan's test of one word of a range's sub-object against a
// search text, on ranges written by the tree writer: member texts, the walk
// that stops inside a number, the fit of the number part, the questions to
// the match function and what a hit reports; and the text pieces it uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datastore/match/range_fits.h"
#include "datastore/tree/store_tree.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "support/kernel_fixture.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::RangeWordHit;
using kt::store::RangeWordSearch;
using kt::test::DictionaryWriter;
using kt::test::RangeContents;
using kt::test::RangeItemContents;
using kt::test::TreeWriter;

// A match function that records its calls ("part:search|data"); parts 0 and
// 1 compare equal ignoring case, part 2 answers emptyNumber.
struct Recorder {
    // Holds the questions in the order they were asked, so a test can check both which questions
    // were put and which were left out.
    std::vector<std::string> calls;
    int emptyNumber = 1;
    // Record is asked about parts 0 to 2 in these tests, so 99 matches no part and failStatus
    // stays unused until a test sets failPart.
    uint32_t failPart = 99;
    StatusCode failStatus = KT_OK;
    // A start value that differs from the codes the tests pass, so a check on it shows that Record
    // received the caller's code.
    uint32_t objectCode = 0xffff;
};

// The result and the user pointer are filled in even when a failing status is returned. A test can
// therefore combine a fitting answer with an error and see that the status decides.
StatusCode Record(void *userData, uint32_t part, uint32_t objectCode, const char *searchPart, const char *dataPart,
                  int *result, void **userPointer) {
    auto *recorder = static_cast<Recorder *>(userData);
    recorder->calls.push_back(std::to_string(part) + ":" + searchPart + "|" + dataPart);
    recorder->objectCode = objectCode;
    *userPointer = recorder;
    *result = part == kt::store::kMatchPartEmptyNumber ? recorder->emptyNumber
                                                       : (KTStrICmpAnsi(searchPart, dataPart) == 0 ? 1 : 0);
    return part == recorder->failPart ? recorder->failStatus : KT_OK;
}

// With both defaults the step follows from the kind of item, as the ranges in SetUp show: five
// members run from 100 to 108 in twos, but from 123A to 123E letter by letter. Code 1 gives step 1
// for numbers, and code 2 takes the step from the step field.
RangeItemContents RangeWordItem(TreeWriter &tree, const char *start, uint32_t stepCode = 0, uint32_t step = 0) {
    RangeItemContents item;
    item.start = tree.Word(start);
    item.stepCode = stepCode;
    item.step = step;
    return item;
}

// Five members reach four steps beyond the start, so Flat 1 with step 1 ends at Flat 5. Type 1 is
// used for the range that carries fractions.
RangeContents Range(std::vector<RangeItemContents> items, uint32_t type = 0) {
    RangeContents range;
    range.type = type;
    range.memberCount = 5;
    range.items = std::move(items);
    return range;
}

// The order must match the list of ranges in SetUp, because the values index both that list and
// objects_. kRangeIds stays last, as it is the count.
enum RangeId { kFlat, kTwoItems, kLetter123, kLetter12, kFraction, kStepZero, kRangeIds };

// SetUp writes one street with all the ranges below it and loads each range object. Test then
// hands the object's raw bytes to RangeWordTest with a word given as plain text, so no child
// objects have to be written for the words.
class RangeWordTestScan : public kt::test::TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        DictionaryWriter dict;
        TreeWriter tree(dict);
        auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
        RangeContents ranges[kRangeIds] = {
            Range({RangeWordItem(tree, "Flat 1", 1)}),                              // Flat 1 to Flat 5
            Range({RangeWordItem(tree, "100"), RangeWordItem(tree, "Flat 1", 1)}),  // 100 to 108 step 2; Flat 1 to 5
            Range({RangeWordItem(tree, "123A")}),                                   // 123A to 123E
            Range({RangeWordItem(tree, "12A")}),                                    // 12A to 12E
            Range({RangeWordItem(tree, "5", 1)}, 1),                                // 5 1/2 to 9
            Range({RangeWordItem(tree, "Flat 1", 2, 0)}),                           // Flat 1 alone
        };
        // The first pair is the fraction added to the first member, which makes it 5 1/2. That is
        // why "5 1/4" lies below the range although its whole number is the start.
        ranges[kFraction].items[0].fractions = {1, 2, 0, 0};
        // The nodes are kept because their positions are read only after OpenBuilt, when each
        // object is loaded into the slot of its RangeId.
        std::vector<TreeWriter::Node> nodes;
        for (RangeContents &range : ranges) nodes.push_back(street.Child(KT_OBJ_RANGE).Range(range));
        OpenBuilt(tree, dict);
        for (int i = 0; i < kRangeIds; ++i) objects_[i] = LoadOk(nodes[i].Position());
    }

    StatusCode Test(RangeId range, uint32_t item, const char *word, const char *text, Recorder &recorder,
                    RangeWordHit *hit, uint32_t objectCode = KT_OBJ_PREMISE) {
        const kt::store::CacheObject *object = objects_[range];
        RangeWordSearch search;
        search.text = text;
        search.match = Record;
        search.userData = &recorder;
        search.objectCode = objectCode;
        return kt::store::RangeWordTest(&store_.Dictionary(), object->pbyData, object->qwDataAvail,
                                        object->qwHeaderBits, item, word, search, hit);
    }

    kt::store::CacheObject *objects_[kRangeIds] = {};
};

struct ScanCase {
    RangeId range;
    uint32_t item;
    const char *word;
    const char *search;
    // Record's answer to part 2: 1 lets a search without a fitting number go on to parts 0 and 1,
    // 0 ends the test there.
    int emptyNumber;
    int found;
    const char *rest;  // the number part reported, when found
    std::vector<std::string> calls;
};

// Take "Flat 7" on Flat 1 to Flat 5: 7 is no member, so part 2 is asked first. On the answer 1 the
// texts before and after are compared and the hit reports an empty number part; on 0 nothing more
// is asked. "House 3" stops after part 0, since "House " differs from "Flat ". An item index
// behind the last item gives KT_OK without a hit.
TEST_F(RangeWordTestScan, SearchTextsAgainstMemberTexts) {
    const ScanCase cases[] = {
        // The member text "Flat " and the number part 3.
        {kFlat, 0, "", "Flat 3", 1, 1, "3", {"0:|", "1:|"}},
        {kFlat, 0, "", "flat 5", 1, 1, "5", {"0:|", "1:|"}},
        // Beyond the range: the match function decides about an empty number.
        {kFlat, 0, "", "Flat 7", 1, 1, "", {"2:|", "0:|", "1:|"}},
        {kFlat, 0, "", "Flat 7", 0, 0, nullptr, {"2:|"}},
        // The text behind the member mark is compared with the after part.
        {kFlat, 0, "\x07 North", "Flat 2 North", 1, 1, "2", {"0:|", "1: North| North"}},
        {kFlat, 0, "\x07 North", "Flat 2 South", 1, 0, nullptr, {"0:|", "1: South| North"}},
        // The before part goes to the match function with the unmatched member text.
        {kFlat, 0, "", "House 3", 1, 0, nullptr, {"0:House |Flat "}},
        {kFlat, 0, "", "", 1, 1, "", {}},
        {kFlat, 1, "", "Flat 3", 1, 0, nullptr, {}},
        // The second item of a range is read behind the first.
        {kTwoItems, 1, "", "Flat 3", 1, 1, "3", {"0:|", "1:|"}},
        {kTwoItems, 0, "", "Flat 3", 1, 0, nullptr, {}},
        // Walks that stop inside a number.
        {kLetter123, 0, "", "12", 1, 0, nullptr, {}},
        {kLetter12, 0, "", "123", 1, 0, nullptr, {}},
        // Letter items: the last letter of the rest is the number part.
        {kLetter12, 0, "", "12c", 1, 1, "c", {"0:|", "1:|"}},
        {kLetter12, 0, "Block \x07", "Block 12", 1, 1, "", {"2:|", "0:|", "1:|"}},
        // Fractions bound the first member.
        {kFraction, 0, "", "5 1/2", 1, 1, "5 1/2", {"0:|", "1:|"}},
        {kFraction, 0, "", "5 1/4", 1, 0, nullptr, {}},
        // Step 0: the start alone.
        {kStepZero, 0, "", "Flat 1", 1, 1, "1", {"0:|", "1:|"}},
        {kStepZero, 0, "", "Flat 2", 0, 0, nullptr, {"2:|"}},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " item " << c.item << " word '" << c.word
                                        << "' search '" << c.search << "'");
        Recorder recorder;
        recorder.emptyNumber = c.emptyNumber;
        RangeWordHit hit;
        ASSERT_EQ(Test(c.range, c.item, c.word, c.search, recorder, &hit), KT_OK);
        EXPECT_EQ(hit.found, c.found);
        // The whole list is compared, so an extra question, a missing one or another order fails
        // the case.
        EXPECT_EQ(recorder.calls, c.calls);
        if (c.found == 0) continue;
        EXPECT_EQ(hit.item, c.item);
        // A hit without a number part still has to give a pointer; only its length is 0.
        ASSERT_NE(hit.rest, nullptr);
        // The length is needed because the number part is not terminated where it ends: for "Flat
        // 2 North" the pointer leads to "2 North" and the length 1 cuts out "2".
        EXPECT_EQ(std::string(hit.rest, hit.restLength), c.rest);
        // The pointer runs on to the end of the search text, so its offset is the difference of
        // the two lengths: 12 - 7 = 5 for "Flat 2 North". An empty number part has no position to
        // check.
        if (hit.restLength != 0) {
            // The rest lies inside the search text.
            EXPECT_EQ(hit.rest, c.search + std::strlen(c.search) - std::strlen(hit.rest));
        }
        // The empty search is a hit without any question, so Record had no chance to set the
        // pointer.
        if (!c.calls.empty()) {
            EXPECT_EQ(hit.userPointer, &recorder);
        }
    }
}

// In the first half the texts behind the number are both empty and Record answers "equal", yet its
// status must come back unchanged and without a hit. The premise default is replaced by
// KT_OBJ_POBOX to see the object code passed through.
TEST_F(RangeWordTestScan, MatchFunctionStatusEndsTheTest) {
    Recorder recorder;
    recorder.failPart = kt::store::kMatchPartAfter;
    recorder.failStatus = KT_ERR_LL2_BAD_WORD;
    RangeWordHit hit;
    EXPECT_EQ(Test(kFlat, 0, "", "Flat 3", recorder, &hit, KT_OBJ_POBOX), KT_ERR_LL2_BAD_WORD);
    EXPECT_EQ(hit.found, 0);
    EXPECT_EQ(recorder.objectCode, KT_OBJ_POBOX);

    // Here the answer 0 alone would end the test with KT_OK, so the returned status shows that it
    // is looked at before the answer.
    Recorder strict;
    strict.emptyNumber = 0;
    strict.failPart = kt::store::kMatchPartEmptyNumber;
    strict.failStatus = KT_ERR_LL2_INCONSISTENT;
    EXPECT_EQ(Test(kFlat, 0, "", "Flat 7", strict, &hit), KT_ERR_LL2_INCONSISTENT);
    EXPECT_EQ(hit.found, 0);
}

// The available length is the header's bits rounded up to whole bytes, so 13 bits would leave 2
// bytes. The header is complete but the items behind it are not, and decoding must fail before the
// match function is asked.
TEST_F(RangeWordTestScan, ContentsCutShortDoNotDecode) {
    Recorder recorder;
    RangeWordHit hit;
    const kt::store::CacheObject *object = objects_[kFlat];
    RangeWordSearch search;
    search.text = "Flat 3";
    search.match = Record;
    search.userData = &recorder;
    // Contents cut off behind the header's first bits.
    EXPECT_EQ(kt::store::RangeWordTest(&store_.Dictionary(), object->pbyData, (object->qwHeaderBits + 7) / 8,
                                       object->qwHeaderBits, 0, "", search, &hit),
              KT_ERR_LL2_INCONSISTENT);
    EXPECT_EQ(hit.found, 0);
    EXPECT_TRUE(recorder.calls.empty());
}

class RangeWordTestStart : public kt::test::TreeTest {};

// An empty start word has its own status, distinct from the one for contents that cannot be
// decoded.
TEST_F(RangeWordTestStart, EmptyStartWordIsRefused) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    RangeItemContents item;  // the empty word
    auto node = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"}).Child(KT_OBJ_RANGE).Range(Range({item}));
    OpenBuilt(tree, dict);
    // The object's own decoding refuses it as well, so read its bytes alone.
    kt::store::CacheObject object;
    ASSERT_EQ(kt::store::InitCacheObject(&object, &store_.Instance(), node.Position()), KT_OK);
    Recorder recorder;
    RangeWordSearch search;
    search.text = "3";
    search.match = Record;
    search.userData = &recorder;
    RangeWordHit hit;
    EXPECT_EQ(kt::store::RangeWordTest(&store_.Dictionary(), object.pbyData, object.qwDataAvail, object.qwHeaderBits,
                                       0, "", search, &hit),
              KT_ERR_LL2_EMPTY_RANGE_START);
    // The object was set up by hand on the stack, so the test itself must pair InitCacheObject
    // with this call.
    kt::store::ClearCacheObject(&store_.Instance(), &object);
}

class RangeWordTestParts : public kt::test::KernelTest {};

TEST_F(RangeWordTestParts, SplitsAtTheNumberOrTheLastLetter) {
    struct Case {
        bool letter;
        const char *text;
        // Both are lengths: the number part starts at offset before, and the text behind it starts
        // at before + number.
        uint64_t before, number;
    };
    // A whole number takes a following fraction with it, so "5 1/2 High" gives 5 characters, but
    // not a second whole number: "12 34" gives 2. The letter split takes the last letter, so "ab"
    // leaves "a" in front. Without a number or letter the whole text counts as before.
    const Case cases[] = {
        {false, "Flat 3", 5, 1},     {false, "5 1/2 High", 0, 5}, {false, "12 High", 0, 2}, {false, "12 34", 0, 2},
        {false, "/2", 0, 2},         {false, "High", 4, 0},       {false, "", 0, 0},        {true, "C", 0, 1},
        {true, "12C", 2, 1},         {true, "C 4", 0, 1},         {true, "ab", 1, 1},       {true, "12", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const kt::store::TextSplit split = c.letter ? kt::store::SplitAtLetter(c.text) : kt::store::SplitAtNumber(c.text);
        EXPECT_EQ(split.before, c.before);
        EXPECT_EQ(split.numberLength, c.number);
    }
}

TEST_F(RangeWordTestParts, PrefixWordsEqualOverLeadingWords) {
    struct Case {
        const char *a, *b;
        int equal;
    };
    // The longer text may go on only at a word boundary: "12 B" equals "12", but "123" does not.
    // Texts without a word, such as "" or "-", are unequal even to themselves.
    const Case cases[] = {
        {"12", "12", 1}, {"12 B", "12", 1}, {"flat", "FLAT x", 1}, {"123", "12", 0},
        {"", "", 0},     {"", "3", 0},      {"-", "-", 0},          {"12", "-12", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.a << "' '" << c.b << "'");
        EXPECT_EQ(kt::store::PrefixWordsEqual(c.a, c.b), c.equal);
    }
}

TEST_F(RangeWordTestParts, MemberTextEndsBehindTheLastPrefix) {
    struct Case {
        const char *word, *prefix;
        uint64_t size;
        const char *member, *tail;
    };
    // Each byte 7 is replaced by the prefix, and the tail is what follows the last one: "p" turns
    // the third word into "ApBp" with the tail "C". A word without the mark gets the prefix at its
    // end. The literals are split because a hex escape would otherwise take in the B or C behind
    // it.
    const Case cases[] = {
        {"", "Flat ", 64, "Flat ", ""},
        {"\x07 North", "Flat ", 64, "Flat ", " North"},
        {"A\x07" "B\x07" "C", "p", 64, "ApBp", "C"},
        {"House ", "12", 64, "House 12", ""},
        {"", "Flat ", 4, "Fla", ""},
        {"\x07\x07", "abc", 5, "abca", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.word << "' '" << c.prefix << "' in " << c.size);
        char member[64];
        const char *tail = nullptr;
        // The size includes the terminating 0, so size 4 keeps "Fla" of "Flat ".
        const uint64_t length = kt::store::BuildMemberText(c.word, c.prefix, member, c.size, &tail);
        EXPECT_STREQ(member, c.member);
        // The length returned is that of the text as cut, 3 for "Fla", not the length a larger
        // buffer would have held.
        EXPECT_EQ(length, std::strlen(c.member));
        EXPECT_STREQ(tail, c.tail);
    }
}

}  // namespace
