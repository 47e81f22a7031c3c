// Reads arbitrary bytes as a run of NextLLDString entries with the bounded
// reader, keeping the level stack between entries as a receiver does. Every
// record read must fit a level stack and pack again as the next entry of a
// run of its own, and that run must read back whole, entry for entry, to
// its last byte. Damaged input gives a status; nothing is read outside the
// input and nothing read is kept after a failure.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastore/lld/lld_next.h"
#include "datastore/store_instance.h"
#include "fuzz/fuzz_library.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_lld_next.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace fuzz_lld_next {

// Reads the entries of data as one run; the records read (the caller frees
// them), or stops at the first failure.
std::vector<LLD *> ReadRun(const uint8_t *data, uint64_t size, uint64_t *offset) {
    std::vector<LLD *> records;
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t count = 0;
    *offset = 0;
    while (*offset < size) {
        const uint64_t start = *offset;
        LLD *lld = nullptr;
        if (kt::store::ReadNextLLD(data, size, offset, &lld, stack, count) != KT_OK) {
            if (lld != nullptr) __builtin_trap();
            break;
        }
        if (*offset <= start || *offset > size) __builtin_trap();
        records.push_back(lld);
        // The stack points into the record, which stays alive in records.
        if (kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &count, lld, true) != KT_OK) __builtin_trap();
    }
    return records;
}

void FreeAll(std::vector<LLD *> &records) {
    for (LLD *&lld : records) KTLL2_DestroyData(&lld);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The reader allocates through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint64_t offset = 0;
    std::vector<LLD *> records = ReadRun(data, size, &offset);

    kt::store::StoreInstance instance;
    uint8_t *buffer = nullptr;
    uint64_t used = 0;
    uint64_t capacity = 16;
    bool packed = true;
    for (const LLD *lld : records) {
        const StatusCode status = kt::store::PackNextLLD(&instance, lld, &buffer, &used, &capacity, 0);
        if (status == KT_ERR_NO_MEMORY) {
            packed = false;
            break;
        }
        if (status != KT_OK || used > capacity) __builtin_trap();
    }
    if (packed && !records.empty()) {
        std::vector<LLD *> again = ReadRun(buffer, used, &offset);
        if (again.size() != records.size() || offset != used) __builtin_trap();
        FreeAll(again);
    }
    KTFreeFixed(buffer);
    FreeAll(records);
    return 0;
}

}  // namespace fuzz_lld_next
