// Entry kinds of lists: fixed-size records, strings, sized blocks and caller
// blocks kept by pointer; copying in and out, replacing, removing, ownership
// and the growth of the entry array.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "support/list_contents.h"

namespace {

using kt::test::Count;
using kt::test::MakeList;
using kt::test::Strings;

using ListKinds = kt::test::KernelTest;

struct Record {
    char name[8];
    uint32_t value;
};

TEST_F(ListKinds, RecordsAreCopiedInAndOutByEntrySize) {
    auto list = MakeList(0, nullptr, sizeof(Record));
    const Record a{"alpha", 1}, b{"beta", 2};
    ASSERT_EQ(_ListAdd(list.get(), &a, nullptr), KT_OK);
    ASSERT_EQ(_ListAdd(list.get(), &b, nullptr), KT_OK);

    // Exactly one record is written: the guard behind it stays.
    std::array<unsigned char, sizeof(Record) + 4> out;
    out.fill(0xAB);
    ASSERT_EQ(KTListGet(list.get(), 1, out.data()), KT_OK);
    EXPECT_EQ(std::memcmp(out.data(), &b, sizeof(Record)), 0);
    EXPECT_EQ(out[sizeof(Record)], 0xAB);

    // Replacing a record overwrites it in place.
    auto *before = static_cast<Record *>(KTListLock(list.get(), 0));
    ASSERT_NE(before, nullptr);
    KTListUnLock(list.get(), 0);
    const Record c{"gamma", 3};
    ASSERT_EQ(_ListSet(list.get(), 0, &c), KT_OK);
    EXPECT_EQ(KTListLock(list.get(), 0), before);
    EXPECT_EQ(before->value, 3u);
    KTListUnLock(list.get(), 0);

    ASSERT_EQ(KTListRemove(list.get(), 0), KT_OK);
    Record left{};
    ASSERT_EQ(KTListGet(list.get(), 0, &left), KT_OK);
    EXPECT_STREQ(left.name, "beta");
}

// A position not below the count gives -1040, an empty text where a buffer
// is given, and leaves the list as it was.
TEST_F(ListKinds, PositionPastTheEndIsRefused) {
    auto list = MakeList(0, KTListStrCmp, KT_LIST_STRINGS);
    ASSERT_EQ(_ListAdd(list.get(), "only", nullptr), KT_OK);
    for (uint64_t position : {uint64_t{1}, uint64_t{KT_LIST_NO_INDEX}, UINT64_MAX}) {
        char text[8] = "xxxxxxx";
        EXPECT_EQ(KTListGet(list.get(), position, text), KT_ERR_INDEX_PAST_END);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(_ListSet(list.get(), position, "new"), KT_ERR_INDEX_PAST_END);
        EXPECT_EQ(KTListRemove(list.get(), position), KT_ERR_INDEX_PAST_END);
        EXPECT_EQ(KTListLock(list.get(), position), nullptr);
        KTListUnLock(list.get(), position);
        void *block = &text;
        EXPECT_EQ(KTListMovable(list.get(), position, &block), KT_ERR_INDEX_PAST_END);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"only"}));
}

TEST_F(ListKinds, StringSetResizesAndMayUseTheOldContent) {
    auto list = MakeList(0, nullptr, KT_LIST_STRINGS);
    ASSERT_EQ(_ListAdd(list.get(), "hello world", nullptr), KT_OK);
    ASSERT_EQ(_ListSet(list.get(), 0, "a much longer text than before"), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"a much longer text than before"}));

    // The new content lies inside the entry being replaced.
    const char *inside = static_cast<const char *>(KTListLock(list.get(), 0));
    ASSERT_EQ(_ListSet(list.get(), 0, inside + 19), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"than before"}));

    char text[64];
    ASSERT_EQ(KTListGet(list.get(), 0, text), KT_OK);
    EXPECT_STREQ(text, "than before");
}

// Builds a sized block: a u32 total length followed by the payload.
std::vector<unsigned char> SizedBlock(const std::string &payload, uint32_t stated = 0) {
    std::vector<unsigned char> block(4 + payload.size());
    const uint32_t length = stated != 0 ? stated : static_cast<uint32_t>(block.size());
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, payload.data(), payload.size());
    return block;
}

