// Arrays of separately allocated blocks: copies of strings and of
// fixed-size records, and freeing them.
#include <gtest/gtest.h>

#include <cstring>

#include "housekeeping/data/house_data_management.h"
#include "support/kernel_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;

using HouseDataArrays = KernelTest;

TEST_F(HouseDataArrays, CopiesStringsAndRecordsIntoOwnBlocks) {
    const char *texts[] = {"GBR,a,gbr", "", "FRA,x,fra"};
    void **copy = nullptr;
    void *const *blocks = reinterpret_cast<void *const *>(const_cast<char **>(texts));
    ASSERT_EQ(CopyAllocedPointerArray(&copy, blocks, 3, kStringBlocks), KT_OK);
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(copy[i], texts[i]);
        EXPECT_STREQ(static_cast<const char *>(copy[i]), texts[i]);
    }
    FreeAllocedPointerArray(&copy, 3);
    EXPECT_EQ(copy, nullptr);

    uint32_t records[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    void *recordBlocks[] = {records[0], records[1]};
    ASSERT_EQ(CopyAllocedPointerArray(&copy, recordBlocks, 2, sizeof records[0]), KT_OK);
    EXPECT_EQ(std::memcmp(copy[1], records[1], sizeof records[1]), 0);
    FreeAllocedPointerArray(&copy, 2);

    // Nothing to copy gives no array; freeing no array does nothing.
    copy = reinterpret_cast<void **>(&records);
    EXPECT_EQ(CopyAllocedPointerArray(&copy, recordBlocks, 0, 4), KT_OK);
    EXPECT_EQ(copy, nullptr);
    FreeAllocedPointerArray(&copy, 5);
    FreeAllocedPointerArray(nullptr, 5);
}

}  // namespace
}  // namespace kt::test
