// PackLLDToString and its buffers: a block that must not grow is never
// written past, store-owned blocks grow geometrically, and memory running out
// leaves the caller's block valid with whole pieces written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datastore/lld/lld_wire.h"
#include "kernel/memory/kt_memory_capacity.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kFixed = 0xffffffffull;
constexpr uint8_t kFill = 0xa5;

class LLDPack : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }

    // A block of size bytes (a multiple of 8, so that the heap block ends
    // where the caller's bytes end and the address sanitizer catches any
    // write past it), filled with kFill.
    static uint8_t *Block(uint64_t size) {
        auto *block = static_cast<uint8_t *>(_AllocFixed(0, size));
        if (block != nullptr) std::memset(block, kFill, size);
        return block;
    }
};

// Header "AB\0" + count (5 bytes), then two objects of 45 and 86 bytes.
LLDPtr TwoObjects() {
    LLDBuilder b("AB");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "STREET");
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN").Ancillary(std::string(43, 'x'));
    return b.Build();
}

TEST_F(LLDPack, FixedBlockTakesWholePiecesThatFitAndNothingPast) {
    LLDPtr lld = TwoObjects();
    const Bytes full = kt::test::PackedBytes(lld.get());
    const uint64_t header = 5;
    const uint64_t firstObject = kt::store::PackedLLDSize(lld.get(), 1u << KT_OBJ_STREET) - header;
    ASSERT_EQ(full.size() % 8, 0u) << "sizes chosen so that the blocks below are whole heap blocks";

    struct Case {
        uint64_t size;      // block size
        uint64_t used;      // bytes already in it
        StatusCode status;
        uint64_t written;   // bytes the call appends
    };
    const Case cases[] = {
        {8, 0, KT_ERR_NO_MEMORY, header},                       // the header alone
        {8, 4, KT_ERR_NO_MEMORY, 0},                            // no room for the header either
        {(header + firstObject + 7) / 8 * 8, 0, KT_ERR_NO_MEMORY, header + firstObject},
        {full.size() - 8, 0, KT_ERR_NO_MEMORY, header + firstObject},
        {full.size(), 0, KT_OK, full.size()},
        {full.size() + 8, 8, KT_OK, full.size()},
        {full.size(), 8, KT_ERR_NO_MEMORY, header + firstObject},
        {16, 24, KT_ERR_NO_MEMORY, 0},                           // used beyond the block
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " used " << c.used);
        uint8_t *block = Block(c.size);
        ASSERT_NE(block, nullptr);
        uint8_t *const original = block;
        uint64_t used = c.used;
        EXPECT_EQ(PackLLDToString(&block, kFixed, &used, lld.get(), 0), c.status);
        EXPECT_EQ(block, original);
        EXPECT_EQ(used, c.used + c.written);
        if (c.used <= c.size) {
            EXPECT_EQ(Bytes(block + c.used, block + c.used + c.written), Bytes(full.begin(), full.begin() + c.written));
            uint64_t touched = 0;
            for (uint64_t i = 0; i < c.size; ++i) {
                if ((i < c.used || i >= c.used + c.written) && block[i] != kFill) ++touched;
            }
            EXPECT_EQ(touched, 0u) << "bytes changed outside what was appended";
        }
        KTFreeFixed(block);
    }
}

TEST_F(LLDPack, FixedCapacityNeverGrowsAndNoneBlockFails) {
    LLDPtr lld = TwoObjects();
    uint8_t *block = nullptr;
    uint64_t used = 0;
    EXPECT_EQ(PackLLDToString(&block, kFixed, &used, lld.get(), 0), KT_ERR_NO_MEMORY);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(used, 0u);
}

TEST_F(LLDPack, NoneBlockWithCapacityZeroGetsANewBlock) {
    LLDPtr lld = TwoObjects();
    const Bytes full = kt::test::PackedBytes(lld.get());
    uint8_t *block = nullptr;
    uint64_t used = 0;
    ASSERT_EQ(PackLLDToString(&block, 0, &used, lld.get(), 0), KT_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(block, block + used), full);
    EXPECT_GE(kt::mem::FixedBlockCapacity(block), used);
    KTFreeFixed(block);
}

// A caller that keeps the capacity it knows (raised to used, as the new
// capacity is not reported) appends many records: the block grows by at
// least doubling, so a handful of growths serve them all, and everything
// appended is kept.
TEST_F(LLDPack, StoreOwnedBlockGrowsGeometrically) {
    LLDBuilder b("GROW");
    b.Object(KT_OBJ_STREET).Level(0, 1).Ancillary(std::string(5000, 'g'));
    LLDPtr lld = b.Build();
    const uint64_t one = kt::store::PackedLLDSize(lld.get(), 0);
    uint8_t *block = Block(64);
    uint64_t capacity = 64;
    uint64_t used = 0;
    int growths = 0;
    for (int i = 0; i < 200; ++i) {
        const uint64_t before = kt::mem::FixedBlockCapacity(block);
        ASSERT_EQ(PackLLDToString(&block, capacity, &used, lld.get(), 0), KT_OK);
        const uint64_t after = kt::mem::FixedBlockCapacity(block);
        if (after != before) {
            ++growths;
            EXPECT_GE(after, 2 * capacity);
        }
        ASSERT_LE(used, after);
        capacity = std::max(capacity, used);
    }
    EXPECT_EQ(used, 200 * one);
    EXPECT_LE(growths, 12);

    LLD *back = nullptr;
    uint64_t offset = 0;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(kt::store::UnpackLLDString(block, used, &offset, &back), KT_OK) << i;
    EXPECT_EQ(offset, used);
    EXPECT_EQ(kt::test::Describe(back), kt::test::Describe(lld.get()));
    KTLL2_DestroyData(&back);
    KTFreeFixed(block);
}

TEST_F(LLDPack, GrowthWithoutMemoryKeepsTheBlockAndWritesWholePieces) {
    LLDPtr lld = TwoObjects();
    const Bytes full = kt::test::PackedBytes(lld.get());
    uint8_t *block = Block(8);
    uint8_t *const original = block;
    uint64_t used = 0;
    const uint64_t saved = gdwMaxMemBytes;
    gdwMaxMemBytes = gdwUsedMemBytes;
    const StatusCode status = PackLLDToString(&block, 8, &used, lld.get(), 0);
    gdwMaxMemBytes = saved;
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(block, original);
    EXPECT_EQ(used, 5u) << "the header fits, the first object does not";
    EXPECT_EQ(Bytes(block, block + 5), Bytes(full.begin(), full.begin() + 5));
    KTFreeFixed(block);
}

}  // namespace
