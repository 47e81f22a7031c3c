// Positioning only checks the tags of main-tree objects and leaves their
// texts to be assembled when a reader asks (the LLD build, the switch to
// index numbers). Seen from the host nothing may differ from decoding every
// object whole: the same statuses for broken streams (positioning and
// moves), the same premise flag in the move outputs, the same LLD texts
// however the previous record's arrays are reused, and texts read before a
// display switch keep the display in force then.
//
// Decoding whole is reached through the host's own requests: switching the
// display on and off again assembles every pending object of the stack
// before the LLD build, which then copies the decoded tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::CacheObject;
using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::Join;
using kt::test::OpenOptions;
using kt::test::StreamItem;
using kt::test::TreeWord;
using kt::test::TreeWriter;

// "number=text;" for every tag of the level at position in the record, or
// "<no level>".
std::string DeferredLevelTags(const LLD *lld, uint64_t position) {
    if (lld == nullptr) return "<no record>";
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            if (level->dwPos != position) continue;
            std::string line;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const char *text = level->ptTag[t].sTagData;
                line += std::to_string(level->ptTag[t].wTagNum) + "=" + (text != nullptr ? text : "<null>") + ";";
            }
            return line;
        }
    }
    return "<no level>";
}

class StoreDeferredTagsTest : public kt::test::StoreTest {
protected:
    // Positions the instance; *codeAndFlags receives output slot 6.
    StatusCode PositionAt(StoreInstance *instance, uint64_t position, uint64_t *codeAndFlags = nullptr) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        const StatusCode status = Run(request);
        if (codeAndFlags != nullptr) *codeAndFlags = KT_LL2_SLOT(&request, 6);
        return status;
    }
    // A move (NEXT, CHILD, PARENT); *codeAndFlags receives output slot 6.
    StatusCode Move(StoreInstance *instance, uint32_t code, uint64_t *codeAndFlags = nullptr) {
        LL2Request request = Request(code, instance);
        const StatusCode status = Run(request);
        if (codeAndFlags != nullptr) *codeAndFlags = KT_LL2_SLOT(&request, 6);
        return status;
    }
    void SwitchDisplay(StoreInstance *instance) {
        LL2Request request = Request(KT_LL2_INDEX_DISPLAY, instance);
        ASSERT_EQ(Run(request), KT_OK);
    }
    // The LLD of the current position (code 2, no limit).
    const LLD *BuildLLD(StoreInstance *instance, StatusCode *status) {
        LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, 0});
        *status = Run(request);
        return reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5));
    }
    // Positions and describes the LLD built from the pending tags.
    std::string Deferred(StoreInstance *instance, uint64_t position) {
        EXPECT_EQ(PositionAt(instance, position), KT_OK);
        StatusCode status = KT_OK;
        const std::string text = kt::test::Describe(BuildLLD(instance, &status));
        EXPECT_EQ(status, KT_OK);
        return text;
    }
    // Positions, has the stack decoded whole (display on and off again) and
    // describes the LLD built from the decoded tags.
    std::string Whole(StoreInstance *instance, uint64_t position) {
        EXPECT_EQ(PositionAt(instance, position), KT_OK);
        SwitchDisplay(instance);
        SwitchDisplay(instance);
        StatusCode status = KT_OK;
        const std::string text = kt::test::Describe(BuildLLD(instance, &status));
        EXPECT_EQ(status, KT_OK);
        return text;
    }
    // The status and flags of decoding the object at position whole, alone.
    StatusCode WholeDecode(StoreInstance *instance, uint64_t position, uint32_t *flags = nullptr) {
        CacheObject *object = nullptr;
        StatusCode status = kt::store::CreateCacheObject(&object, instance, position);
        if (status != KT_OK) return status;
        status = kt::store::DecodeObjectContents(object, instance);
        if (flags != nullptr) *flags = object->dwFlags;
        kt::store::DestroyCacheObject(instance, object);
        return status;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

// A data set of many tag shapes: words joined by 5 and 11, skipped tag
// numbers, alias forms, direct and empty words, descriptors in streams,
// short and long texts, one to six tags. Gives the objects to position on.
std::vector<TreeWriter::Node> DeferredShapes(TreeWriter &tree, DictionaryWriter &dict) {
    dict.AddAlias(KT_OBJ_STREET, 1, 0, "ROAD", 0x00, "RD");
    dict.AddAlias(KT_OBJ_STREET, 0, 3, "EAST", 0x01, "E");
    dict.AddAlias(KT_OBJ_PREMISE, 0, 1, "FLAT", 0x10, "FL");
    std::vector<TreeWriter::Node> nodes;
    auto north = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"NORTH", "TOWN"}).Tag(1, {"SHIRE"});
    auto high = north.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"}, Join::Byte11).Tag(3, {"EAST"});
    auto old = high.Child(KT_OBJ_STREET).Tag(0, {"OLD", "ROAD"});
    nodes.insert(nodes.end(), {north, high, old});
    nodes.push_back(old.Child(KT_OBJ_PREMISE).Tag(0, {"1"}).Tag(1, {"FLAT", "A"}).Tag(4, {"REAR"}));
    nodes.push_back(high.Child(KT_OBJ_PREMISE).Tag(0, {"22"}));
    nodes.push_back(high.Child(KT_OBJ_PREMISE).Tag(
        0, {"PREMISES", "WITH", "A", "LONGER", "NAME", "THAN", "MOST", "OTHERS", "HAVE"}));
    nodes.push_back(high.Child(KT_OBJ_PREMISE).EmptyTag(0));
    nodes.push_back(high.Child(KT_OBJ_PREMISE).Tag(0, {"9"}).EmptyTag(2));
    nodes.push_back(high.Child(KT_OBJ_PREMISE).Stream({StreamItem::Descriptor(KT_OBJ_PREMISE, 0, 4, 1),
                                                       StreamItem::Word(tree.Word("UNIT"), 2),
                                                       StreamItem::Word(TreeWord::Empty(), 1), StreamItem::Skip(),
                                                       StreamItem::Word(tree.DirectWord("DIRECT"), 4),
                                                       StreamItem::Word(tree.Word("X"), 0)}));
    auto south = tree.Root().Child(KT_OBJ_PLACE);
    for (uint32_t t = 0; t < 6; ++t) south = south.Tag(t, {"S" + std::to_string(t)});
    auto lane = south.Child(KT_OBJ_STREET).Tag(2, {"LANE"});
    nodes.insert(nodes.end(), {south, lane});
    auto wide = lane.Child(KT_OBJ_PREMISE);
    for (uint32_t t = 0; t < 6; ++t) wide = wide.Tag(t, {"W" + std::to_string(t), "LONGWORDOFTHISPREMISE"});
    nodes.push_back(wide);
    nodes.push_back(lane.Child(KT_OBJ_ORGANISATION).EmptyTag(0).Tag(1, {"ACME", "LIMITED"}, Join::Byte11));
    nodes.push_back(lane.Child(KT_OBJ_PREMISE).Tag(7, {"7"}));
    return nodes;
}

