// Entry slots of lists: random adds, inserts, removals and finds against a
// vector model for every ordering; a list stays one flat chunk up to its
// largest size and is then cut into full chunks; the chunk shapes that
// appends, prepends, middle inserts, boundary inserts and removals make
// (splits, dropped and merged chunks, the return to a single chunk); and
// memory refusals while growing, cutting and splitting, which must leave the
// list as it was or fall back to a small step, a smaller chunk or a
// neighbour's free slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel/memory/kt_list_internal.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_thread.h"
#include "support/kernel_fixture.h"
#include "support/list_contents.h"
#include "support/memory_fixture.h"

namespace {

using kt::list::kChunkSlots;
using kt::list::kGrowStep;
using kt::list::kSingleChunkSlots;
using kt::test::Count;
using kt::test::MakeList;
using kt::test::Records;
using kt::test::Usage;
using kt::test::UsageFields;

struct SlotItem {
    int32_t key;
    int32_t arrival;
};

bool operator==(const SlotItem &a, const SlotItem &b) { return a.key == b.key && a.arrival == b.arrival; }

void PrintTo(const SlotItem &item, std::ostream *os) { *os << item.key << "#" << item.arrival; }

int CompareSlotItems(const void *pvKey, const void *pvEntry, void *) {
    const int32_t a = static_cast<const SlotItem *>(pvKey)->key;
    const int32_t b = static_cast<const SlotItem *>(pvEntry)->key;
    return (a > b) - (a < b);
}

// The chunk counts of a list, in order.
std::vector<uint32_t> ChunkCounts(HLIST list) {
    std::vector<uint32_t> counts;
    for (uint64_t c = 0; c < list->tSlots.ChunkCount(); ++c) counts.push_back(list->tSlots.ChunkAt(c).count);
    return counts;
}

// The full chunks that cutting the single chunk at its largest size makes.
constexpr uint32_t kCutChunks = kSingleChunkSlots / kChunkSlots;

// The counts given, followed by `full` chunks of kChunkSlots.
std::vector<uint32_t> ThenFull(std::vector<uint32_t> counts, uint32_t full) {
    counts.insert(counts.end(), full, kChunkSlots);
    return counts;
}

// Every chunk lies within its capacity and (in a directory) the largest
// chunk size, starts where the previous one ends, and (with more than one)
// holds an entry.
void ExpectChunksSound(HLIST list) {
    const kt::list::EntrySlots &slots = list->tSlots;
    ASSERT_EQ(slots.Count(), Count(list));
    uint64_t position = 0;
    for (uint64_t c = 0; c < slots.ChunkCount(); ++c) {
        const kt::list::SlotChunk &chunk = slots.ChunkAt(c);
        ASSERT_EQ(chunk.start, position) << "chunk " << c;
        ASSERT_LE(chunk.count, chunk.capacity) << "chunk " << c;
        if (slots.ChunkCount() > 1) {
            ASSERT_LE(chunk.capacity, kChunkSlots) << "chunk " << c;
            ASSERT_GT(chunk.count, 0u) << "chunk " << c;
        }
        position += chunk.count;
    }
}

// The model of a list's order for the list's flags.
struct SlotModel {
    uint64_t flags;
    std::vector<SlotItem> items;

    bool Reverse() const { return (flags & KT_LIST_REVERSE) != 0; }
    bool Sorted() const { return (flags & KT_LIST_UNSORTED) == 0; }

    // The first entry equal to the key: the index and whether there is one
    // (not found: the insertion point, or the count for unsorted lists).
    std::pair<uint64_t, bool> Find(int32_t key) const {
        std::vector<SlotItem>::const_iterator at;
        if (!Sorted()) {
            at = std::find_if(items.begin(), items.end(), [key](const SlotItem &m) { return m.key == key; });
        } else if (Reverse()) {
            at = std::find_if(items.begin(), items.end(), [key](const SlotItem &m) { return m.key <= key; });
        } else {
            at = std::find_if(items.begin(), items.end(), [key](const SlotItem &m) { return m.key >= key; });
        }
        return {static_cast<uint64_t>(at - items.begin()), at != items.end() && at->key == key};
    }

