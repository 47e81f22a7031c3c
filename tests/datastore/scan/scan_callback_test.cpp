// The callback scan (request code 8): every selected object for an empty
// search, tag words against search texts (whole groups, trailing
// sub-items, hyphenated ranges, range items with their prefix), the hit's
// record, the descent through only children, and the callbacks' statuses.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "kt_lld.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "support/lld_positions.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::RangeContents;
using kt::test::RangeItemContents;
using kt::test::TreeWriter;

// What the callbacks saw.
struct Seen {
    std::vector<uint64_t> hits;  // deepest position of each hit's record
    std::vector<int> leaves;
    void *userPointer = nullptr;  // as the last hit received it
    std::string rangeMatch;      // the matched part a range hit carried
    uint32_t rangeMatchMax = 0;
    int matchCalls = 0;
    StatusCode matchStatus = KT_OK;
    StatusCode hitStatus = KT_OK;
    std::vector<std::pair<uint64_t, uint64_t>> ends;
    StatusCode endStatus = KT_OK;
};

StatusCode OnHit(void *user, LLD *lld, void *userPointer, int leaf) {
    auto *seen = static_cast<Seen *>(user);
    seen->userPointer = userPointer;
    seen->hits.push_back(kt::test::DeepestPosition(lld));
    seen->leaves.push_back(leaf);
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const RangeObject *range = object->pptLevel[l]->ptRange;
            if (range == nullptr || range->tFirst.psMatch == nullptr) continue;
            seen->rangeMatch.assign(range->tFirst.psMatch, range->tFirst.wPsMatchMax);
            seen->rangeMatchMax = range->tFirst.wPsMatchMax;
        }
    }
    return seen->hitStatus;
}

StatusCode OnEnd(void *user, uint64_t end, uint64_t stopped) {
    auto *seen = static_cast<Seen *>(user);
    seen->ends.emplace_back(end, stopped);
    return seen->endStatus;
}

// Equal ignoring case, the byte 17 of data words standing for a space; a
// search whose number part is empty never fits (part 2).
StatusCode SpaceMatch(void *user, uint32_t part, uint32_t code, const char *search, const char *data, int *result,
                      void **userPointer) {
    (void)code;
    auto *seen = static_cast<Seen *>(user);
    ++seen->matchCalls;
    std::string text(data);
    std::replace(text.begin(), text.end(), '\x11', ' ');
    *result = part != 2 && _StrICmp(search, text.c_str()) == 0 ? 1 : 0;
    *userPointer = seen;
    return seen->matchStatus;
}

// root
//   place LONDON
//     street HIGH STREET
//       premise 10-20            (a hyphenated range in one word)
//       premise UNIT 7B          (one word, the byte 17 inside)
//       range FLAT 1, step 1, 5 members, its premise with the empty word
//       organisation ACME
//         premise 1
//     street ELM ROAD
//       premise 22-24 ELM ROAD   (one word)
//       PO box 7 BOX
class ScanCallbackTest : public kt::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        RangeContents flats;
        flats.memberCount = 5;
        RangeItemContents item;
        item.start = tree_.Word("FLAT 1");
        item.stepCode = 1;  // step 1 for numbers
        flats.items.push_back(item);
        range_ = high_.Child(KT_OBJ_RANGE).Range(flats);
        range_.Child(KT_OBJ_PREMISE).EmptyTag(0);
        acme_ = high_.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
        one_ = acme_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        WriteDataSet(tree_, dict_);
        instance_ = OpenOk();
    }

    StatusCode Scan(const char *search, uint64_t start = 0, uint64_t mask = 0, uint64_t flags = 0,
                    KTLL2ScanMatchFn match = nullptr, uint32_t version = 3) {
        seen_ = Seen();
        LL2Request request = Request(KT_LL2_CALLBACK_SCAN, instance_,
                                     {reinterpret_cast<uint64_t>(search), start, mask, flags, 0,
                                      reinterpret_cast<uint64_t>(&seen_), reinterpret_cast<uint64_t>(match),
                                      reinterpret_cast<uint64_t>(&OnHit), reinterpret_cast<uint64_t>(&OnEnd)},
                                     version);
        return Run(request);
    }
    std::vector<uint64_t> SortedHits() const {
        std::vector<uint64_t> hits = seen_.hits;
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    TreeWriter::Node tens_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"10-20"});
    TreeWriter::Node unit_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"UNIT\x11" "7B"});
    TreeWriter::Node range_ = tree_.Root();
    TreeWriter::Node acme_ = tree_.Root();
    TreeWriter::Node one_ = tree_.Root();
    TreeWriter::Node elm_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM", "ROAD"});
    TreeWriter::Node twenties_ = elm_.Child(KT_OBJ_PREMISE).Tag(0, {"22-24\x11" "ELM\x11" "ROAD"});
    TreeWriter::Node box_ = elm_.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
    StoreInstance *instance_ = nullptr;
    Seen seen_;
};

