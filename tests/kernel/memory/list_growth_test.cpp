// Growth of list arrays: many inserts and removals across many growths keep
// the order of a model (equal keys in arrival order) and the entries' blocks
// in place; the arrays grow by a share of their size, and by the small step
// when the memory limit refuses the larger growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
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

using kt::test::Count;
using kt::test::MakeList;
using kt::test::Records;
using kt::test::Usage;

struct GrowthItem {
    int32_t key;
    int32_t arrival;
};

int CompareGrowthItems(const void *pvKey, const void *pvEntry, void *) {
    const int32_t a = static_cast<const GrowthItem *>(pvKey)->key;
    const int32_t b = static_cast<const GrowthItem *>(pvEntry)->key;
    return (a > b) - (a < b);
}

struct GrowthCase {
    const char *name;
    uint64_t flags;
    bool recordArray;  // records held by the KTListArray handler
};

void PrintTo(const GrowthCase &c, std::ostream *os) { *os << c.name; }

class ListGrowth : public kt::test::KernelTest, public ::testing::WithParamInterface<GrowthCase> {};

// Thousands of adds with many equal keys, interleaved with removals at random
// positions: the list must equal the model after every phase, and (outside
// the handler, whose records move) an entry's block stays where it was while
// the array grows around it.
TEST_P(ListGrowth, ManyAddsAndRemovalsKeepModelOrder) {
    const bool reverse = (GetParam().flags & KT_LIST_REVERSE) != 0;
    auto list = MakeList(GetParam().flags, CompareGrowthItems, sizeof(GrowthItem));
    ASSERT_NE(list, nullptr);
    if (GetParam().recordArray) {
        ASSERT_EQ(KTListHandler(list.get(), KTListArray, nullptr, 0), KT_OK);
    }

    std::mt19937 random(3303);
    std::vector<GrowthItem> model;
    const void *firstBlock = nullptr;
    GrowthItem firstItem{};
    int32_t arrival = 0;
    for (int phase = 0; phase < 4; ++phase) {
        for (int i = 0; i < 3000; ++i, ++arrival) {
            const GrowthItem item{static_cast<int32_t>(random() % 500), arrival};
            uint64_t index = KT_LIST_NO_INDEX;
            ASSERT_EQ(_ListAdd(list.get(), &item, &index), KT_OK);
            // Equal keys keep their arrival order; a reverse list puts the
            // newest equal entry first.
            const auto at = reverse ? std::upper_bound(model.begin(), model.end(), item,
                                                       [](const GrowthItem &a, const GrowthItem &b) {
                                                           return a.key > b.key || (a.key == b.key);
                                                       })
                                    : std::upper_bound(model.begin(), model.end(), item,
                                                       [](const GrowthItem &a, const GrowthItem &b) {
                                                           return a.key < b.key;
                                                       });
            ASSERT_EQ(index, static_cast<uint64_t>(at - model.begin())) << "arrival " << arrival;
            model.insert(at, item);
            if (firstBlock == nullptr && !GetParam().recordArray) {
                firstBlock = KTListLock(list.get(), index);
                firstItem = item;
            }
        }
        for (int i = 0; i < 1000; ++i) {
            const uint64_t position = random() % model.size();
            if (firstBlock != nullptr && model[position].arrival == firstItem.arrival) continue;
            ASSERT_EQ(KTListRemove(list.get(), position), KT_OK);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
        }
        ASSERT_EQ(Count(list.get()), model.size());
        const auto entries = Records<GrowthItem>(list.get());
        ASSERT_EQ(entries.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(entries[i].key, model[i].key) << "phase " << phase << " at " << i;
            ASSERT_EQ(entries[i].arrival, model[i].arrival) << "phase " << phase << " at " << i;
        }
    }
    if (firstBlock != nullptr) {
        const auto at = std::find_if(model.begin(), model.end(),
                                     [&](const GrowthItem &m) { return m.arrival == firstItem.arrival; });
        ASSERT_NE(at, model.end());
        EXPECT_EQ(KTListLock(list.get(), static_cast<uint64_t>(at - model.begin())), firstBlock);
    }

    // A reset empties the list; it then fills again from nothing.
    ASSERT_EQ(KTListReset(list.get()), KT_OK);
    EXPECT_EQ(Count(list.get()), 0u);
    const GrowthItem again{7, 0};
    ASSERT_EQ(_ListAdd(list.get(), &again, nullptr), KT_OK);
    EXPECT_EQ(Records<GrowthItem>(list.get()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListGrowth,
                         ::testing::Values(GrowthCase{"Ascending", 0, false},
                                           GrowthCase{"Reverse", KT_LIST_REVERSE, false},
                                           GrowthCase{"RecordArray", 0, true},
                                           GrowthCase{"RecordArrayReverse", KT_LIST_REVERSE, true}),
                         [](const auto &info) { return std::string(info.param.name); });

void SetGrowthLimit(uint64_t limit) {
    _LockGrab(&ghMemStatsLock);
    gdwMaxMemBytes = limit;
    _LockRelease(&ghMemStatsLock);
}

// The capacity of a list's array: the entry slots of all chunks, or the
// records of a KTListArray list.
uint64_t CapacityOf(HLIST list, bool recordArray) {
    return recordArray ? list->qwHandlerValue : list->tSlots.Capacity();
}

class ListGrowthMemory : public kt::test::MemoryTest, public ::testing::WithParamInterface<GrowthCase> {};

// Filling a list takes few growths (a fixed step would take one per 32
// entries). When the memory limit leaves room for the small step but not for
// the larger growth, the add still succeeds with the small step. Entry slots
// grow in place so within their single chunk; past its largest size it is
// cut into chunks (the slots' own tests cover that).
TEST_P(ListGrowthMemory, GrowsByAShareAndFallsBackToTheStep) {
    BeginWith("Plain");
    const bool recordArray = GetParam().recordArray;
    auto list = MakeList(GetParam().flags, nullptr, sizeof(uint32_t));
    ASSERT_NE(list, nullptr);
    if (recordArray) {
        ASSERT_EQ(KTListHandler(list.get(), KTListArray, nullptr, 0), KT_OK);
    }

    std::set<uint64_t> capacities;
    uint32_t value = 0;
    const uint64_t fillTo = recordArray ? 4000 : 300;
    while (Count(list.get()) < fillTo || Count(list.get()) != CapacityOf(list.get(), recordArray)) {
        ASSERT_EQ(_ListAdd(list.get(), &value, nullptr), KT_OK);
        ++value;
        capacities.insert(CapacityOf(list.get(), recordArray));
        ASSERT_GE(CapacityOf(list.get(), recordArray), Count(list.get()));
    }
    EXPECT_LE(capacities.size(), 20u) << "growths while adding " << Count(list.get()) << " entries";
    EXPECT_LT(CapacityOf(list.get(), recordArray), 2 * Count(list.get()));
    if (!recordArray) {
        ASSERT_EQ(list->tSlots.ChunkCount(), 1u);
    }

    // The array is full. A growth by half needs at least 150 slots' bytes;
    // the step of 32 slots fits in what the limit leaves.
    const uint64_t count = Count(list.get());
    const uint64_t slotBytes = recordArray ? sizeof(uint32_t) : sizeof(void *);
    const uint64_t stepBytes = (recordArray ? count + 32 : 32) * slotBytes;
    SetGrowthLimit(Usage().qwHeapBytes + stepBytes + 512);
    const StatusCode status = _ListAdd(list.get(), &value, nullptr);
    SetGrowthLimit(0xFFFFFFFFu);
    ASSERT_EQ(status, KT_OK);
    EXPECT_EQ(Count(list.get()), count + 1);
    EXPECT_EQ(CapacityOf(list.get(), recordArray), count + 32);
    const auto entries = Records<uint32_t>(list.get());
    ASSERT_EQ(entries.size(), count + 1);
    for (uint32_t i = 0; i <= count; ++i) ASSERT_EQ(entries[i], i);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListGrowthMemory,
                         ::testing::Values(GrowthCase{"EntryArray", 0, false},
                                           GrowthCase{"RecordArray", 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
