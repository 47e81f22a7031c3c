// NextLLDString and memory: the writer's block grows by doubling and is
// never written past, memory running out while packing leaves the block
// valid, and memory running out at any point of reading frees everything.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datastore/lld/lld_next.h"
#include "datastore/store_codes.h"
#include "datastore/store_instance.h"
#include "kernel/memory/kt_memory_capacity.h"
#include "kt_lld_next.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Every part of the form: tags, ancillary bytes, a level of ObjectCode 9
// and a range with two items.
LLDPtr Sample(uint64_t premisePos) {
    LLDBuilder b("MEM");
    b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN", 1).Tag(1, "CITY").Ancillary("anc");
    b.Object(KT_OBJ_NULL).Level(0, 150).Tag(0, "N");
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "HIGH\x05STREET");
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 250).Range(3, 2);
    range.Item().Numeric(2, 1).Tag(1, "FLATS").Suffixes("A", "B").Match("2A").Fractions(1, 2, 0, 0);
    range.Item().Letter('C').Tag(2, "X");
    b.Object(KT_OBJ_PREMISE).Level(0, premisePos).Tag(0, "12");
    return b.Build();
}

class LLDNextMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }

    // Runs call with no more than extra heap bytes to spare.
    template <typename F>
    static StatusCode WithLimit(uint64_t extra, F &&call) {
        const uint64_t saved = gdwMaxMemBytes;
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        const StatusCode status = call();
        gdwMaxMemBytes = saved;
        return status;
    }

    kt::store::StoreInstance instance_;
};

TEST_F(LLDNextMemory, BlockGrowsByDoublingAndAClaimedCapacityIsNotTrusted) {
    LLDPtr lld = Sample(300);
    // 8 real bytes claimed as 4096: the writer must take the block's real
    // size, or it writes past it.
    auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, 8));
    uint64_t used = 0;
    uint64_t capacity = 4096;
    ASSERT_EQ(kt::store::PackNextLLD(&instance_, lld.get(), &buffer, &used, &capacity, 0), KT_OK);
    EXPECT_EQ(capacity, 4096u);
    EXPECT_GE(kt::mem::FixedBlockCapacity(buffer), capacity);
    const uint64_t entry = used;

    capacity = used;  // full: the next entry doubles the capacity until it fits
    ASSERT_EQ(kt::store::ClearPacking(&instance_), KT_OK);
    ASSERT_EQ(kt::store::PackNextLLD(&instance_, lld.get(), &buffer, &used, &capacity, 0), KT_OK);
    EXPECT_EQ(used, 2 * entry);
    EXPECT_EQ(capacity, 2 * entry);
    EXPECT_EQ(std::memcmp(buffer, buffer + entry, entry), 0);
    KTFreeFixed(buffer);
}

// The header fits the block, the first level does not and the block cannot
// grow: the block stays, used passes the header with its counts 0, and the
// packing state stays at the entry before.
TEST_F(LLDNextMemory, PackingWithoutMemoryKeepsTheBlock) {
    LLDPtr lld = Sample(300);
    uint8_t *buffer = nullptr;
    uint64_t used = 0;
    uint64_t capacity = 8;
    ASSERT_EQ(kt::store::PackNextLLD(&instance_, lld.get(), &buffer, &used, &capacity, 0), KT_OK);
    const uint64_t before = used;
    capacity = before + 8;
    ASSERT_NE(buffer = static_cast<uint8_t *>(_ReAllocFixed(buffer, 0, capacity)), nullptr);
    const StatusCode status =
        WithLimit(0, [&] { return kt::store::PackNextLLD(&instance_, lld.get(), &buffer, &used, &capacity, 0); });
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(capacity, before + 8);
    EXPECT_EQ(used, before + 8);  // "MEM\0" and the counts
    EXPECT_EQ(std::vector<uint8_t>(buffer + before, buffer + used),
              (std::vector<uint8_t>{'M', 'E', 'M', 0, 0, 0, 0, 0}));
    EXPECT_EQ(instance_.dwNextCount, 5u);
    KTFreeFixed(buffer);
}

// The second entry copies shared levels from the stack and reads new ones:
// it is read again with one more heap granule each time until it reads.
TEST_F(LLDNextMemory, ReadingWithoutMemoryFreesWhatItBuilt) {
    LLDPtr first = Sample(300);
    LLDPtr second = Sample(310);
    uint8_t *buffer = nullptr;
    uint64_t used = 0;
    uint64_t capacity = 64;
    ASSERT_EQ(kt::store::PackNextLLD(&instance_, first.get(), &buffer, &used, &capacity, 0), KT_OK);
    const uint64_t secondAt = used;
    ASSERT_EQ(kt::store::PackNextLLD(&instance_, second.get(), &buffer, &used, &capacity, 0), KT_OK);

    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t count = 0;
    uint64_t offset = 0;
    LLD *read = nullptr;
    ASSERT_EQ(kt::store::ReadNextLLD(buffer, used, &offset, &read, stack, count), KT_OK);
    LLDPtr firstRead(read);
    ASSERT_EQ(kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &count, read, true), KT_OK);

    int failures = 0;
    StatusCode status = KT_ERR_NO_MEMORY;
    for (uint64_t extra = 0; status != KT_OK && extra < 8192; extra += 8) {
        offset = secondAt;
        read = firstRead.get();
        status = WithLimit(extra, [&] { return kt::store::ReadNextLLD(buffer, used, &offset, &read, stack, count); });
        if (status == KT_OK) break;
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        ASSERT_EQ(read, nullptr);
    }
    ASSERT_EQ(status, KT_OK);
    LLDPtr secondRead(read);
    EXPECT_EQ(offset, used);
    EXPECT_GT(failures, 20) << "every allocation of the reader failed once";
    KTFreeFixed(buffer);
}

}  // namespace
