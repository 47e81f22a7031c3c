// The step result array of a reader (kernel blocks, so the kernel's memory
// limit reaches it) and the step's default ancestry test through the store.
#include <cstring>

#include "drilldown/svi_step.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"

namespace kt::svi {

namespace {

constexpr uint32_t kLl2Version = 5;
constexpr uint64_t kLowHalf = 0xFFFFFFFFull;

// Makes room for one more result. The capacity doubles when full, and the block may move, so a
// pointer or reference to an earlier result must not be held across an append.
StatusCode GrowStepResults(SieveReader *reader) {
    if (reader->stepCount < reader->stepCapacity) return KT_OK;
    const uint64_t wanted = reader->stepCapacity == 0 ? uint64_t{kSviStepStartCapacity}
                                                      : uint64_t{reader->stepCapacity} * 2;
    // Tested in 64 bits before the narrowing below: the byte size has to fit 32 bits, and the
    // capacity then fits too.
    if (wanted > UINT32_MAX / sizeof(SieveStepResult)) return SviNoMemory("Couldn't allocate return match block");
    // Held in a local until checked, so a failed call leaves steps, stepCount and stepCapacity as
    // they were.
    void *grown = _ReAllocFixed(reader->steps, KT_ALLOC_ZERO, wanted * sizeof(SieveStepResult));
    if (grown == nullptr) return SviNoMemory("Couldn't allocate return match block");
    reader->steps = static_cast<SieveStepResult *>(grown);
    reader->stepCapacity = static_cast<uint32_t>(wanted);
    return KT_OK;
}

}  // namespace

StatusCode AppendStepResult(SieveReader *reader, const char *key, uint64_t position, uint64_t kindFlags,
                            uint32_t mark) {
    const StatusCode status = GrowStepResults(reader);
    if (status != KT_OK) return status;
    SieveStepResult &result = reader->steps[reader->stepCount++];
    std::memset(&result, 0, sizeof result);
    KTStrCpyMax(result.szKey, key != nullptr ? key : "", sizeof result.szKey);
    result.qwDataPosition = position;
    result.qwKindFlags = kindFlags;
    result.dwMark = mark;
    return KT_OK;
}

// *count goes in as the number of positions and comes back as the number the store reports; on
// failure it keeps the caller's value.
StatusCode StoreAncestry(void *store, uint64_t *positions, uint32_t *count) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kLl2Version;
    request.dwFunction = KT_LL2_REMOVE_SUBORDINATES;
    request.pvInstance = store;
    KT_LL2_SLOT(&request, 5) = *count;
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(positions);
    KTLL2Access(&request);
    if (request.iStatus != KT_OK) return static_cast<StatusCode>(request.iStatus);
    *count = static_cast<uint32_t>(KT_LL2_SLOT(&request, 5) & kLowHalf);
    return KT_OK;
}

}  // namespace kt::svi

// Frees the step results of the latest step; the next step starts a new
// array.
extern "C" KT_API void ClearStepReferences(SieveReader *ptReader) {
    if (ptReader == nullptr) return;
    KTFreeFixed(ptReader->steps);
    ptReader->steps = nullptr;
    ptReader->stepCount = 0;
    // Must fall to 0 along with the pointer: with a stale capacity of 8 and a count of 0,
    // GrowStepResults would allocate nothing and the next append would write through null.
    ptReader->stepCapacity = 0;
}
