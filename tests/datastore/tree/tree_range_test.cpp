// House-number range contents: start words split into number or letter and
// prefix tag, steps, fractions, suffixes, member counts, tag numbers, the
// elements the items stand for, the sub-objects whose tags the items take,
// and the statuses of broken ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::CacheObject;
using kt::test::DictionaryWriter;
using kt::test::RangeItemContents;
using kt::test::RangeContents;
using kt::test::TagPairs;
using kt::test::TreeWriter;

// Most checks follow one pattern: build ranges below a street, open the store, load the range by
// its position and walk its items from tFirst along ptNext. The tests that check level numbers
// load by path, since a level counts the objects of the same type above the range.
class TreeRange : public kt::test::TreeTest {};

// One start word and the parts it must split into. A letter goes into the same field as a number,
// so the numeric flag tells how to read it.
struct StartCase {
    const char *text;
    bool numeric;
    uint64_t number;  // or the letter
    // Number of digits as written, leading zeros included: "007" gives the number 7 with size 3. A
    // letter has size 0.
    uint8_t size;
    TagPairs tags;
};

TEST_F(TreeRange, StartWordsSplitIntoNumberOrLetterAndPrefix) {
    // The end of the word gives the number or the letter, and what stands before it becomes a
    // prefix tag. Byte 0x12 parts a tag number from the prefix: "3", 0x12, "Block 12" gives number
    // 12 and tag 3 with "Block ". Text before 0x12 that is no number gives tag 0, and a prefix may
    // be empty. In the last case nothing follows 0x12, so that byte itself is taken as the letter
    // and "12" as the prefix.
    const StartCase cases[] = {
        {"12", true, 12, 2, {}},
        {"12A", false, 'A', 0, {{0, "12"}}},
        {"3\x12" "Block 12", true, 12, 2, {{3, "Block "}}},
        {"A", false, 'A', 0, {}},
        {"007", true, 7, 3, {}},
        {"FLAT 3", true, 3, 1, {{0, "FLAT "}}},
        {"14\x12" "12", true, 12, 2, {{14, ""}}},
        {"X\x12" "Y", false, 'Y', 0, {{0, ""}}},
        {"12\x12", false, 0x12, 0, {{0, "12"}}},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.text);
        RangeItem item{};
        ASSERT_EQ(kt::store::ParseRangeStart(&item, c.text), KT_OK);
        EXPECT_EQ(item.bIsNumeric, c.numeric ? 1u : 0u);
        EXPECT_EQ(item.dwNum, c.number);
        EXPECT_EQ(item.bySize, c.size);
        EXPECT_EQ(kt::test::TagList(item.ptTag, item.wTagCount), c.tags);
        if (item.wTagCount != 0) {
            EXPECT_EQ(item.ptTag[0].wMatchNum, 0xffffu);
        }
        // The caller owns the prefix tag that ParseRangeStart allocates. Its text is reached
        // through the tag array, so the text has to be freed first. A start word without a prefix
        // leaves ptTag null, and both calls then get a null pointer.
        KTFreeFixed(item.ptTag != nullptr ? item.ptTag[0].sTagData : nullptr);
        KTFreeFixed(item.ptTag);
    }
    RangeItem item{};
    EXPECT_EQ(kt::store::ParseRangeStart(&item, ""), KT_ERR_LL2_EMPTY_RANGE_START);
}

// Makes an item whose start word is entered in the tree's dictionary, so it has to be called
// before OpenBuilt. What is not set here, such as fractions, suffixes and the tag number, keeps
// its default until the test changes it.
RangeItemContents TreeRangeItem(TreeWriter &tree, const char *start, uint32_t stepCode = 0, uint32_t step = 0) {
    RangeItemContents item;
    item.start = tree.Word(start);
    item.stepCode = stepCode;
    item.step = step;
    return item;
}

