// The growable text buffer: null and empty strings, growth by doubling,
// clones, and memory running out (the buffer keeps its text).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datastore/store_string_buffer.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace {

using namespace kt::store;

// Drives one text buffer per test through Init, Append, Reserve and Clone, checking after each
// step the text, the end pointer and the capacity together. Those three must agree: the end stands
// on the terminator, and the capacity counts the terminator's byte too. The second fixture repeats
// the growing calls under a memory limit, where a refused call must leave all three as they were.
// A buffer starts out null after Init, and the first append or SetEmpty makes it a string.
class StringBufferTest : public kt::test::KernelTest {
protected:
    void TearDown() override {
        // Runs even when an ASSERT has ended the test body early, so the tests need no cleanup of
        // their own for the buffer.
        StringBuffer_DeInit(&buffer_);
        KernelTest::TearDown();
    }
    StringBuffer buffer_;
};

TEST_F(StringBufferTest, NullAndEmptyDiffer) {
    ASSERT_EQ(StringBuffer_Init(&buffer_, 16), KT_OK);
    EXPECT_EQ(buffer_.qwCapacity, 16u);
    // Init reserves the 16 bytes but stores no string: capacity says nothing about nullness.
    EXPECT_TRUE(StringBuffer_IsNull(&buffer_));
    EXPECT_EQ(StringBuffer_GetStr(&buffer_), nullptr);
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), nullptr);
    StringBuffer_SetEmpty(&buffer_);
    EXPECT_FALSE(StringBuffer_IsNull(&buffer_));
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "");
    // In an empty string the terminator is the first byte, so the end equals the start.
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), buffer_.psText);
    // Gives SetNull some text to drop; the "x" further down shows that "abc" does not come back.
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, "abc"), KT_OK);
    StringBuffer_SetNull(&buffer_);
    EXPECT_TRUE(StringBuffer_IsNull(&buffer_));
    // Appending to a null string starts from the empty one.
    ASSERT_EQ(StringBuffer_AppendChar(&buffer_, 'x'), KT_OK);
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "x");
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), buffer_.psText + 1);
}

TEST_F(StringBufferTest, AppendingToAFullBufferGrowsFirst) {
    ASSERT_EQ(StringBuffer_Init(&buffer_, 8), KT_OK);
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, "abcdefg"), KT_OK);  // 7 + terminator fill it
    EXPECT_EQ(buffer_.qwCapacity, 8u);
    ASSERT_EQ(StringBuffer_AppendChar(&buffer_, 'h'), KT_OK);
    // Eight characters and the terminator need 9 bytes, one more than the block has, so 8 doubles
    // to 16.
    EXPECT_EQ(buffer_.qwCapacity, 16u);
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "abcdefgh");
    // The end is compared relative to psText because growing may move the block, which would leave
    // an end pointer into the old one dangling.
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), buffer_.psText + 8);
    // Doubling until the text fits: 8 + 40 + 1 bytes need 64.
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, std::string(40, 'z').c_str()), KT_OK);
    // 49 bytes do not fit in 16 or 32, so one append doubles twice.
    EXPECT_EQ(buffer_.qwCapacity, 64u);
    EXPECT_EQ(std::string(StringBuffer_GetStr(&buffer_)), "abcdefgh" + std::string(40, 'z'));
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), buffer_.psText + 48);
}

TEST_F(StringBufferTest, ZeroCapacityGrows) {
    ASSERT_EQ(StringBuffer_Init(&buffer_, 0), KT_OK);
    StringBuffer_SetEmpty(&buffer_);
    EXPECT_TRUE(StringBuffer_IsNull(&buffer_));  // no room for the terminator
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, "abc"), KT_OK);
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "abc");
    // Doubling cannot start from 0, yet the result is still a power of two: three characters and
    // the terminator take exactly 4.
    EXPECT_EQ(buffer_.qwCapacity, 4u);
}

TEST_F(StringBufferTest, ReserveKeepsTheEndAndNullness) {
    ASSERT_EQ(StringBuffer_Init(&buffer_, 4), KT_OK);
    char *text = nullptr;
    uint64_t capacity = 0;
    ASSERT_EQ(StringBuffer_Reserve(&buffer_, 3, &text, &capacity), KT_OK);
    // A request that already fits leaves the capacity at 4; the caller is told the whole block
    // size, not the 3 asked for.
    EXPECT_EQ(capacity, 4u);
    EXPECT_EQ(text, buffer_.psText);
    ASSERT_EQ(StringBuffer_Reserve(&buffer_, 9, &text, &capacity), KT_OK);
    EXPECT_EQ(capacity, 16u);
    // Growing from 4 to 16 moves no text, and must not turn a null string into an empty one.
    EXPECT_TRUE(StringBuffer_IsNull(&buffer_));
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, "ab"), KT_OK);
    ASSERT_EQ(StringBuffer_Reserve(&buffer_, 100, &text, &capacity), KT_OK);
    EXPECT_EQ(capacity, 128u);
    // The end keeps its distance of 2 from the start of the block returned by this growth, so a
    // later append continues after "ab".
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), text + 2);
    EXPECT_STREQ(text, "ab");
}

