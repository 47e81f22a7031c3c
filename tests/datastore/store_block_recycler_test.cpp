// Kept blocks and memory: a block given back is served again for the same
// size and is at most a quarter larger than asked; an instance keeps no more
// than its byte cap; when the kernel refuses a new block the kept blocks are
// freed and the block is made after all; and an LLD build that fits a memory
// limit without kept blocks fits it with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datastore/store_block_recycler.h"
#include "datastore/store_instance.h"
#include "kernel/memory/kt_memory_capacity.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"
#include "support/store_fixture.h"

namespace {

using kt::store::BlockRecycler;
using kt::store::RecycleBlock;
using kt::store::RecycledAlloc;
using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

// The plain allocator counts exactly the bytes asked for, so the limit and
// the kept bytes compare directly.
class KeptBlocksTest : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        recycler_.bActive = true;
    }
    void TearDown() override {
        kt::store::DrainRecycler(&recycler_);
        MemoryTest::TearDown();
    }

    BlockRecycler recycler_;
};

TEST_F(KeptBlocksTest, AGivenBackBlockServesTheSameSizeAndIsAtMostAQuarterLarger) {
    for (uint64_t size : {1u, 15u, 16u, 17u, 20u, 21u, 100u, 520u, 1000u, 4095u, 4096u}) {
        void *block = RecycledAlloc(&recycler_, size, true);
        ASSERT_NE(block, nullptr) << size;
        const uint64_t capacity = kt::mem::FixedBlockCapacity(block);
        EXPECT_GE(capacity, size);
        EXPECT_LE(capacity, std::max<uint64_t>(16, size + size / 4)) << size;
        RecycleBlock(&recycler_, block);
        EXPECT_EQ(recycler_.qwKeptBytes, capacity) << size;
        EXPECT_EQ(RecycledAlloc(&recycler_, size, false), block) << size;
        EXPECT_EQ(recycler_.qwKeptBytes, 0u) << size;
        KTFreeFixed(block);
    }
}

TEST_F(KeptBlocksTest, TheBytesKeptStayWithinTheCapAndTheRestIsFreed) {
    // Two classes, whose rooms together hold more than the cap.
    std::vector<void *> blocks;
    uint64_t total = 0;
    for (int i = 0; i < 40; ++i) {
        const uint64_t size = i % 2 == 0 ? 4096 : 3584;
        blocks.push_back(RecycledAlloc(&recycler_, size, false));
        total += size;
    }
    ASSERT_GT(2 * kt::store::kRecycleClassRoom * 3584, kt::store::kRecycleKeptBytesCap);
    const uint64_t usedBefore = gdwUsedMemBytes;
    for (void *block : blocks) RecycleBlock(&recycler_, block);
    EXPECT_LE(recycler_.qwKeptBytes, kt::store::kRecycleKeptBytesCap);
    EXPECT_GT(recycler_.qwKeptBytes, kt::store::kRecycleKeptBytesCap - 4096);
    EXPECT_GE(usedBefore - gdwUsedMemBytes, total - recycler_.qwKeptBytes);
}

TEST_F(KeptBlocksTest, ARefusedNewBlockFreesTheKeptBlocksAndIsMadeAfterAll) {
    for (int i = 0; i < 16; ++i) RecycleBlock(&recycler_, _AllocFixed(0, 4096));
    ASSERT_EQ(recycler_.qwKeptBytes, 16u * 4096);
    const uint64_t saved = gdwMaxMemBytes;
    // 2,000 bytes fit only once the kept blocks are gone; the class of 2,048
    // bytes would not fit even then.
    gdwMaxMemBytes = gdwUsedMemBytes - recycler_.qwKeptBytes + 2000 + 1;
    void *block = RecycledAlloc(&recycler_, 2000, true);
    gdwMaxMemBytes = saved;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(kt::mem::FixedBlockCapacity(block), 2000u);
    EXPECT_EQ(recycler_.qwKeptBytes, 0u);
    EXPECT_TRUE(recycler_.bActive);
    KTFreeFixed(block);
}

