// Store instances through KTLL2Access: opening in the whole-tree and the
// per-file-handle modes, sharing between instances, the dispatcher's
// refusals, and the moves over a writer-built data set.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "datastore/words/store_dictionary.h"
#include "datastore/tree/store_object_cache.h"
#include "datastore/images/store_shared_images.h"
#include "datastore/tree/store_tree.h"
#include "kt_general.h"
#include "kt_status_store.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::OpenOptions;
using kt::test::TreeWriter;

// root
//   place LONDON
//     street HIGH STREET: premises 1 and 2
//     street ELM ROAD: a premise with the empty word
//   place LEEDS
//     organisation MAIN MANOR / ELM
class StoreInstanceTest : public kt::test::StoreTest {
protected:
    // The member initialisers have already built the tree when SetUp runs, so the files written
    // here hold the complete data set. gtest constructs a new fixture for each test, so no test
    // sees another's writers.
    void SetUp() override {
        StoreTest::SetUp();
        WriteDataSet(tree_, dict_);
    }

    // Runs a move or positioning and gives its status.
    StatusCode Move(StoreInstance *instance, uint32_t code, uint64_t position = 0) {
        // The request is kept in a member because the tests read its result slots after the move:
        // slot 5 for the position, slot 6 for the code and flags.
        request_ = Request(code, instance, {position});
        return Run(request_);
    }
    // Position of the top stack entry. An empty stack gives all ones and not 0, because 0 is the
    // position of the root.
    uint64_t Current(StoreInstance *instance) const {
        return instance->ptStack != nullptr ? instance->ptStack->qwPos : ~0ull;
    }

    // The order of these members matters: C++ initialises them as declared, tree_ is built on
    // dict_, and each node is made from tree_ or from a node above it. Moving one up would use an
    // object before its construction.
    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    TreeWriter::Node elm_ = london_.Child(KT_OBJ_STREET).Tag(0, {"ELM", "ROAD"});
    TreeWriter::Node empty_ = elm_.Child(KT_OBJ_PREMISE).EmptyTag(0);
    TreeWriter::Node leeds_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LEEDS"});
    TreeWriter::Node org_ = leeds_.Child(KT_OBJ_ORGANISATION).Tag(0, {"MAIN", "MANOR"}).Tag(1, {"ELM"});
    LL2Request request_{};
};

// A plain TEST, so the fixture's SetUp does not run and the library count is still 0. The
// unassigned code 28 gets the same answer as the others here, while the next test gets
// KT_ERR_LL2_BAD_FUNCTION for it: the start check comes before the look at the code.
TEST(StoreAccessRefusals, EveryCodeIsRefusedWhileTheLibraryIsNotStarted) {
    ASSERT_EQ(gwLibCount, 0u);
    for (uint32_t code : {0u, 1u, 6u, 10u, 28u}) {
        LL2Request request = kt::test::StoreTest::Request(code, nullptr);
        EXPECT_EQ(kt::test::StoreTest::Run(request), KT_ERR_LL2_NOT_STARTED) << code;
    }
}

TEST_F(StoreInstanceTest, UnassignedCodesAndAnEmptyCloseAreAnswered) {
    StoreInstance *instance = OpenOk();
    LL2Request unknown = Request(28, instance);
    EXPECT_EQ(Run(unknown), KT_ERR_LL2_BAD_FUNCTION);
    // The same answer with and without an instance shows that an unknown code is reported ahead of
    // a missing instance.
    LL2Request unknownAlone = Request(28, nullptr);
    EXPECT_EQ(Run(unknownAlone), KT_ERR_LL2_BAD_FUNCTION);
    // Codes that need an instance find none in an empty instance slot.
    LL2Request noInstance = Request(KT_LL2_GET_LLD, nullptr);
    EXPECT_EQ(Run(noInstance), KT_ERR_LL2_NO_OBJECT);
    StoreInstance *none = nullptr;
    // Close is given the address of the caller's pointer, not the instance itself. Here that
    // pointer is null, and closing it counts as success.
    LL2Request close = Request(KT_LL2_CLOSE, &none);
    EXPECT_EQ(Run(close), KT_OK);
}

