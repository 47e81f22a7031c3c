// The message ring: reading messages whole, in pieces and with empty bodies,
// reads that do not fit, growing and shrinking around a wrapped buffer, and
// the byte counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_ring.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace {

using namespace kt::comms;

// A recognisable body: byte i is (seed + i * 7) mod 251.
std::vector<uint8_t> Body(size_t n, uint8_t seed) {
    std::vector<uint8_t> body(n);
    // Since 7 and 251 have no common factor, the pattern repeats after 251 bytes, not after a
    // power of two. A body shifted by a whole 1024-byte step would therefore compare unequal: 1024
    // mod 251 is 20.
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>((seed + i * 7) % 251);
    return body;
}

// Compares the records byte by byte: the positions, the counts and the buffer pointer, but not the
// bytes the buffer holds. Tests that also care about the content read the message afterwards.
bool SameRing(const CommsRing &a, const CommsRing &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class RingTest : public kt::test::KernelTest {
protected:
    void TearDown() override {
        RingFree(&ring_);
        KernelTest::TearDown();
    }
    void Put(uint32_t id, const std::vector<uint8_t> &body, uint32_t version = 1) {
        // A failed ASSERT here returns from Put alone. The test carries on, so a later mismatch
        // may only be the result of this one.
        ASSERT_EQ(RingPut(&ring_, id, version, body.data(), body.size()), KT_OK);
    }
    // Opens the next message, checks its id and reads its body whole.
    std::vector<uint8_t> ReadMessage(uint32_t expectId) {
        // The read of size 0 opens the message and reports its id without consuming any of the
        // body, the peek then gives the size for the vector, and the last read takes it all and
        // closes the message. Not for empty bodies: their length peeks as 0xffffffff, which would
        // become the size of the vector. The checks are EXPECTs because ASSERT cannot be used in a
        // function that returns a value.
        uint32_t id = 0, version = 0;
        uint64_t length = 0;
        EXPECT_EQ(RingRead(&ring_, &id, &version, nullptr, 0), KT_OK);
        EXPECT_EQ(id, expectId);
        EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
        std::vector<uint8_t> body(length);
        EXPECT_EQ(RingRead(&ring_, &id, &version, body.data(), length), KT_OK);
        EXPECT_EQ(id, expectId);
        return body;
    }

    CommsRing ring_{};
};

// An empty message must differ from no message at all, so its length peeks as 0xffffffff, while 0
// at the end of the test means that nothing is waiting.
TEST_F(RingTest, EmptyBodyReadsAsAllOnesAndOnlyTheAllOnesSizeConsumesIt) {
    ASSERT_EQ(RingPut(&ring_, 7, 3, nullptr, 0), KT_OK);
    uint64_t length = 0;
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
    EXPECT_EQ(length, 0xffffffffu);

    // Taken after the peek, so the comparisons below judge the reads alone.
    const CommsRing before = ring_;
    uint32_t id = 0, version = 0;
    EXPECT_EQ(RingRead(&ring_, &id, &version, nullptr, 0), KT_OK);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(version, 3u);
    EXPECT_TRUE(SameRing(ring_, before)) << "size 0 consumes nothing";
    uint8_t byte = 0;
    EXPECT_EQ(RingRead(&ring_, &id, &version, &byte, 1), KT_ERR_COMMS_READ_TOO_LONG);
    EXPECT_TRUE(SameRing(ring_, before));

    // Cleared so that the consuming read has to deliver the id and version again, not leave the
    // values of the earlier read standing.
    id = version = 0;
    EXPECT_EQ(RingRead(&ring_, &id, &version, nullptr, kEmptyBody), KT_OK);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(version, 3u);
    EXPECT_FALSE(RingHasMessage(&ring_));
    // An allocated ring with no messages answers KT_OK and 0. A ring that has no buffer yet
    // answers KT_ERR_COMMS_RING_EMPTY instead.
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
    EXPECT_EQ(length, 0u);
}

TEST_F(RingTest, BodyReadInTwoPiecesThenTheNextMessageOpens) {
    const std::vector<uint8_t> first = Body(100, 1), second = Body(5, 2);
    Put(1, first, 10);
    Put(2, second, 20);

    uint32_t id = 0, version = 0;
    std::vector<uint8_t> got(100);
    // A first read may open the message and take part of its body in one call: 60 of 100 bytes
    // here, so the peek reports the remaining 40.
    ASSERT_EQ(RingRead(&ring_, &id, &version, got.data(), 60), KT_OK);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(version, 10u);
    uint64_t length = 0;
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
    EXPECT_EQ(length, 40u);
    ASSERT_EQ(RingRead(&ring_, &id, &version, got.data() + 60, 40), KT_OK);
    EXPECT_EQ(id, 1u) << "the open message's id";
    EXPECT_EQ(got, first);
    // Taking the last body byte closes the message. That is what lets the next read open message 2
    // and not continue message 1.
    EXPECT_EQ(ring_.qwOpenLeft, 0u) << "no message open";

    ASSERT_EQ(RingRead(&ring_, &id, &version, nullptr, 0), KT_OK);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(version, 20u);
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
    EXPECT_EQ(length, 5u);
}

TEST_F(RingTest, ReadBeyondTheOpenMessageFailsAndChangesNothing) {
    Put(1, Body(10, 3));
    Put(2, Body(10, 4));
    // A read may not run on into the next message, although its bytes are in the ring. Of 10
    // bytes, 11 are one too many; after 4 are read, 6 are left and 7 are one too many. kEmptyBody
    // fits an empty body alone, so it fails on these 10 bytes as well.
    struct Case {
        uint64_t opened;  // bytes read before the failing read
        uint64_t size;
        bool buffer;
    } cases[] = {{0, 11, true}, {0, 11, false}, {4, 7, true}, {4, 7, false}, {0, kEmptyBody, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const CommsRing unread = ring_;
        if (c.opened != 0) {
            uint8_t head[16];
            ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, head, c.opened), KT_OK);
        }
        // Where opened is 0, no read has come before this snapshot, so the failing read must
        // report id 1 and still leave no trace of having looked at the message.
        const CommsRing before = ring_;
        std::vector<uint8_t> target(16, 0xAA);
        uint32_t id = 0;
        EXPECT_EQ(RingRead(&ring_, &id, nullptr, c.buffer ? target.data() : nullptr, c.size),
                  KT_ERR_COMMS_READ_TOO_LONG);
        EXPECT_EQ(id, 1u);
        EXPECT_TRUE(SameRing(ring_, before));
        EXPECT_EQ(target, std::vector<uint8_t>(16, 0xAA)) << "nothing read";
        ring_ = unread;  // reads leave the bytes in place: back to both messages unread
    }
}

