// What a match or term scan below a street tells its callbacks, in order:
// the end notice of every walk that ends at an object of another parent
// (with the position it stopped at), and every delivered record. Premises
// with leaves the scan does not read below them (postcodes), one of them
// with a child of its own, listed event by event from the tree's layout.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "kt_match.h"
#include "kt_status_store.h"
#include "support/lld_positions.h"
#include "support/store_fixture.h"

namespace {

using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

// One callback as the scan made it: an end notice with the position its
// walk stopped at, or a delivery with the record's deepest position, its
// leaf flag and items.
struct WalkEvent {
    bool end = false;
    uint64_t position = 0;
    int leaf = 0;
    std::vector<MatchItem> items;
};

struct WalkLog {
    std::vector<WalkEvent> events;
    uint32_t endsBeforeFailing = 0;  // 0: every end notice answers 0
    StatusCode endFailure = KT_OK;
};

StatusCode OnWalkMatch(void *user, MatchItem *items, uint32_t count, const char *, int leaf, LLD *lld) {
    auto *log = static_cast<WalkLog *>(user);
    log->events.push_back(WalkEvent{false, kt::test::DeepestPosition(lld), leaf, {items, items + count}});
    return KT_OK;
}

StatusCode OnWalkEnd(void *user, uint64_t, uint64_t stopped) {
    auto *log = static_cast<WalkLog *>(user);
    log->events.push_back(WalkEvent{true, stopped, 0, {}});
    uint32_t ends = 0;
    for (const WalkEvent &event : log->events) ends += event.end ? 1 : 0;
    return ends == log->endsBeforeFailing ? log->endFailure : KT_OK;
}

// root
//   place LONDON
//     street HIGH
//       premise 1: postcode P1
//       premise 2: postcode P2, postcode Q2
//       premise 3: postcode P3: premise 3A
//       premise 4
//     street ELM: premise 5
class ScanWalkEventsTest : public kt::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        WriteDataSet(tree_, dict_);
        instance_ = OpenOk();
    }

    // Code 21 below HIGH with text as its one premise term, the premises
    // (or a null object) its elements.
    StatusCode TermScan(const char *text) {
        char term[32];
        std::strcpy(term, text);
        OLT elements[2] = {{KT_OBJ_PREMISE, 0xffff, 0xffff}, {KT_OBJ_NULL, 0xffff, 0xffff}};
        LL2InputTerm input{term, elements, 2};
        LL2Request request = Request(
            KT_LL2_TERM_SCAN, instance_,
            {high_.Position(), 0, 0, reinterpret_cast<uint64_t>(&input), 1, reinterpret_cast<uint64_t>(&log_),
             reinterpret_cast<uint64_t>(&OnWalkMatch), reinterpret_cast<uint64_t>(&OnWalkEnd), 0,
             reinterpret_cast<uint64_t>(elements), 2, 0, 0, 0, 0, 0, 0});
        return Run(request);
    }

    // Code 13 in mode 2 below HIGH with the premises eligible.
    StatusCode MatchScan(const char *input) {
        const std::vector<OLT> eligible{{KT_OBJ_PREMISE, 0xffff, 0xffff}};
        LL2Request request = Request(
            KT_LL2_MATCH_SCAN, instance_,
            {2, high_.Position(), reinterpret_cast<uint64_t>(eligible.data()), eligible.size(), 0, 0,
             reinterpret_cast<uint64_t>(input), reinterpret_cast<uint64_t>(&log_),
             reinterpret_cast<uint64_t>(&OnWalkMatch), reinterpret_cast<uint64_t>(&OnWalkEnd), 0, 0, 0});
        return Run(request);
    }

    static WalkEvent End(const TreeWriter::Node &next) { return WalkEvent{true, next.Position(), 0, {}}; }
    static WalkEvent Delivered(const TreeWriter::Node &leaf) { return WalkEvent{false, leaf.Position(), 0, {}}; }

    // The events against the expected ones; a delivery's items are checked
    // apart (CheckPremiseTwoRecord).
    void ExpectEvents(const std::vector<WalkEvent> &expected) {
        ASSERT_EQ(log_.events.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log_.events[i].end, expected[i].end);
            EXPECT_EQ(log_.events[i].position, expected[i].position);
            EXPECT_EQ(log_.events[i].leaf, 0);  // a postcode takes no part in its record
        }
    }

    // A record delivered at a postcode of premise 2: premise 2 matched with
    // its tag, the postcode (a leaf of the tree) completed as unmatched; the
    // items in descending position.
    void CheckPremiseTwoRecord(const WalkEvent &event, const TreeWriter::Node &postcode) {
        ASSERT_EQ(event.items.size(), 2u);
        const MatchItem &leaf = event.items[0];
        const MatchItem &premise = event.items[1];
        EXPECT_EQ(premise.dwPos, two_.Position());
        EXPECT_EQ(premise.tElement.wObjectCode, static_cast<uint32_t>(KT_OBJ_PREMISE));
        EXPECT_EQ(premise.tElement.wLevel, 0u);  // no premise above it
        // Matched, by its number: in full, approximately or by a number range.
        EXPECT_NE(premise.dwFlags & (KT_MATCH_FULL | KT_MATCH_APPROX | KT_MATCH_NUMBER_RANGE), 0u);
        EXPECT_NE(premise.wMatchNum, 0xffffu);
        EXPECT_EQ(leaf.dwPos, postcode.Position());
        EXPECT_EQ(leaf.tElement.wObjectCode, static_cast<uint32_t>(KT_OBJ_POSTCODE));
        EXPECT_EQ(leaf.tElement.wLevel, 0u);
        EXPECT_EQ(leaf.wMatchNum, 0xffffu);
        EXPECT_EQ(leaf.dwFlags, KT_MATCH_LEVEL_PERSON);
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node p1_ = one_.Child(KT_OBJ_POSTCODE).Tag(0, {"P1"});
    TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    TreeWriter::Node p2_ = two_.Child(KT_OBJ_POSTCODE).Tag(0, {"P2"});
    TreeWriter::Node q2_ = two_.Child(KT_OBJ_POSTCODE).Tag(0, {"Q2"});
    TreeWriter::Node three_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    TreeWriter::Node p3_ = three_.Child(KT_OBJ_POSTCODE).Tag(0, {"P3"});
    TreeWriter::Node threeA_ = p3_.Child(KT_OBJ_PREMISE).Tag(0, {"3A"});
    TreeWriter::Node four_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"4"});
    TreeWriter::Node elm_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM"});
    TreeWriter::Node five_ = elm_.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
    kt::store::StoreInstance *instance_ = nullptr;
    WalkLog log_;
};

