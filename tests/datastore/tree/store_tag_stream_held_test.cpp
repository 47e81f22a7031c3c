// An instance keeps the tag streams of the last few headers it decoded, so
// that a positioning, which decodes the headers of its new objects from the
// target upwards and their tags from the top down, reads each stream once.
// Whatever the slots hold, every object of the stack must get the tags of
// its own stream: chains deeper than the slots, and objects whose blocks
// come back for other objects at other positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "support/store_fixture.h"

namespace {

using kt::store::CacheObject;
using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

class StoreHeldStreamTest : public kt::test::StoreTest {
protected:
    StatusCode PositionAt(StoreInstance *instance, uint64_t position) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        return Run(request);
    }

    // The stack from the current object up, one line per object below the
    // root: "tag number=text" for every tag (assembled first: positioning
    // only checks them).
    static std::vector<std::string> StackTags(StoreInstance *instance) {
        std::vector<std::string> lines;
        if (kt::store::EnsureStackTags(instance) != KT_OK) return {"tags not assembled"};
        for (const CacheObject *object = instance->ptStack; object != nullptr && object->wObjectCode != KT_OBJ_ROOT;
             object = object->ptParent) {
            std::string line;
            for (uint32_t i = 0; i < object->wTagCount; ++i) {
                line += std::to_string(object->ptTag[i].wTagNum) + "=" + object->ptTag[i].sTagData + ";";
            }
            lines.push_back(line);
        }
        return lines;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

// Two chains of one place, four streets and a premise each (six new objects
// per positioning, more than the held streams), every object with two tags
// of words of its own.
TEST_F(StoreHeldStreamTest, EveryObjectOfADeepChainGetsItsOwnTags) {
    struct Chain {
        TreeWriter::Node bottom;
        std::vector<std::string> expected;  // deepest first
    };
    std::vector<Chain> chains;
    for (int c = 0; c < 2; ++c) {
        const std::string name = "C" + std::to_string(c);
        std::vector<std::string> expected;
        TreeWriter::Node at = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {name + "PLACE"}).Tag(1, {name + "COUNTY"});
        expected.push_back("0=" + name + "PLACE;1=" + name + "COUNTY;");
        for (int s = 0; s < 4; ++s) {
            const std::string street = name + "S" + std::to_string(s);
            at = at.Child(KT_OBJ_STREET).Tag(0, {street}).Tag(2, {street + "X"});
            expected.push_back("0=" + street + ";2=" + street + "X;");
        }
        at = at.Child(KT_OBJ_PREMISE).Tag(0, {name + "7"}).Tag(1, {name + "REAR"});
        expected.push_back("0=" + name + "7;1=" + name + "REAR;");
        chains.push_back(Chain{at, std::vector<std::string>(expected.rbegin(), expected.rend())});
    }
    WriteDataSet(tree_, dict_);

    StoreInstance *instance = OpenOk();
    // Alternating chains: every positioning replaces the whole stack below
    // the root, and the freed objects' blocks serve the other chain's objects.
    for (int round = 0; round < 6; ++round) {
        const Chain &chain = chains[static_cast<size_t>(round % 2)];
        ASSERT_EQ(PositionAt(instance, chain.bottom.Position()), KT_OK);
        EXPECT_EQ(StackTags(instance), chain.expected) << "round " << round;
    }
    Close(instance);
}

// Positionings that keep the upper part of the stack decode only the new
// objects below it; objects met again take their tags from their own
// stream, not from a slot that an earlier object at another position held.
TEST_F(StoreHeldStreamTest, PartlyKeptStacksGiveTheTagsOfTheirObjects) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
    // Premises 0-8 (three per street), then the streets 9-11.
    std::vector<TreeWriter::Node> targets;
    std::vector<std::vector<std::string>> expected;
    std::vector<TreeWriter::Node> streets;
    for (int s = 0; s < 3; ++s) {
        const std::string street = "ROAD" + std::to_string(s);
        streets.push_back(place.Child(KT_OBJ_STREET).Tag(0, {street}));
        for (int p = 0; p < 3; ++p) {
            const std::string number = std::to_string(s * 10 + p + 1);
            targets.push_back(streets.back().Child(KT_OBJ_PREMISE).Tag(0, {number}));
            expected.push_back({"0=" + number + ";", "0=" + street + ";", "0=TOWN;"});
        }
    }
    for (int s = 0; s < 3; ++s) {
        targets.push_back(streets[static_cast<size_t>(s)]);
        expected.push_back({"0=ROAD" + std::to_string(s) + ";", "0=TOWN;"});
    }
    WriteDataSet(tree_, dict_);

    StoreInstance *instance = OpenOk();
    // Moves of one, two and no new objects in an order that does not keep
    // step with the slots taken.
    const size_t order[] = {0, 1, 4, 8, 2, 3, 7, 0, 5, 6, 2, 8, 1, 9, 10, 4, 10, 11, 3, 9, 5, 0, 11, 11, 6, 1, 7};
    for (size_t i : order) {
        ASSERT_EQ(PositionAt(instance, targets[i].Position()), KT_OK);
        EXPECT_EQ(StackTags(instance), expected[i]) << "target " << i;
    }
    Close(instance);
}

}  // namespace
