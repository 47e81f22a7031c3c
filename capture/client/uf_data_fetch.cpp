// The framework's data requests (2002) by kind: the children of references
// into the current list, the data of one position, and the objects at the
// references of a moniker (as a list, or merged into one entry).
#include <algorithm>
#include <cstring>

#include "capture/client/uf_data.h"
#include "capture/format/ufdump.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/uf_messages.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_capture_sort.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::capture {

namespace {

constexpr uint32_t kFetchDumpLevel = 3;

StatusCode FetchSend(UFInstance *session, uint32_t kind, uint32_t threshold, bool withFilters, uint64_t count,
                     const uint64_t *references) {
    kt::WireVector<uint8_t> body;
    const StatusCode status = BuildGetDataMessage(session, kind, threshold, withFilters, count, references, &body);
    if (status != KT_OK) return status;
    return SendDataMessage(session, kUfMsgGetData, body);
}

// The children of an entry whose data holds neither a lower object nor a
// street are asked for with the four object filters.
bool FetchWantsFilters(const Picklist *list) {
    const PicklistItem *from = list != nullptr ? list->ptStepFrom : nullptr;
    if (from == nullptr || from->ptData == nullptr) return false;
    int lower = 0;
    int street = 0;
    MatchLevel(from->ptData, &lower, &street);
    return !lower && !street;
}

// One entry came back per distinct reference: each run of equal references
// (the references are sorted) gets a copy of its entry appended for every
// repetition.
StatusCode ExpandDuplicateMatches(Picklist *list, uint64_t count, const uint64_t *references) {
    const uint64_t held = list->dwExactMatches;
    for (uint64_t run = 0; run < count;) {
        uint64_t end = run + 1;
        while (end < count && references[end] == references[run]) ++end;
        uint64_t source = held;
        for (uint64_t i = 0; i < held && source == held; ++i) {
            const PicklistItem &entry = list->ptItems[i];
            if (entry.dwDataObjects > 0 && entry.pdwDataObject != nullptr && entry.pdwDataObject[0] == references[run])
                source = i;
        }
        for (uint64_t repeat = run + 1; repeat < end && source < held; ++repeat) {
            PicklistItem *copy = nullptr;
            StatusCode status = TakeoverAppendEntry(list, "reallocating match array", &copy);
            if (status != KT_OK) return status;
            status = CopyMatch(copy, &list->ptItems[source], 1, kAnyCode, kAnyCode, 0, 0);
            if (status != KT_OK) return status;
        }
        run = end;
    }
    return KT_OK;
}

}  // namespace

StatusCode GetDataFromServer(UFInstance *session, uint64_t count, const uint64_t *references, int thresholdFlag) {
    const uint32_t threshold = thresholdFlag != 0
                                   ? kUfThresholdAll
                                   : static_cast<uint32_t>(std::min<uint64_t>(session->dwThreshold, UINT32_MAX));
    const StatusCode status =
        FetchSend(session, kUfKindChildren, threshold, FetchWantsFilters(session->ptCurrent), count, references);
    DumpPicklist(kFetchDumpLevel, session, "ufin_GetDataFromServer");
    return status;
}

StatusCode GetUFSingleData(UFInstance *session, uint64_t reference, LLD **data) {
    *data = nullptr;
    KTLL2_DestroyLLData(&session->ptData);
    // Nothing of an earlier reply may be handed over for this one.
    KTLL2_DestroyLLData(&session->ptSingleData);
    const uint32_t threshold = static_cast<uint32_t>(std::min<uint64_t>(session->dwThreshold, UINT32_MAX));
    const StatusCode status = FetchSend(session, kUfKindSingle, threshold, false, 1, &reference);
    if (status != KT_OK) return status;
    // A reply in the list form leaves no address: that is no success.
    if (session->ptSingleData == nullptr) return _ErrorSignal(KT_ERR_LL2_NO_OBJECT, "no one-object reply", 1);
    *data = session->ptSingleData;
    session->ptSingleData = nullptr;
    return KT_OK;
}

StatusCode UF_GetMatches(UFInstance *session, uint64_t count, const uint64_t *references) {
    StatusCode status = FetchSend(session, kUfKindObjects, kUfThresholdAll, false, count, references);
    if (status != KT_OK) return status;
    Picklist *list = session->ptCurrent;
    if (list->dwExactMatches < count && (status = ExpandDuplicateMatches(list, count, references)) != KT_OK)
        return status;
    if ((status = SortAddresses(session, list, session->hLocale, 1, 0)) != KT_OK) return status;
    if ((status = AddEntriesWithoutExtraText(list)) != KT_OK) return status;
    const LLD *position = list->ptStepFrom != nullptr ? list->ptStepFrom->ptData : nullptr;
    return BuildMatchedElementArray(session, list, position);
}

StatusCode UF_GetMatch(UFInstance *session, uint64_t count, const uint64_t *references) {
    StatusCode status = FetchSend(session, kUfKindObjects, kUfThresholdAll, false, count, references);
    if (status != KT_OK) return status;
    Picklist *list = session->ptCurrent;
    if (list->dwExactMatches <= 1) return KT_OK;
    for (uint64_t i = 1; i < list->dwExactMatches; ++i) {
        if ((status = MergeMatchEntries(session, &list->ptItems[0], &list->ptItems[i])) != KT_OK) return status;
    }
    // The merged entries are given up; the first one stands for them all.
    for (uint64_t i = 1; i < list->dwExactMatches; ++i) {
        ClearMatchHead(&list->ptItems[i].tChild);
        ClearMatchItem(&list->ptItems[i]);
        std::memset(&list->ptItems[i], 0, sizeof list->ptItems[i]);
    }
    const uint64_t before = list->dwExactMatches;
    list->dwExactMatches = 1;
    list->dwMatches = 1;
    return CreateDataArray(list, before, 1);
}

}  // namespace kt::capture