// The walk below each leaf ends at the object that follows it (the walk
// below premise 4, the last, at the end of the street's subtree: ELM); a
// walk that ends after its last child tells nothing. Each postcode of
// premise 2 delivers premise 2's record after its own end notice, the
// second one with premise 2's level as the first left it.
TEST_F(ScanWalkEventsTest, EndNoticesAndDeliveriesComeInTheTreesOrder) {
    const std::vector<WalkEvent> expected{End(two_),     End(q2_),   Delivered(p2_), End(three_),
                                          Delivered(q2_), End(four_), End(elm_)};
    struct Case {
        const char *name;
        bool term;
    };
    for (const Case c : {Case{"term scan", true}, Case{"match scan", false}, Case{"term scan again", true}}) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        ASSERT_EQ(c.term ? TermScan("2") : MatchScan("2"), KT_OK);
        ExpectEvents(expected);
        if (log_.events.size() != expected.size()) continue;
        CheckPremiseTwoRecord(log_.events[2], p2_);
        CheckPremiseTwoRecord(log_.events[4], q2_);
    }
}

// Nothing of the input in the street: only the end notices, in the same
// places, whatever the scans before it remembered.
TEST_F(ScanWalkEventsTest, AScanThatMatchesNothingTellsOnlyItsEndNotices) {
    const std::vector<WalkEvent> expected{End(two_), End(q2_), End(three_), End(four_), End(elm_)};
    for (const char *text : {"9", "9", "8"}) {
        SCOPED_TRACE(text);
        log_.events.clear();
        ASSERT_EQ(TermScan(text), KT_OK);
        ExpectEvents(expected);
    }
}

// An end notice that answers a status ends the scan with it at once: the
// postcode whose walk it ended is not attempted.
TEST_F(ScanWalkEventsTest, AnEndNoticesStatusEndsTheScanBeforeTheLeafsAttempt) {
    log_.endFailure = 5;
    struct Case {
        uint32_t endsBeforeFailing;
        std::vector<WalkEvent> expected;
    };
    const Case cases[] = {
        {1, {End(two_)}},
        {2, {End(two_), End(q2_)}},
        {3, {End(two_), End(q2_), Delivered(p2_), End(three_)}},
        {5, {End(two_), End(q2_), Delivered(p2_), End(three_), Delivered(q2_), End(four_), End(elm_)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endsBeforeFailing);
        log_.events.clear();
        log_.endsBeforeFailing = c.endsBeforeFailing;
        EXPECT_EQ(TermScan("2"), 5);
        ExpectEvents(c.expected);
    }
}

}  // namespace
