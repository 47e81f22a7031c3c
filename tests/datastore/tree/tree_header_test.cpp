// Loading objects: header fields of every object kind, image and file mode
// alike, cache slots held under the object's position, long tag streams
// that outgrow their first slot, header statuses, and objects cut short at
// every length.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_tree.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/bit_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::CacheObject;
using kt::test::DictionaryWriter;
using kt::test::TagPairs;
using kt::test::TreeStore;
using kt::test::TreeWriter;

// Fixture state is filled in a fixed order: a test sets mode_, then BuildEveryKind writes the tree
// through tree_ over dict_, records the nodes and opens the store. Positions, sizes and offsets
// read from nodes_ afterwards are the expected values for the decoded objects.
class TreeHeader : public kt::test::TreeTest {
protected:
    // One object of every kind on one path, and a PO box and range beside.
    void BuildEveryKind() {
        tree_ = std::make_unique<TreeWriter>(dict_);
        TreeWriter &tree = *tree_;
        auto country = tree.Root().Child(KT_OBJ_COUNTRY).Tag(0, {"ENGLAND"});
        auto index = country.Child(KT_OBJ_INDEX).Tag(1, {"IX"});
        // Join::Byte11 puts byte 0x0b between the two words, where the plain Tag call of the
        // street gives 0x05; kEveryKindTags expects exactly these bytes.
        auto place = index.Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Tag(2, {"CITY", "OF"}, kt::test::Join::Byte11);
        auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
        auto organisation = street.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
        auto postcode = organisation.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
        auto null = postcode.Child(KT_OBJ_NULL);
        auto premise = null.Child(KT_OBJ_PREMISE).Tag(0, {"7"});
        auto pobox = street.Child(KT_OBJ_POBOX).PoBox(40, "BOX");
        kt::test::RangeContents contents;
        // One item with only a start is enough, but an empty list is not: a range without items is
        // refused as a bad header, as the header cases below show.
        contents.items.push_back({});
        contents.items[0].start = tree.Word("2");
        auto range = street.Child(KT_OBJ_RANGE).Range(contents);
        // The order is a contract: kEveryKindCodes and kEveryKindTags are indexed alongside this
        // list, and the slot test takes entries 3 and 4 as place and street. Append new kinds at
        // the end and extend both tables with them.
        nodes_ = {tree.Root(), country, index, place, street, organisation, postcode, null, premise, pobox, range};
        OpenBuilt(tree, dict_, mode_);
    }

    DictionaryWriter dict_;
    std::unique_ptr<TreeWriter> tree_;
    // Read by BuildEveryKind when it opens the store, so a change made after that call has no
    // effect on the open tree.
    TreeStore::Mode mode_ = TreeStore::Mode::Image;
    std::vector<TreeWriter::Node> nodes_;
};

// Entry i is the object code of nodes_[i].
const std::vector<uint32_t> kEveryKindCodes = {KT_OBJ_ROOT,     KT_OBJ_COUNTRY, KT_OBJ_INDEX, KT_OBJ_PLACE,
                                               KT_OBJ_STREET,   KT_OBJ_ORGANISATION, KT_OBJ_POSTCODE, KT_OBJ_NULL,
                                               KT_OBJ_PREMISE,  KT_OBJ_POBOX,   KT_OBJ_RANGE};

// Entry i is the tag list of nodes_[i]; root, null object and range carry none. In these literals
// a hex escape runs on through every following hex digit, so a joined word that begins with A to F
// or a digit needs the string split after the escape.
const std::vector<TagPairs> kEveryKindTags = {
    {}, {{0, "ENGLAND"}}, {{1, "IX"}}, {{0, "LONDON"}, {2, "CITY\x0bOF"}}, {{0, "HIGH\x05STREET"}}, {{0, "ACME"}},
    {{0, "AB1"}}, {}, {{0, "7"}}, {{40, "BOX"}}, {}};

