// Copying into and out of blocks: KTStoreFixed, KTUpdateFixed and
// KTRetrieveFixed under both allocators.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstring>

#include "kt_memory.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::MemoryTest;
using kt::test::Usage;
using kt::test::UsageFields;

class MemoryCopy : public MemoryTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override { BeginWith(GetParam()); }
};

TEST_P(MemoryCopy, StoreMakesAnIndependentCopy) {
    char text[] = "seven bytes";
    auto *copy = static_cast<char *>(KTStoreFixed(text, sizeof text));
    ASSERT_NE(copy, nullptr);
    text[0] = 'S';
    EXPECT_STREQ(copy, "seven bytes");
    KTFreeFixed(copy);

    void *empty = KTStoreFixed(nullptr, 0);
    EXPECT_NE(empty, nullptr) << "nothing to copy: an empty block";
    KTFreeFixed(empty);
    EXPECT_EQ(KTStoreFixed(nullptr, 4), nullptr);
}

TEST_P(MemoryCopy, UpdateCopiesIntoABlockThatHoldsTheBytes) {
    const MemUsage before = Usage();
    auto *block = static_cast<char *>(KTUpdateFixed(nullptr, "first", 6));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "first");
    EXPECT_EQ(KTUpdateFixed(block, "other", 6), block);
    EXPECT_STREQ(block, "other");
    // A block asked for 6 bytes is not made to take 40: refused, untouched.
    EXPECT_EQ(KTUpdateFixed(block, "a text longer than the block it goes into", 40), nullptr);
    EXPECT_STREQ(block, "other");
    EXPECT_EQ(KTUpdateFixed(block, nullptr, 3), nullptr);
    EXPECT_STREQ(block, "other");
    KTFreeFixed(block);
    EXPECT_EQ(KTUpdateFixed(nullptr, nullptr, 3), nullptr);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_P(MemoryCopy, RetrieveCopiesOutAndGivesTheTarget) {
    char target[8] = "xxxxxxx";
    EXPECT_EQ(KTRetrieveFixed("abc", target, 3), target);
    EXPECT_STREQ(target, "abcxxxx");
    EXPECT_EQ(KTRetrieveFixed(nullptr, target, 3), nullptr);
    EXPECT_STREQ(target, "abcxxxx");
    EXPECT_EQ(KTRetrieveFixed("abc", nullptr, 3), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Allocators, MemoryCopy, ::testing::Values("Plain", "Pools"));

}  // namespace