TEST_F(StoreInstanceTest, OpensInEveryModeAtTheRootOrAStartPosition) {
    struct Case {
        bool wholeTree;
        uint64_t dictionaryMode;
        uint32_t cacheDepth;
    };
    // Each case gives the whole-tree flag, the dictionary mode and the cache depth, in that order.
    // The per-handle mode runs with each of the dictionary modes 0, 1 and 2.
    for (const Case c : {Case{false, 0, 0}, Case{true, 2, 0}, Case{false, 1, 3}, Case{false, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.wholeTree << " " << c.dictionaryMode << " " << c.cacheDepth);
        OpenOptions options;
        options.wholeTree = c.wholeTree;
        options.dictionaryMode = c.dictionaryMode;
        options.cacheDepth = c.cacheDepth;
        StoreInstance *root = OpenOk(options);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(startCode_, KT_OBJ_ROOT);
        EXPECT_EQ(Current(root), 0u);
        // The tree image is the visible difference between the modes: it exists exactly when the
        // whole tree was asked for.
        EXPECT_EQ(root->ptDts->pbyImage != nullptr, c.wholeTree);

        // The second instance opens with the same options while the first is still open, so a
        // start position must also work when there is something to share.
        options.start = high_.Position();
        StoreInstance *street = OpenOk(options);
        ASSERT_NE(street, nullptr);
        EXPECT_EQ(startCode_, KT_OBJ_STREET);
        EXPECT_EQ(Current(street), high_.Position());
        // Both instances are closed before the next case, so no mode is tried while an instance of
        // another mode is open.
        Close(street);
        Close(root);
    }
}

TEST_F(StoreInstanceTest, InstancesOfOneDataSetShareTheirImages) {
    OpenOptions whole;
    whole.wholeTree = true;
    whole.dictionaryMode = 2;
    // This instance has to stay open: once the files are removed, the second open depends on what
    // the first one has loaded.
    StoreInstance *first = OpenOk(whole);
    // The files are read once: a second instance does without them.
    std::remove(dir_.Join("gbr.dts").c_str());
    std::remove(dir_.Join("gbr.tpx").c_str());
    StoreInstance *second = OpenOk(whole);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->ptDts, second->ptDts);
    // The dictionary objects differ although they refer to one image. State that belongs to one
    // instance, such as the index number display, can therefore live in the dictionary object.
    EXPECT_NE(first->ptDict, second->ptDict);
    EXPECT_EQ(first->ptDict->pbyImage, second->ptDict->pbyImage);
    // The organisation lies in the second place, so this move goes through tree data that the
    // second instance could not have read from the removed files.
    ASSERT_EQ(Move(second, KT_LL2_POSITION, org_.Position()), KT_OK);
}

TEST_F(StoreInstanceTest, PerHandleInstancesShareTheDictionaryAndObjectCache) {
    OpenOptions options;
    options.cacheDepth = 3;
    options.dictionaryMode = 1;
    StoreInstance *first = OpenOk(options);
    StoreInstance *second = OpenOk(options);
    ASSERT_NE(second, nullptr);
    // Unlike in the whole-tree mode, the tree objects are separate here, each with its own file
    // handle; what is shared is the dictionary index and the object cache.
    EXPECT_NE(first->ptDts, second->ptDts);
    EXPECT_NE(first->ptDts->hFile, second->ptDts->hFile);
    EXPECT_EQ(first->ptDict->pbyIndex, second->ptDict->pbyIndex);
    ASSERT_NE(first->tDataCache.ptObjectCache, nullptr);
    EXPECT_EQ(first->tDataCache.ptObjectCache, second->tDataCache.ptObjectCache);
    // Objects of the top levels come from the shared cache without a slot.
    ASSERT_EQ(Move(second, KT_LL2_POSITION, high_.Position()), KT_OK);
    // HIGH STREET is two levels below the root, within the cache depth of 3, so its stack entry
    // holds no slot.
    EXPECT_EQ(second->ptStack->ptSlot, nullptr);
}

TEST_F(StoreInstanceTest, VersionThreeIgnoresTheWholeTreeFlagAndTheCacheDepth) {
    OpenOptions options;
    options.version = 3;
    options.wholeTree = true;
    options.cacheDepth = 3;
    StoreInstance *instance = OpenOk(options);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->ptDts->pbyImage, nullptr);
    const kt::store::ObjectCache *cache = instance->tDataCache.ptObjectCache;
    // Either outcome means that nothing is cached: no cache object at all, or one without index
    // entries.
    EXPECT_TRUE(cache == nullptr || cache->dwIndexCount == 0);
}

TEST_F(StoreInstanceTest, AnOpenAtAPositionInsideAnObjectLeavesNoInstance) {
    OpenOptions options;
    // One past the start of HIGH STREET is inside its data and not the start of an object. The
    // test asks for failure without fixing which status reports it.
    options.start = high_.Position() + 1;
    StoreInstance *instance = nullptr;
    EXPECT_NE(Open(&instance, options), KT_OK);
    EXPECT_EQ(instance, nullptr);
}

