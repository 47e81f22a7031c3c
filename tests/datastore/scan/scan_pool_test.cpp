// The scan pools: registered pointer variables follow buffers that move as
// they grow (wherever the variables live), marks release what came after
// them, and texts continue across a changed terminator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datastore/scan/scan_pool.h"
#include "kt_lld.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::store;

class ScanPoolTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        InitialisePool(&pools_[kTextPool], 1);
        InitialisePool(&pools_[kTagPool], sizeof(LLDTag));
        InitialisePool(&pools_[kRangeItemPool], 120);
    }
    void TearDown() override {
        for (ScanPool &pool : pools_) DestroyPool(&pool);
        KernelTest::TearDown();
    }

    template <typename T>
    T *Take(uint32_t index) {
        void *element = nullptr;
        EXPECT_EQ(TakeElement(pools_, index, &element), KT_OK);
        return static_cast<T *>(element);
    }

    ScanPool pools_[kScanPoolCount];
};

TEST_F(ScanPoolTest, RegisteredPointersFollowBuffersThatMove) {
    // A tag whose text lies in the text pool, a range item whose tag array
    // lies in the tag pool, and variables on the stack into both.
    char *text = nullptr;
    ASSERT_EQ(AppendText(pools_, "MAIN", &text), KT_OK);
    auto *tag = Take<LLDTag>(kTagPool);
    tag->sTagData = text;
    ASSERT_EQ(RegisterPointer(pools_, kTextPool, &tag->sTagData), KT_OK);
    auto *item = Take<RangeItem>(kRangeItemPool);
    item->ptTag = tag;
    ASSERT_EQ(RegisterPointer(pools_, kTagPool, &item->ptTag), KT_OK);
    RangeItem *first = item;
    LLDTag *tags = tag;
    ASSERT_EQ(RegisterPointer(pools_, kRangeItemPool, &first), KT_OK);
    ASSERT_EQ(RegisterPointer(pools_, kTagPool, &tags), KT_OK);
    ASSERT_EQ(RegisterPointer(pools_, kTagPool, &tags), KT_OK);  // a second time changes nothing
    EXPECT_EQ(pools_[kTagPool].qwRegCount, 2u);

    int moves = 0;
    const std::string filler(40, 'x');
    for (int i = 0; i < 100; ++i) {
        const uint8_t *before[kScanPoolCount];
        for (uint32_t p = 0; p < kScanPoolCount; ++p) before[p] = pools_[p].pbyElements;
        ASSERT_EQ(AppendText(pools_, filler.c_str(), nullptr), KT_OK);
        Take<LLDTag>(kTagPool);
        Take<RangeItem>(kRangeItemPool);
        for (uint32_t p = 0; p < kScanPoolCount; ++p) moves += pools_[p].pbyElements != before[p] ? 1 : 0;
    }
    EXPECT_GT(moves, 3);
    EXPECT_EQ(first, reinterpret_cast<RangeItem *>(pools_[kRangeItemPool].pbyElements));
    EXPECT_EQ(tags, reinterpret_cast<LLDTag *>(pools_[kTagPool].pbyElements));
    EXPECT_EQ(first->ptTag, tags);
    EXPECT_EQ(tags->sTagData, reinterpret_cast<char *>(pools_[kTextPool].pbyElements));
    EXPECT_STREQ(tags->sTagData, "MAIN");
}

TEST_F(ScanPoolTest, PoppingAMarkReleasesWhatCameAfterIt) {
    char *kept = nullptr;
    ASSERT_EQ(AppendText(pools_, "KEPT", &kept), KT_OK);
    LLDTag *keptTag = Take<LLDTag>(kTagPool);
    ASSERT_EQ(RegisterPointer(pools_, kTagPool, &keptTag), KT_OK);

    PoolMark mark;
    PushPoolPosition(pools_, &mark);
    char *text = nullptr;
    ASSERT_EQ(AppendText(pools_, "GONE", &text), KT_OK);
    ASSERT_EQ(RegisterPointer(pools_, kTextPool, &text), KT_OK);
    LLDTag *tag = Take<LLDTag>(kTagPool);
    RangeItem *item = Take<RangeItem>(kRangeItemPool);
    ASSERT_EQ(RegisterPointer(pools_, kTagPool, &tag), KT_OK);
    ASSERT_EQ(RegisterPointer(pools_, kRangeItemPool, &item), KT_OK);

    PopPoolPosition(pools_, mark);
    EXPECT_EQ(pools_[kTextPool].qwCount, 5u);
    EXPECT_EQ(pools_[kTagPool].qwCount, 1u);
    EXPECT_EQ(pools_[kRangeItemPool].qwCount, 0u);
    for (uint32_t p = 0; p < kScanPoolCount; ++p) EXPECT_EQ(pools_[p].qwRegCount, mark.aqwRegistered[p]) << p;
    // Tag and range item pointers registered after the mark are cleared;
    // text pointers and what came before the mark are left alone.
    EXPECT_EQ(tag, nullptr);
    EXPECT_EQ(item, nullptr);
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(keptTag, reinterpret_cast<LLDTag *>(pools_[kTagPool].pbyElements));
}

TEST_F(ScanPoolTest, ATextContinuesBehindAChangedTerminator) {
    char *text = nullptr;
    ASSERT_EQ(AppendText(pools_, "HIGH", &text), KT_OK);
    ASSERT_EQ(RegisterPointer(pools_, kTextPool, &text), KT_OK);
    SetLastTextByte(pools_, 5);
    ASSERT_EQ(AppendText(pools_, std::string(300, 'S').c_str(), nullptr), KT_OK);  // moves the buffer
    EXPECT_EQ(std::string(text), "HIGH\x05" + std::string(300, 'S'));
    UnregisterPointer(pools_, kTextPool, &text);
    EXPECT_EQ(pools_[kTextPool].qwRegCount, 0u);
    ClearPool(&pools_[kTextPool]);
    EXPECT_EQ(pools_[kTextPool].qwCount, 0u);
}

}  // namespace
