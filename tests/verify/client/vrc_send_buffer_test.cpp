// The send buffer: capacity 0, then 1024, doubling; texts appended with their
// NUL and reserved room; a growth that fails keeps block, capacity and
// contents and leaks nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace vrc_send_buffer_test {

using kt::vrc::AddSendBuffer;
using kt::vrc::CheckSendBuffer;
using kt::vrc::SendBuffer;

class VrcSendBufferTest : public kt::test::KernelTest {};

// The plain allocator takes every block from the heap, so the limit on heap
// bytes refuses exactly the growths that need more.
class VrcSendBufferSqueeze : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

// Sets the limit on heap bytes at run time, as MemLimit does at start-up.
void SetSendBufferMemoryLimit(uint64_t limit) {
    _LockGrab(&ghMemStatsLock);
    gdwMaxMemBytes = limit;
    _LockRelease(&ghMemStatsLock);
}

std::string BufferBytes(const SendBuffer &buffer) {
    return std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
}

TEST_F(VrcSendBufferTest, CapacityStartsAtZeroThenIs1024AndDoubles) {
    // Each step: the text appended (with extra reserved bytes), and the
    // position and capacity after it.
    const struct {
        size_t length;
        size_t extra;
        size_t position;
        size_t capacity;
    } steps[] = {
        {0, 0, 1, 1024},          // the first growth gives 1024 however little is needed
        {1022, 0, 1024, 1024},    // exactly full: no growth
        {0, 0, 1025, 2048},       // one byte more doubles
        {1022, 1, 2048, 4096},    // reserved room counts as needed
        {5000, 0, 7049, 8192},    // several doublings in one call
    };
    SendBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_EQ(buffer.Data(), nullptr);
    std::string expected;
    char fill = 'a';
    for (const auto &step : steps) {
        SCOPED_TRACE(step.position);
        const std::string text(step.length, fill++);
        ASSERT_EQ(AddSendBuffer(buffer, text.c_str(), step.extra), KT_OK);
        expected += text + '\0';
        EXPECT_EQ(buffer.Position(), step.position);
        EXPECT_EQ(buffer.Capacity(), step.capacity);
        EXPECT_EQ(BufferBytes(buffer), expected) << "contents kept across growth";
    }
}

TEST_F(VrcSendBufferTest, CheckMakesRoomWithoutMovingThePosition) {
    SendBuffer buffer;
    EXPECT_EQ(CheckSendBuffer(buffer, 0), KT_OK);
    EXPECT_EQ(buffer.Capacity(), 0u) << "nothing needed, nothing allocated";
    EXPECT_EQ(CheckSendBuffer(buffer, 3000), KT_OK);
    EXPECT_EQ(buffer.Capacity(), 4096u);
    EXPECT_EQ(buffer.Position(), 0u);
    EXPECT_EQ(CheckSendBuffer(buffer, 4096), KT_OK);
    EXPECT_EQ(buffer.Capacity(), 4096u);
}

TEST_F(VrcSendBufferTest, SizesThatWouldOverflowAreRefused) {
    SendBuffer buffer;
    ASSERT_EQ(AddSendBuffer(buffer, "AB", 0), KT_OK);
    const uint8_t *block = buffer.Data();
    EXPECT_EQ(CheckSendBuffer(buffer, SIZE_MAX), KT_ERR_NO_MEMORY);
    EXPECT_EQ(CheckSendBuffer(buffer, SIZE_MAX / 2 + 1), KT_ERR_NO_MEMORY);
    EXPECT_EQ(AddSendBuffer(buffer, "C", SIZE_MAX - 1), KT_ERR_NO_MEMORY);
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Capacity(), 1024u);
    EXPECT_EQ(BufferBytes(buffer), std::string("AB\0", 3));
}

TEST_F(VrcSendBufferSqueeze, FailedGrowthKeepsBlockCapacityAndContents) {
    const uint64_t blocksBefore = kt::test::Usage().qwDataCount;
    const uint64_t saved = gdwMaxMemBytes;
    {
        SendBuffer buffer;
        const std::string full(1022, 'x');
        ASSERT_EQ(AddSendBuffer(buffer, full.c_str(), 0), KT_OK);
        ASSERT_EQ(buffer.Capacity(), 1024u);
        const uint8_t *block = buffer.Data();
        const std::string before = BufferBytes(buffer);

        SetSendBufferMemoryLimit(gdwUsedMemBytes);
        EXPECT_EQ(AddSendBuffer(buffer, "more", 0), KT_ERR_NO_MEMORY);
        EXPECT_EQ(CheckSendBuffer(buffer, 2), KT_ERR_NO_MEMORY);
        SetSendBufferMemoryLimit(saved);
        EXPECT_NE(kt::test::NewestErrorTexts().find("VRC: Couldn't extend send buffer"), std::string::npos)
            << kt::test::NewestErrorTexts();
        EXPECT_EQ(buffer.Data(), block);
        EXPECT_EQ(buffer.Capacity(), 1024u);
        EXPECT_EQ(BufferBytes(buffer), before);

        // With memory again, the same append succeeds on the kept buffer.
        ASSERT_EQ(AddSendBuffer(buffer, "more", 0), KT_OK);
        EXPECT_EQ(buffer.Capacity(), 2048u);
        EXPECT_EQ(BufferBytes(buffer), before + std::string("more\0", 5));
    }
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocksBefore) << "the buffer frees its block";
}

TEST_F(VrcSendBufferSqueeze, FirstGrowthFailingLeavesAnEmptyBuffer) {
    const uint64_t saved = gdwMaxMemBytes;
    SendBuffer buffer;
    SetSendBufferMemoryLimit(gdwUsedMemBytes);
    EXPECT_EQ(AddSendBuffer(buffer, "A", 0), KT_ERR_NO_MEMORY);
    SetSendBufferMemoryLimit(saved);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_EQ(buffer.Position(), 0u);
}

TEST_F(VrcSendBufferTest, MovedBufferOwnsTheBlock) {
    SendBuffer first;
    ASSERT_EQ(AddSendBuffer(first, "AB", 0), KT_OK);
    SendBuffer second(std::move(first));
    EXPECT_EQ(first.Data(), nullptr);
    EXPECT_EQ(first.Capacity(), 0u);
    EXPECT_EQ(BufferBytes(second), std::string("AB\0", 3));
    SendBuffer third;
    ASSERT_EQ(AddSendBuffer(third, "C", 0), KT_OK);
    third = std::move(second);
    EXPECT_EQ(BufferBytes(third), std::string("AB\0", 3));
}

}  // namespace vrc_send_buffer_test