TEST_F(ListKinds, SizedBlocksKeepTheirStatedLength) {
    auto list = MakeList(KT_LIST_SIZED, nullptr, 0);
    const auto shortBlock = SizedBlock("ab");
    const auto longBlock = SizedBlock("a longer payload");
    ASSERT_EQ(_ListAdd(list.get(), shortBlock.data(), nullptr), KT_OK);
    ASSERT_EQ(_ListAdd(list.get(), longBlock.data(), nullptr), KT_OK);

    std::array<unsigned char, 64> out;
    out.fill(0xAB);
    ASSERT_EQ(KTListGet(list.get(), 0, out.data()), KT_OK);
    EXPECT_EQ(std::memcmp(out.data(), shortBlock.data(), shortBlock.size()), 0);
    EXPECT_EQ(out[shortBlock.size()], 0xAB);

    ASSERT_EQ(_ListSet(list.get(), 0, longBlock.data()), KT_OK);
    ASSERT_EQ(KTListGet(list.get(), 0, out.data()), KT_OK);
    EXPECT_EQ(std::memcmp(out.data(), longBlock.data(), longBlock.size()), 0);

    // A block that states less than its own length field is still kept whole.
    const auto tiny = SizedBlock("", 2);
    ASSERT_EQ(_ListAdd(list.get(), tiny.data(), nullptr), KT_OK);
    ASSERT_EQ(KTListGet(list.get(), 2, out.data()), KT_OK);
}

// A block too large to copy fails with -1001 and changes nothing.
TEST_F(ListKinds, SizedBlockBeyondMemoryIsRefused) {
    auto list = MakeList(KT_LIST_SIZED, nullptr, 0);
    const auto good = SizedBlock("kept");
    ASSERT_EQ(_ListAdd(list.get(), good.data(), nullptr), KT_OK);
    const auto huge = SizedBlock("x", 0xFFFFFFF0u);
    uint64_t index = 0;
    EXPECT_EQ(_ListAdd(list.get(), huge.data(), &index), KT_ERR_NO_MEMORY);
    EXPECT_EQ(index, KT_LIST_NO_INDEX);
    EXPECT_EQ(_ListInsert(list.get(), 0, huge.data()), KT_ERR_NO_MEMORY);
    EXPECT_EQ(_ListSet(list.get(), 0, huge.data()), KT_ERR_NO_MEMORY);
    ASSERT_EQ(Count(list.get()), 1u);
    std::array<unsigned char, 16> out{};
    ASSERT_EQ(KTListGet(list.get(), 0, out.data()), KT_OK);
    EXPECT_EQ(std::memcmp(out.data(), good.data(), good.size()), 0);
}

char *StoreText(const char *text) {
    auto *block = static_cast<char *>(_AllocFixed(0, std::strlen(text) + 1));
    std::strcpy(block, text);
    return block;
}

// The list takes the caller's blocks and frees them when they leave; a
// refused block stays the caller's.
TEST_F(ListKinds, KeptBlocksChangeOwnership) {
    auto list = MakeList(KT_LIST_BY_POINTER | KT_LIST_UNIQUE, KTListStrCmp, KT_LIST_STRINGS);
    for (const char *text : {"pear", "apple", "fig"}) {
        char *block = StoreText(text);
        ASSERT_EQ(_ListAdd(list.get(), &block, nullptr), KT_OK);
    }
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"apple", "fig", "pear"}));

    char *duplicate = StoreText("fig");
    uint64_t index = 0;
    EXPECT_EQ(_ListAdd(list.get(), &duplicate, &index), KT_ERR_LIST_DUPLICATE);
    EXPECT_EQ(index, KT_LIST_NO_INDEX);
    KTFreeFixed(duplicate);

    char *none = nullptr;
    EXPECT_EQ(_ListAdd(list.get(), &none, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(_ListAdd(list.get(), nullptr, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(_ListInsert(list.get(), 0, &none), KT_ERR_NO_MEMORY);
    EXPECT_EQ(_ListSet(list.get(), 0, &none), KT_ERR_NO_MEMORY);

    // The stored pointer is the caller's block itself.
    void *stored = nullptr;
    ASSERT_EQ(KTListMovable(list.get(), 1, &stored), KT_OK);
    EXPECT_EQ(stored, KTListLock(list.get(), 1));
    KTListUnLock(list.get(), 1);
    char text[16];
    ASSERT_EQ(KTListGet(list.get(), 1, text), KT_OK);
    EXPECT_STREQ(text, "fig");

    // Replacing frees the old block; replacing with the same block keeps it.
    char *kiwi = StoreText("kiwi");
    ASSERT_EQ(_ListSet(list.get(), 1, &kiwi), KT_OK);
    ASSERT_EQ(_ListSet(list.get(), 1, &kiwi), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"apple", "kiwi", "pear"}));
    ASSERT_EQ(KTListRemove(list.get(), 0), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"kiwi", "pear"}));
}