// Loads every node by its position alone, without its path, and compares each header field with
// what the writer recorded. The same tree is built afresh for each mode, so a difference between
// image and file reading shows up under the mode's trace.
TEST_F(TreeHeader, EveryObjectKindDecodesInImageAndFileMode) {
    for (TreeStore::Mode mode : {TreeStore::Mode::Image, TreeStore::Mode::File}) {
        SCOPED_TRACE(mode == TreeStore::Mode::Image ? "image" : "file");
        mode_ = mode;
        // The writer was constructed over dict_, so it goes before dict_ is replaced; a fresh
        // dictionary keeps the words of the first round out of the second.
        tree_.reset();
        dict_ = DictionaryWriter();
        BuildEveryKind();
        for (size_t i = 0; i < nodes_.size(); ++i) {
            SCOPED_TRACE(i);
            CacheObject *object = LoadOk(nodes_[i].Position());
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->wObjectCode, kEveryKindCodes[i]);
            EXPECT_EQ(object->qwPos, nodes_[i].Position());
            EXPECT_EQ(object->qwSize, nodes_[i].Size());
            EXPECT_EQ(object->qwEncOffset, nodes_[i].EncOffset());
            // No descriptor is written in this tree, so a nonzero count would mean that tag bits
            // were taken for one.
            EXPECT_EQ(object->qwAncCount, 0u);
            EXPECT_EQ(object->ptDict, &store_.Dictionary());
            EXPECT_EQ(object->iAdsLevel, kt::store::kNoAdsLevel);
            EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), kEveryKindTags[i]);
            if (mode == TreeStore::Mode::File) {
                ASSERT_NE(object->ptSlot, nullptr);
                EXPECT_EQ(object->qwSlotKey, object->qwPos);
                // A slot may start before the object it serves, so the data pointer is the slot's
                // bytes plus the distance: an object at 30 in a slot that starts at 0 has its data
                // at byte 30 of the slot.
                EXPECT_EQ(object->pbyData, object->ptSlot->pbyData + (object->qwPos - object->ptSlot->qwStart));
            } else {
                EXPECT_EQ(object->ptSlot, nullptr);
                // In image mode nothing is copied into slots: the object points straight into the
                // image at its own position.
                EXPECT_EQ(object->pbyData, store_.Instance().tDataCache.pbyImage + object->qwPos);
            }
            if (object->wObjectCode == KT_OBJ_ROOT) {
                // The root is expected to span the whole tree: with 100 bytes of tree and a root
                // of 2 bytes, its next offset is 98.
                EXPECT_EQ(object->qwNextOffset, treeBytes_.size() - object->qwSize);
            } else {
                EXPECT_EQ(object->qwNextOffset, nodes_[i].NextOffset());
            }
            store_.Release(object);
        }
        store_.Close();
    }
}

// File mode is chosen before building, since image mode gives objects no slot. Place and street
// are created directly, so that the test alone decides when their holds on the shared slot end.
TEST_F(TreeHeader, DestroyingAnObjectGivesItsSlotBack) {
    mode_ = TreeStore::Mode::File;
    BuildEveryKind();
    CacheObject *first = nullptr;
    CacheObject *second = nullptr;
    ASSERT_EQ(kt::store::CreateCacheObject(&first, &store_.Instance(), nodes_[3].Position()), KT_OK);
    ASSERT_EQ(kt::store::CreateCacheObject(&second, &store_.Instance(), nodes_[4].Position()), KT_OK);
    kt::store::CacheSlot *slot = first->ptSlot;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(second->ptSlot, slot) << "both lie in the first slot's bytes";
    EXPECT_EQ(slot->qwUsers, 2u);
    // The chain is walked through ptParent, so this link lets the one destroy call below reach
    // both objects. Without it the place would keep its hold and the count would end at 1.
    second->ptParent = first;
    kt::store::DestroyCacheChain(&store_.Instance(), second);
    EXPECT_EQ(slot->qwUsers, 0u);
}

