// Allocating and freeing small blocks through the plain and the pool
// allocator, each run inside a library begun with that allocator.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "kt_general.h"
#include "kt_memory.h"
#include "support/map_settings.h"

namespace {

constexpr size_t kBatch = 64;

// Holds a library begun with the given MemAllocator for one benchmark run.
class Library {
public:
    explicit Library(const char *allocator) {
        settings_.Set("MemAllocator", allocator);
        status_ = KTBeginLibrary("ktbench", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE,
                                 nullptr, nullptr);
    }
    ~Library() {
        if (status_ == KT_OK) KTEndLibrary(0);
    }
    bool Ok() const { return status_ == KT_OK; }

private:
    kt::test::MapSettings settings_;
    StatusCode status_;
};

// A batch of blocks of 8 to 64 bytes allocated, then freed. With
// keepResident one block per class stays allocated throughout, so that the
// pools outlive each batch (the steady state of a busy process).
void AllocFreeSmall(benchmark::State &state, const char *allocator, bool keepResident) {
    Library library(allocator);
    if (!library.Ok()) {
        state.SkipWithError("library did not start");
        return;
    }
    std::array<void *, 8> resident{};
    if (keepResident) {
        for (size_t i = 0; i < resident.size(); ++i) resident[i] = _AllocFixed(0, 8 + 8 * i);
    }
    std::array<void *, kBatch> blocks{};
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) blocks[i] = _AllocFixed(0, 8 + 8 * (i % 8));
        benchmark::DoNotOptimize(blocks.data());
        for (void *block : blocks) KTFreeFixed(block);
    }
    for (void *block : resident) KTFreeFixed(block);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

BENCHMARK_CAPTURE(AllocFreeSmall, plain_nostats, "Plain NoStats", false);
BENCHMARK_CAPTURE(AllocFreeSmall, plain_stats, "Plain", false);
BENCHMARK_CAPTURE(AllocFreeSmall, pools_stats, "Pools", false);
BENCHMARK_CAPTURE(AllocFreeSmall, pools_stats_resident, "Pools", true);
BENCHMARK_CAPTURE(AllocFreeSmall, pools_nostats_resident, "Pools NoStats", true);

}  // namespace