TEST_F(StoreInstanceTest, MovesReportPositionCodeAndFlags) {
    StoreInstance *instance = OpenOk();
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, high_.Position()), KT_OK);
    // Slot 6 holds the object code in its low 32 bits and flags from bit 32 up. HIGH STREET has no
    // flag set, so the whole slot equals the code.
    EXPECT_EQ(KT_LL2_SLOT(&request_, 6), KT_OBJ_STREET);

    ASSERT_EQ(Move(instance, KT_LL2_NEXT), KT_OK);
    EXPECT_EQ(KT_LL2_SLOT(&request_, 5), elm_.Position());
    EXPECT_EQ(KT_LL2_SLOT(&request_, 6), KT_OBJ_STREET);
    // ELM ROAD is the last child: with no additional data set nothing follows.
    EXPECT_EQ(Move(instance, KT_LL2_NEXT), KT_ERR_LL2_NO_OBJECT);

    ASSERT_EQ(Move(instance, KT_LL2_CHILD), KT_OK);
    EXPECT_EQ(KT_LL2_SLOT(&request_, 5), empty_.Position());
    // A premise whose only tag is the empty word carries flag bit 0.
    EXPECT_EQ(KT_LL2_SLOT(&request_, 6), KT_OBJ_PREMISE | (1ull << 32));
    // A premise has no children; code 5 still reports the current object.
    EXPECT_EQ(Move(instance, KT_LL2_CHILD), KT_ERR_LL2_NO_OBJECT);
    EXPECT_EQ(KT_LL2_SLOT(&request_, 5), empty_.Position());

    ASSERT_EQ(Move(instance, KT_LL2_PARENT), KT_OK);
    EXPECT_EQ(KT_LL2_SLOT(&request_, 5), elm_.Position());
    // From ELM ROAD two steps lead through LONDON to the root, whose position is 0; a further step
    // up finds no object.
    ASSERT_EQ(Move(instance, KT_LL2_PARENT), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_PARENT), KT_OK);
    EXPECT_EQ(KT_LL2_SLOT(&request_, 5), 0u);
    EXPECT_EQ(Move(instance, KT_LL2_PARENT), KT_ERR_LL2_NO_OBJECT);
    // The root's next is the additional data sets' business.
    EXPECT_EQ(Move(instance, KT_LL2_NEXT), KT_ERR_LL2_NO_OBJECT);
}

TEST_F(StoreInstanceTest, PositionsBeyondTheDataOrInsideAnObjectEmptyTheStack) {
    StoreInstance *instance = OpenOk();
    // The tree size is the first position behind the data, so it is the smallest value that must
    // give the beyond-data status.
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, tree_.TreeSize()), KT_ERR_LL2_BEYOND_DATA);
    EXPECT_EQ(instance->ptStack, nullptr);
    // An emptied stack does not spoil the instance: a later valid position fills it again.
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, kt::store::kRootPosition), KT_OK);
    EXPECT_EQ(Current(instance), 0u);

    // The two values test both edges of an object's inside: just after the start of HIGH STREET,
    // and the last position that still belongs to the organisation.
    for (uint64_t inside : {high_.Position() + 1, org_.Position() + org_.Size() - 1}) {
        EXPECT_NE(Move(instance, KT_LL2_POSITION, inside), KT_OK) << inside;
        EXPECT_EQ(instance->ptStack, nullptr);
        // Moves on the empty stack find nothing instead of failing hard.
        for (uint32_t code : {KT_LL2_NEXT, KT_LL2_PARENT, KT_LL2_CHILD}) {
            EXPECT_EQ(Move(instance, code), KT_ERR_LL2_NO_OBJECT) << code;
        }
        LL2Request lld = Request(KT_LL2_GET_LLD, instance, {0, 0});
        EXPECT_EQ(Run(lld), KT_OK);
        // Fills the stack again, so that in the next round the null stack is the result of the
        // failed move and not left over from this one.
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, two_.Position()), KT_OK);
    }
}