// A tag stream of many words with descriptors at its end, far beyond the
// 256 bytes that a header read holds in file mode.
TEST_F(TreeHeader, LongTagStreamsAreFetchedAgainInFileMode) {
    TreeWriter tree(dict_);
    std::vector<kt::test::StreamItem> items;
    std::string expected;
    for (int i = 0; i < 600; ++i) {
        const std::string word = "W" + std::to_string(i);
        // Separator 2 stands for the joining byte 0x05 in the expected text, and separator 1 on
        // the last word adds no byte, so the text ends in END without a trailing join.
        items.push_back(kt::test::StreamItem::Word(tree.Word(word), 2));
        expected += word + "\x05";
    }
    items.push_back(kt::test::StreamItem::Word(tree.Word("END"), 1));
    expected += "END";
    // The arguments come back as object code, level and size, in that order. Placed after the last
    // word, the descriptors are only found if the whole stream has been read.
    items.push_back(kt::test::StreamItem::Descriptor(KT_OBJ_PREMISE, 255, 12));
    items.push_back(kt::test::StreamItem::Descriptor(255, 1, 3, 0));
    auto place = tree.Root().Child(KT_OBJ_PLACE).Stream(items);
    OpenBuilt(tree, dict_, TreeStore::Mode::File);
    // Guards the premise of the test: were the object to fit in the first header read, no second
    // fetch would be needed and the checks below would prove nothing.
    ASSERT_GT(place.Size(), 700u);

    CacheObject *object = LoadOk(place.Position());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->qwSize, place.Size());
    EXPECT_GE(object->qwDataAvail, object->qwSize);
    EXPECT_EQ(object->qwSlotKey, place.Position());
    EXPECT_EQ(object->ptSlot->qwUsers, 1u) << "the first slot was given back";
    ASSERT_EQ(object->qwAncCount, 2u);
    EXPECT_EQ(object->ptAnc[0].dwObjectCode, KT_OBJ_PREMISE);
    EXPECT_EQ(object->ptAnc[0].dwLevel, 255u);
    EXPECT_EQ(object->ptAnc[0].qwSize, 12u);
    EXPECT_EQ(object->ptAnc[1].dwObjectCode, 255u);
    EXPECT_EQ(object->ptAnc[1].dwLevel, 1u);
    EXPECT_EQ(object->ptAnc[1].qwSize, 3u);
    // All 601 words must come out as one text under tag 0, with no trace of the descriptors; a
    // fetch that resumed at a wrong bit would break the text somewhere in the middle.
    EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), (TagPairs{{0, expected}}));
}

// One object written as a string of bits. The spaces only set the fields apart for the reader:
// type, encapsulating offset, next offset, then the object's own content.
struct HeaderCase {
    const char *what;
    const char *bits;  // the object at position 0
    StatusCode status;
};

TEST_F(TreeHeader, UndecodableHeadersGiveBadHeader) {
    // In most rows the type is the single bit 1, followed by a ten-bit encapsulating offset and a
    // two-bit next offset. In the second row only 7 bits of its one byte follow the type, too few
    // for that offset. The last row is the counterexample: 9 + 10 + 2 bits are a complete null
    // object, which needs no content.
    const HeaderCase cases[] = {
        {"object code outside the table", "0010110101 1000000000 11", KT_ERR_LL2_BAD_HEADER},
        {"encapsulating offset cut by the end", "1 10", KT_ERR_LL2_BAD_HEADER},
        {"next offset cut by the end", "1 1000000001 00 111", KT_ERR_LL2_BAD_HEADER},
        {"word code outside the table", "1 1000000001 10 1 0100", KT_ERR_LL2_BAD_HEADER},
        {"descriptor cut by the end", "1 1000000001 10 1 0101 1111", KT_ERR_LL2_BAD_HEADER},
        {"tag stream without its end", "1 1000000001 10 001 0111 001 0111", KT_ERR_LL2_BAD_HEADER},
        {"PO box without a word", "00111 1000000001 10 1 00001", KT_ERR_LL2_BAD_HEADER},
        {"range without items", "01 1000000001 10 1 0 1 000001", KT_ERR_LL2_BAD_HEADER},
        {"null object", "001011000 1000000001 10", KT_OK},
    };
    DictionaryWriter dict;
    dict.AddWord("A");
    dict.SetTreeSize(1000);
    dictBytes_ = dict.Build();
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = kt::test::BitsToBytes(c.bits);
        ASSERT_EQ(store_.Open(bytes, dictBytes_, TreeStore::Mode::Image, bytes.size()), KT_OK);
        // A non-null marker, never to be followed: it lets the null check below prove that a
        // failing create writes the pointer and does not merely leave it alone.
        CacheObject *object = reinterpret_cast<CacheObject *>(1);
        EXPECT_EQ(kt::store::CreateCacheObject(&object, &store_.Instance(), 0), c.status);
        if (c.status != KT_OK) {
            EXPECT_EQ(object, nullptr);
        }
        // Failed cases pass null, so destroying must accept it.
        kt::store::DestroyCacheObject(&store_.Instance(), c.status == KT_OK ? object : nullptr);
        // The position equal to the size is the first one outside: in an image of 3 bytes,
        // position 3 has no byte to read and gives a different status from a header that starts
        // but does not decode.
        EXPECT_EQ(kt::store::CreateCacheObject(&object, &store_.Instance(), bytes.size()), KT_ERR_LL2_BEYOND_DATA);
        store_.Close();
    }
}

