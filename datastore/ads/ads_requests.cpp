// The requests on additional data sets (codes 17 to 20, 23 and 26): adding
// and deleting a set, and the lists that describe the sets. Each leaves its
// status in the request.
#include <cstring>
#include <new>

#include "datastore/ads/ads_reader.h"
#include "datastore/store_codes.h"
#include "datastore/store_instance.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_string.h"

namespace kt::store {
namespace {

// For requests whose pvInstance holds the store instance. AdsDelete gets an AdsRecord in the same
// field and must not use this.
StoreInstance *InstanceOf(const LL2Request *request) { return static_cast<StoreInstance *>(request->pvInstance); }

void Finish(LL2Request *request, StatusCode status) { request->iStatus = status; }

// The entry carries the record's own address, so it is meaningful only until that record is freed.
AdsInfoEntry InfoOf(AdsRecord *record) { return AdsInfoEntry{record, record->sName, record->qwFirst, record->qwEnd}; }

// Grows one of the instance's result buffers to count entries.
AdsInfoEntry *ResultBuffer(uint8_t **buffer, uint64_t count) {
    // The block may move, so entries handed out earlier from the same buffer are void after this
    // call. AdsInfo and AdsObjectInfo share pbyAdsResult1, so each replaces the other's result;
    // AdsChildSetInfo has pbyAdsResult2 to itself.
    void *grown = _ReAllocFixed(*buffer, 0, count * sizeof(AdsInfoEntry));
    if (grown == nullptr) return nullptr;
    *buffer = static_cast<uint8_t *>(grown);
    return static_cast<AdsInfoEntry *>(grown);
}

StatusCode NoMemory() { return _ErrorSignal(KT_ERR_NO_MEMORY, "Additional data set list", 1); }

// One pass over the chain rejects a name already open, finds the highest end in use and finds the
// link to append to. With a tree size of 1000 and sets [1000, 1500) and [1500, 1800), the new set
// starts at 1800, and still does after the first of them is deleted: gaps are not refilled, and
// open sets never change position.
StatusCode Add(StoreInstance *instance, const char *name, AdsRecord **out) {
    if (name == nullptr) name = "";
    uint64_t first = InstanceTreeSize(instance);
    AdsRecord **tail = &instance->ptAdsChain;
    for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        if (std::strcmp(record->sName, name) == 0) return KT_ERR_LL2_ADS_OPEN;
        if (record->qwEnd > first) first = record->qwEnd;
        tail = &record->ptNext;
    }
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(AdsRecord));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AdsAdd", 1);
    // Zeroed memory alone is not a valid record: fields such as qwWindowStart and the slots'
    // qwBlock must start as kAdsNone, which the member initializers set.
    auto *record = new (block) AdsRecord();
    record->ptInstance = instance;
    record->qwFirst = first;
    const StatusCode status = AdsOpenRecord(record, instance, name);
    // The record is not linked yet and a failed open leaves nothing to close, so destroying and
    // freeing it is enough; the chain stays as it was.
    if (status != KT_OK) {
        record->~AdsRecord();
        KTFreeFixed(record);
        return status;
    }
    KTStrCpyMax(record->sName, name, kAdsNameSize);
    *tail = record;
    if (out != nullptr) *out = record;
    return KT_OK;
}

// Objects of the set on the position stack go before the set: they sit at
// its head, above the main-tree object that their block hangs below, which
// becomes the current object.
void DropSetObjects(StoreInstance *instance, const AdsRecord *record) {
    // DestroyCacheObject returns the object that becomes the new top. The loop stops at the first
    // object that is not of this set, so the stack below it is untouched.
    while (instance->ptStack != nullptr && instance->ptStack->ptAds == record) {
        instance->ptStack = DestroyCacheObject(instance, instance->ptStack);
    }
}

// The kind of the current object for code 20: 0 main tree, 2 below a range,
// 4 an ancillary data object, else 1.
uint32_t KindOf(const CacheObject *object) {
    if (object->ptAds == nullptr) return 0;
    // Tested before the ancillary code, so an ancillary object directly below a range gives 2, not
    // 4.
    if (object->ptParent != nullptr && object->ptParent->wObjectCode == KT_OBJ_RANGE) return 2;
    if (object->wObjectCode == kObjAncillary) return 4;
    return 1;
}

}  // namespace

// Slot 5 holds the name and slot 6 the address that receives the new record; that address may be
// null and is written only on success.
void AdsAdd(LL2Request *request) {
    StoreInstance *instance = InstanceOf(request);
    if (instance == nullptr) return Finish(request, KT_ERR_LL2_NO_OBJECT);
    Finish(request, Add(instance, reinterpret_cast<const char *>(KT_LL2_SLOT(request, 5)),
                        reinterpret_cast<AdsRecord **>(KT_LL2_SLOT(request, 6))));
    // A failed addition frees the tables it made, whose words may be kept.
    ForgetCachedWords(instance);
}

