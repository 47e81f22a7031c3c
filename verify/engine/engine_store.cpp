// The engine's wrappers over the address data store's requests: each fills
// one request block, calls the store and hands back its status and results.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/engine_store.h"

#include <cstring>
#include <string>
#include <string_view>

#include "datastore/lld/lld_combine.h"
#include "datastore/store_block_recycler.h"
#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_status_store.h"
#include "kt_store.h"

namespace kt::engine {
namespace {

constexpr uint32_t kStoreRequestVersion = 5;
constexpr uint64_t kStorePositionMask = ~uint64_t{0x80000000u};  // bit 31 marks positions elsewhere
constexpr size_t kStoreSetNameMax = 64;
constexpr uint32_t kStoreEmptyObject = 9;  // an object without contents

uint64_t StoreSlot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Zeroing the whole block first means that slots a wrapper does not set go out as 0.
LL2Request StoreRequest(void *handle, uint32_t code) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kStoreRequestVersion;
    request.dwFunction = code;
    request.pvInstance = handle;
    return request;
}

StatusCode StoreCall(LL2Request &request) {
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

uint32_t StoreLow(uint64_t slot) { return static_cast<uint32_t>(slot & 0xffffffffu); }

// What makes a name unusable as a set name, or empty when it is plain.
const char *StoreNameFault(std::string_view name) {
    if (name.empty()) return "empty";
    if (name.size() > kStoreSetNameMax) return "longer than 64 bytes";
    for (const char c : name) {
        // Compared as unsigned, since with a signed char the bytes from 0x80 up would be negative
        // and count as control bytes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control byte";
        if (c == '/' || c == '\\') return "holds a path separator";
    }
    if (name.find("..") != std::string_view::npos) return "holds \"..\"";
    return nullptr;
}

// Compares whole comma-separated entries, case included, after trimming spaces. With the list "AB,
// CD" and the name "CD", the first pass rejects "AB" and drops three bytes, the second trims " CD"
// and matches; the name "C" would not match.
bool StoreListNames(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (entry == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// A field filled to its last byte has no terminator, so the length is bounded by N.
template <size_t N>
std::string_view StoreField(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Refuses (-1000, signalled) a set name that is not a plain name the data
// set declares. A name with control bytes is not echoed in the detail.
StatusCode StoreCheckSetName(const EngineInstance *instance, const char *name) {
    if (EngineIsDeclaredSet(instance, name)) return KT_OK;
    const std::string_view text(name, strnlen(name, kStoreSetNameMax + 1));
    kt::String detail = "VOV: Suppression set name ";
    const char *fault = StoreNameFault(text);
    if (fault != nullptr) {
        detail += fault;
    } else {
        detail += "not declared by the data set: ";
        detail += text;
    }
    return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, detail.c_str(), 1);
}

StatusCode StoreAddSet(void *store, const char *name) {
    LL2Request add = StoreRequest(store, KT_LL2_ADS_ADD);
    KT_LL2_SLOT(&add, 5) = StoreSlot(name);
    KT_LL2_SLOT(&add, 6) = 0;
    return StoreCall(add);
}

// Both read requests share this layout: the selector goes in slot 6 and the record comes back in
// slot 5. Slot 5 is copied out whatever the status, so lld must not be null.
StatusCode StoreRead(void *store, uint32_t code, LLD **lld, uint64_t selector) {
    LL2Request read = StoreRequest(store, code);
    KT_LL2_SLOT(&read, 5) = 0;
    KT_LL2_SLOT(&read, 6) = selector;
    KT_LL2_SLOT(&read, 7) = 0;
    KT_LL2_SLOT(&read, 8) = 0;
    const StatusCode status = StoreCall(read);
    *lld = reinterpret_cast<LLD *>(static_cast<uintptr_t>(KT_LL2_SLOT(&read, 5)));
    return status;
}

}  // namespace

bool EngineIsDeclaredSet(const EngineInstance *instance, const char *name) {
    if (instance == nullptr || name == nullptr) return false;
    // Looks at no more than 65 bytes: a longer name comes out as 65, which StoreNameFault refuses,
    // without scanning on for its terminator.
    const std::string_view text(name, strnlen(name, kStoreSetNameMax + 1));
    if (StoreNameFault(text) != nullptr) return false;
    return StoreListNames(StoreField(instance->declaredSets), text);
}

StatusCode OpenDataAPI(EngineInstance *instance, void *dataSetRecord) {
    const EngineCacheOptions &cache = instance->settings.cache;
    // These copies add the terminator that a full field lacks. The slots carry bare addresses from
    // c_str(), so the strings must live until StoreCall returns.
    const kt::String baseName(StoreField(instance->indexBaseName));
    const kt::String directory(StoreField(instance->dataDirectory));
    const kt::String additional(StoreField(instance->additionalSets));

    // The previous handle is overwritten, not closed, so an open store has to go through
    // CloseDataAPI first.
    instance->sources.store = nullptr;
    LL2Request open = StoreRequest(&instance->sources.store, KT_LL2_OPEN);
    KT_LL2_SLOT(&open, 5) = StoreSlot(dataSetRecord);
    KT_LL2_SLOT(&open, 6) = StoreSlot(baseName.c_str());
    KT_LL2_SLOT(&open, 7) = StoreSlot(directory.c_str());
    KT_LL2_SLOT(&open, 8) = 0;   // initial position
    KT_LL2_SLOT(&open, 9) = 0;   // filled from the tree header
    KT_LL2_SLOT(&open, 10) = 0;  // file flag
    // Modes 1 and 2 are passed on; any other value is sent as 0.
    KT_LL2_SLOT(&open, 11) = cache.sieveCacheMode == 1 || cache.sieveCacheMode == 2 ? cache.sieveCacheMode : 0;
    // Two settings share the slot: storeInMemory in the low 32 bits, storeObjectCache in the high.
    // Widening has to come before the shift; 1 and 16 give 0x1000000001.
    KT_LL2_SLOT(&open, 12) = uint64_t{cache.storeInMemory} | (uint64_t{cache.storeObjectCache} << 32);
    KT_LL2_SLOT(&open, 13) = StoreSlot(additional.c_str());
    StatusCode status = StoreCall(open);
    if (status != KT_OK) {
        instance->sources.store = nullptr;
        return _ErrorSignal(status, "VOV: Unable to open data files", 0);
    }

    const EngineSettings &settings = instance->settings;
    // From here on a failure returns with the store still open in sources.store, so closing it is
    // left to the caller. A null suppressionSets adds nothing, whatever the count.
    for (uint32_t i = 0; i < settings.suppressionCount && settings.suppressionSets != nullptr; ++i) {
        const char *name = settings.suppressionSets[i].code;
        // Checked first so that StoreAddSet gets only names listed in declaredSets. A refusal is
        // already signalled there, so its status is returned as it is.
        status = StoreCheckSetName(instance, name);
        if (status != KT_OK) return status;
        status = StoreAddSet(instance->sources.store, name);
        if (status != KT_OK) return _ErrorSignal(status, "VOV: Unable to open suppression ADS file", 0);
    }
    return KT_OK;
}

// The status of the close is dropped and the handle cleared regardless, so a second call returns
// at the first test.
void CloseDataAPI(void **store) {
    if (store == nullptr || *store == nullptr) return;
    LL2Request close = StoreRequest(store, KT_LL2_CLOSE);
    StoreCall(close);
    *store = nullptr;
}

StatusCode GlueMoveLLD(void *store, uint32_t movement, uint64_t *position, uint32_t *objectCode) {
    // The movement is sent unchanged as the request's function code, so the kMove* values must
    // equal the store's own codes.
    LL2Request move = StoreRequest(store, movement);
    const StatusCode status = StoreCall(move);
    if (status != KT_OK) return status;
    if (position != nullptr) *position = KT_LL2_SLOT(&move, 5);
    if (objectCode != nullptr) *objectCode = StoreLow(KT_LL2_SLOT(&move, 6));
    return KT_OK;
}

StatusCode PositionLLData(void *store, uint32_t *objectCode, uint64_t position) {
    LL2Request request = StoreRequest(store, KT_LL2_POSITION);
    // Only bit 31 is cleared: 0x80000010 becomes 0x10, and the bits above it stay.
    KT_LL2_SLOT(&request, 5) = position & kStorePositionMask;
    const StatusCode status = StoreCall(request);
    if (status == KT_OK && objectCode != nullptr) *objectCode = StoreLow(KT_LL2_SLOT(&request, 6));
    return status;
}

StatusCode GlueReadLLData(void *store, LLD **lld, uint64_t selector) {
    return StoreRead(store, KT_LL2_GET_LLD, lld, selector);
}

StatusCode GlueReadMergedLLData(void *store, LLD **lld, uint64_t selector) {
    return StoreRead(store, KT_LL2_READ_MERGED, lld, selector);
}

// The first record goes where other requests put the store handle. A null second record makes this
// a copy, which is how CopyLLData uses it.
StatusCode MergeLLData(LLD *first, LLD *second, LLD **result) {
    LLD *const before = result != nullptr ? *result : nullptr;
    LL2Request combine = StoreRequest(first, KT_LL2_COMBINE);
    KT_LL2_SLOT(&combine, 5) = StoreSlot(second);
    KT_LL2_SLOT(&combine, 6) = StoreSlot(result);
    const StatusCode status = StoreCall(combine);
    // A changed pointer is the sign that the failed call wrote a record. An unchanged one is still
    // the caller's own value and must not be destroyed.
    if (status != KT_OK && result != nullptr && *result != before) {
        // A failed combination can hand back a partly built record: it is
        // freed here, so that no caller has to.
        KTLL2_DestroyData(result);
        *result = before;
    }
    return status;
}

StatusCode CopyLLData(LLD *lld, LLD **result) { return MergeLLData(lld, nullptr, result); }

// Works as MergeLLData does, but calls CombineLLD directly with the instance's recordBlocks. The
// result pointer is read at once, so it must not be null.
StatusCode MergeKeptLLData(EngineInstance *instance, LLD *first, LLD *second, LLD **result) {
    LLD *const before = *result;
    const StatusCode status = store::CombineLLD(first, second, result, &instance->recordBlocks);
    if (status != KT_OK && *result != before) {
        GiveBackLLData(instance, result);
        *result = before;
    }
    return status;
}

StatusCode CopyKeptLLData(EngineInstance *instance, LLD *lld, LLD **result) {
    return MergeKeptLLData(instance, lld, nullptr, result);
}

void GiveBackLLData(EngineInstance *instance, LLD **lld) {
    store::RecycleRecord(&instance->recordBlocks, *lld);
    *lld = nullptr;
}

// Tries the next sibling and, when there is none, climbs one level and tries again, so the
// object's own children are skipped. If B has the child C and the sibling D, starting at C finds
// no sibling, climbs to B and gives D. The store's current position moves along.
StatusCode GetNextPos(void *store, uint64_t position, uint64_t *next, uint32_t *objectCode) {
    StatusCode status = PositionLLData(store, nullptr, position);
    if (status != KT_OK) return status;
    for (;;) {
        status = GlueMoveLLD(store, kMoveNext, next, objectCode);
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
        status = GlueMoveLLD(store, kMoveUp, nullptr, nullptr);
        // With no parent left the tree is exhausted. That is reported as success, so callers must
        // test for kNoNextPosition and not rely on the status.
        if (status == KT_ERR_LL2_NO_OBJECT) {
            if (next != nullptr) *next = kNoNextPosition;
            if (objectCode != nullptr) *objectCode = 0;
            return KT_OK;
        }
        if (status != KT_OK) return status;
    }
}

// Steps down to the first child to learn its ObjectCode, then back up. The two outputs are never
// both 1.
StatusCode FindNullChild(void *store, uint64_t position, uint32_t *nullChild, uint32_t *noChild) {
    if (nullChild != nullptr) *nullChild = 0;
    if (noChild != nullptr) *noChild = 0;
    StatusCode status = PositionLLData(store, nullptr, position);
    if (status != KT_OK) return status;
    uint32_t childCode = 0;
    status = GlueMoveLLD(store, kMoveDown, nullptr, &childCode);
    if (status == KT_ERR_LL2_NO_OBJECT) {
        if (noChild != nullptr) *noChild = 1;
        return KT_OK;
    }
    if (status != KT_OK) return status;
    if (childCode == kStoreEmptyObject && nullChild != nullptr) *nullChild = 1;
    // Undoes the step down. Its status becomes the result, so a failure here can follow a
    // nullChild already set to 1.
    return GlueMoveLLD(store, kMoveUp, nullptr, nullptr);
}

}  // namespace kt::engine