// Every LLD built from pending tags equals the one built from tags decoded
// whole, in a fresh instance and in one instance whose previous records
// (levels of other tag counts and text lengths) give their arrays and texts
// to the next build, with pending and decoded levels mixed.
TEST_F(StoreDeferredTagsTest, LLDTextsEqualThoseOfWholeDecodes) {
    const std::vector<TreeWriter::Node> nodes = DeferredShapes(tree_, dict_);
    WriteDataSet(tree_, dict_);
    std::vector<uint64_t> positions;
    for (const TreeWriter::Node &node : nodes) positions.push_back(node.Position());

    // Texts the words, joins, skips and alias forms give.
    {
        StoreInstance *instance = OpenOk();
        const struct {
            size_t node;
            const char *tags;
        } expected[] = {
            {0, "0=NORTH\x05TOWN;1=SHIRE;"},
            {1, "0=HIGH\x0bSTREET;3=EAST\x05" "E;"},
            {2, "0=OLD\x05ROAD\x0bRD;"},
            {3, "0=1;1=FLAT\x0b" "FL\x05" "A;4=REAR;"},
            {6, "0=;"},
            {7, "0=9;2=;"},
            {8, "0=UNIT\x05;2=DIRECT\x0bX;"},
            {12, "0=;1=ACME\x0bLIMITED;"},
            {13, "7=7;"},
        };
        for (const auto &e : expected) {
            SCOPED_TRACE("node " + std::to_string(e.node));
            ASSERT_EQ(PositionAt(instance, positions[e.node]), KT_OK);
            StatusCode status = KT_OK;
            const LLD *lld = BuildLLD(instance, &status);
            ASSERT_EQ(status, KT_OK);
            EXPECT_EQ(DeferredLevelTags(lld, positions[e.node]), e.tags);
        }
        Close(instance);
    }

    const struct {
        const char *name;
        OpenOptions options;
    } opens[] = {
        {"read through the block cache", OpenOptions{}},
        {"whole tree in memory", [] {
             OpenOptions o;
             o.wholeTree = true;
             return o;
         }()},
        {"top levels in the object cache", [] {
             OpenOptions o;
             o.cacheDepth = 2;
             return o;
         }()},
    };
    for (const auto &open : opens) {
        SCOPED_TRACE(open.name);
        std::vector<std::string> whole;
        for (size_t i = 0; i < positions.size(); ++i) {
            StoreInstance *once = OpenOk(open.options);
            whole.push_back(Whole(once, positions[i]));
            Close(once);
            StoreInstance *fresh = OpenOk(open.options);
            EXPECT_EQ(Deferred(fresh, positions[i]), whole[i]) << "fresh, node " << i;
            Close(fresh);
        }
        StoreInstance *instance = OpenOk(open.options);
        const size_t n = positions.size();
        for (int round = 0; round < 4; ++round) {
            for (size_t k = 0; k < n; ++k) {
                // Each round another order; rounds 2 and 3 mix whole decodes in.
                const size_t i = round == 1 ? n - 1 - k : round >= 2 ? (k * 5 + static_cast<size_t>(round)) % n : k;
                const bool decodeWhole = round >= 2 && (k + static_cast<size_t>(round)) % 3 == 0;
                const std::string built =
                    decodeWhole ? Whole(instance, positions[i]) : Deferred(instance, positions[i]);
                EXPECT_EQ(built, whole[i]) << "round " << round << ", node " << i;
            }
        }
        Close(instance);
    }
}