// Every object of the every-kind tree, with its bytes cut at every length
// up to its size: the image holds exactly the bytes kept, so any read past
// them is caught; the result is a status, the full length decodes.
TEST_F(TreeHeader, ObjectsCutShortGiveAStatus) {
    BuildEveryKind();
    const std::vector<uint8_t> tree = treeBytes_;
    std::vector<std::pair<uint64_t, uint64_t>> objects;
    // Positions and sizes are copied out here because the store is closed and reopened with a
    // shorter image for every length tried.
    for (const TreeWriter::Node &node : nodes_) objects.emplace_back(node.Position(), node.Size());
    store_.Close();
    for (const auto &[position, size] : objects) {
        for (uint64_t length = 0; length <= size; ++length) {
            SCOPED_TRACE(testing::Message() << "object " << position << " cut to " << length);
            const uint64_t end = position + length;
            // Everything before the object is kept, so its position stays valid and only its own
            // tail is missing.
            const std::vector<uint8_t> kept(tree.begin(), tree.begin() + static_cast<ptrdiff_t>(end));
            // An object at position 0 cut to nothing would leave an empty image, which is not
            // tried.
            if (end == 0) continue;
            ASSERT_EQ(store_.Open(kept, dictBytes_, TreeStore::Mode::Image, end), KT_OK);
            CacheObject *object = nullptr;
            const StatusCode status = store_.Load(position, &object);
            // For an object of 4 bytes at position 10: length 0 leaves 10 bytes, so position 10
            // lies beyond the data; lengths 1 to 3 give a bad header; length 4 decodes although
            // all that followed it in the tree is gone.
            if (length == size) {
                EXPECT_EQ(status, KT_OK);
            } else if (length == 0) {
                EXPECT_EQ(status, KT_ERR_LL2_BEYOND_DATA);
            } else {
                EXPECT_EQ(status, KT_ERR_LL2_BAD_HEADER);
            }
            store_.Close();
        }
    }
}

// Memory running out at any allocation of a whole path's decoding (tags
// with alias forms, a range with sub-objects, descriptors) gives -1001 and
// leaves nothing allocated.
TEST_F(TreeHeader, MemoryRunningOutAnywhereFreesEverything) {
    dict_.AddAlias(KT_OBJ_STREET, 0, 0, "HIGH", 0x01, "HI");
    TreeWriter tree(dict_);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"}).Tag(2, {"X"}).Descriptor(255, 255, 0);
    kt::test::RangeContents contents;
    contents.items.resize(2);
    contents.items[0].start = tree.Word("1A");
    contents.items[1].start = tree.Word("4\x12PO 9");
    auto range = street.Child(KT_OBJ_RANGE).Range(contents);
    range.Child(KT_OBJ_POSTCODE).Tag(1, {"AB1"});
    range.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
    OpenBuilt(tree, dict_);
    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    // The tag text buffer grows once to its working size first.
    CacheObject *object = LoadPathOk(range.Position());
    ASSERT_NE(object, nullptr);
    store_.Release(object);

    // Taken after the warm-up, so that buffers which stay allocated between loads are already
    // counted and every failed load must return to exactly this number of allocations.
    const MemUsage base = kt::test::Usage();
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    // Each round allows 8 bytes more than the last, starting from none, so the failure moves step
    // by step through the decoding. The starting status only lets the loop begin, and the cap ends
    // it should loading never succeed.
    for (uint64_t room = 0; status != KT_OK && room < 100000; room += 8) {
        SCOPED_TRACE(room);
        gdwMaxMemBytes = base.qwHeapBytes + room;
        status = store_.LoadPath(range.Position(), &object);
        // Restored before anything is checked, since a failed ASSERT leaves the test at once and
        // would otherwise keep the tight limit for the tests after it.
        gdwMaxMemBytes = base.qwLimit;
        if (status == KT_OK) break;
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
    }
    ASSERT_EQ(status, KT_OK);
    // Guards against an empty proof: a load that succeeded almost at once would have exercised
    // hardly any of the failure paths.
    EXPECT_GT(failures, 10);
    // The load that finally succeeds must also be complete: the second range item, written with
    // the start 4\x12PO 9, is decoded to tag 4 with the text PO BOX.
    EXPECT_EQ(kt::test::TagList(object->ptRange->tFirst.ptNext->ptTag, object->ptRange->tFirst.ptNext->wTagCount),
              (TagPairs{{4, "PO BOX"}}));
}

}  // namespace
