// The bounded LLDString reader on damaged input: cut strings, counts that
// cannot fit the bytes left, bad flag bytes, and memory running out at every
// allocation. Each failure frees what was built and leaves the holder alone.
// A reader with kept blocks reads the same records from blocks given back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "datastore/lld/lld_wire.h"
#include "datastore/store_block_recycler.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using Bytes = std::vector<uint8_t>;

// Statistics on, so that heap blocks can be counted and a limit set.
class LLDUnpack : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        LLDBuilder b("HELD");
        b.Object(KT_OBJ_STREET).Level(0, 42).Tag(0, "KEPT");
        holder_ = b.Build().release();
        held_ = Describe(holder_);
    }
    void TearDown() override {
        KTLL2_DestroyData(&holder_);
        MemoryTest::TearDown();
    }

    // Reads bytes from a block of exactly their size (so that the address
    // sanitizer sees any read past it) into holder_.
    StatusCode Unpack(const uint8_t *data, size_t size) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
        if (size != 0) std::memcpy(copy.get(), data, size);
        uint64_t offset = 0;
        return kt::store::UnpackLLDString(copy.get(), size, &offset, &holder_);
    }
    StatusCode Unpack(const Bytes &bytes) { return Unpack(bytes.data(), bytes.size()); }

    void ExpectHolderUntouched(LLD *before) {
        EXPECT_EQ(holder_, before);
        EXPECT_EQ(Describe(holder_), held_);
    }

    LLD *holder_ = nullptr;
    std::string held_;
};

TEST_F(LLDUnpack, EveryCutOfAStringFailsCleanly) {
    LLDPtr rich = kt::test::RichSampleLLD();
    const Bytes bytes = kt::test::PackedBytes(rich.get());
    LLD *const before = holder_;
    const uint64_t allocs = kt::test::Usage().qwHeapAllocs;
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Unpack(bytes.data(), length), KT_ERR_LL2_INCONSISTENT);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, allocs);
        ExpectHolderUntouched(before);
    }
    ASSERT_EQ(Unpack(bytes), KT_OK);
    EXPECT_EQ(Describe(holder_), Describe(rich.get()));
}

