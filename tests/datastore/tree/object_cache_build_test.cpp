// Building the object cache from a tree: the objects of the top levels are
// held with exactly their bytes (own bytes and ancillary bytes), deeper ones
// are not, and a tree that cannot be read leaves no cache behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_object_cache.h"
#include "kt_lld.h"
#include "kt_status_kernel.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::test::TreeStore;
using kt::test::TreeWriter;

struct Expected {
    TreeWriter::Node node;
    uint32_t level;       // the root is level 1
    uint64_t ancillary;   // bytes written behind the object
};

class ObjectCacheBuildTest : public kt::test::TreeTest {
protected:
    // Root; two places, the first giving its streets 700 ancillary bytes
    // (more than one cache slot holds); streets giving their leaves 2 bytes
    // through a (255, 255) descriptor; premises as leaves and last children.
    void BuildTree() {
        writer_ = std::make_unique<TreeWriter>(dictionary_);
        TreeWriter &tree = *writer_;
        Add(tree.Root(), 1, 0);
        auto london = tree.Root().Child(KT_OBJ_PLACE).Descriptor(KT_OBJ_STREET, 255, 700).Tag(0, {"LONDON"});
        Add(london, 2, 0);
        for (const char *name : {"HIGH", "MAIN"}) {
            auto street = london.Child(KT_OBJ_STREET)
                              .Descriptor(255, 255, 2)
                              .Tag(0, {name, "STREET"})
                              .AncillaryBytes(std::vector<uint8_t>(700, static_cast<uint8_t>(name[0])));
            Add(street, 3, 700);
            for (const char *number : {"1", "2", "3"}) {
                Add(street.Child(KT_OBJ_PREMISE).Tag(0, {number}).AncillaryBytes({9, static_cast<uint8_t>(number[0])}),
                    4, 2);
            }
        }
        auto leeds = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LEEDS"});
        Add(leeds, 2, 0);
        auto lane = leeds.Child(KT_OBJ_STREET).Tag(0, {"LANE"});
        Add(lane, 3, 0);
        Add(lane.Child(KT_OBJ_PREMISE).EmptyTag(0), 4, 0);
        tree_ = tree.Build();
    }
    void Add(TreeWriter::Node node, uint32_t level, uint64_t ancillary) { objects_.push_back({node, level, ancillary}); }

    StatusCode Build(uint32_t depth, uint64_t treeSize = 0) {
        store_.Close();
        const StatusCode opened = store_.Open(tree_, dictionary_.Build(), TreeStore::Mode::File, treeSize);
        EXPECT_EQ(opened, KT_OK);
        kt::store::DataCache &cache = store_.Instance().tDataCache;
        const StatusCode status = kt::store::BuildObjectCache(&cache, &store_.Dictionary(), depth);
        built_ = cache.ptObjectCache;
        return status;
    }
    void TearDown() override {
        kt::store::DestroyObjectCache(built_);
        TreeTest::TearDown();
    }

    kt::test::DictionaryWriter dictionary_;
    std::unique_ptr<TreeWriter> writer_;  // the nodes' positions live in it
    std::vector<uint8_t> tree_;
    std::vector<Expected> objects_;
    kt::store::ObjectCache *built_ = nullptr;
};

TEST_F(ObjectCacheBuildTest, TopLevelsAreHeldWithTheirBytes) {
    BuildTree();
    for (uint32_t depth : {0u, 1u, 2u, 3u, 4u, 10u}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        kt::store::DestroyObjectCache(built_);
        ASSERT_EQ(Build(depth), KT_OK);
        ASSERT_NE(built_, nullptr);
        EXPECT_EQ(built_->dwIndexCount, depth == 0 ? 0u : 2u);
        const kt::store::DataCache &cache = store_.Instance().tDataCache;
        for (const Expected &object : objects_) {
            const uint64_t position = object.node.Position();
            SCOPED_TRACE(testing::Message() << "position " << position << " level " << object.level);
            uint64_t available = 0;
            const uint8_t *bytes = kt::store::LookupObjectCache(&cache, position, &available);
            EXPECT_EQ(kt::store::LookupObjectCache(&cache, position + 1, nullptr), nullptr);
            if (object.level > depth) {
                EXPECT_EQ(bytes, nullptr);
                continue;
            }
            ASSERT_NE(bytes, nullptr);
            const uint64_t length = object.node.Size() + object.ancillary;
            ASSERT_EQ(available, length);
            ASSERT_LE(position + length, tree_.size());
            EXPECT_EQ(std::memcmp(bytes, tree_.data() + position, length), 0);
        }
    }
}

// The tree ends inside the second place: one level builds, two fail and
// leave the data cache without an object cache.
TEST_F(ObjectCacheBuildTest, UnreadableTreeLeavesNoCache) {
    BuildTree();
    const uint64_t cut = objects_[objects_.size() - 3].node.Position() + 1;
    ASSERT_EQ(Build(1, cut), KT_OK);
    EXPECT_EQ(built_->dwIndexCount, 2u);
    kt::store::DestroyObjectCache(built_);
    EXPECT_EQ(Build(2, cut), KT_ERR_NO_MEMORY);
    EXPECT_EQ(built_, nullptr);
}

}  // namespace