    // Where _ListAdd puts the item: after equal keys, before them in a
    // reverse list; appended (prepended when reverse) when unsorted. No
    // position when a unique list holds the key already.
    uint64_t AddPosition(const SlotItem &item) const {
        if ((flags & KT_LIST_UNIQUE) != 0 && Find(item.key).second) return KT_LIST_NO_INDEX;
        if (!Sorted()) return Reverse() ? 0 : items.size();
        if (Reverse()) return Find(item.key).first;
        const auto at = std::find_if(items.begin(), items.end(), [&](const SlotItem &m) { return m.key > item.key; });
        return static_cast<uint64_t>(at - items.begin());
    }
};

struct SlotOrderCase {
    const char *name;
    uint64_t flags;
};

void PrintTo(const SlotOrderCase &c, std::ostream *os) { *os << c.name; }

class ListSlotsModel : public kt::test::KernelTest, public ::testing::WithParamInterface<SlotOrderCase> {};

// Grows past the single chunk's largest size with many equal keys, shrinks to a few
// and grows again, with removals (runs of neighbours too, which empty and
// merge chunks) and, for unsorted lists, inserts at random positions. Every
// add's index, the contents, finds and the chunks match the model; an
// entry's block stays where it was throughout.
TEST_P(ListSlotsModel, RandomOperationsMatchAVectorModel) {
    const uint64_t flags = GetParam().flags;
    auto list = MakeList(flags, CompareSlotItems, sizeof(SlotItem));
    ASSERT_NE(list, nullptr);
    SlotModel model{flags, {}};
    std::mt19937 random(3317);
    int32_t arrival = 0;
    const void *keptBlock = nullptr;
    int32_t keptArrival = -1;

    // Equal keys are frequent; a unique list needs more keys to grow.
    const uint32_t keyRange = (flags & KT_LIST_UNIQUE) != 0 ? 16000 : 2500;
    auto add = [&]() {
        const SlotItem item{static_cast<int32_t>(random() % keyRange), arrival++};
        const uint64_t expected = model.AddPosition(item);
        uint64_t index = 0;
        ASSERT_EQ(_ListAdd(list.get(), &item, &index), KT_OK);
        ASSERT_EQ(index, expected) << "arrival " << item.arrival;
        if (expected == KT_LIST_NO_INDEX) return;
        model.items.insert(model.items.begin() + static_cast<std::ptrdiff_t>(expected), item);
        if (keptBlock == nullptr) {
            keptBlock = KTListLock(list.get(), index);
            keptArrival = item.arrival;
        }
    };
    auto insertAnywhere = [&]() {
        const SlotItem item{static_cast<int32_t>(random() % keyRange), arrival++};
        const uint64_t position = random() % (model.items.size() + 1);
        ASSERT_EQ(_ListInsert(list.get(), position, &item), KT_OK);
        model.items.insert(model.items.begin() + static_cast<std::ptrdiff_t>(position), item);
    };
    auto remove = [&](uint64_t position) {
        if (model.items[position].arrival == keptArrival) return;
        ASSERT_EQ(KTListRemove(list.get(), position), KT_OK);
        model.items.erase(model.items.begin() + static_cast<std::ptrdiff_t>(position));
    };
    auto check = [&](const char *phase) {
        SCOPED_TRACE(phase);
        ExpectChunksSound(list.get());
        ASSERT_EQ(Records<SlotItem>(list.get()), model.items);
        for (int i = 0; i < 200; ++i) {
            const SlotItem probe{static_cast<int32_t>(random() % (keyRange + 100)), 0};
            uint64_t index = 0;
            int found = 0;
            ASSERT_EQ(KTListFind(list.get(), &probe, &index, &found), KT_OK);
            const auto expected = model.Find(probe.key);
            ASSERT_EQ(index, expected.first) << "key " << probe.key;
            ASSERT_EQ(found != 0, expected.second) << "key " << probe.key;
        }
    };

    for (int round = 0; round < 2; ++round) {
        while (model.items.size() < kSingleChunkSlots + 1500) {
            for (int i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(add());
            if (!model.Sorted()) {
                ASSERT_NO_FATAL_FAILURE(insertAnywhere());
            }
            ASSERT_NO_FATAL_FAILURE(remove(random() % model.items.size()));
        }
        ASSERT_GT(list->tSlots.ChunkCount(), kCutChunks);
        ASSERT_NO_FATAL_FAILURE(check("grown"));
        while (model.items.size() > 40) {
            const uint64_t first = random() % model.items.size();
            const uint64_t run = std::min<uint64_t>(1 + random() % 300, model.items.size() - first);
            for (uint64_t i = 0; i < run && first < model.items.size(); ++i) ASSERT_NO_FATAL_FAILURE(remove(first));
            ASSERT_NO_FATAL_FAILURE(ExpectChunksSound(list.get()));
        }
        ASSERT_NO_FATAL_FAILURE(check("shrunk"));
    }
    const auto kept = std::find_if(model.items.begin(), model.items.end(),
                                   [&](const SlotItem &m) { return m.arrival == keptArrival; });
    ASSERT_NE(kept, model.items.end());
    EXPECT_EQ(KTListLock(list.get(), static_cast<uint64_t>(kept - model.items.begin())), keptBlock);
}

INSTANTIATE_TEST_SUITE_P(Orders, ListSlotsModel,
                         ::testing::Values(SlotOrderCase{"Sorted", 0}, SlotOrderCase{"Reverse", KT_LIST_REVERSE},
                                           SlotOrderCase{"Unique", KT_LIST_UNIQUE},
                                           SlotOrderCase{"UniqueReverse", KT_LIST_UNIQUE | KT_LIST_REVERSE},
                                           SlotOrderCase{"Unsorted", KT_LIST_UNSORTED},
                                           SlotOrderCase{"UnsortedReverse", KT_LIST_UNSORTED | KT_LIST_REVERSE}),
                         [](const auto &info) { return std::string(info.param.name); });

class ListSlotsShape : public kt::test::KernelTest {};

int CompareSlotInts(const void *pvKey, const void *pvEntry, void *) {
    const int32_t a = *static_cast<const int32_t *>(pvKey);
    const int32_t b = *static_cast<const int32_t *>(pvEntry);
    return (a > b) - (a < b);
}

struct FillCase {
    const char *name;
    int order;  // 1 ascending, -1 descending, 0 random
    uint32_t interiorAtLeast;
};

// Up to its largest size a list is one flat chunk, grown to exactly that
// size; the next insert cuts it into full chunks and then lands in one of
// them, splitting it in halves. Only the single chunk's growth allocates
// until then.
TEST_F(ListSlotsShape, StaysOneChunkUpToItsLargestSizeThenCuts) {
    auto list = MakeList(0, CompareSlotInts, sizeof(int32_t));
    std::vector<int32_t> model;
    for (int32_t i = 0; i < static_cast<int32_t>(kSingleChunkSlots); ++i) {
        const int32_t key = 4 * i;
        ASSERT_EQ(_ListAdd(list.get(), &key, nullptr), KT_OK);
        model.push_back(key);
        ASSERT_EQ(list->tSlots.ChunkCount(), 1u) << "entries " << model.size();
    }
    EXPECT_TRUE(list->tSlots.IsSingle());
    EXPECT_EQ(list->tSlots.Capacity(), kSingleChunkSlots);

    // Into the fourth chunk's middle: cut into full chunks, that one split.
    const int32_t key = 4 * (3 * static_cast<int32_t>(kChunkSlots) + 100) + 1;
    uint64_t index = 0;
    ASSERT_EQ(_ListAdd(list.get(), &key, &index), KT_OK);
    EXPECT_EQ(index, 3 * kChunkSlots + 101);
    model.insert(std::upper_bound(model.begin(), model.end(), key), key);
    EXPECT_FALSE(list->tSlots.IsSingle());
    EXPECT_EQ(ChunkCounts(list.get()),
              ThenFull({kChunkSlots, kChunkSlots, kChunkSlots, kChunkSlots / 2 + 1, kChunkSlots / 2}, kCutChunks - 4));
    ASSERT_NO_FATAL_FAILURE(ExpectChunksSound(list.get()));
    EXPECT_EQ(Records<int32_t>(list.get()), model);
}

// Appending fills each chunk to the top and starts the next one; so does
// prepending, at the front; inserts in the middle split full chunks in
// halves. Chunks other than the first and the last are at least that full.
TEST_F(ListSlotsShape, FillingKeepsChunksFull) {
    const FillCase cases[] = {{"ascending", 1, kChunkSlots},
                              {"descending", -1, kChunkSlots},
                              {"random", 0, kChunkSlots / 2}};
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = MakeList(0, CompareSlotInts, sizeof(int32_t));
        std::vector<int32_t> keys(2 * kSingleChunkSlots);
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int32_t>(c.order < 0 ? keys.size() - i : i);
        if (c.order == 0) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
        for (int32_t key : keys) ASSERT_EQ(_ListAdd(list.get(), &key, nullptr), KT_OK);
        ASSERT_NO_FATAL_FAILURE(ExpectChunksSound(list.get()));
        const auto counts = ChunkCounts(list.get());
        ASSERT_GT(counts.size(), kCutChunks);
        for (size_t i = 1; i + 1 < counts.size(); ++i) EXPECT_GE(counts[i], c.interiorAtLeast) << "chunk " << i;
        std::vector<int32_t> sorted(keys);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Records<int32_t>(list.get()), sorted);
    }
}

