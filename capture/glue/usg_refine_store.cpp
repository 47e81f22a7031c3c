// The glue's requests to the address data store (KTLL2Access): position,
// read, move and pack, each a request block filled and run in place.
#include "capture/glue/usg_refine.h"

namespace kt::capture::glue {
namespace {

// Each function builds a fresh request block, puts its inputs in numbered slots, runs the block
// through KTLL2Access and copies the answer out of the same block. Position and move requests act
// on a current object kept behind the store handle, so the reads answer for wherever the last
// successful request left it, and callers must order their calls accordingly. On failure the two
// LLD readers set their output to null, while position and move leave the caller's outputs
// untouched.
constexpr uint32_t kStoreKeepRange = 1;

// The empty braces clear the block, so slots a caller does not fill hold no stack leftovers.
LL2Request StoreRequest(void *store, uint32_t code) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = code;
    request.pvInstance = store;
    return request;
}

// The outcome is taken from the block itself, and the block is passed by reference because callers
// read result slots after the run.
StatusCode StoreRun(LL2Request &request) {
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// Keeps the low 32 bits of a 64-bit slot: 0x10000000B gives 11.
uint32_t StoreLow(uint64_t slot) { return static_cast<uint32_t>(slot & 0xffffffffu); }

}  // namespace

StatusCode UsgStorePosition(void *store, uint64_t position, uint32_t *objectCode) {
    LL2Request request = StoreRequest(store, KT_LL2_POSITION);
    KT_LL2_SLOT(&request, 5) = position;
    const StatusCode status = StoreRun(request);
    if (status == KT_OK && objectCode != nullptr) *objectCode = StoreLow(KT_LL2_SLOT(&request, 6));
    return status;
}

StatusCode UsgStoreReadLLD(void *store, LLD **lld) {
    LL2Request request = StoreRequest(store, KT_LL2_GET_LLD);
    const StatusCode status = StoreRun(request);
    *lld = status == KT_OK ? reinterpret_cast<LLD *>(KT_LL2_SLOT(&request, 5)) : nullptr;
    return status;
}

StatusCode UsgStoreReadMerged(void *store, LLD **lld) {
    LL2Request request = StoreRequest(store, KT_LL2_READ_MERGED);
    KT_LL2_SLOT(&request, 7) = kStoreKeepRange;
    KT_LL2_SLOT(&request, 8) = KT_LLD_NONE;
    const StatusCode status = StoreRun(request);
    *lld = status == KT_OK ? reinterpret_cast<LLD *>(KT_LL2_SLOT(&request, 5)) : nullptr;
    return status;
}

// The caller picks the direction through code. KT_ERR_LL2_NO_OBJECT comes back unchanged, and the
// filter relies on it to recognise a childless object and the end of a sibling list.
StatusCode UsgStoreMove(void *store, uint32_t code, uint64_t *position, uint32_t *objectCode) {
    LL2Request request = StoreRequest(store, code);
    const StatusCode status = StoreRun(request);
    if (status != KT_OK) return status;
    if (position != nullptr) *position = KT_LL2_SLOT(&request, 5);
    if (objectCode != nullptr) *objectCode = StoreLow(KT_LL2_SLOT(&request, 6));
    return KT_OK;
}

// The slots carry the addresses of the caller's buffer pointer and counters, not their values, so
// these variables must stay alive during the call.
StatusCode UsgStorePackNext(void *store, const LLD *lld, uint8_t **buffer, uint64_t *used, uint64_t *capacity) {
    LL2Request request = StoreRequest(store, KT_LL2_PACK_NEXT);
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(lld);
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(buffer);
    KT_LL2_SLOT(&request, 7) = reinterpret_cast<uint64_t>(used);
    KT_LL2_SLOT(&request, 8) = reinterpret_cast<uint64_t>(capacity);
    return StoreRun(request);
}

StatusCode UsgStoreNewNextList(void *store) {
    LL2Request request = StoreRequest(store, KT_LL2_NEW_NEXT_LIST);
    return StoreRun(request);
}

}  // namespace kt::capture::glue
