// The library's containers on the fixed-block allocator: kt::Vector's memory
// counts in the statistics and meets the memory limit, where the allocation
// throws std::bad_alloc; kt::NoMemoryStatus turns that into the status of the
// function that owns it, with nothing left behind. A single object owned by
// kt::UniquePtr (made by kt::MakeUnique) takes its block the same way.
// Compiled on its own, so
// that the order of the other memory suites stays as it was.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "kernel/log/kt_error_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"

namespace memory_containers_test {

using kt::test::MemoryTest;
using kt::test::SetHeapLimit;
using kt::test::Usage;
using kt::test::UsageFields;

constexpr uint64_t kLimit = 100000;

uint64_t RoundUp(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// The suite of these tests. The allocator a start-up chose stays chosen
// after it ends (the plain allocator goes on serving); the suite puts back
// the choice of a process that never started the library, for the suites
// after it.
class ContainerMemory : public MemoryTest {
protected:
    void TearDown() override {
        MemoryTest::TearDown();
        gwMemAllocator = 0;
    }
};

// An allocator and the heap bytes it adds to a block besides the block's
// rounded size: the plain block's length header; a pool's header and the
// block's head (a block above the largest class has a pool of its own).
struct AllocatorCase {
    const char *allocator;
    uint64_t overhead;
};

class ContainerLimit : public ContainerMemory, public ::testing::WithParamInterface<AllocatorCase> {};

TEST_P(ContainerLimit, VectorMeetsTheLimitWhereABlockWould) {
    settings_.Set("MemLimit", std::to_string(kLimit));
    BeginWith(GetParam().allocator);
    const MemUsage before = Usage();
    ASSERT_EQ(before.qwLimit, kLimit);

    // The smallest capacity whose heap bytes make the total reach the limit
    // (the rule of the limit: the heap bytes stay below it).
    const uint64_t refused = RoundUp(kLimit - before.qwHeapBytes - GetParam().overhead);
    {
        kt::Vector<char> bytes;
        EXPECT_THROW(bytes.reserve(refused), std::bad_alloc);
        EXPECT_EQ(bytes.capacity(), 0u);
        EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "a refusal counts nothing";

        bytes.reserve(refused - 8);
        EXPECT_GE(bytes.capacity(), refused - 8);
        EXPECT_LT(Usage().qwHeapBytes, kLimit);
        EXPECT_THROW(bytes.reserve(refused), std::bad_alloc) << "growing into the limit is refused as well";
    }
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "the vector gave its block back";
}

INSTANTIATE_TEST_SUITE_P(Allocators, ContainerLimit,
                         ::testing::Values(AllocatorCase{"Plain", 8}, AllocatorCase{"Pools", 64 + 16}));

TEST_F(ContainerMemory, StatisticsCountAVectorsBlock) {
    BeginWith("Plain");
    const MemUsage before = Usage();
    {
        kt::Vector<uint32_t> numbers(1001);  // 4004 bytes, rounded to 4008
        const MemUsage held = Usage();
        EXPECT_EQ(held.qwDataCount, before.qwDataCount + 1);
        EXPECT_EQ(held.qwDataBytes, before.qwDataBytes + 4008);
        EXPECT_EQ(held.qwHeapAllocs, before.qwHeapAllocs + 1);
        EXPECT_EQ(held.qwHeapBytes, before.qwHeapBytes + 4008 + 8);
    }
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(ContainerMemory, AllocationThrowsOnceThePoolsOfAStartupAreGone) {
    // Outside a start-up of the pool allocator no class table exists:
    // _AllocFixed gives NULL and the container's allocation throws.
    BeginWith("Pools");
    KTEndLibrary(0);
    kt::Vector<int> numbers;
    EXPECT_THROW(numbers.push_back(1), std::bad_alloc);
    EXPECT_TRUE(numbers.empty());
    EXPECT_EQ(kt::NoMemoryStatus([&numbers] { numbers.resize(3); }), KT_ERR_NO_MEMORY);
}

// An object that counts its constructions and destructions in the counters
// it is given.
struct Counted {
    Counted(int &constructed, int &destroyed, uint64_t value) : destroyed_(destroyed), value(value) { ++constructed; }
    ~Counted() { ++destroyed_; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

    int &destroyed_;
    uint64_t value;
    char padding[1000] = {};
};
static_assert(sizeof(Counted) > 512, "above the largest default class: a pool of its own, as ContainerLimit assumes");

// An object too large for the limit of these tests.
struct TooLarge {
    char bytes[kLimit] = {};
};

// An object whose constructor fails with something other than memory.
struct Refusing {
    explicit Refusing(int &constructed) {
        ++constructed;
        throw std::runtime_error("refused");
    }
    uint64_t value = 0;
};

TEST_F(ContainerMemory, UniquePtrConstructsInACountedBlockAndGivesItBack) {
    BeginWith("Plain");
    const MemUsage before = Usage();
    int constructed = 0;
    int destroyed = 0;
    {
        kt::UniquePtr<Counted> object = kt::MakeUnique<Counted>(constructed, destroyed, 42);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->value, 42u);
        EXPECT_EQ(constructed, 1);
        EXPECT_EQ(destroyed, 0);
        const uint64_t bytes = RoundUp(sizeof(Counted));
        const MemUsage held = Usage();
        EXPECT_EQ(held.qwDataCount, before.qwDataCount + 1);
        EXPECT_EQ(held.qwDataBytes, before.qwDataBytes + bytes);
        EXPECT_EQ(held.qwHeapAllocs, before.qwHeapAllocs + 1);
        EXPECT_EQ(held.qwHeapBytes, before.qwHeapBytes + bytes + 8);

        // A move hands the object over; neither constructs nor destroys.
        kt::UniquePtr<Counted> moved = std::move(object);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(moved->value, 42u);
        EXPECT_EQ(constructed, 1);
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(UsageFields(Usage()), UsageFields(held));
    }
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "the object's block was given back";

    // reset destroys at once.
    kt::UniquePtr<Counted> object = kt::MakeUnique<Counted>(constructed, destroyed, 7);
    object.reset();
    EXPECT_EQ(constructed, 2);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));

    // Without arguments the object is value-initialised.
    kt::UniquePtr<uint64_t> number = kt::MakeUnique<uint64_t>();
    EXPECT_EQ(*number, 0u);
}

TEST_P(ContainerLimit, UniquePtrMeetsTheLimit) {
    settings_.Set("MemLimit", std::to_string(kLimit));
    BeginWith(GetParam().allocator);
    const MemUsage before = Usage();
    EXPECT_THROW(kt::MakeUnique<TooLarge>(), std::bad_alloc);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "a refusal counts nothing";

    // Refused where a block of its size would be: the limit leaves room for
    // less than one Counted.
    int constructed = 0;
    int destroyed = 0;
    SetHeapLimit(before.qwHeapBytes + RoundUp(sizeof(Counted)) + GetParam().overhead);
    EXPECT_THROW(kt::MakeUnique<Counted>(constructed, destroyed, 1), std::bad_alloc);
    EXPECT_EQ(constructed, 0) << "nothing is constructed without a block";
    SetHeapLimit(before.qwHeapBytes + RoundUp(sizeof(Counted)) + GetParam().overhead + 8);
    EXPECT_NE(kt::MakeUnique<Counted>(constructed, destroyed, 1), nullptr);
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(destroyed, 1);
    SetHeapLimit(kLimit);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));

    EXPECT_EQ(kt::NoMemoryStatus([] { kt::MakeUnique<TooLarge>(); }), KT_ERR_NO_MEMORY);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(ContainerMemory, UniquePtrGivesTheBlockBackWhenTheConstructorThrows) {
    BeginWith("Plain");
    const MemUsage before = Usage();
    int constructed = 0;
    EXPECT_THROW(kt::MakeUnique<Refusing>(constructed), std::runtime_error) << "the constructor's own exception";
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "the block was given back";
}