TEST_F(RingTest, SkipAndDiscardDropBytesWithoutReadingThem) {
    Put(1, Body(30, 5));
    Put(2, Body(8, 6));
    Put(3, Body(9, 7));
    // A null target with a size drops that many bytes, so 20 of the 30 remain for RingSkipOpen to
    // drop.
    ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, nullptr, 10), KT_OK);  // skips 10 of 30
    uint64_t length = 0;
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
    EXPECT_EQ(length, 20u);
    RingSkipOpen(&ring_);
    EXPECT_EQ(ReadMessage(2), Body(8, 6));
    // Message 2 was read to its end, so message 3 is waiting but not open and must survive this
    // call.
    RingSkipOpen(&ring_);  // none open: nothing happens
    EXPECT_TRUE(RingHasMessage(&ring_));
    // Opens message 3 first, so that RingDiscardAll has an open message to forget as well as bytes
    // to drop. A stale qwOpenLeft would make message 4 look like the rest of message 3.
    ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, nullptr, 0), KT_OK);
    RingDiscardAll(&ring_);
    EXPECT_FALSE(RingHasMessage(&ring_));
    EXPECT_EQ(ring_.qwOpenLeft, 0u);
    Put(4, Body(3, 8));
    EXPECT_EQ(ReadMessage(4), Body(3, 8));
}