struct DeferredBrokenCase {
    const char *what;
    uint32_t code;
    std::vector<StreamItem> items;
    StatusCode status;
};

// A stream that does not decode or names a word the dictionary cannot give
// fails positioning, a move to the next sibling and a move to the first
// child with the status that decoding it whole gives; the instance then
// serves other positions as before.
TEST_F(StoreDeferredTagsTest, BrokenStreamsFailPositioningAndMovesAsWholeDecodes) {
    const TreeWord a = tree_.Word("A");
    const std::vector<DeferredBrokenCase> cases = {
        {"word number beyond the index", KT_OBJ_PLACE, {StreamItem::Word(TreeWord::Raw(0, 400), 0)},
         KT_ERR_LL2_BAD_WORD},
        {"direct word beyond the records", KT_OBJ_STREET, {StreamItem::Word(TreeWord::Raw(7, 100000), 0)},
         KT_ERR_LL2_BAD_WORD},
        {"second word unreadable", KT_OBJ_PREMISE,
         {StreamItem::Word(a, 1), StreamItem::Word(TreeWord::Raw(1, 9), 0)}, KT_ERR_LL2_BAD_WORD},
        {"premise: empty word, then an unreadable one", KT_OBJ_PREMISE,
         {StreamItem::Word(TreeWord::Empty(), 1), StreamItem::Word(TreeWord::Raw(0, 400), 0)}, KT_ERR_LL2_BAD_WORD},
        {"premise: unreadable word joined to an empty one", KT_OBJ_PREMISE,
         {StreamItem::Word(TreeWord::Raw(0, 400), 2), StreamItem::Word(TreeWord::Empty(), 0)},
         KT_ERR_LL2_BAD_WORD},
        {"skip after a word joined by 5", KT_OBJ_PLACE,
         {StreamItem::Word(a, 2), StreamItem::Skip(), StreamItem::Word(a, 0)}, KT_ERR_LL2_INCONSISTENT},
        {"premise: skip after an empty word joined by 11", KT_OBJ_PREMISE,
         {StreamItem::Word(TreeWord::Empty(), 4), StreamItem::Skip(), StreamItem::Word(a, 0)},
         KT_ERR_LL2_INCONSISTENT},
        {"more words than tags counted", KT_OBJ_STREET,
         {StreamItem::Word(a, 1), StreamItem::Word(a, 2), StreamItem::Descriptor(0, 0, 1, 0)},
         KT_ERR_LL2_INCONSISTENT},
        {"descriptors only", KT_OBJ_ORGANISATION,
         {StreamItem::Descriptor(0, 0, 1, 1), StreamItem::Descriptor(0, 0, 1, 0)}, KT_ERR_LL2_INCONSISTENT},
    };
    auto street = tree_.Root().Child(KT_OBJ_STREET).Tag(0, {"S"});
    struct Nodes {
        TreeWriter::Node sibling, broken, parent, child;
    };
    std::vector<Nodes> nodes;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        // NEXT from a good premise onto the broken object; CHILD from a
        // place whose first child is the broken object.
        auto holder = street.Child(KT_OBJ_PLACE).Tag(0, {"H" + n});
        auto sibling = holder.Child(KT_OBJ_PREMISE).Tag(0, {"G" + n});
        auto broken = holder.Child(cases[i].code).Stream(cases[i].items);
        auto parent = street.Child(KT_OBJ_PLACE).Tag(0, {"K" + n});
        auto child = parent.Child(cases[i].code).Stream(cases[i].items);
        parent.Child(KT_OBJ_PREMISE).Tag(0, {"AFTER"});
        nodes.push_back(Nodes{sibling, broken, parent, child});
    }
    auto good = street.Child(KT_OBJ_PLACE).Tag(0, {"GOOD"}).Child(KT_OBJ_PREMISE).Tag(0, {"5"}).Tag(2, {"BACK"});
    WriteDataSet(tree_, dict_);

    StoreInstance *instance = OpenOk();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const DeferredBrokenCase &c = cases[i];
        EXPECT_EQ(WholeDecode(instance, nodes[i].broken.Position()), c.status);
        EXPECT_EQ(WholeDecode(instance, nodes[i].child.Position()), c.status);

        EXPECT_EQ(PositionAt(instance, nodes[i].broken.Position()), c.status) << "positioning";
        ASSERT_EQ(PositionAt(instance, nodes[i].sibling.Position()), KT_OK);
        EXPECT_EQ(Move(instance, KT_LL2_NEXT), c.status) << "next";
        ASSERT_EQ(PositionAt(instance, nodes[i].parent.Position()), KT_OK);
        EXPECT_EQ(Move(instance, KT_LL2_CHILD), c.status) << "child";

        // The failures leave nothing behind that a later LLD build meets.
        ASSERT_EQ(PositionAt(instance, good.Position()), KT_OK);
        StatusCode status = KT_OK;
        const LLD *lld = BuildLLD(instance, &status);
        ASSERT_EQ(status, KT_OK);
        EXPECT_EQ(DeferredLevelTags(lld, good.Position()), "0=5;2=BACK;");
    }
}