TEST_F(ContainerMemory, UniquePtrThrowsOnceThePoolsOfAStartupAreGone) {
    BeginWith("Pools");
    KTEndLibrary(0);
    EXPECT_THROW(kt::MakeUnique<uint64_t>(1), std::bad_alloc);
}

// Work that fills a vector of count bytes and gives status.
struct FillCase {
    const char *name;
    uint64_t count;
    StatusCode workStatus;
    StatusCode expected;
};

class NoMemoryStatusCases : public ContainerMemory, public ::testing::WithParamInterface<FillCase> {};

TEST_P(NoMemoryStatusCases, StatusIsTheWorksOrNoMemory) {
    settings_.Set("MemLimit", std::to_string(kLimit));
    BeginWith("Plain");
    const MemUsage before = Usage();
    const FillCase c = GetParam();
    auto work = [&c] {
        kt::Vector<char> bytes(c.count, 'x');
        return c.workStatus;
    };
    EXPECT_EQ(kt::NoMemoryStatus(work), c.expected);
    EXPECT_EQ(kt::NoMemoryStatus(work, "container test"), c.expected);
    int undone = 0;
    EXPECT_EQ(kt::NoMemoryStatus(work, [&undone] { return ++undone, KT_ERR_NO_MEMORY; }), c.expected);
    EXPECT_EQ(undone, c.expected == KT_ERR_NO_MEMORY ? 1 : 0);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoMemoryStatusCases,
                         ::testing::Values(FillCase{"fits", 1000, KT_OK, KT_OK},
                                           FillCase{"fits_failing", 1000, KT_ERR_FILE_NOT_FOUND, KT_ERR_FILE_NOT_FOUND},
                                           FillCase{"passes_limit", kLimit, KT_OK, KT_ERR_NO_MEMORY}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContainerMemory, NoMemoryIsSignalledWithTheDetail) {
    settings_.Set("MemLimit", std::to_string(kLimit));
    BeginWith("Plain");
    auto work = [] { kt::Vector<char> bytes(kLimit); };
    EXPECT_EQ(kt::NoMemoryStatus(work, "container test"), KT_ERR_NO_MEMORY);
    const char *last = LowErrorLogGet(0, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(std::string(last).find("(container test)"), std::string::npos) << last;
    EXPECT_EQ(kt::NoMemoryStatus([] {}), KT_OK) << "work giving nothing succeeds";
}

// A workload of growing vectors (as a reader filling lists) under a limit
// lowered step by step: every refusal ends in -1001 with nothing left behind,
// and once the limit is high enough the workload gets through.
TEST_F(ContainerMemory, EveryRefusedGrowthGivesNoMemoryAndLeavesNothing) {
    BeginWith("Plain");
    const MemUsage before = Usage();
    auto workload = [] {
        kt::Vector<kt::Vector<uint64_t>> rows;
        for (uint64_t i = 0; i < 50; ++i) {
            rows.emplace_back();
            for (uint64_t j = 0; j <= i * 7; ++j) rows.back().push_back(i * j);
        }
        return rows.back().back() == 49u * 343u ? KT_OK : KT_ERR_BAD_ARGUMENT;
    };
    int refusals = 0;
    StatusCode status = KT_ERR_NO_MEMORY;
    for (uint64_t room = 0; room <= 200000 && status == KT_ERR_NO_MEMORY; room += 256) {
        SetHeapLimit(before.qwHeapBytes + room);
        status = kt::NoMemoryStatus(workload);
        if (status == KT_ERR_NO_MEMORY) ++refusals;
        SetHeapLimit(0xFFFFFFFFu);
        ASSERT_EQ(UsageFields(Usage()), UsageFields(before)) << "room " << room;
    }
    EXPECT_EQ(status, KT_OK);
    EXPECT_GT(refusals, 10);
}

// Work that throws (or not) and the status each helper gives: NoMemoryStatus
// serves only failed allocations, NoExceptionStatus every exception, a
// non-allocation one through its own callable when it has one.
enum class Throws { kNothing, kBadAlloc, kLengthError, kRuntimeError, kInt };

struct ThrowCase {
    const char *name;
    Throws throws;
    StatusCode anyFailure;     // NoExceptionStatus(work, onFailure)
    StatusCode separateOther;  // NoExceptionStatus(work, onNoMemory, onOther)
    StatusCode plain;          // NoExceptionStatus(work)
};

constexpr StatusCode kWorkStatus = KT_ERR_FILE_NOT_FOUND;
constexpr StatusCode kOtherStatus = KT_ERR_BAD_ARGUMENT;

class NoExceptionStatusCases : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(NoExceptionStatusCases, EveryExceptionEndsInAStatus) {
    const ThrowCase c = GetParam();
    auto work = [&c]() -> StatusCode {
        switch (c.throws) {
        case Throws::kNothing: return kWorkStatus;
        case Throws::kBadAlloc: throw std::bad_alloc();
        case Throws::kLengthError: throw std::length_error("size");
        case Throws::kRuntimeError: throw std::runtime_error("not an allocation");
        case Throws::kInt: throw 7;
        }
        return KT_OK;
    };
    auto noMemory = [] { return KT_ERR_NO_MEMORY; };
    auto other = [] { return kOtherStatus; };
    EXPECT_EQ(kt::NoExceptionStatus(work, noMemory), c.anyFailure);
    EXPECT_EQ(kt::NoExceptionStatus(work, noMemory, other), c.separateOther);
    EXPECT_EQ(kt::NoExceptionStatus(work), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoExceptionStatusCases,
    ::testing::Values(
        ThrowCase{"nothing", Throws::kNothing, kWorkStatus, kWorkStatus, kWorkStatus},
        ThrowCase{"bad_alloc", Throws::kBadAlloc, KT_ERR_NO_MEMORY, KT_ERR_NO_MEMORY, KT_ERR_NO_MEMORY},
        ThrowCase{"length_error", Throws::kLengthError, KT_ERR_NO_MEMORY, KT_ERR_NO_MEMORY, KT_ERR_NO_MEMORY},
        ThrowCase{"runtime_error", Throws::kRuntimeError, KT_ERR_NO_MEMORY, kOtherStatus, KT_ERR_NO_MEMORY},
        ThrowCase{"int", Throws::kInt, KT_ERR_NO_MEMORY, kOtherStatus, KT_ERR_NO_MEMORY}),
    [](const auto &info) { return std::string(info.param.name); });

// A step that owns a status turns a failed allocation into it and lets
// anything else pass on to the boundary above it, which gives its own
// status for the other exceptions.
TEST(NoMemoryStatusTest, OtherExceptionsPassOnToTheBoundary) {
    auto step = [](bool allocationFails) {
        return kt::NoMemoryStatus([allocationFails]() -> StatusCode {
            if (allocationFails) throw std::bad_alloc();
            throw std::runtime_error("not an allocation");
        });
    };
    auto boundary = [&step](bool allocationFails) {
        return kt::NoExceptionStatus([&] { return step(allocationFails); }, [] { return KT_ERR_NO_MEMORY; },
                                     [] { return kOtherStatus; });
    };
    EXPECT_EQ(boundary(true), KT_ERR_NO_MEMORY);
    EXPECT_EQ(boundary(false), kOtherStatus);
}

}  // namespace memory_containers_test
