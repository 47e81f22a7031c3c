// The match scan (request code 13) and the term scan (code 21): records of
// the paths to the leaves matched in each mode, eligible elements, the
// second pass, items for unmatched levels, the callbacks' statuses, paths
// that need too many item slots, and KTLL2_ExaminePosition on top of it.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kt_match.h"
#include "kt_status_store.h"
#include "support/lld_positions.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::RangeContents;
using kt::test::RangeItemContents;
using kt::test::TreeWriter;

// One delivery of the match callback.
struct Delivery {
    uint64_t deepest = 0;
    uint32_t objects = 0;
    int leaf = 0;
    std::vector<MatchItem> items;
};

struct Seen {
    std::vector<Delivery> deliveries;
    uint32_t ends = 0;
    StatusCode matchStatus = KT_OK;
    // Inspects the record while it is valid (during the callback).
    void (*inspect)(Seen *seen, const LLD *lld) = nullptr;
    std::vector<std::string> texts;
};

StatusCode OnMatch(void *user, MatchItem *items, uint32_t count, const char *rangeText, int leaf, LLD *lld) {
    (void)rangeText;
    auto *seen = static_cast<Seen *>(user);
    seen->deliveries.push_back(Delivery{kt::test::DeepestPosition(lld), lld->wObjCount, leaf, std::vector<MatchItem>(items, items + count)});
    if (seen->inspect != nullptr) seen->inspect(seen, lld);
    return seen->matchStatus;
}

StatusCode OnEnd(void *user, uint64_t end, uint64_t stopped) {
    (void)end;
    (void)stopped;
    ++static_cast<Seen *>(user)->ends;
    return KT_OK;
}

const MatchItem *ItemAt(const Delivery &delivery, uint64_t position) {
    for (const MatchItem &item : delivery.items) {
        if (item.dwPos == position) return &item;
    }
    return nullptr;
}

// root
//   place LONDON
//     street HIGH: premises 10 and 12, organisation ACME with premise 1,
//                  range FLAT 1 (5 members) with its premise
//     street ELM (or ROAD): premise 3
class ScanMatchTest : public kt::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        RangeContents flats;
        flats.memberCount = 5;
        RangeItemContents item;
        item.start = tree_.Word("FLAT 1");
        item.stepCode = 1;
        flats.items.push_back(item);
        range_ = high_.Child(KT_OBJ_RANGE).Range(flats);
        range_.Child(KT_OBJ_PREMISE).EmptyTag(0);
        elm_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM", "ROAD"});
        three_ = elm_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        WriteDataSet(tree_, dict_);
        instance_ = OpenOk();
    }

    // Code 13 from start with the eligible elements given.
    StatusCode MatchScan(uint64_t mode, const char *input, const std::vector<OLT> &eligible = {},
                         uint64_t start = 0) {
        seen_.deliveries.clear();
        seen_.ends = 0;
        LL2Request request = Request(
            KT_LL2_MATCH_SCAN, instance_,
            {mode, start, reinterpret_cast<uint64_t>(eligible.data()), eligible.size(), 0, 0,
             reinterpret_cast<uint64_t>(input), reinterpret_cast<uint64_t>(&seen_),
             reinterpret_cast<uint64_t>(&OnMatch), reinterpret_cast<uint64_t>(&OnEnd), 0, 0, 0});
        return Run(request);
    }
    std::vector<uint64_t> DeepestSorted() const {
        std::vector<uint64_t> out;
        for (const Delivery &d : seen_.deliveries) out.push_back(d.deepest);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<uint64_t> HighLeaves() const {
        std::vector<uint64_t> out{ten_.Position(), twelve_.Position(), one_.Position(), range_.Position()};
        std::sort(out.begin(), out.end());
        return out;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node ten_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"10"});
    TreeWriter::Node twelve_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    TreeWriter::Node acme_ = high_.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    TreeWriter::Node one_ = acme_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node range_ = tree_.Root();
    TreeWriter::Node elm_ = tree_.Root();
    TreeWriter::Node three_ = tree_.Root();
    StoreInstance *instance_ = nullptr;
    Seen seen_;
};

