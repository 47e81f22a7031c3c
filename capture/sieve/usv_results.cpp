// The drill-down client's search and its answers from the result stack:
// Search and EndSearch, ResultCount (with the take-over of stage-two
// results by the framework), GetResult, GetResultData and GetMode.
#include "capture/sieve/usv_results.h"
#include "kt_general.h"
#include "kt_status_capture.h"

namespace kt::capture::sieve {
namespace {

constexpr uint64_t kUsvResultsInfoFlag = 0x80;  // search flags: status entries in the lists

// ResultCount casts one type to the other, so both need the same layout. Only the sizes are
// compared here; two swapped fields would still pass.
static_assert(sizeof(SieveMatchedElement) == sizeof(UFMatchedElement), "matched elements are handed out as they are");

void UsvResultsEmpty(SieveClientInstance &instance) {
    while (instance.iRefStack >= 0) PopEntry(instance);
}

}  // namespace

// Sends no request itself: it puts the instance back to stage one with an empty stack. Block
// pointers handed out by GetResult end here with their entries.
StatusCode Search(SieveClientInstance &instance, UFEngineSearchRequest *request) {
    UsvResultsEmpty(instance);
    instance.wStage = kUsvStageOne;
    instance.bInfoInPicklists = (request->qwSearchFlags & kUsvResultsInfoFlag) != 0 ? 1 : 0;
    // A step into data replaces dwInternalMode, for instance with the PO box mode, so a new search
    // has to start again from dwMode.
    instance.dwInternalMode = instance.dwMode;
    return KT_OK;
}

StatusCode EndSearch(SieveClientInstance &instance) {
    UsvResultsEmpty(instance);
    if (instance.ptStepLevelHead != nullptr) ResetStepLevels(instance.ptStepLevelHead);
    instance.wStage = kUsvStageNone;
    if (instance.pfnCallUserCallback != nullptr)
        instance.pfnCallUserCallback(instance.pvCallbackContext, KT_UF_CALLBACK_ABANDONED, "", 0);
    instance.bHandling = 1;
    // ListStatus answers KT_ERR_UF_CANCELLED as long as this is set, and Search does not clear it.
    instance.bCancelled = 0;
    return KT_OK;
}

// With an empty stack the counts are 0 and the element pointer is null; ListStatus then answers
// KT_ERR_UF_NO_MATCH, unless the search was cancelled.
StatusCode ResultCount(SieveClientInstance &instance, UFEngineCountReply *reply) {
    const SieveResultEntry *top = TopEntry(instance);
    reply->qwCount = top != nullptr ? top->dwMatchCount : 0;
    reply->qwTotal = top != nullptr ? top->dwActualMatches : 0;
    // Lent, not copied: the entry keeps ownership and PopEntry frees the array.
    reply->ptMatchedElements = top != nullptr ? reinterpret_cast<UFMatchedElement *>(top->ptMatchedAtSV1) : nullptr;
    reply->dwMatchedElementCount = top != nullptr ? top->dwMatchedAtSV1Count : 0;
    reply->dwBusy = 0;
    const bool firstIsStatus =
        top != nullptr && top->dwMatchCount != 0 && (top->ptMatchBlock[0].dwFlags & KT_UF_ITEM_INFORMATIONAL) != 0;
    // A status entry is appended at the end, so it comes first only when the list held nothing
    // before it. Such a list stays with this client.
    const bool takeOver = instance.wStage == kUsvStageTwo && reply->qwCount != 0 && !firstIsStatus;
    reply->dwTakeOver = takeOver ? 1 : 0;
    instance.bHandling = takeOver ? 0 : 1;
    const StatusCode warning = ListStatus(instance, reply->qwTotal, reply->qwCount);
    reply->iWarningStatus = warning;
    DumpSieveInstance(4, instance, "GetResultCount");
    // A single informational entry already tells the user the status, so the call itself succeeds;
    // iWarningStatus still carries the code.
    return reply->qwCount == 1 && firstIsStatus ? KT_OK : warning;
}

StatusCode GetResult(SieveClientInstance &instance, UFEngineResultReply *reply) {
    const SieveResultEntry *entry = TopEntry(instance);
    // An abandoned entry is pushed without blocks, so the results come from the entry directly
    // below it. With nothing below, the call fails like a bad index.
    if (entry != nullptr && (entry->dwFlags & kUsvEntryAbandoned) != 0)
        entry = instance.iRefStack > 0 ? &instance.ptResultStack[instance.iRefStack - 1] : nullptr;
    if (entry == nullptr || reply->qwIndex >= entry->dwMatchCount) return _ErrorSignal(KT_ERR_UF_SIEVE_RESULT, "", 1);
    const SieveMatchBlock &block = entry->ptMatchBlock[reply->qwIndex];
    reply->qwItemFlags = block.dwFlags;
    reply->qwDataRefCount = block.dwDataPointers;
    reply->pqwDataRefs = block.pdwDataObject;
    reply->ptLLD = block.ptData;
    // This text lies inside the block array, so it is lost when the entry is popped and also when
    // AppendBlock moves the array.
    reply->psPicklistText = block.sPicklist;
    reply->psRangeText = block.sRangeMatch;
    reply->dwScore = block.wScore;
    reply->dwUnmatchedCount = 0;
    reply->pvUnmatched = nullptr;
    reply->dwMatchInfoCount = 0;
    reply->ptMatchInfo = nullptr;
    reply->pvOverlayDetails = nullptr;
    reply->dwOverlayDetailCount = 0;
    DumpSieveInstance(4, instance, "GetResult");
    return KT_OK;
}

StatusCode GetResultData(SieveClientInstance &instance, UFEngineResultDataRequest *request) {
    const SieveResultEntry *top = TopEntry(instance);
    const int64_t asked = request->iIndex;
    // The sign is tested before the cast, since -1 as an unsigned number would exceed any count. A
    // negative index is valid and asks for the entry stepped into.
    if (top == nullptr || (asked >= 0 && static_cast<uint64_t>(asked) >= top->dwMatchCount))
        return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "", 1);
    const SieveMatchBlock *block = nullptr;
    if (asked < 0) {
        // The entry stepped into: down through the stage-two and faked entries.
        int32_t i = instance.iRefStack;
        uint64_t index = top->dwSteppedFrom;
        // Each entry passed replaces the index with its own dwSteppedFrom. With entry 0 at stage
        // one, entry 1 at stage two stepped from block 4 and a faked entry 2 on top, the walk ends
        // at i = 0 with index 4.
        while (i >= 0 && (instance.ptResultStack[i].wStage == kUsvStageTwo || instance.ptResultStack[i].bFakedStepIn != 0)) {
            index = instance.ptResultStack[i].dwSteppedFrom;
            --i;
        }
        if (i < 0 || index == kUsvNoOffset || index >= instance.ptResultStack[i].dwMatchCount)
            return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "", 1);
        block = &instance.ptResultStack[i].ptMatchBlock[index];
    } else {
        block = &top->ptMatchBlock[asked];
    }
    // A key without data of its own stands for several addresses (two
    // streets of one name): it has no address, as an entry without data
    // has none in the framework's lists, rather than an empty record.
    if (block->ptData == nullptr) {
        request->ptAddressRecord = nullptr;
        return KT_OK;
    }
    // The instance has one address record, so the next call overwrites what this one returned. Its
    // ptData still belongs to the block.
    instance.tAddress = AddressRecord{};
    instance.tAddress.psText = "";
    instance.tAddress.ptData = block->ptData;
    request->ptAddressRecord = &instance.tAddress;
    return KT_OK;
}

StatusCode GetMode(SieveClientInstance &instance, UFEngineModeRequest *request) {
    request->qwInternalMode = instance.dwInternalMode;
    request->qwStage2Flags = instance.dwStage2Exists;
    return KT_OK;
}

}  // namespace kt::capture::sieve