TEST_F(TreeRange, ContentsDecodeIntoTheRangeObject) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});

    RangeContents plain;
    plain.memberCount = 5;
    plain.childFlag = true;
    // The six items go through all four step codes, and codes 0 and 1 each appear with a number
    // and with a letter, because the kind of start word changes what these two codes mean.
    plain.items = {TreeRangeItem(tree, "12", 0), TreeRangeItem(tree, "B", 0), TreeRangeItem(tree, "C", 1),
                   TreeRangeItem(tree, "1", 1), TreeRangeItem(tree, "2", 2, 30000),
                   TreeRangeItem(tree, "3", 3, 5000000)};
    plain.items[1].indexType = 3;
    auto plainRange = street.Child(KT_OBJ_RANGE).Range(plain);

    RangeContents fractions;
    fractions.type = 1;
    fractions.memberCount = 100;
    fractions.items = {TreeRangeItem(tree, "7")};
    // Order of the four values: start numerator, start denominator, end numerator, end
    // denominator.
    fractions.items[0].fractions = {1, 2, 300, 15};
    fractions.items[0].tagNumber = 9;
    auto fractionRange = street.Child(KT_OBJ_RANGE).Range(fractions);

    RangeContents suffixes;
    suffixes.type = 2;
    suffixes.memberCount = 10000;
    suffixes.items = {TreeRangeItem(tree, "20")};
    // One suffix is a real word and the other the empty word, to tell a suffix with text from one
    // that must come out as a null pointer.
    suffixes.items[0].startSuffix = tree.Word("A");
    suffixes.items[0].endSuffix = kt::test::TreeWord::Empty();
    auto suffixRange = street.Child(KT_OBJ_RANGE).Range(suffixes);
    OpenBuilt(tree, dict);

    CacheObject *object = LoadOk(plainRange.Position());
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->ptRange, nullptr);
    const RangeObject &range = *object->ptRange;
    EXPECT_EQ(range.dwType, 0u);
    EXPECT_EQ(range.bIsChildI, 1u);
    EXPECT_EQ(range.dwCount, 5u);
    // The member count is kept twice, in the range and in the object that holds it, and both must
    // agree.
    EXPECT_EQ(object->qwMemberCount, 5u);
    // Code 0 gives step 2 for the number 12 but 1 for the letter B; code 1 gives 2 for the letter
    // C but 1 for the number 1. Codes 2 and 3 carry the step itself, here 30000 and 5000000.
    const uint64_t steps[] = {2, 1, 2, 1, 30000, 5000000};
    // The first item is part of the range object, and the others hang on it through ptNext. A null
    // pointer ends the chain, so the walk must reach null after exactly six steps.
    const RangeItem *item = &range.tFirst;
    for (uint64_t step : steps) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->dwStep, step);
        EXPECT_EQ(item->wTagNumber, 0u);
        EXPECT_EQ(item->wPsMatchMax, 0xffffu);
        EXPECT_EQ(item->psMatch, nullptr);
        EXPECT_EQ(item->psStartSuffix, nullptr);
        EXPECT_EQ(item->wObjType, item->ptNext == nullptr ? KT_OBJ_PREMISE : 0xffffu) << "the last stands for a premise";
        item = item->ptNext;
    }
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(range.tFirst.ptNext->byIxType, 3u);
    EXPECT_EQ(KT_RANGE_ITEM_LETTER(range.tFirst.ptNext), 'B');

    object = LoadOk(fractionRange.Position());
    ASSERT_NE(object, nullptr);
    const RangeItem &fraction = object->ptRange->tFirst;
    EXPECT_EQ(object->ptRange->dwType, 1u);
    EXPECT_EQ(object->ptRange->dwCount, 100u);
    EXPECT_EQ(fraction.wStartNumerator, 1u);
    EXPECT_EQ(fraction.wStartDenominator, 2u);
    EXPECT_EQ(fraction.wEndNumerator, 300u);
    EXPECT_EQ(fraction.wEndDenominator, 15u);
    EXPECT_EQ(fraction.wTagNumber, 9u) << "4-bit tag numbers";
    EXPECT_EQ(fraction.ptNext, nullptr);

    object = LoadOk(suffixRange.Position());
    ASSERT_NE(object, nullptr);
    const RangeItem &suffix = object->ptRange->tFirst;
    EXPECT_EQ(object->ptRange->dwType, 2u);
    EXPECT_EQ(object->ptRange->dwCount, 10000u);
    ASSERT_NE(suffix.psStartSuffix, nullptr);
    EXPECT_STREQ(suffix.psStartSuffix, "A");
    EXPECT_EQ(suffix.psEndSuffix, nullptr) << "the empty word gives no suffix";
    EXPECT_EQ(suffix.dwNum, 20u);
}