TEST_F(RingTest, RingWithoutBufferHasNothingToGive) {
    // The starting values 99 and 5 are there to be overwritten: the calls have to store zeros
    // themselves, even the peek that returns an error.
    uint64_t length = 99;
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_ERR_COMMS_RING_EMPTY);
    EXPECT_EQ(length, 0u);
    uint32_t id = 5, version = 5;
    EXPECT_EQ(RingRead(&ring_, &id, &version, nullptr, 0), KT_OK);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(version, 0u);
    uint8_t byte = 0;
    EXPECT_EQ(RingRead(&ring_, &id, &version, &byte, 1), KT_ERR_COMMS_READ_TOO_LONG);
    EXPECT_FALSE(RingHasMessage(&ring_));
}

TEST_F(RingTest, ReservationsAboveTheLimitAreRefused) {
    // The limit is 0x80000, or 524288 bytes, and this asks for one more. The refusal comes before
    // any allocation, so the buffer stays null.
    EXPECT_EQ(RingReserve(&ring_, 0x80001), KT_ERR_COMMS_TOO_LARGE);
    EXPECT_EQ(ring_.pbyBuffer, nullptr);
    // The body pointer is null although a length is given, so the size has to be refused before a
    // byte of the body is touched.
    EXPECT_EQ(RingPut(&ring_, 1, 1, nullptr, 0x80001), KT_ERR_COMMS_TOO_LARGE);
    // The header counts: the largest body is 0x80000 - 12 bytes.
    const std::vector<uint8_t> body = Body(0x80000 - 11, 9);
    EXPECT_EQ(RingPut(&ring_, 1, 1, body.data(), body.size()), KT_ERR_COMMS_TOO_LARGE);
    // 12 + 524276 = 524288 bytes, exactly the limit. One byte more was refused just above, and
    // that refusal must not spoil the ring for this message.
    EXPECT_EQ(RingPut(&ring_, 1, 1, body.data(), body.size() - 1), KT_OK);
    EXPECT_EQ(ReadMessage(1), Body(0x80000 - 12, 9));
}

TEST_F(RingTest, FirstSmallMessageMakesOneKilobyte) {
    // A message takes a 12-byte header and its body, so 10 bytes need 22, and the capacity goes up
    // in steps of 1024. The second message brings the need to 1036, which makes 2048.
    Put(1, Body(10, 1));
    EXPECT_EQ(ring_.qwCapacity, 1024u);
    EXPECT_EQ(ring_.qwRead, 0u);
    EXPECT_EQ(ring_.qwWrite, 22u);
    Put(2, Body(1002, 2));  // 22 + 1014 bytes: the next step
    EXPECT_EQ(ring_.qwCapacity, 2048u);
}

TEST_F(RingTest, HeaderAtTheEndWrapsByteByByte) {
    Put(1, Body(1005, 1));  // 1017 of 1024 bytes
    // Emptying the ring does not take its positions back to 0. Message 2 therefore starts at 1017,
    // with 7 bytes left before the end.
    ASSERT_EQ(ReadMessage(1).size(), 1005u);
    Put(2, Body(20, 2), 0x01020304);  // header: 7 bytes at the end, 5 at the start
    ASSERT_EQ(ring_.qwCapacity, 1024u);
    EXPECT_EQ(ring_.qwWrite, 1017u + 32u - 1024u);
    // The version lies at header bytes 4 to 7, low byte first. With the header starting at 1017,
    // byte 6 falls on 1023 and holds 0x02, and byte 7 wraps to 0 and holds 0x01.
    EXPECT_EQ(ring_.pbyBuffer[1023], 0x02) << "third byte of the version";
    EXPECT_EQ(ring_.pbyBuffer[0], 0x01);
    uint32_t id = 0, version = 0;
    ASSERT_EQ(RingRead(&ring_, &id, &version, nullptr, 0), KT_OK);
    EXPECT_EQ(version, 0x01020304u);
    uint64_t length = 0;
    EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
    EXPECT_EQ(length, 20u);
    std::vector<uint8_t> body(20);
    ASSERT_EQ(RingRead(&ring_, &id, &version, body.data(), 20), KT_OK);
    EXPECT_EQ(body, Body(20, 2));
}