// A level of code 1 up to and including its ancillary length.
Bytes LevelHead(std::initializer_list<uint8_t> ancillaryLength) {
    Bytes bytes = {0x00, 0x01, 0x00,              // empty id, one object
                   0x01, 0x00, 0x01, 0x00,        // code 1, one level
                   0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    bytes.insert(bytes.end(), ancillaryLength);
    return bytes;
}

Bytes Cat(Bytes head, std::initializer_list<uint8_t> tail) {
    head.insert(head.end(), tail);
    return head;
}

// A level without tags whose range block begins with one item and a
// header, followed by the item's first bytes.
Bytes RangeItemHead(std::initializer_list<uint8_t> item) {
    Bytes bytes = Cat(LevelHead({0, 0, 0, 0}), {0x00, 0x00,              // no tags
                                                0x01, 0x00, 0x00, 0x00,  // one item
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    bytes.insert(bytes.end(), item);
    return bytes;
}

struct DamageCase {
    const char *what;
    Bytes bytes;
};

TEST_F(LLDUnpack, DamageIsReportedBeforeAnythingLargeIsAllocated) {
    const Bytes filler(40, 0);
    const DamageCase cases[] = {
        {"id without terminator", {'A', 'B'}},
        {"65535 objects, 3 bytes left", {0x00, 0xff, 0xff, 1, 2, 3}},
        {"65535 levels", Cat({0x00, 0x01, 0x00, 0x03, 0x00, 0xff, 0xff}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"ancillary longer than the string", Cat(LevelHead({0xff, 0xff, 0xff, 0xff}), {1, 2, 3})},
        {"65535 tags", Cat(LevelHead({0, 0, 0, 0}), {0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"4294967295 range items", Cat(LevelHead({0, 0, 0, 0}), {0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 1, 2, 3})},
        {"child flag 2", Cat(LevelHead({0, 0, 0, 0}), {0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 1, 0, 0, 0})},
        {"numeric flag 2", RangeItemHead({0, 0, 0, 0, 0x00, 0x02})},
        {"65535 item tags",
         RangeItemHead({0, 0, 0, 0, 0x00, 0x00, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0})},
    };
    LLD *const before = holder_;
    const MemUsage base = kt::test::Usage();
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Room for the small pieces only: an attempt at a large allocation
        // would turn the status into -1001.
        gdwMaxMemBytes = base.qwHeapBytes + 4096;
        const StatusCode status = Unpack(c.bytes);
        gdwMaxMemBytes = base.qwLimit;
        EXPECT_EQ(status, KT_ERR_LL2_INCONSISTENT);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
        ExpectHolderUntouched(before);
    }
}

TEST_F(LLDUnpack, NoneBufferOrOffsetPastTheEndIsInconsistent) {
    uint64_t offset = 0;
    EXPECT_EQ(kt::store::UnpackLLDString(nullptr, 0, &offset, &holder_), KT_ERR_LL2_INCONSISTENT);
    const uint8_t empty[3] = {0, 0, 0};
    offset = 4;
    EXPECT_EQ(kt::store::UnpackLLDString(empty, sizeof empty, &offset, &holder_), KT_ERR_LL2_INCONSISTENT);
    offset = 3;
    EXPECT_EQ(kt::store::UnpackLLDString(empty, sizeof empty, &offset, &holder_), KT_ERR_LL2_INCONSISTENT);
    offset = 0;
    EXPECT_EQ(kt::store::UnpackLLDString(empty, sizeof empty, &offset, &holder_), KT_OK);
    EXPECT_EQ(offset, 3u);
}

TEST_F(LLDUnpack, MemoryRunningOutAnywhereFreesEverything) {
    LLDPtr rich = kt::test::RichSampleLLD();
    const Bytes bytes = kt::test::PackedBytes(rich.get());
    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    LLD *const before = holder_;
    const MemUsage base = kt::test::Usage();
    std::set<std::string> reports;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    for (uint64_t room = 0; status != KT_OK && room < 100000; room += 8) {
        SCOPED_TRACE(room);
        gdwMaxMemBytes = base.qwHeapBytes + room;
        status = Unpack(bytes);
        gdwMaxMemBytes = base.qwLimit;
        if (status == KT_OK) break;
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
        ExpectHolderUntouched(before);
        const char *newest = LowErrorLogGet(0, 0);
        if (newest != nullptr) reports.insert(newest);
    }
    ASSERT_EQ(status, KT_OK);
    EXPECT_GT(failures, 20);
    EXPECT_EQ(Describe(holder_), Describe(rich.get()));
    const char *texts[] = {"No memory to unpack low-level data)",
                           "No memory to unpack low-level data object",
                           "Couldn't allocate level",
                           "Couldn't allocate ancillary",
                           "No memory to unpack low-level-data level",
                           "No memory to unpack low-level-data range)",
                           "No memory to unpack low-level-data range tags"};
    for (const char *text : texts) {
        bool seen = false;
        for (const std::string &report : reports) seen = seen || report.find(text) != std::string::npos;
        EXPECT_TRUE(seen) << text;
    }
}

TEST_F(LLDUnpack, KeptBlocksReadTheSameRecordsAndTakeBackTheOnesReplaced) {
    kt::store::BlockRecycler kept;
    kept.bActive = true;
    LLDPtr rich = kt::test::RichSampleLLD();
    const Bytes richBytes = kt::test::PackedBytes(rich.get());
    LLDBuilder b("PLAIN");
    b.Object(KT_OBJ_STREET).Level(0, 10).Tag(0, "HIGH STREET").Tag(1, "HIGH ST");
    b.Object(KT_OBJ_PREMISE).Level(0, 11).Tag(0, "12");
    LLDPtr plain = b.Build();
    const Bytes plainBytes = kt::test::PackedBytes(plain.get());

    // Every cut of the rich string fails and leaves the holder as it was.
    LLD *const before = holder_;
    for (size_t length = 0; length < richBytes.size(); ++length) {
        uint64_t offset = 0;
        EXPECT_EQ(kt::store::UnpackLLDString(richBytes.data(), length, &offset, &holder_, &kept),
                  KT_ERR_LL2_INCONSISTENT)
            << length;
        ExpectHolderUntouched(before);
    }
    // Whole strings read as without kept blocks; the record each replaces
    // goes back (the first, HELD, was made without them).
    for (const Bytes *bytes : {&richBytes, &plainBytes, &plainBytes}) {
        uint64_t offset = 0;
        ASSERT_EQ(kt::store::UnpackLLDString(bytes->data(), bytes->size(), &offset, &holder_, &kept), KT_OK);
        EXPECT_EQ(offset, bytes->size());
        EXPECT_EQ(Describe(holder_), Describe(bytes == &richBytes ? rich.get() : plain.get()));
    }
    // The plain record read again takes the blocks of the one it replaces:
    // no block more is held.
    const uint64_t held = kt::test::Usage().qwHeapAllocs;
    uint64_t offset = 0;
    ASSERT_EQ(kt::store::UnpackLLDString(plainBytes.data(), plainBytes.size(), &offset, &holder_, &kept), KT_OK);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, held);
    EXPECT_EQ(Describe(holder_), Describe(plain.get()));

    kt::store::DrainRecycler(&kept);
}

}  // namespace