// Inserts at and around chunk boundaries and removals that empty, merge and
// finally collapse chunks, step by step on known shapes.
TEST_F(ListSlotsShape, SplitsMergesAndCollapsesAtBoundaries) {
    auto list = MakeList(0, CompareSlotInts, sizeof(int32_t));
    std::vector<int32_t> model;
    auto add = [&](int32_t key) {
        uint64_t index = 0;
        ASSERT_EQ(_ListAdd(list.get(), &key, &index), KT_OK);
        const auto at = std::upper_bound(model.begin(), model.end(), key);
        ASSERT_EQ(index, static_cast<uint64_t>(at - model.begin()));
        model.insert(at, key);
    };
    auto remove = [&](uint64_t position) {
        ASSERT_EQ(KTListRemove(list.get(), position), KT_OK);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
    };
    for (int32_t i = 0; i < static_cast<int32_t>(kSingleChunkSlots); ++i) ASSERT_NO_FATAL_FAILURE(add(4 * i));
    ASSERT_TRUE(list->tSlots.IsSingle());

    // At the first boundary of the cut chunks, with both neighbours full: a
    // new chunk between them, which then takes the next insert at the
    // boundary too.
    const uint32_t after = kCutChunks - 1;  // full chunks after the second one
    ASSERT_NO_FATAL_FAILURE(add(4 * 511 + 1));
    ASSERT_NO_FATAL_FAILURE(add(4 * 511 + 2));
    ASSERT_EQ(ChunkCounts(list.get()), ThenFull({kChunkSlots, 2}, after));
    // In the middle of a full chunk: it splits in halves.
    ASSERT_NO_FATAL_FAILURE(add(4 * 100 + 1));
    ASSERT_EQ(ChunkCounts(list.get()), ThenFull({kChunkSlots / 2 + 1, kChunkSlots / 2, 2}, after));
    ASSERT_NO_FATAL_FAILURE(add(4 * 400 + 1));
    ASSERT_EQ(ChunkCounts(list.get()), ThenFull({kChunkSlots / 2 + 1, kChunkSlots / 2 + 1, 2}, after));
    // At the start of a chunk with room: that chunk takes it.
    ASSERT_NO_FATAL_FAILURE(add(4 * 256 - 1));
    ASSERT_EQ(ChunkCounts(list.get()), ThenFull({kChunkSlots / 2 + 1, kChunkSlots / 2 + 2, 2}, after));
    EXPECT_EQ(Records<int32_t>(list.get()), model);

    // Emptying the small chunk drops it.
    ASSERT_NO_FATAL_FAILURE(remove(2 * (kChunkSlots / 2) + 3));
    ASSERT_NO_FATAL_FAILURE(remove(2 * (kChunkSlots / 2) + 3));
    ASSERT_EQ(ChunkCounts(list.get()), ThenFull({kChunkSlots / 2 + 1, kChunkSlots / 2 + 2}, after));
    // A chunk that falls to a quarter joins a neighbour with room for it.
    while (list->tSlots.ChunkCount() == 2 + after) ASSERT_NO_FATAL_FAILURE(remove(kChunkSlots / 2 + 2));
    ASSERT_EQ(ChunkCounts(list.get()), ThenFull({kChunkSlots / 2 + 1 + kChunkSlots / 4}, after));
    ASSERT_NO_FATAL_FAILURE(ExpectChunksSound(list.get()));
    EXPECT_EQ(Records<int32_t>(list.get()), model);

    // Down to one chunk: it moves back into the head, and the list fills
    // again from there, past the single chunk's largest size.
    while (list->tSlots.ChunkCount() > 1) ASSERT_NO_FATAL_FAILURE(remove(0));
    EXPECT_TRUE(list->tSlots.IsSingle());
    EXPECT_LE(list->tSlots.Capacity(), kChunkSlots);
    EXPECT_EQ(Records<int32_t>(list.get()), model);
    while (Count(list.get()) > 0) ASSERT_NO_FATAL_FAILURE(remove(Count(list.get()) - 1));
    EXPECT_EQ(list->tSlots.ChunkCount(), 1u);
    const int32_t refill = static_cast<int32_t>(kSingleChunkSlots) + 500;
    for (int32_t i = 0; i < refill; ++i) ASSERT_NO_FATAL_FAILURE(add((i * 7919) % refill));
    EXPECT_GT(list->tSlots.ChunkCount(), kCutChunks);
    ASSERT_NO_FATAL_FAILURE(ExpectChunksSound(list.get()));
    EXPECT_EQ(Records<int32_t>(list.get()), model);
}