TEST_F(RingTest, WrappedRingThatGrowsKeepsItsMessagesInOrder) {
    Put(1, Body(900, 1));  // 912 bytes of 1024
    ASSERT_EQ(ReadMessage(1).size(), 900u);
    Put(2, Body(200, 2));  // 212 bytes from 912: wraps
    ASSERT_EQ(ring_.qwCapacity, 1024u);
    // Message 2 fills 912 to 1023 and goes on at 0 for its other 100 bytes. Without this wrap the
    // growth below would have no split data to deal with.
    ASSERT_LT(ring_.qwWrite, ring_.qwRead);
    Put(3, Body(3000, 3));  // 212 + 3012 bytes need 4096
    EXPECT_EQ(ring_.qwCapacity, 4096u);
    // The 112 bytes from 912 on move to the end of the new buffer, which makes the read position
    // 3984. The 100 bytes at the start stay, and message 3 follows them from 100.
    EXPECT_EQ(ring_.qwRead, 4096u - 112u) << "the part at the old end moved to the new end";
    EXPECT_EQ(ReadMessage(2), Body(200, 2));
    EXPECT_EQ(ReadMessage(3), Body(3000, 3));
    EXPECT_FALSE(RingHasMessage(&ring_));
}

// A stop behind the next request leaves the ring from its place, the
// message after it moving down across the wrap of the buffer; the requests
// around it keep their order and bodies.
TEST_F(RingTest, AStopBehindTheNextMessageLeavesFromItsPlace) {
    struct Case {
        const char *name;
        uint32_t stopId;  // the id of the message behind the first request
        uint32_t ownId;   // the stop id asked for
        bool removed;
    };
    const Case cases[] = {
        {"a stop of id 0", 0, 2202, true},
        {"the protocol's own stop", 2202, 2202, true},
        {"another protocol's stop id", 2202, 0, false},
        {"a request", 3000, 2202, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case with an empty ring at position 0, so the sizes put the wrap in the same
        // place whatever the case before removed.
        RingFree(&ring_);
        Put(1, Body(700, 1));
        ASSERT_EQ(ReadMessage(1).size(), 700u);
        Put(5, Body(100, 5));
        Put(c.stopId, Body(2, 9));
        // Message 5 covers 712 to 823, the message behind it 824 to 837, and this one takes 262
        // bytes from 838, ending at 76 after the wrap. Removing the 14 bytes of the stop means
        // shifting a message that lies in two parts.
        Put(6, Body(250, 6));  // wraps at the end of the 1024 bytes
        ASSERT_EQ(ring_.qwCapacity, 1024u);
        ASSERT_LT(ring_.qwWrite, ring_.qwRead);
        // Id 0 counts as a stop whichever id is asked for; another id has to equal ownId. In the
        // third case 2202 stays because 0 is asked for.
        EXPECT_EQ(RingRemoveLaterStop(&ring_, c.ownId), c.removed);
        EXPECT_EQ(ReadMessage(5), Body(100, 5));
        if (!c.removed) {
            EXPECT_EQ(ReadMessage(c.stopId), Body(2, 9));
        }
        EXPECT_EQ(ReadMessage(6), Body(250, 6));
        EXPECT_FALSE(RingHasMessage(&ring_));
    }
    // The next message itself is never taken for a later one.
    RingFree(&ring_);
    Put(0, Body(2, 9));
    EXPECT_FALSE(RingRemoveLaterStop(&ring_, 0));
}

// The stand-in of a refused body is told from a message sent with an empty
// body by its mark, not by its version: every version is a sender's own.
TEST_F(RingTest, RefusedStandInIsMarkedWhateverItsVersion) {
    ASSERT_EQ(RingPut(&ring_, 3000, 0xffffffffu, nullptr, 0), KT_OK);
    ASSERT_EQ(RingPutRefused(&ring_, 3001, 0xffffffffu), KT_OK);
    for (uint32_t expectId : {3000u, 3001u}) {
        uint32_t id = 0, version = 0;
        ASSERT_EQ(RingRead(&ring_, &id, &version, nullptr, 0), KT_OK);
        EXPECT_EQ(id, expectId);
        EXPECT_EQ(version, 0xffffffffu);
        // Asked while the message is open and before its empty body is consumed. Id, version and
        // length do not tell the two messages apart, so this answer has to.
        EXPECT_EQ(RingNextRefused(&ring_), expectId == 3001u);
        uint64_t length = 0;
        EXPECT_EQ(RingPeekLength(&ring_, &length), KT_OK);
        EXPECT_EQ(length, 0xffffffffu) << "an empty body";
        // An empty body is consumed by this size and not by 0. Without this read the second pass
        // would meet message 3000 again.
        ASSERT_EQ(RingRead(&ring_, &id, &version, nullptr, 0xffffffffu), KT_OK);
    }
    EXPECT_FALSE(RingHasMessage(&ring_));
}

TEST_F(RingTest, ShrinksWhenTheNeedFallsBelowATenth) {
    Put(1, Body(20000, 1));  // 20012 bytes: 20480
    ASSERT_EQ(ring_.qwCapacity, 20480u);
    ASSERT_EQ(ReadMessage(1).size(), 20000u);
    // Room for 22 bytes takes 1024, which is below 2048, a tenth of the capacity, so the buffer
    // shrinks. With no data to keep, both positions start again from 0.
    Put(2, Body(10, 2));  // empty ring, 22 bytes: 1024 < 2048
    EXPECT_EQ(ring_.qwCapacity, 1024u);
    EXPECT_EQ(ring_.qwRead, 0u);
    EXPECT_EQ(ring_.qwWrite, 22u);
    EXPECT_EQ(ReadMessage(2), Body(10, 2));
}

TEST_F(RingTest, ShrinkMovesDataLyingBeyondTheNewEndBelowIt) {
    Put(1, Body(20000, 1));
    Put(2, Body(10, 2));  // 20012..20034
    ASSERT_EQ(ring_.qwCapacity, 20480u);
    ASSERT_EQ(ReadMessage(1).size(), 20000u);
    // Message 2 lies at 20012, far beyond the new size, so its 22 bytes move to 1002 up to the end
    // of the new buffer. Message 3 then goes in at 0.
    Put(3, Body(10, 3));  // 44 bytes needed: 1024, message 2 moves to end at 1024
    EXPECT_EQ(ring_.qwCapacity, 1024u);
    EXPECT_EQ(ring_.qwRead, 1002u);
    EXPECT_EQ(ring_.qwWrite, 22u);
    EXPECT_EQ(ReadMessage(2), Body(10, 2));
    EXPECT_EQ(ReadMessage(3), Body(10, 3));
}

TEST_F(RingTest, ShrinkOfDataEndingAtTheNewEndWrapsTheWritePosition) {
    Put(1, Body(20000, 1));  // 20480
    ASSERT_EQ(ReadMessage(1).size(), 20000u);
    // The need of 1492 bytes takes 2048, which is exactly a tenth of 20480 and not below it, so
    // the size stays. The write position becomes 20012 + 1492 - 20480 = 1024.
    Put(2, Body(1480, 2));  // 1492 bytes from 20012: end at 1024, too much to shrink
    ASSERT_EQ(ring_.qwCapacity, 20480u);
    ASSERT_EQ(ring_.qwWrite, 1024u);
    std::vector<uint8_t> second(1480);
    ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, second.data(), 500), KT_OK);  // read at 44
    // RingReserve counts the bytes as given, so the 22 already include a header. With the 980
    // unread bytes that makes 1002, and 1024 is now below a tenth.
    ASSERT_EQ(RingReserve(&ring_, 22), KT_OK);  // 1002 needed: 1024, where the data ends
    EXPECT_EQ(ring_.qwCapacity, 1024u);
    EXPECT_EQ(ring_.qwRead, 44u);
    // The data from 44 to 1023 stays where it is, but a write position of 1024 would lie outside
    // the new buffer, so it becomes 0. Message 3 then fits into the 44 free bytes before the read
    // position.
    EXPECT_EQ(ring_.qwWrite, 0u) << "positions stay below the capacity";
    Put(3, Body(10, 3));
    ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, second.data() + 500, 980), KT_OK);
    EXPECT_EQ(second, Body(1480, 2));
    EXPECT_EQ(ReadMessage(3), Body(10, 3));
}

