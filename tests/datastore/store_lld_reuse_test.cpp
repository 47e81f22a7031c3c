// An instance keeps the blocks of the objects it leaves and of the LLDs it
// replaces and builds from them again: repeated LLD builds over positions of
// different shapes (tag counts, long and short texts, ancillary bytes, deep
// chains, limits) give exactly the LLD that a fresh instance builds, also
// after the caller changed the LLD it was given or switched the dictionary
// to index numbers, and a failed build leaves the previous LLD whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

class StoreLLDReuseTest : public kt::test::StoreTest {
protected:
    StatusCode PositionAt(StoreInstance *instance, uint64_t position) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        return Run(request);
    }
    // Positions the instance and describes the LLD of code 2 with limit.
    std::string Build(StoreInstance *instance, uint64_t position, uint64_t limit, StatusCode *status) {
        *status = PositionAt(instance, position);
        if (*status != KT_OK) return {};
        LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, limit});
        *status = Run(request);
        return kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5)));
    }

    // A data set of places, streets and premises with few and many tags,
    // short and long texts; the positions whose LLDs the tests build.
    std::vector<uint64_t> WriteMixedSet() {
        auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"A"});
        auto longPlace = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"SOMEWHERE", "WITH", "A", "VERY", "LONG", "NAME"});
        auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"}).Tag(2, {"EAST"}).Tag(3, {"X"});
        auto lane = longPlace.Child(KT_OBJ_STREET).Tag(0, {"LANE"});
        auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        auto other = street.Child(KT_OBJ_PREMISE).Tag(0, {"1234567890", "ANNEXE"}).Tag(1, {"REAR"});
        auto far = lane.Child(KT_OBJ_PREMISE).Tag(0, {"PREMISES", "WITH", "A", "LONGER", "NAME", "THAN", "MOST"});
        WriteDataSet(tree_, dict_);
        return {premise.Position(), far.Position(), other.Position(), lane.Position(), premise.Position(),
                longPlace.Position(), other.Position()};
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

// Changes that a caller may make to the LLD it was given, each leaving a
// record that the LLD functions accept.
void ShortenEveryText(LLD *lld) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        for (uint32_t j = 0; j < lld->pptObj[i]->wLevelCount; ++j) {
            LLDLevel *level = lld->pptObj[i]->pptLevel[j];
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                KTFreeFixed(level->ptTag[t].sTagData);
                level->ptTag[t].sTagData = static_cast<char *>(KTStoreFixed("", 1));
            }
        }
    }
}

void LeaveOneTagPerLevel(LLD *lld) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        for (uint32_t j = 0; j < lld->pptObj[i]->wLevelCount; ++j) {
            LLDLevel *level = lld->pptObj[i]->pptLevel[j];
            for (uint32_t t = 0; t < level->wTagCount; ++t) KTFreeFixed(level->ptTag[t].sTagData);
            KTFreeFixed(level->ptTag);
            level->ptTag = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDTag)));
            level->ptTag->sTagData = static_cast<char *>(KTStoreFixed("Z", 2));
            level->wTagCount = 1;
        }
    }
}

void DropEveryTag(LLD *lld) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        for (uint32_t j = 0; j < lld->pptObj[i]->wLevelCount; ++j) {
            LLDLevel *level = lld->pptObj[i]->pptLevel[j];
            for (uint32_t t = 0; t < level->wTagCount; ++t) KTFreeFixed(level->ptTag[t].sTagData);
            KTFreeFixed(level->ptTag);
            level->ptTag = nullptr;
            level->wTagCount = 0;
        }
    }
}

void GrowTheObjectArray(LLD *lld) {
    lld->pptObj = static_cast<LLDObject **>(_ReAllocFixed(lld->pptObj, KT_ALLOC_ZERO, 20 * sizeof(LLDObject *)));
    lld->wObjRoom = 20;
}

// An object whose level array holds its one level only.
void ShrinkALevelArray(LLD *lld) {
    LLDObject *object = lld->pptObj[0];
    auto **levels = static_cast<LLDLevel **>(_AllocFixed(0, sizeof(LLDLevel *)));
    levels[0] = object->pptLevel[0];
    KTFreeFixed(object->pptLevel);
    object->pptLevel = levels;
    object->wLevelRoom = 1;
}

