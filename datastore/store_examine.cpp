// KTLL2_ExaminePosition: what lies below a position that a caller may want
// to pick. Below an organisation, a match scan with an empty input reaches
// every leaf; the organisations met, and the leaves that belong to no
// organisation, are listed once each, the rest are marked away.
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "datastore/tree/store_tree.h"
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_store.h"

namespace kt::store {
namespace {

constexpr uint64_t kExamineStep = 16;
// Mark bits of ExamineEntry::qwMarks; an entry with either bit set is left out of the result.
constexpr uint64_t kMarkInOrganisation = 0x1;
constexpr uint64_t kMarkFollowed = 0x2;
constexpr uint32_t kMatchScanVersion = 5;

// Shared by ExaminePosition and its scan callback, which gets the address through slot 12; valid
// only while that scan request runs.
struct ExamineContext {
    StoreInstance *instance;
    StatusCode status;
    bool organisation;
};

// Climbs from the current object to the root, so PositionSearch must have set the stack first.
// Organisations supplied by an additional data set do not count.
bool StackHasOrganisation(const StoreInstance *instance) {
    for (const CacheObject *object = instance->ptStack; object != nullptr; object = object->ptParent) {
        if (object->wObjectCode == KT_OBJ_ORGANISATION && object->ptAds == nullptr) return true;
    }
    return false;
}

// Grows a u64-sized array of the instance by 16 entries at a time.
template <typename T>
StatusCode Reserve(T *&array, uint64_t &capacity, uint64_t needed, const char *detail) {
    if (needed <= capacity) return KT_OK;
    // One step is added whatever is needed, so a caller may ask for at most 16 entries beyond the
    // capacity; the callers here ask for one or two beyond what is filled. array and capacity
    // change together and only on success.
    const uint64_t grown = capacity + kExamineStep;
    auto *moved = static_cast<T *>(_ReAllocFixed(array, 0, grown * sizeof(T)));
    if (moved == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1);
    array = moved;
    capacity = grown;
    return KT_OK;
}

ExamineEntry *FindEntry(StoreInstance *instance, uint64_t position) {
    for (uint64_t i = 0; i < instance->qwExamineCount; ++i) {
        if (instance->ptExamine[i].qwPos == position) return &instance->ptExamine[i];
    }
    return nullptr;
}

StatusCode CollectItems(void *user, MatchItem *items, uint32_t count, const char *rangeText, int leaf, LLD *lld) {
    (void)rangeText;
    (void)leaf;
    (void)lld;
    auto *context = static_cast<ExamineContext *>(user);
    StoreInstance *instance = context->instance;
    bool organisationHere = false;
    uint64_t organisationPos = KT_MATCH_END_POS;
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        const MatchItem &item = items[i];
        // Should one call bring several such organisations, the last one's position is kept and
        // the others are marked with the rest below. The test stands before the duplicate check so
        // that an organisation listed by an earlier call still marks its companions.
        if (item.tElement.wObjectCode == KT_OBJ_ORGANISATION && item.tElement.wLevel == 0) {
            organisationHere = true;
            context->organisation = true;
            organisationPos = item.dwPos;
        }
        if (FindEntry(instance, item.dwPos) != nullptr) continue;
        const StatusCode status = Reserve(instance->ptExamine, instance->qwExamineCapacity,
                                          instance->qwExamineCount + 1, "Resizing position array");
        if (status != KT_OK) return context->status = status;
        const bool last = i + 1 >= count || items[i + 1].dwPos == KT_MATCH_END_POS;
        // The follower is the position of the next item, or 0 for the last: positions 40, 25, 10
        // give (40, 25), (25, 10), (10, 0). A position met again keeps its first follower.
        instance->ptExamine[instance->qwExamineCount++] = ExamineEntry{item.dwPos, last ? 0 : items[i + 1].dwPos, 0};
    }
    if (organisationHere) {
        for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
            // With an organisation at 25 among 40, 25 and 10, the entries 40 and 10 are marked,
            // whether this call or an earlier one added them; a mark stays for the rest of the
            // run.
            if (items[i].dwPos == organisationPos) continue;
            ExamineEntry *entry = FindEntry(instance, items[i].dwPos);
            if (entry != nullptr) entry->qwMarks |= kMarkInOrganisation;
        }
    }
    return KT_OK;
}