TEST_F(ScanMatchTest, EveryModeDeliversThePathsToTheLeavesThatMatch) {
    for (uint64_t mode : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(MatchScan(mode, "HIGH"), KT_OK);
        EXPECT_EQ(DeepestSorted(), HighLeaves());
        for (const Delivery &d : seen_.deliveries) {
            const MatchItem *street = ItemAt(d, high_.Position());
            ASSERT_NE(street, nullptr);
            EXPECT_NE(street->dwFlags & KT_MATCH_FULL, 0u);
            EXPECT_EQ(d.leaf, 1);
        }
        ASSERT_EQ(MatchScan(mode, "ELM 3"), KT_OK);
        EXPECT_EQ(DeepestSorted(), std::vector<uint64_t>{three_.Position()});
    }
    // Below a start the record begins with the start's children.
    ASSERT_EQ(MatchScan(1, "ACME", {}, high_.Position()), KT_OK);
    ASSERT_EQ(DeepestSorted(), std::vector<uint64_t>{one_.Position()});
    EXPECT_EQ(seen_.deliveries[0].objects, 2u);
}

TEST_F(ScanMatchTest, OnlyEligibleElementsAreReadButEveryObjectIsWalked) {
    const std::vector<OLT> streets{{KT_OBJ_STREET, 0xffff, 0xffff}};
    ASSERT_EQ(MatchScan(1, "HIGH", streets), KT_OK);
    // The organisation gives no tags, its premise is still reached.
    EXPECT_EQ(DeepestSorted(), std::vector<uint64_t>(4, high_.Position()));
    for (const Delivery &d : seen_.deliveries) {
        EXPECT_EQ(d.objects, 1u);
        EXPECT_EQ(d.leaf, 0);  // the leaf itself takes no part
    }

    // In mode 2 a matched path is completed: the levels that took no part
    // are read and get items of their own, in descending position.
    ASSERT_EQ(MatchScan(2, "HIGH", streets), KT_OK);
    ASSERT_EQ(DeepestSorted(), HighLeaves());
    for (const Delivery &d : seen_.deliveries) {
        SCOPED_TRACE(d.deepest);
        ASSERT_GE(d.items.size(), 3u);
        for (size_t i = 1; i < d.items.size(); ++i) EXPECT_GT(d.items[i - 1].dwPos, d.items[i].dwPos);
        const MatchItem *place = ItemAt(d, london_.Position());
        const MatchItem *leaf = ItemAt(d, d.deepest);
        ASSERT_NE(place, nullptr);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(place->wMatchNum, 0xffffu);
        EXPECT_EQ(place->dwFlags, 0u);
        EXPECT_EQ(leaf->wMatchNum, 0xffffu);
        EXPECT_EQ(leaf->dwFlags, KT_MATCH_LEVEL_PERSON);  // a leaf of the tree
        EXPECT_EQ(ItemAt(d, high_.Position())->wMatchNum, 0u);
    }
}

TEST_F(ScanMatchTest, ModesTwoAndThreeTryASecondPassWhenTheFirstFoundNothing) {
    ASSERT_EQ(MatchScan(1, "NOWHERE"), KT_OK);
    const uint32_t onePass = seen_.ends;
    ASSERT_GT(onePass, 0u);
    struct Case {
        uint64_t mode;
        const char *input;
        uint32_t passes;
    };
    for (const Case c : {Case{2, "NOWHERE", 2}, Case{3, "NOWHERE", 2}, Case{4, "NOWHERE", 1}, Case{2, "HIGH", 1}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.input);
        ASSERT_EQ(MatchScan(c.mode, c.input), KT_OK);
        EXPECT_EQ(seen_.ends, onePass * c.passes);
    }
}

TEST_F(ScanMatchTest, AMatchCallbacksStatusEndsTheScanWithIt) {
    seen_.matchStatus = 7;
    EXPECT_EQ(MatchScan(1, "HIGH"), 7);
    EXPECT_EQ(seen_.deliveries.size(), 1u);
}