TEST_F(RingTest, ShrinkOfAWrappedRingKeepsTheOpenMessage) {
    Put(1, Body(520000, 1));  // 520012 bytes: 520192
    Put(2, Body(100, 2));     // to 520124
    ASSERT_EQ(ring_.qwCapacity, 520192u);
    ASSERT_EQ(ReadMessage(1).size(), 520000u);
    // A tenth of 520192 is 52019.2. The 52224 bytes this step needs are just above it, while the
    // 51200 needed by message 4 are below, so the shrink happens there, with message 3 both
    // wrapped and partly read.
    Put(3, Body(51176, 3));  // 51300 needed: 52224, too much to shrink; wraps to 51120
    ASSERT_EQ(ring_.qwCapacity, 520192u);
    ASSERT_EQ(ring_.qwWrite, 51120u);
    ASSERT_EQ(ReadMessage(2), Body(100, 2));
    std::vector<uint8_t> third(51176);
    ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, third.data(), 50), KT_OK);  // read at 520186
    Put(4, Body(10, 4));  // 51148 needed: 51200, below a tenth: the last 6 bytes move down
    EXPECT_EQ(ring_.qwCapacity, 51200u);
    // 51200 - 6 = 51194. The part at the start keeps its place and grows by the 22 bytes of
    // message 4, from 51120 to 51142, leaving 52 bytes free between the positions.
    EXPECT_EQ(ring_.qwRead, 51194u);
    EXPECT_EQ(ring_.qwWrite, 51142u);
    // 51176 - 50: the shrink moves bytes but must not alter how much of the open message is still
    // due.
    EXPECT_EQ(ring_.qwOpenLeft, 51126u);
    uint32_t id = 0;
    ASSERT_EQ(RingRead(&ring_, &id, nullptr, third.data() + 50, 51126), KT_OK);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(third, Body(51176, 3));
    EXPECT_EQ(ReadMessage(4), Body(10, 4));
}