// A premise whose only tag is the empty word reports flag bit 0 with its
// ObjectCode after positioning and after the moves onto it; premises with
// other tags, and other objects, do not. The display of index numbers
// shows the empty word empty too, so the flags stay with it on.
TEST_F(StoreDeferredTagsTest, EmptyPremiseFlagInPositionAndMoveOutputs) {
    auto street = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"}).Child(KT_OBJ_STREET).Tag(0, {"ROAD"});
    const struct {
        const char *what;
        TreeWriter::Node node;
        uint32_t code;
        uint32_t flags;
    } cases[] = {
        {"only tag empty", street.Child(KT_OBJ_PREMISE).EmptyTag(0), KT_OBJ_PREMISE, 1},
        {"a word", street.Child(KT_OBJ_PREMISE).Tag(0, {"1"}), KT_OBJ_PREMISE, 0},
        {"only tag empty, tag number 2", street.Child(KT_OBJ_PREMISE).EmptyTag(2), KT_OBJ_PREMISE, 1},
        {"a word and an empty tag", street.Child(KT_OBJ_PREMISE).Tag(0, {"1"}).EmptyTag(1), KT_OBJ_PREMISE, 0},
        {"empty word joined to a word",
         street.Child(KT_OBJ_PREMISE).Stream({StreamItem::Word(TreeWord::Empty(), 2),
                                              StreamItem::Word(tree_.Word("B"), 0)}),
         KT_OBJ_PREMISE, 0},
        {"two empty words joined",
         street.Child(KT_OBJ_PREMISE).Stream({StreamItem::Word(TreeWord::Empty(), 4),
                                              StreamItem::Word(TreeWord::Empty(), 0)}),
         KT_OBJ_PREMISE, 0},
        {"an organisation's only tag empty", street.Child(KT_OBJ_ORGANISATION).EmptyTag(0), KT_OBJ_ORGANISATION, 0},
        {"an empty tag between words",
         street.Child(KT_OBJ_PREMISE).Tag(0, {"2"}).EmptyTag(1).Tag(2, {"SIDE"}), KT_OBJ_PREMISE, 0},
        {"only tag empty, last child", street.Child(KT_OBJ_PREMISE).EmptyTag(0), KT_OBJ_PREMISE, 1},
    };
    WriteDataSet(tree_, dict_);

    for (const bool numbers : {false, true}) {
        SCOPED_TRACE(numbers ? "index numbers shown" : "words shown");
        StoreInstance *instance = OpenOk();
        if (numbers) SwitchDisplay(instance);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            const uint64_t expected = c.code | (static_cast<uint64_t>(c.flags) << 32);
            uint32_t wholeFlags = 0xffffffffu;
            ASSERT_EQ(WholeDecode(instance, c.node.Position(), &wholeFlags), KT_OK);
            EXPECT_EQ(wholeFlags, c.flags);
            uint64_t out = 0;
            ASSERT_EQ(PositionAt(instance, 0), KT_OK);
            ASSERT_EQ(PositionAt(instance, c.node.Position(), &out), KT_OK);
            EXPECT_EQ(out, expected) << "positioning";
            // Away and back by a parent and a child move keeps the object.
            ASSERT_EQ(Move(instance, KT_LL2_PARENT, &out), KT_OK);
            EXPECT_EQ(out >> 32, 0u);
            ASSERT_EQ(PositionAt(instance, c.node.Position(), &out), KT_OK);
            EXPECT_EQ(out, expected) << "positioning from the parent";
        }
        // The children one after the other: the first by a child move, the
        // others by next moves, each from a stack whose objects are pending.
        uint64_t out = 0;
        ASSERT_EQ(PositionAt(instance, street.Position()), KT_OK);
        ASSERT_EQ(Move(instance, KT_LL2_CHILD, &out), KT_OK);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].what);
            if (i != 0) {
                ASSERT_EQ(Move(instance, KT_LL2_NEXT, &out), KT_OK);
            }
            EXPECT_EQ(out, cases[i].code | (static_cast<uint64_t>(cases[i].flags) << 32)) << "moves";
        }
        Close(instance);
    }
}