// A range of 300 items is longer than the bytes that a header read holds
// in file mode: its bytes are fetched again as its items are passed.
TEST_F(TreeRange, LongRangesDecodeInFileMode) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    RangeContents contents;
    for (int i = 0; i < 300; ++i) {
        // Start number, step and item index are the same value, so a single item lost or read
        // twice when bytes are fetched again shifts every check behind it. Step 0 of the first
        // item must stay 0, as code 2 carries the step as given.
        contents.items.push_back(TreeRangeItem(tree, std::to_string(i).c_str(), 2, i));
        // Tag numbers run through 0 to 15 again and again; item 299 gets 299 % 16 = 11.
        contents.items.back().tagNumber = i % 16;
    }
    auto range = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"}).Child(KT_OBJ_RANGE).Range(contents);
    OpenBuilt(tree, dict, kt::test::TreeStore::Mode::File);
    // Guards the purpose of the test: a shorter range could fit into the first read, and the test
    // would pass without a second fetch.
    ASSERT_GT(range.Size(), 900u);
    CacheObject *object = LoadOk(range.Position());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->qwSize, range.Size());
    uint64_t count = 0;
    for (const RangeItem *item = &object->ptRange->tFirst; item != nullptr; item = item->ptNext, ++count) {
        EXPECT_EQ(item->dwNum, count);
        EXPECT_EQ(item->dwStep, count);
        EXPECT_EQ(item->wTagNumber, count % 16);
    }
    EXPECT_EQ(count, 300u);
}

TEST_F(TreeRange, TwoItemsStandForPostcodeAndPoBox) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto postcode = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
    auto inner = postcode.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1 2"});
    RangeContents contents;
    // With two items and no sub-objects the types come from the position in the chain: the first
    // stands for a postcode, the second for a PO box. The two nested postcodes give the first
    // level 2; no PO box lies above, so the second has level 0.
    contents.items = {TreeRangeItem(tree, "1"), TreeRangeItem(tree, "9")};
    auto range = inner.Child(KT_OBJ_RANGE).Range(contents);
    OpenBuilt(tree, dict);
    CacheObject *object = LoadPathOk(range.Position());
    ASSERT_NE(object, nullptr);
    const RangeItem &first = object->ptRange->tFirst;
    ASSERT_NE(first.ptNext, nullptr);
    EXPECT_EQ(first.wObjType, KT_OBJ_POSTCODE);
    EXPECT_EQ(first.wLevelNum, 2u) << "postcodes above the range";
    EXPECT_EQ(first.ptNext->wObjType, KT_OBJ_POBOX);
    EXPECT_EQ(first.ptNext->wLevelNum, 0u);
}