// Gives the list for a position with no organisation to pick from: the position itself and a
// closing 0, in the instance's result array.
StatusCode OnlyThePosition(StoreInstance *instance, uint64_t position) {
    const StatusCode status = Reserve(instance->pdwExamineResult, instance->qwExamineResultCapacity, 2,
                                      "Resizing return buffer");
    if (status != KT_OK) return status;
    instance->pdwExamineResult[0] = position;
    instance->pdwExamineResult[1] = 0;
    return KT_OK;
}

}  // namespace

StatusCode ExaminePosition(StoreInstance *instance, uint64_t position, uint64_t **result) {
    StatusCode status = PositionSearch(instance, position);
    if (status != KT_OK) return status;
    if (!StackHasOrganisation(instance)) {
        status = OnlyThePosition(instance, position);
        if (status == KT_OK) *result = instance->pdwExamineResult;
        return status;
    }

    instance->qwExamineCount = 0;
    ExamineContext context{instance, KT_OK, false};
    LL2Request scan{};
    scan.qwSize = sizeof scan;
    scan.dwVersion = kMatchScanVersion;
    scan.dwFunction = KT_LL2_MATCH_SCAN;
    scan.pvInstance = instance;
    KT_LL2_SLOT(&scan, 5) = 1;  // mode 1: KTLL2_MatchToData
    KT_LL2_SLOT(&scan, 6) = position;
    KT_LL2_SLOT(&scan, 11) = reinterpret_cast<uint64_t>("");
    KT_LL2_SLOT(&scan, 12) = reinterpret_cast<uint64_t>(&context);
    // The callback travels as an integer, so the compiler cannot check it: CollectItems must keep
    // the exact signature the match scan calls.
    KT_LL2_SLOT(&scan, 13) = reinterpret_cast<uint64_t>(&CollectItems);
    KTLL2Access(&scan);
    // A failure inside the callback comes first, since it names the cause whatever status the scan
    // itself reports.
    status = context.status != KT_OK ? context.status : static_cast<StatusCode>(scan.iStatus);
    if (status != KT_OK) return status;
    if (!context.organisation) {
        status = OnlyThePosition(instance, position);
        if (status == KT_OK) *result = instance->pdwExamineResult;
        return status;
    }

    // A leaf that another listed leaf leads to is not listed itself.
    ExamineEntry *entries = instance->ptExamine;
    const uint64_t count = instance->qwExamineCount;
    for (uint64_t i = 0; i < count; ++i) {
        if ((entries[i].qwMarks & kMarkInOrganisation) != 0) continue;
        for (uint64_t j = 0; j < count; ++j) {
            // Entry i is marked when its own follower is listed: of (40, 25), (25, 10), (10, 0)
            // only 10 stays. kMarkFollowed is not tested, so 25, though marked itself, still
            // counts as the follower of 40 and the order of the entries does not matter.
            if (j != i && (entries[j].qwMarks & kMarkInOrganisation) == 0 && entries[i].qwFollower == entries[j].qwPos) {
                entries[i].qwMarks |= kMarkFollowed;
                break;
            }
        }
    }
    uint64_t listed = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (entries[i].qwMarks != 0) continue;
        status = Reserve(instance->pdwExamineResult, instance->qwExamineResultCapacity, listed + 2,
                         "Resizing return buffer");
        if (status != KT_OK) return status;
        instance->pdwExamineResult[listed++] = entries[i].qwPos;
    }
    // Needed when no entry was listed and the loop reserved nothing: the result is then a lone 0.
    status = Reserve(instance->pdwExamineResult, instance->qwExamineResultCapacity, listed + 1,
                     "Resizing return buffer");
    if (status != KT_OK) return status;
    instance->pdwExamineResult[listed] = 0;
    *result = instance->pdwExamineResult;
    return KT_OK;
}

}  // namespace kt::store

// On success *ppqwResult points to a list ended by 0 that belongs to the instance: the caller must
// not free it, and the next examination overwrites it. On failure *ppqwResult is left as it was.
extern "C" KT_API StatusCode KTLL2_ExaminePosition(void *pvInstance, uint64_t qwPosition, uint64_t **ppqwResult) {
    if (!kt::LibraryStarted()) return KT_ERR_LL2_NOT_STARTED;
    if (pvInstance == nullptr || ppqwResult == nullptr) return KT_ERR_LL2_NO_OBJECT;
    return kt::NoExceptionStatus([&] {
        return kt::store::ExaminePosition(static_cast<kt::store::StoreInstance *>(pvInstance), qwPosition,
                                          ppqwResult);
    });
}