// Texts read before the display switches keep the display in force when
// they were read, whether or not an LLD was built from them before; objects
// read after it show the new display.
TEST_F(StoreDeferredTagsTest, DisplaySwitchKeepsTheTextsReadBefore) {
    auto town = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"}).Tag(1, {"SHIRE"});
    auto high = town.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    auto twelve = high.Child(KT_OBJ_PREMISE).Tag(0, {"12"}).Tag(1, {"REAR"});
    auto fourteen = high.Child(KT_OBJ_PREMISE).Tag(0, {"14"});
    auto village = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"VILLAGE"});
    auto three = village.Child(KT_OBJ_STREET).Tag(0, {"LANE"}).Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    WriteDataSet(tree_, dict_);

    // The LLD of a position from a fresh instance showing words or numbers.
    const auto fresh = [&](uint64_t position, bool numbers) {
        StoreInstance *once = OpenOk();
        if (numbers) SwitchDisplay(once);
        const std::string text = Deferred(once, position);
        Close(once);
        return text;
    };
    const std::string twelveWords = fresh(twelve.Position(), false);
    const std::string twelveNumbers = fresh(twelve.Position(), true);
    const std::string fourteenWords = fresh(fourteen.Position(), false);
    const std::string threeWords = fresh(three.Position(), false);
    const std::string threeNumbers = fresh(three.Position(), true);
    ASSERT_NE(twelveWords, twelveNumbers);
    ASSERT_NE(threeWords, threeNumbers);

    // The level texts of one position's record.
    const auto levels = [&](StoreInstance *instance, const std::vector<uint64_t> &positions) {
        StatusCode status = KT_OK;
        const LLD *lld = BuildLLD(instance, &status);
        EXPECT_EQ(status, KT_OK);
        std::vector<std::string> lines;
        for (const uint64_t position : positions) lines.push_back(DeferredLevelTags(lld, position));
        return lines;
    };

    StoreInstance *instance = OpenOk();
    // Read with words shown, no LLD built before the switch.
    ASSERT_EQ(PositionAt(instance, twelve.Position()), KT_OK);
    SwitchDisplay(instance);
    StatusCode status = KT_OK;
    EXPECT_EQ(kt::test::Describe(BuildLLD(instance, &status)), twelveWords);
    EXPECT_EQ(status, KT_OK);
    // A sibling: the premise is read now and shows its number, the street
    // and place above it keep their words.
    ASSERT_EQ(PositionAt(instance, fourteen.Position()), KT_OK);
    {
        StoreInstance *numbers = OpenOk();
        SwitchDisplay(numbers);
        ASSERT_EQ(PositionAt(numbers, fourteen.Position()), KT_OK);
        const std::vector<std::string> shown = levels(numbers, {fourteen.Position()});
        Close(numbers);
        EXPECT_EQ(levels(instance, {fourteen.Position(), high.Position(), town.Position()}),
                  (std::vector<std::string>{shown[0], "0=HIGH\x05STREET;", "0=TOWN;1=SHIRE;"}));
        EXPECT_NE(shown[0], "0=14;");
    }
    // Everything read after the switch shows numbers.
    EXPECT_EQ(Deferred(instance, three.Position()), threeNumbers);
    // Switched back after an LLD was built from the pending texts: they were
    // read with numbers shown and keep them.
    SwitchDisplay(instance);
    EXPECT_EQ(kt::test::Describe(BuildLLD(instance, &status)), threeNumbers);
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(Deferred(instance, twelve.Position()), twelveWords);
    // Two switches with nothing built between: the texts keep the first display.
    SwitchDisplay(instance);
    SwitchDisplay(instance);
    EXPECT_EQ(kt::test::Describe(BuildLLD(instance, &status)), twelveWords);
    EXPECT_EQ(Deferred(instance, fourteen.Position()), fourteenWords);
    // Once more with numbers, the stack read with words: only new objects change.
    SwitchDisplay(instance);
    EXPECT_EQ(Deferred(instance, fourteen.Position()), fourteenWords);
    EXPECT_EQ(Deferred(instance, three.Position()), threeNumbers);
    EXPECT_EQ(Deferred(instance, twelve.Position()), twelveNumbers);
    // Back to words: the stack read with numbers keeps them, new objects show words.
    SwitchDisplay(instance);
    EXPECT_EQ(kt::test::Describe(BuildLLD(instance, &status)), twelveNumbers);
    EXPECT_EQ(Deferred(instance, three.Position()), threeWords);
    EXPECT_EQ(Deferred(instance, fourteen.Position()), fourteenWords);
    Close(instance);
}

}  // namespace