// Sub-objects of a range: each item takes the tags of its sub-object,
// joined with its own prefix tag.
TEST_F(TreeRange, SubObjectsGiveTheirTagsToTheItems) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    auto premiseAbove = street.Child(KT_OBJ_PREMISE).Tag(0, {"HOUSE"});

    RangeContents prefixed;
    // The start word "12A" gives letter A and the prefix "12" as tag 0. The same contents serve
    // several ranges below, so that their results differ only through the sub-objects.
    prefixed.items = {TreeRangeItem(tree, "12A")};
    auto joinedZero = premiseAbove.Child(KT_OBJ_RANGE).Range(prefixed);
    joinedZero.Child(KT_OBJ_PREMISE).Tag(0, {"FLAT"}).Tag(1, {"REAR"});

    auto appended = street.Child(KT_OBJ_RANGE).Range(prefixed);
    appended.Child(KT_OBJ_PREMISE).Tag(2, {"REAR"});

    RangeContents bare;
    bare.items = {TreeRangeItem(tree, "12")};
    auto taken = street.Child(KT_OBJ_RANGE).Range(bare);
    taken.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});

    RangeContents pair;
    // The second start word splits into number 9 and the prefix "PO " as tag 4.
    pair.items = {TreeRangeItem(tree, "1"), TreeRangeItem(tree, "4\x12PO 9")};
    auto boxes = street.Child(KT_OBJ_RANGE).Range(pair);
    // Sub-objects belong to items by order: the postcode to the first item, the PO box to the
    // second.
    boxes.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
    boxes.Child(KT_OBJ_POBOX).PoBox(7, "BOX");

    auto withNull = street.Child(KT_OBJ_RANGE).Range(prefixed);
    withNull.Child(KT_OBJ_NULL);

    auto childless = street.Child(KT_OBJ_RANGE).Range(prefixed);  // the last object of the tree
    OpenBuilt(tree, dict);

    CacheObject *object = LoadPathOk(joinedZero.Position());
    ASSERT_NE(object, nullptr);
    const RangeItem *item = &object->ptRange->tFirst;
    // Both the prefix and the sub-object have a tag 0, so the texts are joined with the prefix in
    // front and no separator: "12" and "FLAT" give "12FLAT". Tag 1 is taken over unchanged.
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{0, "12FLAT"}, {1, "REAR"}}));
    EXPECT_EQ(item->wObjType, KT_OBJ_PREMISE);
    EXPECT_EQ(item->wLevelNum, 1u) << "one premise above the range";

    object = LoadPathOk(appended.Position());
    ASSERT_NE(object, nullptr);
    item = &object->ptRange->tFirst;
    // The sub-object has no tag 0 to join with, so the prefix becomes a tag of its own behind the
    // others. The list is therefore not sorted by tag number.
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{2, "REAR"}, {0, "12"}}));
    EXPECT_EQ(item->wLevelNum, 0u);

    object = LoadPathOk(taken.Position());
    ASSERT_NE(object, nullptr);
    item = &object->ptRange->tFirst;
    // Without a prefix the item takes the tags as they are, and its type becomes that of the
    // sub-object in place of the default premise.
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{0, "ACME"}}));
    EXPECT_EQ(item->wObjType, KT_OBJ_ORGANISATION);

    object = LoadPathOk(boxes.Position());
    ASSERT_NE(object, nullptr);
    item = &object->ptRange->tFirst;
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{0, "AB1"}}));
    EXPECT_EQ(item->wObjType, KT_OBJ_POSTCODE);
    item = item->ptNext;
    // For a PO box the numbers need not match: the box has tag 7 and the prefix tag 4, yet the
    // texts are joined to "PO BOX" and the prefix's number 4 stays.
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{4, "PO BOX"}}));
    EXPECT_EQ(item->wObjType, KT_OBJ_POBOX);

    object = LoadPathOk(withNull.Position());
    ASSERT_NE(object, nullptr);
    item = &object->ptRange->tFirst;
    // The null object brings no tags, so the prefix remains alone, but its type still replaces the
    // default.
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{0, "12"}}));
    EXPECT_EQ(item->wObjType, KT_OBJ_NULL);

    // The last child of the street, at the end of the data: no sub-objects.
    object = LoadPathOk(childless.Position());
    ASSERT_NE(object, nullptr);
    item = &object->ptRange->tFirst;
    EXPECT_EQ(kt::test::TagList(item->ptTag, item->wTagCount), (TagPairs{{0, "12"}}));
    EXPECT_EQ(item->wObjType, KT_OBJ_PREMISE);
}

TEST_F(TreeRange, TheLastChildsFirstCandidateOutsideItIsNoSubObject) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    RangeContents contents;
    contents.items = {TreeRangeItem(tree, "12")};
    auto range = street.Child(KT_OBJ_RANGE).Range(contents);
    // This street follows the range in the tree. A decoder that took whatever lies behind the
    // range as its sub-object would pick up tags from here; the checks want no tags and the
    // default type premise.
    tree.Root().Child(KT_OBJ_STREET).Tag(0, {"LOW"}).Child(KT_OBJ_PREMISE).Tag(0, {"NOT MINE"});
    OpenBuilt(tree, dict);
    CacheObject *object = LoadPathOk(range.Position());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ptRange->tFirst.wTagCount, 0u);
    EXPECT_EQ(object->ptRange->tFirst.wObjType, KT_OBJ_PREMISE);
}