TEST_F(StoreLLDReuseTest, RepeatedBuildsEqualTheBuildsOfAFreshInstance) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"A"});
    place.Descriptor(KT_OBJ_PREMISE, 255, 4);
    auto longPlace = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"SOMEWHERE", "WITH", "A", "VERY", "LONG", "NAME"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"}).Tag(2, {"EAST"}).Tag(3, {"X"});
    auto shortStreet = longPlace.Child(KT_OBJ_STREET).Tag(0, {"LANE"});
    auto inner = shortStreet.Child(KT_OBJ_STREET).Tag(0, {"INNER", "COURT", "BUILDINGS"});
    auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    premise.AncillaryBytes({1, 2, 3, 4});
    auto other = street.Child(KT_OBJ_PREMISE).Tag(0, {"1234567890", "ANNEXE"});
    other.AncillaryBytes({9, 8, 7, 6});
    auto deep = inner.Child(KT_OBJ_PREMISE).Tag(0, {"7"}).Tag(1, {"REAR"});
    auto box = shortStreet.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
    WriteDataSet(tree_, dict_);

    struct Case {
        uint64_t position;
        uint64_t limit;
    };
    const std::vector<Case> cases = {
        {premise.Position(), 0},          {deep.Position(), 0},        {longPlace.Position(), 0},
        {other.Position(), 0},            {box.Position(), 0},         {inner.Position(), 0},
        {deep.Position(), KT_LLD_NONE},   {street.Position(), 0},      {other.Position(), street.Position()},
        {premise.Position(), KT_LLD_NONE}, {place.Position(), 0},      {deep.Position(), shortStreet.Position()},
    };
    std::vector<std::string> fresh;
    for (const Case &c : cases) {
        StoreInstance *once = OpenOk();
        StatusCode status = KT_OK;
        fresh.push_back(Build(once, c.position, c.limit, &status));
        ASSERT_EQ(status, KT_OK);
        Close(once);
    }
    StoreInstance *instance = OpenOk();
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            // Each round takes the cases in another order.
            const size_t i = round == 1 ? cases.size() - 1 - k : round == 2 ? (k * 5) % cases.size() : k;
            StatusCode status = KT_OK;
            EXPECT_EQ(Build(instance, cases[i].position, cases[i].limit, &status), fresh[i]) << "case " << i;
            EXPECT_EQ(status, KT_OK);
        }
    }
}

TEST_F(StoreLLDReuseTest, AFailedBuildLeavesThePreviousLLDWhole) {
    TreeWriter::Node at = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
    std::vector<TreeWriter::Node> chain;
    for (int i = 0; i < 6; ++i) {
        at = at.Child(KT_OBJ_STREET).Tag(0, {"S" + std::to_string(i)});
        chain.push_back(at);
    }
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    StatusCode status = KT_OK;
    const std::string before = Build(instance, chain[4].Position(), 0, &status);
    ASSERT_EQ(status, KT_OK);
    const LLD *kept = instance->ptLLD;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Build(instance, chain[5].Position(), 0, &status);  // six streets: more than an object holds
        EXPECT_EQ(status, KT_ERR_LL2_TOO_MANY_POS);
        EXPECT_EQ(instance->ptLLD, kept);
        EXPECT_EQ(kt::test::Describe(instance->ptLLD), before);
    }
    // A build after the failures is whole again.
    EXPECT_EQ(Build(instance, chain[4].Position(), 0, &status), before);
    EXPECT_EQ(status, KT_OK);
}

TEST_F(StoreLLDReuseTest, BuildsAfterTheCallerChangedItsLLDEqualTheBuildsOfAFreshInstance) {
    const std::vector<uint64_t> positions = WriteMixedSet();
    std::vector<std::string> fresh;
    for (const uint64_t position : positions) {
        StoreInstance *once = OpenOk();
        StatusCode status = KT_OK;
        fresh.push_back(Build(once, position, 0, &status));
        ASSERT_EQ(status, KT_OK);
        Close(once);
    }
    struct Change {
        const char *name;
        void (*apply)(LLD *);
    };
    const Change changes[] = {
        {"shorter texts", ShortenEveryText},         {"one tag per level", LeaveOneTagPerLevel},
        {"no tags", DropEveryTag},                   {"a larger object array", GrowTheObjectArray},
        {"a level array of one slot", ShrinkALevelArray},
    };
    StoreInstance *instance = OpenOk();
    for (const Change &change : changes) {
        for (size_t i = 0; i < positions.size(); ++i) {
            SCOPED_TRACE(std::string(change.name) + ", position " + std::to_string(i));
            StatusCode status = KT_OK;
            EXPECT_EQ(Build(instance, positions[i], 0, &status), fresh[i]);
            ASSERT_EQ(status, KT_OK);
            change.apply(instance->ptLLD);
        }
    }
}

TEST_F(StoreLLDReuseTest, IndexNumberDisplayShowsNumbersForWordsReadBefore) {
    const std::vector<uint64_t> positions = WriteMixedSet();
    // From the root, so that no object decoded before stays on the stack.
    const auto describeAll = [&](StoreInstance *instance) {
        EXPECT_EQ(PositionAt(instance, 0), KT_OK);
        std::vector<std::string> all;
        for (const uint64_t position : positions) {
            StatusCode status = KT_OK;
            all.push_back(Build(instance, position, 0, &status));
            EXPECT_EQ(status, KT_OK);
        }
        return all;
    };
    const auto toggle = [&](StoreInstance *instance) {
        LL2Request display = Request(KT_LL2_INDEX_DISPLAY, instance);
        ASSERT_EQ(Run(display), KT_OK);
    };
    StoreInstance *numbers = OpenOk();
    toggle(numbers);
    const std::vector<std::string> shownAsNumbers = describeAll(numbers);
    Close(numbers);
    StoreInstance *words = OpenOk();
    const std::vector<std::string> shownAsWords = describeAll(words);
    ASSERT_NE(shownAsNumbers, shownAsWords);

    // Every word has been read once before the display changes.
    toggle(words);
    EXPECT_EQ(describeAll(words), shownAsNumbers);
    toggle(words);
    EXPECT_EQ(describeAll(words), shownAsWords);
    Close(words);
}

}  // namespace