void AdsDelete(LL2Request *request) {
    auto *record = static_cast<AdsRecord *>(request->pvInstance);
    // Set before the checks, so a null record or one that is not in its instance's chain also ends
    // with KT_OK and changes nothing.
    Finish(request, KT_OK);
    if (record == nullptr || record->ptInstance == nullptr) return;
    StoreInstance *instance = record->ptInstance;
    for (AdsRecord **link = &instance->ptAdsChain; *link != nullptr; link = &(*link)->ptNext) {
        if (*link != record) continue;
        // Stack objects point to the record through ptAds, so they must go while it still exists.
        DropSetObjects(instance, record);
        instance->tTagStreams.Forget();
        ForgetCachedWords(instance);
        *link = record->ptNext;
        // AdsDestroyChain frees every record it can reach through ptNext; without this cut the
        // sets added later would be destroyed too.
        record->ptNext = nullptr;
        AdsDestroyChain(record);
        return;
    }
}

// Returns the count in slot 5 and the entries, in order of addition, in slot 6. With no open set
// these are 0 and null, and the result buffer is left alone.
void AdsInfo(LL2Request *request) {
    StoreInstance *instance = InstanceOf(request);
    if (instance == nullptr) return Finish(request, KT_ERR_LL2_NO_OBJECT);
    uint64_t count = 0;
    for (const AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) ++count;
    AdsInfoEntry *entries = nullptr;
    if (count != 0) {
        entries = ResultBuffer(&instance->pbyAdsResult1, count);
        if (entries == nullptr) return Finish(request, NoMemory());
        uint64_t i = 0;
        for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
            entries[i++] = InfoOf(record);
        }
    }
    KT_LL2_SLOT(request, 5) = count;
    KT_LL2_SLOT(request, 6) = reinterpret_cast<uint64_t>(entries);
    Finish(request, KT_OK);
}

void AdsObjectInfo(LL2Request *request) {
    StoreInstance *instance = InstanceOf(request);
    if (instance == nullptr || instance->ptStack == nullptr) return Finish(request, KT_ERR_LL2_NO_OBJECT);
    const CacheObject *current = instance->ptStack;
    const uint32_t kind = KindOf(current);
    // For a main-tree object slot 6 is not written, so callers must look at the kind in slot 5
    // first.
    if (kind != 0) {
        AdsInfoEntry *entry = ResultBuffer(&instance->pbyAdsResult1, 1);
        if (entry == nullptr) return Finish(request, NoMemory());
        *entry = InfoOf(current->ptAds);
        KT_LL2_SLOT(request, 6) = reinterpret_cast<uint64_t>(entry);
    }
    // Climbs to the nearest enclosing main-tree object. For a set object at 1520 whose block hangs
    // below the main-tree object at 300, slot 7 becomes 300; a main-tree object yields its own
    // position.
    const CacheObject *main = current;
    while (main->ptAds != nullptr && main->ptParent != nullptr) main = main->ptParent;
    KT_LL2_SLOT(request, 5) = kind;
    KT_LL2_SLOT(request, 7) = main->qwPos;
    Finish(request, KT_OK);
}

void AdsFlags(LL2Request *request) {
    StoreInstance *instance = InstanceOf(request);
    if (instance == nullptr) return Finish(request, KT_ERR_LL2_NO_OBJECT);
    uint32_t flags = 0;
    for (const AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        // Sets with flags 1 and 4 give 5: a bit tells that at least one set has it, not which.
        // Without sets the result is 0.
        flags |= record->dwFlags;
    }
    KT_LL2_SLOT(request, 5) = flags;
    Finish(request, KT_OK);
}

void AdsChildSetInfo(LL2Request *request) {
    StoreInstance *instance = InstanceOf(request);
    if (instance == nullptr) return Finish(request, KT_ERR_LL2_NO_OBJECT);
    const uint64_t position = KT_LL2_SLOT(request, 5);
    uint64_t sets = 0;
    for (const AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) ++sets;
    AdsInfoEntry *entries = nullptr;
    uint64_t count = 0;
    if (sets != 0) {
        // Sized for every open set, since the number of matches is known only after the lookups.
        entries = ResultBuffer(&instance->pbyAdsResult2, sets);
        if (entries == nullptr) return Finish(request, NoMemory());
        for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
            uint64_t start = 0, end = 0;
            // kAdsNone accepts any block below the position; only the status matters here, and the
            // bounds are dropped.
            const StatusCode status = LookupDeltaDts(record, position, kAdsNone, &start, &end);
            if (status == KT_ERR_LL2_ADS_NO_ENTRY) continue;
            if (status != KT_OK) break;
            // Matches are packed without gaps: if the first and third of three sets have a block
            // there, they fill entries 0 and 1 and count is 2.
            entries[count++] = InfoOf(record);
        }
    }
    KT_LL2_SLOT(request, 6) = count;
    // Not null when sets are open but none matches, so callers must go by the count in slot 6.
    KT_LL2_SLOT(request, 7) = reinterpret_cast<uint64_t>(entries);
    Finish(request, KT_OK);
}

}  // namespace kt::store
