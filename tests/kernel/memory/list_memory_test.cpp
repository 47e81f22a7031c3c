// Lists under memory exhaustion: the heap limit is lowered step by step under
// a list workload; every refused allocation must give -1001 (or no list),
// leave the list as it was and leak nothing. Runs with both allocators, with
// list heads and records from pools in the pool allocator.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kt_list.h"
#include "kt_memory.h"
#include "kt_thread.h"
#include "support/list_contents.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::Count;
using kt::test::MemoryTest;
using kt::test::SetHeapLimit;
using kt::test::Strings;
using kt::test::Usage;
using kt::test::UsageFields;

// Runs the workload; false at the first refusal, after checking that the
// refusal changed nothing and deleting what it made.
bool ListWorkload() {
    HLIST list = _ListCreate(KT_LIST_UNIQUE, KTListStrCmp, KT_LIST_STRINGS, nullptr);
    if (list == nullptr) return false;
    auto fail = [&](StatusCode status, const std::vector<std::string> &before) {
        EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_EQ(Strings(list), before);
        KTListDelete(list);
        return false;
    };
    for (int i = 0; i < 70; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "entry%02d", (i * 37) % 70);
        const auto before = Strings(list);
        uint64_t index = 0;
        StatusCode status = _ListAdd(list, name, &index);
        if (status != KT_OK) {
            EXPECT_EQ(index, KT_LIST_NO_INDEX);
            return fail(status, before);
        }
    }
    const auto before = Strings(list);
    StatusCode status = _ListSet(list, 3, "a replacement longer than the entry it replaces");
    if (status != KT_OK) return fail(status, before);
    status = _ListAddStrArray(list, "x\ny");
    if (status != KT_OK) {
        EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        KTListDelete(list);
        return false;
    }
    EXPECT_EQ(Count(list), 72u);

    HLIST records = _ListCreate(0, nullptr, 24, nullptr);
    if (records == nullptr) {
        KTListDelete(list);
        return false;
    }
    const char record[24] = "twenty-three characters";
    bool ok = true;
    for (int i = 0; i < 40 && ok; ++i) {
        const uint64_t count = Count(records);
        StatusCode s = _ListAdd(records, record, nullptr);
        if (s != KT_OK) {
            EXPECT_EQ(s, KT_ERR_NO_MEMORY);
            EXPECT_EQ(Count(records), count);
            ok = false;
        }
    }
    KTListDelete(records);
    KTListDelete(list);
    return ok;
}

struct AllocatorCase {
    const char *allocator;
    uint64_t step;  // limit step: pools take the heap in larger pieces
};

void PrintTo(const AllocatorCase &c, std::ostream *os) { *os << c.allocator; }

class ListMemory : public MemoryTest, public ::testing::WithParamInterface<AllocatorCase> {};

TEST_P(ListMemory, EveryRefusalLeavesListsIntactAndNothingBehind) {
    BeginWith(GetParam().allocator);
    ListStartup();
    const MemUsage before = Usage();
    const uint64_t base = before.qwHeapBytes;
    bool succeeded = false;
    int failures = 0;
    for (uint64_t room = 0; room <= 400000 && !succeeded; room += GetParam().step) {
        SetHeapLimit(base + room);
        succeeded = ListWorkload();
        if (!succeeded) ++failures;
        SetHeapLimit(0xFFFFFFFFu);
        ASSERT_EQ(UsageFields(Usage()), UsageFields(before)) << "room " << room;
    }
    ListShutdown();
    EXPECT_TRUE(succeeded) << "the workload fits once the limit is high enough";
    EXPECT_GT(failures, 10);
}

INSTANTIATE_TEST_SUITE_P(Allocators, ListMemory,
                         ::testing::Values(AllocatorCase{"Plain", 8}, AllocatorCase{"Pools", 64}),
                         [](const auto &info) { return std::string(info.param.allocator); });

}  // namespace