TEST_F(TreeRange, RangeWordsReadAsTextWhileTheDisplayIsOn) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    RangeContents contents;
    contents.items = {TreeRangeItem(tree, "12A")};
    auto range = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"}).Child(KT_OBJ_RANGE).Range(contents);
    OpenBuilt(tree, dict);
    // The flag belongs to the opened dictionary, so it is set after OpenBuilt. The range must
    // still split "12A" into its letter, and the flag must read 1 again once the load is done.
    store_.Dictionary().bDisplay = 1;
    CacheObject *object = LoadOk(range.Position());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(KT_RANGE_ITEM_LETTER(&object->ptRange->tFirst), 'A');
    EXPECT_EQ(store_.Dictionary().bDisplay, 1) << "restored";
}

struct BrokenRange {
    const char *what;
    StatusCode status;
};

TEST_F(TreeRange, BrokenRangesGiveTheirStatus) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    std::vector<std::pair<BrokenRange, TreeWriter::Node>> cases;
    // Adds a range below the street together with the status it must give. The contents come in by
    // value, so the caller can go on changing its own copy for the next case. The node is returned
    // as a copy as well, because a reference into the vector would dangle once the vector grows;
    // callers use it to hang sub-objects below the range.
    auto add = [&](const char *what, StatusCode status, RangeContents contents) {
        cases.push_back({{what, status}, street.Child(KT_OBJ_RANGE).Range(std::move(contents))});
        return cases.back().second;
    };
    RangeContents contents;
    contents.type = 3;
    contents.items = {TreeRangeItem(tree, "1")};
    add("type 3", KT_ERR_LL2_BAD_RANGE_TYPE, contents);
    contents.type = 0;
    contents.items[0].start = kt::test::TreeWord::Empty();
    add("empty start word", KT_ERR_LL2_EMPTY_RANGE_START, contents);
    contents.items[0].start = kt::test::TreeWord::Raw(0, 300);
    add("unreadable start word", KT_ERR_LL2_BAD_WORD, contents);
    contents.items = {TreeRangeItem(tree, "1")};
    // A range may not serve as the sub-object of an item, although the number of children fits
    // here.
    add("a range inside the range", KT_ERR_LL2_INCONSISTENT, contents).Child(KT_OBJ_RANGE).Range(contents);
    contents.items = {TreeRangeItem(tree, "1"), TreeRangeItem(tree, "2")};
    // If a range has sub-objects, there must be one for each item; here the chain ends after the
    // first of two.
    add("one sub-object for two items", KT_ERR_LL2_INCONSISTENT, contents).Child(KT_OBJ_PREMISE).Tag(0, {"X"});
    auto shortChain = add("the second candidate outside the range", KT_ERR_LL2_INCONSISTENT, contents);
    // The same shortage in another form: this child has an explicit link to what follows it, so
    // there is a second candidate, but it lies outside the range.
    shortChain.Child(KT_OBJ_PREMISE).Tag(0, {"X"}).ExplicitLastNext();
    contents.items = {TreeRangeItem(tree, "1")};
    // The number of sub-objects is right here; the fault is the null object below the premise, as
    // a sub-object may not have children.
    add("a sub-object with children", KT_ERR_LL2_INCONSISTENT, contents)
        .Child(KT_OBJ_PREMISE)
        .Tag(0, {"X"})
        .ExplicitLastNext()
        .Child(KT_OBJ_NULL);
    // The same contents as in the case before, without the sub-object, must decode. This shows
    // that the failure there comes from the sub-object and not from the range itself.
    add("the last one", KT_OK, contents);
    OpenBuilt(tree, dict);
    for (const auto &[c, node] : cases) {
        SCOPED_TRACE(c.what);
        CacheObject *object = nullptr;
        ASSERT_EQ(kt::store::CreateCacheObject(&object, &store_.Instance(), node.Position()), KT_OK);
        // The decoder is called directly on the created object, because a load helper that expects
        // success could not hand back the status.
        EXPECT_EQ(kt::store::CreateRangeFromData(object, &store_.Instance()), c.status);
        // The range is attached to the object exactly when decoding succeeds; a failure must leave
        // the pointer null.
        EXPECT_EQ(object->ptRange == nullptr, c.status != KT_OK);
        kt::store::DestroyCacheObject(&store_.Instance(), object);
    }
}

}  // namespace