void SetSlotsLimit(uint64_t limit) {
    _LockGrab(&ghMemStatsLock);
    gdwMaxMemBytes = limit;
    _LockRelease(&ghMemStatsLock);
}

// The stored blocks of a list, in order (read in place).
std::vector<const void *> SlotBlocks(HLIST list) {
    std::vector<const void *> blocks;
    for (uint64_t i = 0; i < Count(list); ++i) blocks.push_back(KTListLock(list, i));
    return blocks;
}

class ListSlotsMemory : public kt::test::MemoryTest {};

// A full single chunk at its largest, with the memory limit reached: the add
// is refused and nothing changes; with room for a small step but not for
// cutting, the chunk grows by the step. Cut into chunks, a full chunk with
// room for a small chunk only splits into one; with no room for any chunk,
// a neighbour's free slot serves.
TEST_F(ListSlotsMemory, RefusedSplitsLeaveTheListOrFallBack) {
    BeginWith("Plain");
    auto list = MakeList(0, CompareSlotInts, sizeof(int32_t));
    std::vector<int32_t> model;
    auto addFreely = [&](int32_t key) {
        ASSERT_EQ(_ListAdd(list.get(), &key, nullptr), KT_OK);
        model.insert(std::upper_bound(model.begin(), model.end(), key), key);
    };
    int32_t next = 0;
    while (Count(list.get()) < kSingleChunkSlots) ASSERT_NO_FATAL_FAILURE(addFreely(4 * next++));
    ASSERT_TRUE(list->tSlots.IsSingle());
    ASSERT_EQ(list->tSlots.Capacity(), kSingleChunkSlots);

    // Room for the entry's block but not for more slots.
    const auto blocks = SlotBlocks(list.get());
    const MemUsage before = Usage();
    SetSlotsLimit(before.qwHeapBytes + 64);
    const int32_t middle = 4 * 256 + 1;
    uint64_t index = 0;
    EXPECT_EQ(_ListAdd(list.get(), &middle, &index), KT_ERR_NO_MEMORY);
    SetSlotsLimit(0xFFFFFFFFu);
    EXPECT_EQ(index, KT_LIST_NO_INDEX);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
    EXPECT_EQ(SlotBlocks(list.get()), blocks);
    EXPECT_EQ(Records<int32_t>(list.get()), model);
    EXPECT_TRUE(list->tSlots.IsSingle());
    EXPECT_EQ(list->tSlots.Capacity(), kSingleChunkSlots);

    // Room for a step of slots, not for the chunks of a cut.
    SetSlotsLimit(Usage().qwHeapBytes + 1024);
    EXPECT_EQ(_ListAdd(list.get(), &middle, &index), KT_OK);
    SetSlotsLimit(0xFFFFFFFFu);
    model.insert(std::upper_bound(model.begin(), model.end(), middle), middle);
    EXPECT_EQ(index, 257u);
    EXPECT_TRUE(list->tSlots.IsSingle());
    EXPECT_EQ(list->tSlots.Capacity(), kSingleChunkSlots + kGrowStep);
    EXPECT_EQ(Records<int32_t>(list.get()), model);

    // Filled to that, the next add cuts: full chunks and the rest.
    while (Count(list.get()) <= kSingleChunkSlots + kGrowStep) ASSERT_NO_FATAL_FAILURE(addFreely(4 * next++));
    std::vector<uint32_t> counts = ThenFull({}, kCutChunks);
    counts.push_back(kGrowStep + 1);
    ASSERT_EQ(ChunkCounts(list.get()), counts);
    EXPECT_EQ(Records<int32_t>(list.get()), model);

    // Room for a small chunk, not for one half as large again as half a
    // chunk: a small one takes a few pointers of the full chunk.
    const int32_t early = 4 * 128 + 1;
    SetSlotsLimit(Usage().qwHeapBytes + 1024);
    EXPECT_EQ(_ListAdd(list.get(), &early, &index), KT_OK);
    SetSlotsLimit(0xFFFFFFFFu);
    model.insert(std::upper_bound(model.begin(), model.end(), early), early);
    EXPECT_EQ(index, 129u);
    counts.erase(counts.begin());
    counts.insert(counts.begin(), {kChunkSlots - kGrowStep / 2 + 1, kGrowStep / 2});
    ASSERT_EQ(ChunkCounts(list.get()), counts);
    EXPECT_EQ(list->tSlots.ChunkAt(1).capacity, kGrowStep);
    EXPECT_EQ(Records<int32_t>(list.get()), model);

    // Fill the first chunk again; then, without room for a chunk, the second
    // chunk takes the first one's last pointer.
    for (int32_t key = 1; list->tSlots.ChunkAt(0).count < kChunkSlots; key += 4) ASSERT_NO_FATAL_FAILURE(addFreely(key));
    counts[0] = kChunkSlots;
    ASSERT_EQ(ChunkCounts(list.get()), counts);
    const uint64_t capacity = list->tSlots.Capacity();
    SetSlotsLimit(Usage().qwHeapBytes + 64);
    const int32_t another = 4 * 300 + 2;
    EXPECT_EQ(_ListAdd(list.get(), &another, nullptr), KT_OK);
    SetSlotsLimit(0xFFFFFFFFu);
    model.insert(std::upper_bound(model.begin(), model.end(), another), another);
    counts[1] = kGrowStep / 2 + 1;
    EXPECT_EQ(ChunkCounts(list.get()), counts);
    EXPECT_EQ(list->tSlots.Capacity(), capacity);
    EXPECT_EQ(Records<int32_t>(list.get()), model);
}