TEST_F(StoreInstanceTest, SubordinatePositionsAreRemoved) {
    StoreInstance *instance = OpenOk();
    uint64_t positions[] = {two_.Position(), london_.Position(), org_.Position(), high_.Position(),
                            elm_.Position(), 0};
    // The count is 5, so the closing 0 is not an entry. Premise 2, HIGH STREET and ELM ROAD lie
    // below LONDON and go; the organisation stays because its parent LEEDS is not listed. Premise
    // 2 stands before LONDON, so the removal cannot depend on ancestors coming first.
    LL2Request request = Request(KT_LL2_REMOVE_SUBORDINATES, instance,
                                 {5, reinterpret_cast<uint64_t>(positions)});
    ASSERT_EQ(Run(request), KT_OK);
    // The count is taken from the low 32 bits of the slot. The remaining positions are moved to
    // the front of the caller's own array, in their old order.
    ASSERT_EQ(KT_LL2_SLOT(&request, 5) & 0xffffffffu, 2u);
    EXPECT_EQ(positions[0], london_.Position());
    EXPECT_EQ(positions[1], org_.Position());
}

TEST_F(StoreInstanceTest, TagScanRecordsTheWordsThatBeginWithThePattern) {
    StoreInstance *instance = OpenOk();
    // The pattern is in lower case and the words are in upper case, so the match has to ignore
    // case.
    LL2Request request = Request(KT_LL2_SCAN_TAGS, instance,
                                 {org_.Position(), 0, 0, reinterpret_cast<uint64_t>("ma")});
    ASSERT_EQ(Run(request), KT_OK);
    // One entry, for tag 0: both MAIN and MANOR begin with the pattern, while ELM in tag 1 does
    // not, and a tag without a match gets no entry.
    ASSERT_EQ(KT_LL2_SLOT(&request, 9) & 0xffffffffu, 1u);
    const auto *tags = reinterpret_cast<const TagScanEntry *>(KT_LL2_SLOT(&request, 10));
    EXPECT_EQ(tags[0].dwTagNumber, 0u);
    ASSERT_EQ(tags[0].qwWordCount, 2u);
    EXPECT_EQ(tags[0].ptWords[0].dwWordIndex, 0u);
    EXPECT_EQ(tags[0].ptWords[0].qwKind, 1u);
    EXPECT_EQ(tags[0].ptWords[1].dwWordIndex, 1u);
    EXPECT_EQ(tags[0].ptWords[1].qwKind, 2u);  // joined to MAIN by the byte 5
    // The tag's value combines the kinds of its words: 1 for MAIN and 2 for MANOR give 3.
    EXPECT_EQ(tags[0].qwKinds, 3u);

    // Without a pattern every word is recorded, tag by tag.
    LL2Request all = Request(KT_LL2_SCAN_TAGS, instance, {org_.Position(), 0, 0, 0});
    ASSERT_EQ(Run(all), KT_OK);
    ASSERT_EQ(KT_LL2_SLOT(&all, 9) & 0xffffffffu, 2u);
    const auto *both = reinterpret_cast<const TagScanEntry *>(KT_LL2_SLOT(&all, 10));
    EXPECT_EQ(both[1].dwTagNumber, 1u);
    EXPECT_EQ(both[1].qwWordCount, 1u);
}

TEST_F(StoreInstanceTest, TheIndexNumberDisplayTogglesPerInstance) {
    StoreInstance *first = OpenOk();
    StoreInstance *second = OpenOk();
    LL2Request toggle = Request(KT_LL2_INDEX_DISPLAY, first);
    ASSERT_EQ(Run(toggle), KT_OK);
    EXPECT_EQ(first->ptDict->bDisplay, 1);
    EXPECT_EQ(second->ptDict->bDisplay, 0);
    // The request carries no value to set, so running the same block again turns the display back
    // off.
    ASSERT_EQ(Run(toggle), KT_OK);
    EXPECT_EQ(first->ptDict->bDisplay, 0);
}

}  // namespace

namespace {

TEST_F(StoreInstanceTest, ExaminingAPositionWithoutAnOrganisationListsItAlone) {
    StoreInstance *instance = OpenOk();
    uint64_t *result = nullptr;
    ASSERT_EQ(KTLL2_ExaminePosition(instance, high_.Position(), &result), KT_OK);
    ASSERT_NE(result, nullptr);
    // The result is a list ended by 0: the examined position, then the end.
    EXPECT_EQ(result[0], high_.Position());
    EXPECT_EQ(result[1], 0u);
    // Examining moves the instance: it was opened at the root and now stands on the examined
    // street.
    EXPECT_EQ(Current(instance), high_.Position());
    EXPECT_EQ(KTLL2_ExaminePosition(instance, high_.Position() + 1, &result) != KT_OK, true);
}

}  // namespace
