// The block cache of tree bytes: image and file modes, slot reuse rules,
// the end-of-file slot and read failures.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_tree.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::store::CacheObject;
using kt::store::CacheSlot;
using kt::store::DataCache;

// Serves positions of a 3000-byte file through a block cache and checks the pointer, the count of
// bytes available there and the slot that holds them. A request names a position, a length and a
// user key; the slot stays in use under that key until DisassociateCacheEntry gives it back. Tests
// that need an image, a bad descriptor or a wrong limit set up a cache of their own beside the
// shared one. The bytes follow their position, so a pointer to the wrong place shows in the value
// read.
class DataCacheTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        bytes_.resize(3000);
        std::iota(bytes_.begin(), bytes_.end(), 0);  // byte i holds i mod 256
        path_ = dir_.Join("tree.bin");
        dir_.WriteFile("tree.bin", std::string(bytes_.begin(), bytes_.end()));
        fd_ = open(path_.c_str(), O_RDONLY);
        // A failure here skips the test body but not TearDown, which is why the descriptor is
        // tested before it is closed.
        ASSERT_GE(fd_, 0);
        // No image is given, so bytes come from the descriptor; the limit is the file's true size.
        kt::store::InitialiseDataCache(&cache_, fd_, nullptr, 0, bytes_.size(), 0);
    }
    void TearDown() override {
        kt::store::PurgeDataCache(&cache_);
        if (fd_ >= 0) close(fd_);
        KernelTest::TearDown();
    }

    kt::test::TempDir dir_;
    std::vector<uint8_t> bytes_;
    std::string path_;
    int fd_ = -1;
    DataCache cache_;
};

TEST_F(DataCacheTest, LimitIsRefusedAndTheLastPositionServed) {
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    // The limit is exclusive: position 3000 is the first one refused, before any read.
    EXPECT_EQ(kt::store::ManageDataCache(&cache_, 3000, 0, &p, &available, nullptr, 0), KT_ERR_LL2_BEYOND_DATA);
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 2999, 0, &p, &available, nullptr, 0), KT_OK);
    EXPECT_EQ(*p, static_cast<uint8_t>(2999 % 256));
    // The count runs from the position to the end of the data, so the last byte has 1 available. A
    // length of 0 is accepted and still yields a byte.
    EXPECT_EQ(available, 1u);
}

TEST_F(DataCacheTest, ImageModeServesFromTheImage) {
    DataCache image;
    // The image has 3000 bytes but the limit is 2000, which lets the test tell the two apart.
    kt::store::InitialiseDataCache(&image, -1, bytes_.data(), bytes_.size(), 2000, 0);
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = reinterpret_cast<CacheSlot *>(1);
    ASSERT_EQ(kt::store::ManageDataCache(&image, 1500, 10, &p, &available, &slot, 1500), KT_OK);
    EXPECT_EQ(p, bytes_.data() + 1500);
    // Counted to the end of the image, 3000 - 1500, and not to the limit, which would give 500.
    EXPECT_EQ(available, 1500u);
    // The slot output is reset to null: image bytes are borrowed directly and there is no use to
    // give back.
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(image.qwSlotCount, 0u);
}