struct SlotLimitCase {
    const char *allocator;
    uint32_t roomBelow;    // the room above the usage is drawn below this
    int refusedAtLeast;    // pools take the heap in larger pieces, seldom
};

void PrintTo(const SlotLimitCase &c, std::ostream *os) { *os << c.allocator; }

class ListSlotsLimit : public kt::test::MemoryTest, public ::testing::WithParamInterface<SlotLimitCase> {};

// Thousands of adds and removals, most adds under a limit a little above the
// usage, while the list grows well past its single chunk: every refused add gives -1001 and leaves the list as it was (with
// the plain allocator also the usage), every accepted one lands where the
// model says; deleting the list gives everything back.
TEST_P(ListSlotsLimit, TightLimitsNeverLoseOrLeak) {
    BeginWith(GetParam().allocator);
    ListStartup();
    const bool plain = std::string(GetParam().allocator) == "Plain";
    const MemUsage start = Usage();
    {
        auto list = MakeList(0, CompareSlotInts, sizeof(int32_t));
        ASSERT_NE(list, nullptr);
        std::vector<int32_t> model;
        std::mt19937 random(3391);
        int refused = 0;
        for (int i = 0; i < 12000; ++i) {
            const int32_t key = static_cast<int32_t>(random() % 100000);
            const MemUsage before = Usage();
            const bool check = random() % 16 == 0;
            const auto blocks = check ? SlotBlocks(list.get()) : std::vector<const void *>{};
            // Some adds go without a limit, so that the single chunk, whose
            // cut no tight limit allows, is cut when it is due.
            const bool limited = random() % 8 != 0;
            if (limited) SetSlotsLimit(before.qwHeapBytes + random() % GetParam().roomBelow);
            uint64_t index = 0;
            const StatusCode status = _ListAdd(list.get(), &key, &index);
            SetSlotsLimit(0xFFFFFFFFu);
            if (status != KT_OK) {
                ASSERT_EQ(status, KT_ERR_NO_MEMORY);
                ASSERT_EQ(Count(list.get()), model.size());
                if (plain) {
                    ASSERT_EQ(UsageFields(Usage()), UsageFields(before)) << "add " << i;
                }
                if (check) {
                    ASSERT_EQ(SlotBlocks(list.get()), blocks) << "add " << i;
                }
                ++refused;
                continue;
            }
            const auto at = std::upper_bound(model.begin(), model.end(), key);
            ASSERT_EQ(index, static_cast<uint64_t>(at - model.begin())) << "add " << i;
            model.insert(at, key);
            if (random() % 4 == 0) {
                const uint64_t position = random() % model.size();
                ASSERT_EQ(KTListRemove(list.get(), position), KT_OK);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectChunksSound(list.get()));
        EXPECT_EQ(Records<int32_t>(list.get()), model);
        EXPECT_GE(refused, GetParam().refusedAtLeast);
        EXPECT_GT(model.size(), kSingleChunkSlots + 2u * kChunkSlots);
        EXPECT_GT(list->tSlots.ChunkCount(), kCutChunks);
    }
    EXPECT_EQ(UsageFields(Usage()), UsageFields(start));
    ListShutdown();
}

INSTANTIATE_TEST_SUITE_P(Allocators, ListSlotsLimit,
                         ::testing::Values(SlotLimitCase{"Plain", 600, 100}, SlotLimitCase{"Pools", 20000, 5}),
                         [](const auto &info) { return std::string(info.param.allocator); });

}  // namespace