// With the plain allocator a limit on heap bytes makes any allocation fail.
class RingMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        limit_ = gdwMaxMemBytes;
    }
    void TearDown() override {
        // Restored first, because a failed ASSERT can leave a test with the heap still exhausted,
        // and the clean-up should not run under that limit.
        gdwMaxMemBytes = limit_;
        RingFree(&ring_);
        MemoryTest::TearDown();
    }
    // Leaves room for nothing more.
    void Exhaust() { gdwMaxMemBytes = kt::test::Usage().qwHeapBytes + 16; }

    uint64_t limit_ = 0;
    CommsRing ring_{};
};

TEST_F(RingMemory, RingThatCannotGrowIsLeftAsItWas) {
    Exhaust();
    const std::vector<uint8_t> body = Body(10, 1);
    EXPECT_EQ(RingPut(&ring_, 1, 1, body.data(), body.size()), KT_ERR_NO_MEMORY);
    EXPECT_EQ(ring_.pbyBuffer, nullptr);
    gdwMaxMemBytes = limit_;

    ASSERT_EQ(RingPut(&ring_, 1, 1, body.data(), body.size()), KT_OK);
    // The second put needs a larger buffer while message 1 is still unread. The old buffer must
    // stay in place until a new one has been obtained, or message 1 would be lost with the
    // failure.
    const CommsRing before = ring_;
    Exhaust();
    const std::vector<uint8_t> large = Body(5000, 2);
    EXPECT_EQ(RingPut(&ring_, 2, 1, large.data(), large.size()), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = limit_;
    EXPECT_TRUE(SameRing(ring_, before));
    std::vector<uint8_t> got(10);
    ASSERT_EQ(RingRead(&ring_, nullptr, nullptr, got.data(), 10), KT_OK);
    EXPECT_EQ(got, body);
}

// qwLow keeps the low 32 bits of the sum and qwCarries grows by what lies above them: 0xfffffff0 +
// 0x20 is 0x100000010, so 0x10 remains and 5 carries become 6.
TEST(RingCounter, AddCarriesOutOfTheLowWord) {
    struct Case {
        uint64_t low, carries, add;
        uint64_t wantLow, wantCarries;
    } cases[] = {
        {0xffffffffu, 0, 1, 0, 1},
        {0xfffffff0u, 5, 0x20, 0x10, 6},
        {0xffffffffu, 7, 0, 0xffffffffu, 7},
        {3, 0, 5, 8, 0},
        {1, 0, 0x100000002u, 3, 1},  // counts above 32 bits carry as well
    };
    for (const Case &c : cases) {
        CommsByteCounter counter{c.low, c.carries};
        CounterAdd(&counter, c.add);
        EXPECT_EQ(counter.qwLow, c.wantLow) << c.low << " + " << c.add;
        EXPECT_EQ(counter.qwCarries, c.wantCarries) << c.low << " + " << c.add;
    }
}

// A total is one word; it reads as the low 32 bits and the carries out of
// them.
TEST(RingCounter, TotalReadsAsLowWordAndCarries) {
    struct Case {
        uint64_t before, add;
        uint64_t wantLow, wantCarries;
    } cases[] = {
        {0, 0, 0, 0},
        {3, 5, 8, 0},
        {0xffffffffu, 1, 0, 1},
        {0xfffffff0u, 0x20, 0x10, 1},
        {0x500000007u, 0x100000002u, 9, 6},
        {0, 0xffffffffffffffffu, 0xffffffffu, 0xffffffffu},
    };
    for (const Case &c : cases) {
        CommsByteTotal total{c.before};
        TotalAdd(&total, c.add);
        const CommsByteCounter read = TotalRead(&total);
        EXPECT_EQ(read.qwLow, c.wantLow) << c.before << " + " << c.add;
        EXPECT_EQ(read.qwCarries, c.wantCarries) << c.before << " + " << c.add;
    }
}

TEST(RingCounter, TextIsLowWordAndCarries) {
    CommsByteCounter counter{4294967295u, 2};
    char text[32];
    CounterText(&counter, text, sizeof text);
    EXPECT_STREQ(text, "4294967295 2");
    // The size includes the terminating zero, so 5 leaves room for four characters, and the text
    // is cut, not refused.
    CounterText(&counter, text, 5);
    EXPECT_STREQ(text, "4294");
    counter = CommsByteCounter{};
    CounterText(&counter, text, sizeof text);
    EXPECT_STREQ(text, "0 0");
}

}  // namespace