TEST_F(DataCacheTest, SlotsAreRoundedAndSharedUntilTwentyFiveUsers) {
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    CacheSlot *first = nullptr;
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 100, 10, &p, &available, &first, 100), KT_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->qwCapacity, 512u);  // 10 + 256 rounded up to 512
    // The slot starts at the requested position itself, not at a rounded one; only its size is
    // rounded.
    EXPECT_EQ(first->qwStart, 100u);
    EXPECT_EQ(available, 512u);
    EXPECT_EQ(*p, 100);
    EXPECT_EQ(first->qwUsers, 1u);

    // Further users within the slot share it up to 25 users.
    for (int i = 1; i < 25; ++i) {
        CacheSlot *slot = nullptr;
        // Each pass brings a new key, 111 to 134, so 24 users join the first.
        ASSERT_EQ(kt::store::ManageDataCache(&cache_, 110, 0, &p, &available, &slot, 110 + i), KT_OK);
        EXPECT_EQ(slot, first);
    }
    EXPECT_EQ(first->qwUsers, 25u);
    CacheSlot *other = nullptr;
    // The 26th user gets another slot although the first one holds the bytes at 110.
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 110, 0, &p, &available, &other, 999), KT_OK);
    EXPECT_NE(other, first);
    EXPECT_EQ(*p, 110);

    // Giving a use back frees its user entry.
    CacheObject object;
    object.ptSlot = first;
    // The key names which use ends; 100 is the key the first request was made with.
    object.qwSlotKey = 100;
    kt::store::DisassociateCacheEntry(&cache_, &object);
    EXPECT_EQ(first->qwUsers, 24u);
    // The object's pointer is cleared, so it no longer refers to a slot that may be reloaded.
    EXPECT_EQ(object.ptSlot, nullptr);
}

TEST_F(DataCacheTest, AReadThatReachesTheEndServesEverythingAfterItsStart) {
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 2800, 0, &p, &available, &slot, 2800), KT_OK);
    // The read met the end of the file, so the slot is marked as reaching the end in place of a
    // byte count.
    EXPECT_EQ(slot->qwValid, kt::store::kSlotToEnd);
    EXPECT_EQ(available, 200u);
    CacheSlot *again = nullptr;
    // 600 bytes from 2990 would pass the end, yet the slot is shared and the call succeeds with 10
    // available. Callers must compare the count with what they asked for.
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 2990, 600, &p, &available, &again, 2990), KT_OK);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(available, 10u);
    EXPECT_EQ(*p, static_cast<uint8_t>(2990 % 256));
}

TEST_F(DataCacheTest, AnIdleSlotIsReusedInsteadOfGrowing) {
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 0, 0, &p, &available, &slot, 0), KT_OK);
    CacheObject object;
    object.ptSlot = slot;
    object.qwSlotKey = 0;
    // With its only user gone the slot is idle, and its contents may be replaced.
    kt::store::DisassociateCacheEntry(&cache_, &object);
    CacheSlot *next = nullptr;
    ASSERT_EQ(kt::store::ManageDataCache(&cache_, 2000, 0, &p, &available, &next, 2000), KT_OK);
    EXPECT_EQ(next, slot);
    // The reused slot was read afresh: position 2000 holds 208, where the old contents began with
    // 0.
    EXPECT_EQ(*p, static_cast<uint8_t>(2000 % 256));
    EXPECT_EQ(cache_.qwSlotCount, 5u);
}

TEST_F(DataCacheTest, AFailingReadIsReportedNotHandedOut) {
    DataCache broken;
    kt::store::InitialiseDataCache(&broken, -1, nullptr, 0, 3000, 0);
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    // Position 10 is within the limit, so the request gets as far as the read, which fails on
    // descriptor -1.
    EXPECT_EQ(kt::store::ManageDataCache(&broken, 10, 0, &p, &available, &slot, 10), KT_ERR_READ_SEEK);
    EXPECT_EQ(slot, nullptr);
    // A file shorter than the limit claims: nothing at the position.
    DataCache shortFile;
    kt::store::InitialiseDataCache(&shortFile, fd_, nullptr, 0, 5000, 0);
    // 4000 passes the claimed limit of 5000 but the file ends at 3000. The error is that of a
    // failed read, not the one for a position beyond the limit.
    EXPECT_EQ(kt::store::ManageDataCache(&shortFile, 4000, 0, &p, &available, &slot, 4000), KT_ERR_READ_SEEK);
    // TearDown purges only the fixture's own cache; the shared descriptor stays open for it to
    // close.
    kt::store::PurgeDataCache(&broken);
    kt::store::PurgeDataCache(&shortFile);
}

}  // namespace