TEST_F(ScanCallbackTest, AnEmptySearchReportsEveryObjectThatTheMaskSelects) {
    struct Case {
        uint64_t mask;
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {
        {0,
         {london_.Position(), high_.Position(), tens_.Position(), unit_.Position(), range_.Position(),
          acme_.Position(), one_.Position(), elm_.Position(), twenties_.Position(), box_.Position()}},
        {1u << KT_OBJ_STREET, {high_.Position(), elm_.Position()}},
        // A range is reported for the element its member stands for.
        {1u << KT_OBJ_PREMISE,
         {tens_.Position(), unit_.Position(), range_.Position(), one_.Position(), twenties_.Position()}},
        {(1u << KT_OBJ_ORGANISATION) | (1u << KT_OBJ_POBOX), {acme_.Position(), box_.Position()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        for (const char *search : {static_cast<const char *>(nullptr), ""}) {
            ASSERT_EQ(Scan(search, 0, c.mask), KT_OK);
            std::vector<uint64_t> expected = c.expected;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(SortedHits(), expected);
        }
    }
    // Children are reported before their parent; the parent is no leaf.
    ASSERT_EQ(Scan("", acme_.Position()), KT_OK);
    EXPECT_EQ(seen_.hits, std::vector<uint64_t>{one_.Position()});
    ASSERT_EQ(Scan("", high_.Position(), 1u << KT_OBJ_PREMISE | 1u << KT_OBJ_ORGANISATION), KT_OK);
    const auto acme = std::find(seen_.hits.begin(), seen_.hits.end(), acme_.Position());
    ASSERT_NE(acme, seen_.hits.end());
    EXPECT_LT(std::find(seen_.hits.begin(), seen_.hits.end(), one_.Position()), acme);
    EXPECT_EQ(seen_.leaves[acme - seen_.hits.begin()], 0);
}

TEST_F(ScanCallbackTest, SearchTextsFindTheObjectsWhoseWordsFitThem) {
    struct Case {
        const char *search;
        KTLL2ScanMatchFn match;
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {
        {"15", nullptr, {tens_.Position()}},        // inside the hyphenated range
        {"20", nullptr, {tens_.Position()}},        // its last member
        {"21", nullptr, {}},
        {"acme", nullptr, {acme_.Position()}},
        {"7B", nullptr, {unit_.Position()}},        // the sub-item behind the byte 17
        {"box", nullptr, {box_.Position()}},
        {"Flat 3", nullptr, {range_.Position()}},   // a member of the range item
        {"Flat 3", SpaceMatch, {range_.Position()}},
        {"Flat 6", SpaceMatch, {}},
        // The default match accepts a search that only names the prefix.
        {"Flat 6", nullptr, {range_.Position()}},
        {"23 Elm Road", SpaceMatch, {twenties_.Position()}},
        {"23 Elm Street", SpaceMatch, {}},
        {"25 Elm Road", SpaceMatch, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        ASSERT_EQ(Scan(c.search, 0, 0, 0, c.match), KT_OK);
        EXPECT_EQ(SortedHits(), c.expected);
    }
}

TEST_F(ScanCallbackTest, ARangeHitCarriesTheMatchedMemberAndTheMatchFunctionsPointer) {
    ASSERT_EQ(Scan("flat 3", high_.Position(), 0, 0, SpaceMatch), KT_OK);
    ASSERT_EQ(seen_.hits, std::vector<uint64_t>{range_.Position()});
    EXPECT_EQ(seen_.rangeMatch, "3");
    EXPECT_EQ(seen_.rangeMatchMax, 1u);
    EXPECT_EQ(seen_.leaves, std::vector<int>{1});
    EXPECT_EQ(seen_.userPointer, &seen_);
}

TEST_F(ScanCallbackTest, AWholeSubItemIsFoundWithoutAskingTheMatchFunction) {
    const uint64_t premises = 1u << KT_OBJ_PREMISE;
    ASSERT_EQ(Scan("7b", high_.Position(), premises, 0, SpaceMatch), KT_OK);
    EXPECT_EQ(seen_.hits, std::vector<uint64_t>{unit_.Position()});
    EXPECT_EQ(seen_.matchCalls, 0);
    // Split into parts, the same word asks about the text before and after.
    ASSERT_EQ(Scan("unit 7b", high_.Position(), premises, 0, SpaceMatch), KT_OK);
    EXPECT_EQ(seen_.hits, std::vector<uint64_t>{unit_.Position()});
    EXPECT_EQ(seen_.matchCalls, 2);
}

TEST_F(ScanCallbackTest, AHitCanDescendThroughOnlyChildren) {
    ASSERT_EQ(Scan("ACME", high_.Position()), KT_OK);
    EXPECT_EQ(seen_.hits, std::vector<uint64_t>{acme_.Position()});
    EXPECT_EQ(seen_.leaves, std::vector<int>{0});
    ASSERT_EQ(Scan("ACME", high_.Position(), 0, 1ull << 31), KT_OK);
    EXPECT_EQ(seen_.hits, std::vector<uint64_t>{one_.Position()});
    EXPECT_EQ(seen_.leaves, std::vector<int>{1});
}

TEST_F(ScanCallbackTest, ACallbacksStatusEndsTheScanWithIt) {
    seen_.hitStatus = 5;
    LL2Request request = Request(KT_LL2_CALLBACK_SCAN, instance_,
                                 {0, 0, 0, 0, 0, reinterpret_cast<uint64_t>(&seen_), 0,
                                  reinterpret_cast<uint64_t>(&OnHit), 0},
                                 3);
    EXPECT_EQ(Run(request), 5);
    EXPECT_EQ(seen_.hits.size(), 1u);

    // A match function's status ends it before any hit.
    seen_ = Seen();
    seen_.matchStatus = 9;
    request = Request(KT_LL2_CALLBACK_SCAN, instance_,
                      {reinterpret_cast<uint64_t>("HIGH"), 0, 0, 0, 0, reinterpret_cast<uint64_t>(&seen_),
                       reinterpret_cast<uint64_t>(&SpaceMatch), reinterpret_cast<uint64_t>(&OnHit), 0},
                      3);
    EXPECT_EQ(Run(request), 9);
    EXPECT_EQ(seen_.matchCalls, 1);
    EXPECT_TRUE(seen_.hits.empty());
}

TEST_F(ScanCallbackTest, EndCallbacksTellWhereLevelsStopped) {
    ASSERT_EQ(Scan("", elm_.Position()), KT_OK);
    // The PO box is the last child: its level ends quietly; the premise's own
    // walk stops at the PO box, which belongs to ELM ROAD.
    ASSERT_FALSE(seen_.ends.empty());
    const uint64_t end = tree_.TreeSize();
    EXPECT_EQ(seen_.ends[0], std::make_pair(end, box_.Position()));
    for (const auto &e : seen_.ends) EXPECT_EQ(e.first, end);

    // Requests of version 2 have no end callback.
    ASSERT_EQ(Scan("", elm_.Position(), 0, 0, nullptr, 2), KT_OK);
    EXPECT_TRUE(seen_.ends.empty());
    EXPECT_EQ(seen_.hits.size(), 2u);

    // A non-zero status of the end callback ends the scan with it.
    seen_ = Seen();
    seen_.endStatus = 3;
    LL2Request request = Request(KT_LL2_CALLBACK_SCAN, instance_,
                                 {0, elm_.Position(), 0, 0, 0, reinterpret_cast<uint64_t>(&seen_), 0,
                                  reinterpret_cast<uint64_t>(&OnHit), reinterpret_cast<uint64_t>(&OnEnd)},
                                 3);
    EXPECT_EQ(Run(request), 3);
    EXPECT_EQ(seen_.ends.size(), 1u);
    EXPECT_TRUE(seen_.hits.empty());
}

class ScanDepthTest : public kt::test::StoreTest {};

TEST_F(ScanDepthTest, PathsDeeperThanThirtyTwoLevelsAreRefused) {
    for (uint32_t depth : {32u, 33u}) {
        SCOPED_TRACE(depth);
        DictionaryWriter dict;
        TreeWriter tree(dict);
        TreeWriter::Node node = tree.Root();
        for (uint32_t i = 0; i < depth; ++i) node = node.Child(KT_OBJ_PLACE).Tag(0, {"P"});
        WriteDataSet(tree, dict, "deep" + std::to_string(depth));
        StoreInstance *instance = OpenOk({}, "deep" + std::to_string(depth));
        ASSERT_NE(instance, nullptr);
        const StatusCode expected = depth > 32 ? KT_ERR_LL2_TOO_MANY_POS : KT_OK;
        // Null objects only: nothing to report, the whole depth is walked.
        Seen seen;
        LL2Request callback = Request(KT_LL2_CALLBACK_SCAN, instance,
                                      {0, 0, 1u << KT_OBJ_NULL, 0, 0, reinterpret_cast<uint64_t>(&seen), 0,
                                       reinterpret_cast<uint64_t>(&OnHit), 0});
        EXPECT_EQ(Run(callback), expected);
        EXPECT_TRUE(seen.hits.empty());
        // The match scan's path of frames has the same bound.
        LL2Request match = Request(KT_LL2_MATCH_SCAN, instance,
                                   {1, 0, 0, 0, 0, 0, reinterpret_cast<uint64_t>("NOWHERE"), 0, 0, 0, 0});
        EXPECT_EQ(Run(match), expected);
    }
}

}  // namespace