// Blocks that the list does not own are never freed by it: these live on the
// stack, so freeing one would be reported by the address sanitiser.
TEST_F(ListKinds, NotOwnedBlocksAreNeverFreed) {
    char first[] = "first", second[] = "second", third[] = "third";
    auto list = MakeList(KT_LIST_BY_POINTER | KT_LIST_NOT_OWNED, nullptr, KT_LIST_STRINGS);
    for (char *block : {first, second}) {
        char *pointer = block;
        ASSERT_EQ(_ListAdd(list.get(), &pointer, nullptr), KT_OK);
    }
    char *replacement = third;
    ASSERT_EQ(_ListSet(list.get(), 0, &replacement), KT_OK);
    ASSERT_EQ(KTListRemove(list.get(), 1), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"third"}));
    EXPECT_EQ(KTListReset(list.get()), KT_OK);
    EXPECT_EQ(Count(list.get()), 0u);
}

// Copies belong to the list even when it owns no caller blocks: deleting it
// frees them (the leak checker would report them otherwise).
TEST_F(ListKinds, CopiesAreFreedWhateverTheOwnershipFlag) {
    auto list = MakeList(KT_LIST_NOT_OWNED, KTListStrCmp, KT_LIST_STRINGS);
    for (const char *s : {"x", "y", "z"}) ASSERT_EQ(_ListAdd(list.get(), s, nullptr), KT_OK);
    ASSERT_EQ(_ListSet(list.get(), 0, "w"), KT_OK);
    ASSERT_EQ(KTListRemove(list.get(), 1), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"w", "z"}));
}

// Inserting in the middle across several growth steps keeps every entry in
// place; reset empties the list and it can be filled again.
TEST_F(ListKinds, EntryArrayGrowsAroundInsertions) {
    auto list = MakeList(0, nullptr, sizeof(uint32_t));
    std::vector<uint32_t> model;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint64_t position = (i * 7) % (model.size() + 1);
        ASSERT_EQ(_ListInsert(list.get(), position, &i), KT_OK);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), i);
    }
    EXPECT_EQ(kt::test::Records<uint32_t>(list.get()), model);
    for (uint32_t i = 0; i < 150; ++i) ASSERT_EQ(KTListRemove(list.get(), (i * 5) % Count(list.get())), KT_OK);
    EXPECT_EQ(Count(list.get()), 50u);
    EXPECT_EQ(KTListReset(list.get()), KT_OK);
    EXPECT_EQ(Count(list.get()), 0u);
    const uint32_t again = 42;
    ASSERT_EQ(_ListAdd(list.get(), &again, nullptr), KT_OK);
    EXPECT_EQ(kt::test::Records<uint32_t>(list.get()), std::vector<uint32_t>{42});
}

TEST_F(ListKinds, MissingEntryOrBufferIsRefused) {
    auto list = MakeList(0, KTListStrCmp, KT_LIST_STRINGS);
    EXPECT_EQ(_ListAdd(list.get(), nullptr, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(_ListInsert(list.get(), 0, nullptr), KT_ERR_NO_MEMORY);
    ASSERT_EQ(_ListAdd(list.get(), "a", nullptr), KT_OK);
    EXPECT_EQ(_ListSet(list.get(), 0, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(KTListGet(list.get(), 0, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"a"}));
}

}  // namespace