TEST_F(ScanMatchTest, TermScansMatchTheirTermsWithApproximateTermsRemoved) {
    struct Case {
        const char *term;
        const char *approximate;  // or none
        std::vector<uint64_t> streets;
    };
    const Case cases[] = {
        {"HIGH", nullptr, {high_.Position()}},
        {"HIGH ROAD", nullptr, {high_.Position(), elm_.Position()}},
        {"HIGH ROAD", "ROAD", {high_.Position()}},
    };
    OLT street{KT_OBJ_STREET, 0xffff, 0xffff};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.term << " / " << (c.approximate ? c.approximate : "-"));
        char text[32];
        std::strcpy(text, c.term);
        LL2InputTerm term{text, &street, 1};
        LL2ApproxTerm approximate{c.approximate, 1};
        seen_.deliveries.clear();
        LL2Request request = Request(
            KT_LL2_TERM_SCAN, instance_,
            {0, 0, 0, reinterpret_cast<uint64_t>(&term), 1, reinterpret_cast<uint64_t>(&seen_),
             reinterpret_cast<uint64_t>(&OnMatch), 0, 0, reinterpret_cast<uint64_t>(&street), 1, 0, 0, 0, 0,
             reinterpret_cast<uint64_t>(&approximate), c.approximate != nullptr ? 1u : 0u});
        ASSERT_EQ(Run(request), KT_OK);
        std::vector<uint64_t> streets;
        for (const Delivery &d : seen_.deliveries) {
            // Only the street's tags were read: every other level of the
            // path was completed with an unmatched item.
            for (const MatchItem &item : d.items) {
                if (item.tElement.wObjectCode == KT_OBJ_STREET) {
                    streets.push_back(item.dwPos);
                    EXPECT_NE(item.dwFlags & KT_MATCH_APPROX, 0u);
                } else {
                    EXPECT_EQ(item.wMatchNum, 0xffffu);
                }
            }
        }
        std::sort(streets.begin(), streets.end());
        streets.erase(std::unique(streets.begin(), streets.end()), streets.end());
        EXPECT_EQ(streets, c.streets);
    }
}

TEST_F(ScanMatchTest, ExaminingBelowAnOrganisationScansItsLeaves) {
    uint64_t *result = nullptr;
    ASSERT_EQ(KTLL2_ExaminePosition(instance_, acme_.Position(), &result), KT_OK);
    // The scan delivered the organisation's premise; no organisation lies
    // below the one examined, so the position is listed alone.
    ASSERT_EQ(instance_->qwExamineCount, 1u);
    EXPECT_EQ(instance_->ptExamine[0].qwPos, one_.Position());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[0], acme_.Position());
    EXPECT_EQ(result[1], 0u);
    EXPECT_EQ(instance_->ptStack->qwPos, acme_.Position());
}

// Siblings of different codes under one parent, whose levels (objects of
// their code above them) differ, in both orders, with only the premises of
// level 0 eligible:
// root
//   place LONDON
//     street HIGH
//       premise 5: premise A, postcode N1
//       premise 7: postcode N3, premise C
//       organisation X: premise D
class ScanSiblingLevelsTest : public kt::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        WriteDataSet(tree_, dict_);
        instance_ = OpenOk();
    }

    // Mode 2 below the root with the premises of level 0 eligible.
    std::vector<Delivery> Scan(const char *input) {
        const std::vector<OLT> eligible{{KT_OBJ_PREMISE, 0, 0xffff}};
        seen_.deliveries.clear();
        LL2Request request = Request(
            KT_LL2_MATCH_SCAN, instance_,
            {2, 0, reinterpret_cast<uint64_t>(eligible.data()), eligible.size(), 0, 0,
             reinterpret_cast<uint64_t>(input), reinterpret_cast<uint64_t>(&seen_),
             reinterpret_cast<uint64_t>(&OnMatch), reinterpret_cast<uint64_t>(&OnEnd), 0, 0, 0});
        EXPECT_EQ(Run(request), KT_OK);
        return seen_.deliveries;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node five_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
    TreeWriter::Node a_ = five_.Child(KT_OBJ_PREMISE).Tag(0, {"A"});
    TreeWriter::Node n1_ = five_.Child(KT_OBJ_POSTCODE).Tag(0, {"N1"});
    TreeWriter::Node seven_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"7"});
    TreeWriter::Node n3_ = seven_.Child(KT_OBJ_POSTCODE).Tag(0, {"N3"});
    TreeWriter::Node c_ = seven_.Child(KT_OBJ_PREMISE).Tag(0, {"C"});
    TreeWriter::Node x_ = high_.Child(KT_OBJ_ORGANISATION).Tag(0, {"X"});
    TreeWriter::Node d_ = x_.Child(KT_OBJ_PREMISE).Tag(0, {"D"});
    StoreInstance *instance_ = nullptr;
    Seen seen_;
};