TEST_F(StringBufferTest, ConCatWritesAtTheEnd) {
    ASSERT_EQ(StringBuffer_Init(&buffer_, 4), KT_OK);
    ASSERT_EQ(StringBuffer_ReserveForConCat(&buffer_, 10), KT_OK);
    // The caller is about to write at the end pointer, which a null string lacks, so reserving
    // first makes the string empty.
    EXPECT_FALSE(StringBuffer_IsNull(&buffer_));
    // Ten characters plus the terminator; the argument counts characters only.
    EXPECT_GE(buffer_.qwCapacity, 11u);
    std::strcpy(StringBuffer_GetEnd(&buffer_), "0123456789");
    // strcpy writes behind the buffer's back. This call moves the end to the new terminator, and
    // has to come before the next reserve, or "abc" would be written at the old end, over the
    // digits.
    StringBuffer_UpdateAfterConCat(&buffer_);
    ASSERT_EQ(StringBuffer_ReserveForConCat(&buffer_, 3), KT_OK);
    std::strcpy(StringBuffer_GetEnd(&buffer_), "abc");
    StringBuffer_UpdateAfterConCat(&buffer_);
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "0123456789abc");
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), buffer_.psText + 13);
}

TEST_F(StringBufferTest, CloneCopiesTheText) {
    ASSERT_EQ(StringBuffer_Init(&buffer_, 8), KT_OK);
    // A non-null start value shows that Clone itself stores the null for a null string.
    char *copy = reinterpret_cast<char *>(1);
    ASSERT_EQ(StringBuffer_Clone(&buffer_, &copy), KT_OK);
    EXPECT_EQ(copy, nullptr);
    StringBuffer_SetEmpty(&buffer_);
    ASSERT_EQ(StringBuffer_Clone(&buffer_, &copy), KT_OK);
    // An empty string is cloned into a block of its own holding just the terminator, so this copy
    // has to be freed as well.
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    KTFreeFixed(copy);
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, "text"), KT_OK);
    ASSERT_EQ(StringBuffer_Clone(&buffer_, &copy), KT_OK);
    ASSERT_NE(copy, buffer_.psText);
    EXPECT_STREQ(copy, "text");
    KTFreeFixed(copy);
}

class StringBufferMemoryTest : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }  // statistics on, so that the limit counts
    // The limit is lifted first, so that a test stopped halfway does not pass it on to later ones.
    void TearDown() override {
        gdwMaxMemBytes = 0xFFFFFFFFu;
        StringBuffer_DeInit(&buffer_);
        MemoryTest::TearDown();
    }
    // Sets the limit relative to what is in use now, so Limit(0) refuses any further allocation.
    // It is computed once: memory freed afterwards becomes room again.
    void Limit(uint64_t room) { gdwMaxMemBytes = gdwUsedMemBytes + room; }
    StringBuffer buffer_;
};

TEST_F(StringBufferMemoryTest, RunningOutKeepsTheBuffer) {
    Limit(0);
    EXPECT_EQ(StringBuffer_Init(&buffer_, 64), KT_ERR_NO_MEMORY);
    // A failed Init leaves no block and no capacity, which is why the same buffer can be
    // initialised again below.
    EXPECT_EQ(buffer_.qwCapacity, 0u);
    EXPECT_EQ(buffer_.psText, nullptr);
    gdwMaxMemBytes = 0xFFFFFFFFu;

    ASSERT_EQ(StringBuffer_Init(&buffer_, 8), KT_OK);
    ASSERT_EQ(StringBuffer_AppendStr(&buffer_, "abcdefg"), KT_OK);
    char *const text = buffer_.psText;
    Limit(0);
    // The 8 bytes are full, so all three calls must grow: they need 9, 11 and 9 bytes. With spare
    // room they would succeed despite the limit.
    EXPECT_EQ(StringBuffer_AppendChar(&buffer_, 'h'), KT_ERR_NO_MEMORY);
    EXPECT_EQ(StringBuffer_AppendStr(&buffer_, "hij"), KT_ERR_NO_MEMORY);
    EXPECT_EQ(StringBuffer_ReserveForConCat(&buffer_, 1), KT_ERR_NO_MEMORY);
    // The same address shows that the old block is given up only once a larger one exists.
    EXPECT_EQ(buffer_.psText, text);
    EXPECT_EQ(buffer_.qwCapacity, 8u);
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "abcdefg");
    EXPECT_EQ(StringBuffer_GetEnd(&buffer_), text + 7);
    char *copy = reinterpret_cast<char *>(1);
    EXPECT_EQ(StringBuffer_Clone(&buffer_, &copy), KT_ERR_NO_MEMORY);
    // On failure the output is overwritten with null, so the caller has no stale pointer to free.
    EXPECT_EQ(copy, nullptr);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    // The refused calls left the buffer usable: the same append now succeeds and adds a single
    // 'h'.
    EXPECT_EQ(StringBuffer_AppendChar(&buffer_, 'h'), KT_OK);
    EXPECT_STREQ(StringBuffer_GetStr(&buffer_), "abcdefgh");
}

}  // namespace