// An instance opened on a small data set with the plain allocator.
class StoreMemoryLimitTest : public kt::test::StoreTest {
protected:
    void SetUp() override {
        settings_.Set("MemAllocator", "Plain");
        ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE,
                                 nullptr, nullptr),
                  KT_OK);
    }
    StatusCode PositionAt(StoreInstance *instance, uint64_t position) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        return Run(request);
    }
    std::string Build(StoreInstance *instance, uint64_t position) {
        if (PositionAt(instance, position) != KT_OK) return "position failed";
        LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, 0});
        if (Run(request) != KT_OK) return "build failed";
        return kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5)));
    }

    kt::test::MapSettings settings_;
    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

TEST_F(StoreMemoryLimitTest, ABuildThatFitsALimitWithoutKeptBlocksFitsItWithThem) {
    std::vector<TreeWriter::Node> premises;
    for (int p = 0; p < 3; ++p) {
        auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN" + std::to_string(p), "UPON", "SEA"});
        for (int s = 0; s < 3; ++s) {
            auto street = place.Child(KT_OBJ_STREET).Tag(0, {"LONG" + std::to_string(s), "STREET"}).Tag(2, {"EAST"});
            auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(10 * p + s)}).Tag(1, {"REAR"});
            premise.AncillaryBytes({1, 2, 3, 4, 5, 6});
            premises.push_back(premise);
        }
    }
    // A premise with long texts, whose blocks stay kept after the builds
    // of the small ones.
    auto big = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"BIG"}).Child(KT_OBJ_PREMISE);
    for (uint32_t tag = 0; tag < 6; ++tag) {
        big.Tag(tag, {"COMPARATIVELY", "LONGWINDED", "DESIGNATION", "OF", "A", "BUILDING" + std::to_string(tag)});
    }
    premises.insert(premises.begin(), big);
    WriteDataSet(tree_, dict_);
    std::vector<uint64_t> positions;
    for (const TreeWriter::Node &premise : premises) positions.push_back(premise.Position());
    StoreInstance *once = OpenOk();
    const std::string expected = Build(once, positions.back());
    Close(once);

    // Without kept blocks, as an instance allocated before it kept any: the
    // smallest spare that the build of the last premise needs.
    StoreInstance *instance = OpenOk();
    kt::store::DrainRecycler(&instance->tRecycler);
    auto prepare = [&] {
        Build(instance, positions.front());
        ASSERT_EQ(PositionAt(instance, positions.back()), KT_OK);
    };
    uint64_t spare = 0;
    for (;; spare += 8) {
        ASSERT_LT(spare, 100000u);
        prepare();
        if (BuildWithLimit(instance, gdwUsedMemBytes + spare) == KT_OK) break;
    }
    ASSERT_GT(spare, 0u);

    // The instance keeps blocks again; in use beside them are the same
    // objects and record as above, and kept blocks of a size that the build
    // does not use, more than the spare: the same spare suffices.
    instance->tRecycler.bActive = true;
    for (int round = 0; round < 3; ++round) {
        for (uint64_t position : positions) Build(instance, position);
    }
    prepare();
    kt::store::ReleaseKeptBlocks(&instance->tRecycler);
    const uint64_t withoutKept = gdwUsedMemBytes;
    for (int i = 0; i < 4; ++i) RecycleBlock(&instance->tRecycler, _AllocFixed(0, 4096));
    ASSERT_EQ(instance->tRecycler.qwKeptBytes, 4u * 4096);
    EXPECT_EQ(BuildWithLimit(instance, withoutKept + spare), KT_OK);
    EXPECT_TRUE(instance->tRecycler.bActive);
    EXPECT_FALSE(instance->tRecycler.bExactSizes);
    EXPECT_EQ(kt::test::Describe(instance->ptLLD), expected);
    // Later builds keep blocks again and give the same records.
    EXPECT_EQ(Build(instance, positions.front()), Build(OpenOk(), positions.front()));
    EXPECT_EQ(Build(instance, positions.back()), expected);
}

}  // namespace