TEST_F(ScanSiblingLevelsTest, EachChildHasTheLevelAndEligibilityOfItsOwnCode) {
    struct Leaf {
        uint64_t position;
        uint32_t code;
        uint32_t level;  // a premise below a premise is at level 1, a postcode at 0
    };
    struct Case {
        const char *input;
        uint64_t premise;          // the matched premise of level 0
        std::vector<Leaf> leaves;  // the leaves delivered below it, in position order
    };
    const Case cases[] = {
        {"5", five_.Position(), {{a_.Position(), KT_OBJ_PREMISE, 1}, {n1_.Position(), KT_OBJ_POSTCODE, 0}}},
        {"7", seven_.Position(), {{n3_.Position(), KT_OBJ_POSTCODE, 0}, {c_.Position(), KT_OBJ_PREMISE, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<Delivery> deliveries = Scan(c.input);
        std::sort(deliveries.begin(), deliveries.end(),
                  [](const Delivery &x, const Delivery &y) { return x.deepest < y.deepest; });
        ASSERT_EQ(deliveries.size(), c.leaves.size());
        for (size_t i = 0; i < c.leaves.size(); ++i) {
            const Delivery &d = deliveries[i];
            ASSERT_EQ(d.deepest, c.leaves[i].position);
            // The leaf takes no part (not eligible): an unmatched item at
            // its own code and level.
            const MatchItem *leaf = ItemAt(d, d.deepest);
            const MatchItem *premise = ItemAt(d, c.premise);
            ASSERT_NE(leaf, nullptr);
            ASSERT_NE(premise, nullptr);
            EXPECT_EQ(leaf->tElement.wObjectCode, c.leaves[i].code);
            EXPECT_EQ(leaf->tElement.wLevel, c.leaves[i].level);
            EXPECT_EQ(leaf->wMatchNum, 0xffffu);
            EXPECT_EQ(premise->tElement.wLevel, 0u);
            EXPECT_NE(premise->dwFlags & KT_MATCH_FULL, 0u);
        }
    }
    // The leaves' own texts are never read.
    for (const char *input : {"A", "N1", "N3", "C"}) EXPECT_TRUE(Scan(input).empty()) << input;
    // A premise below an organisation is at level 0 (after the premise C
    // at level 1 below a premise), and is read.
    const std::vector<Delivery> deliveries = Scan("D");
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_EQ(deliveries[0].deepest, d_.Position());
    const MatchItem *d = ItemAt(deliveries[0], d_.Position());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->tElement.wLevel, 0u);
    EXPECT_NE(d->dwFlags & KT_MATCH_FULL, 0u);
}

class ScanMatchDataTest : public kt::test::StoreTest {};

TEST_F(ScanMatchDataTest, APathThatNeedsMoreThanThirtyTwoItemSlotsEndsTheScanWithTwo) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    TreeWriter::Node premise = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"}).Child(KT_OBJ_PREMISE);
    for (uint32_t tag = 0; tag < 32; ++tag) premise.Tag(tag, {"T" + std::to_string(tag)});
    WriteDataSet(tree, dict);
    StoreInstance *instance = OpenOk();
    Seen seen;
    LL2Request request = Request(KT_LL2_MATCH_SCAN, instance,
                                 {1, 0, 0, 0, 0, 0, reinterpret_cast<uint64_t>("HIGH"),
                                  reinterpret_cast<uint64_t>(&seen), reinterpret_cast<uint64_t>(&OnMatch), 0, 0});
    EXPECT_EQ(Run(request), 2);
    EXPECT_TRUE(seen.deliveries.empty());
}

// The item count and the last of the 32 slots of one delivery.
struct LastSlot {
    uint32_t count = 0;
    MatchItem last{};
};

StatusCode CaptureLastSlot(void *user, MatchItem *items, uint32_t count, const char *rangeText, int leaf, LLD *lld) {
    (void)rangeText;
    (void)leaf;
    (void)lld;
    auto *capture = static_cast<LastSlot *>(user);
    capture->count = count;
    capture->last = items[31];
    return KT_OK;
}

TEST_F(ScanMatchDataTest, ACompletedPathKeepsThirtyOneItemsAndItsEndMarker) {
    // A street with 31 nested places below it: only the street is read, the
    // places are completed with items of their own in mode 2.
    DictionaryWriter dict;
    TreeWriter tree(dict);
    TreeWriter::Node node = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    for (uint32_t i = 0; i < 31; ++i) node = node.Child(KT_OBJ_PLACE).Tag(0, {"P"});
    WriteDataSet(tree, dict);
    StoreInstance *instance = OpenOk();
    const OLT street{KT_OBJ_STREET, 0xffff, 0xffff};
    LastSlot capture;
    LL2Request request = Request(KT_LL2_MATCH_SCAN, instance,
                                 {2, 0, reinterpret_cast<uint64_t>(&street), 1, 0, 0,
                                  reinterpret_cast<uint64_t>("HIGH"), reinterpret_cast<uint64_t>(&capture),
                                  reinterpret_cast<uint64_t>(&CaptureLastSlot), 0, 0});
    ASSERT_EQ(Run(request), KT_OK);
    EXPECT_EQ(capture.count, 31u);
    EXPECT_EQ(capture.last.dwPos, KT_MATCH_END_POS);
}

void CollectTexts(Seen *seen, const LLD *lld) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) {
            const LLDLevel *level = lld->pptObj[o]->pptLevel[l];
            for (uint32_t t = 0; t < level->wTagCount; ++t) seen->texts.push_back(level->ptTag[t].sTagData);
            if (level->ptRange == nullptr) continue;
            for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                std::string texts = std::to_string(item->wObjType) + ":";
                for (uint32_t t = 0; t < item->wTagCount; ++t) {
                    texts += " " + std::to_string(item->ptTag[t].wTagNum) + "=" + item->ptTag[t].sTagData;
                }
                seen->texts.push_back(texts);
            }
        }
    }
}

TEST_F(ScanMatchDataTest, TagsAndRangeItemsStayLinkedWhileThePoolsGrow) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    TreeWriter::Node street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node premise = street.Child(KT_OBJ_PREMISE);
    std::vector<std::string> words;
    for (uint32_t tag = 0; tag < 20; ++tag) {
        words.push_back(std::string(200, static_cast<char>('A' + tag)));
        premise.Tag(tag, {words.back()});
    }
    // Two items: a postcode and a PO box, each with a prefix and a
    // sub-object whose words join the item's tags.
    RangeContents range;
    range.memberCount = 5;
    for (const char *start : {"FLAT 1", "BOX 1"}) {
        RangeItemContents item;
        item.start = tree.Word(start);
        item.stepCode = 1;
        range.items.push_back(item);
    }
    TreeWriter::Node ranged = street.Child(KT_OBJ_RANGE).Range(range);
    ranged.Child(KT_OBJ_POSTCODE).Tag(0, {"NORTH", "SOUTH"});
    ranged.Child(KT_OBJ_POBOX).PoBox(7, "MAIN");
    WriteDataSet(tree, dict);
    StoreInstance *instance = OpenOk();

    Seen seen;
    seen.inspect = CollectTexts;
    LL2Request request = Request(KT_LL2_MATCH_SCAN, instance,
                                 {1, 0, 0, 0, 0, 0, reinterpret_cast<uint64_t>("HIGH"),
                                  reinterpret_cast<uint64_t>(&seen), reinterpret_cast<uint64_t>(&OnMatch), 0, 0});
    ASSERT_EQ(Run(request), KT_OK);
    ASSERT_EQ(seen.deliveries.size(), 2u);
    std::vector<std::string> expected = words;
    expected.push_back("HIGH");
    expected.push_back("4: 0=FLAT NORTH 1=SOUTH");
    expected.push_back("5: 0=BOX MAIN");
    expected.push_back("HIGH");
    EXPECT_EQ(seen.texts, expected);
}

}  // namespace
