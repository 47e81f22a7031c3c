// Restoring what a moniker names as the session's current pick list: a
// search asked of the engine again, a pick list or one entry fetched from
// the framework's server by their data references, or an informational
// entry under the entry it was stepped into.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture/session/uf_session_registry.h"
#include "capture/client/uf_data.h"
#include "capture/format/uf_format.h"
#include "capture/navigation/uf_moniker_codec.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/uf_instance.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_capture_sort.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_moniker.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Takes a decoded moniker through three checks against the session (engine, country, data date)
// and then rebuilds the current list in the way its type letter asks. The rebuilding paths first
// empty the root list and make it current, then fetch or search, and finally lay the details kept
// in the moniker over the result: match numbers, range text, scores, extra text. They all work on
// session->ptCurrent, which the fetch may move away from the root, so it is read again afterwards.
// MonikerToAddress owns the decoded record throughout and releases it at the end.
constexpr char kMonikerRangeFirstMark = '\x05';  // the text belongs to the first range item

// Starts a rebuild: the root list emptied and made current.
void MonikerRestoreStart(UFInstance *session) {
    // The same tBase is both emptied and made current, so pointers to entries of the earlier root
    // list must not be used after this call.
    session->bGrowing = 1;
    ClearMatchHead(&session->tBase);
    session->ptCurrent = &session->tBase;
}

// Gives the entry's range item the range text of the moniker; an entry
// without range data is left as it is.
StatusCode MonikerRestoreRange(PicklistItem &entry, const char *rangeText) {
    // An empty text means that no range was recorded; the test also protects the length - 1 index
    // below.
    if (rangeText[0] == '\0') return KT_OK;
    size_t length = std::strlen(rangeText);
    const bool first = rangeText[length - 1] == kMonikerRangeFirstMark;
    if (first) --length;
    RangeItem *item = FindRange(entry.ptData);
    if (item == nullptr) return KT_OK;
    // Without the mark the text goes to the second range item if there is one. "12" followed by
    // the mark sets "12" on the first item; plain "12" sets it on the second of two, or on the
    // only one.
    if (!first && item->ptNext != nullptr) item = item->ptNext;
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating range text", 1);
    std::memcpy(copy, rangeText, length);
    copy[length] = '\0';
    // The old text is released only once its replacement exists, so a failed allocation leaves the
    // item as it was.
    KTFreeFixed(item->psMatch);
    item->psMatch = copy;
    // An entry with a definite range text becomes a selectable bottom entry, so any earlier
    // can't-select flag is taken off here.
    entry.dwFlags = (entry.dwFlags | KT_UF_ITEM_RANGE | KT_UF_ITEM_BOTTOM) & ~KT_UF_ITEM_CANT_SELECT;
    return KT_OK;
}

// Puts the moniker's match numbers back on the entry's elements.
void MonikerRestoreAliases(PicklistItem &entry, const MonikerReference &reference) {
    LLD *lld = entry.ptData;
    if (lld == nullptr) return;
    for (uint32_t i = 0; i < reference.dwAliasCount; ++i) {
        const MonikerAlias &alias = reference.ptAliases[i];
        uint32_t o = 0, l = 0, t = 0;
        // An alias whose element is not in this address is skipped, which matters because one
        // reference's aliases are tried on any entry that shares a data reference with it.
        if (FindDataItem(lld, alias.dwObjectCode, alias.dwLevel, alias.dwTag, &o, &l, &t) == 0) continue;
        const LLDObject *object = lld->pptObj[o];
        const LLDLevel *level = object->pptLevel[l];
        // The position is checked against this level's tag array before it is used as an index.
        if (level->ptTag == nullptr || t >= level->wTagCount) continue;
        LLDTag &tag = level->ptTag[t];
        tag.wMatchNum = alias.dwMatchNum;
        int isPublic = 0, isPrivate = 0;
        PublicOrPrivateAliasMatch(&tag, &isPublic, &isPrivate);
        if (isPublic != 0) entry.dwFlags |= KT_UF_ITEM_ALIAS_MATCH;
        // Set for any alias restored on a postcode element, whether or not the match was public.
        if (object->wObjectCode == KT_OBJ_POSTCODE) entry.dwFlags |= KT_UF_ITEM_POSTCODE_RECODE;
    }
}

// The first entry of the current list, or none.
PicklistItem *MonikerRestoreFirstEntry(UFInstance *session) {
    // The result points into the list's own array, so it holds only until that list is cleared or
    // rebuilt.
    Picklist *list = session->ptCurrent;
    return list != nullptr && list->ptItems != nullptr && list->dwExactMatches != 0 ? &list->ptItems[0] : nullptr;
}

StatusCode MonikerRestoreObjectSteps(UFInstance *session, const DecodedMoniker &moniker) {
    const MonikerReference &reference = moniker.u.tObject.tReference;
    // Without data references there is nothing to fetch: the root list stays empty and the call
    // succeeds.
    if (reference.dwCount == 0) return KT_OK;
    StatusCode status = UF_GetMatch(session, reference.dwCount, reference.pdwDataObjects);
    if (status != KT_OK) {
        // A failed fetch may leave ptCurrent elsewhere, so the session is put back on the root
        // list.
        session->ptCurrent = &session->tBase;
        return status;
    }
    session->bHandling = 1;
    session->ptCurrent->bMoreAtServer = 0;
    PicklistItem *entry = MonikerRestoreFirstEntry(session);
    if (entry == nullptr) return KT_OK;
    status = MonikerRestoreRange(*entry, reference.sRangeText);
    if (status != KT_OK) return status;
    // Must follow MonikerRestoreRange, which can set the bottom flag tested here and clears the
    // can't-select flag; run later, it would undo this step. The extra text below also sets the
    // bottom flag, but too late to bring about this test.
    if ((entry->dwFlags & KT_UF_ITEM_BOTTOM) != 0 && IsPhantomPrimaryPoint(session->hCDF, entry->ptData) != 0)
        entry->dwFlags |= KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_ARTIFICIAL_RANGE;
    if (moniker.u.tObject.sExtraText[0] != '\0') {
        std::snprintf(entry->sExtraText, sizeof entry->sExtraText, "%s", moniker.u.tObject.sExtraText);
        entry->dwFlags |= KT_UF_ITEM_BOTTOM;
    }
    MonikerRestoreAliases(*entry, reference);
    entry->dwFlags |= SetAdsFlags(entry->ptData);
    return FormatPicklist(session, 0);
}

StatusCode MonikerRestoreObject(UFInstance *session, const DecodedMoniker &moniker) {
    MonikerRestoreStart(session);
    // The steps have several early returns; keeping them in a function of their own lets bGrowing
    // be cleared here on success and failure alike.
    const StatusCode status = MonikerRestoreObjectSteps(session, moniker);
    session->bGrowing = 0;
    return status;
}

// Fetches the references of all entries in one request and then finds, for each list entry that
// comes back, the moniker entry it belongs to. The moniker is not const because a reference may be
// used up on the way.
StatusCode MonikerRestoreList(UFInstance *session, DecodedMoniker &moniker) {
    MonikerRestoreStart(session);
    const uint32_t entries = moniker.u.tList.dwCount;
    MonikerReference *references = moniker.u.tList.ptReferences;
    uint64_t total = 0;
    for (uint32_t i = 0; i < entries; ++i) total += references[i].dwCount;
    // A list whose entries hold no data references leaves the root list empty and counts as
    // success.
    if (total == 0) return KT_OK;
    auto *joined = static_cast<uint64_t *>(_AllocFixed(0, total * sizeof(uint64_t)));
    if (joined == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating data offset array", 1);
    uint64_t at = 0;
    for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t k = 0; k < references[i].dwCount; ++k) joined[at++] = references[i].pdwDataObjects[k];
    // Entries {5, 9} and {7} are asked for as 5, 7, 9. The grouping is lost in this, which is why
    // the loop below looks up the owner of each returned entry.
    std::sort(joined, joined + total);
    StatusCode status = UF_GetMatches(session, total, joined);
    // Released before the status is tested, so both outcomes free it.
    KTFreeFixed(joined);
    if (status != KT_OK) return status;
    session->bHandling = 1;
    Picklist *list = session->ptCurrent;
    list->bMoreAtServer = 0;
    const bool onceOnly = (session->dwSearchFlags & KT_UF_SEARCH_NO_PREMISE) != 0;
    for (uint64_t e = 0; list->ptItems != nullptr && e < list->dwExactMatches; ++e) {
        PicklistItem &entry = list->ptItems[e];
        // The leaf flags of the entry's address, as the list it was made
        // from gave them.
        if (entry.ptData != nullptr) entry.dwFlags |= SetAdsFlags(entry.ptData);
        if (entry.dwDataObjects == 0 || entry.pdwDataObject == nullptr) continue;
        // The first data reference stands for the whole entry; the first moniker entry containing
        // it wins. An entry that none contains keeps its leaf flags but gets no aliases, score or
        // range text.
        const uint64_t first = entry.pdwDataObject[0];
        MonikerReference *found = nullptr;
        for (uint32_t i = 0; i < entries && found == nullptr; ++i) {
            const MonikerReference &candidate = references[i];
            if (std::find(candidate.pdwDataObjects, candidate.pdwDataObjects + candidate.dwCount, first) !=
                candidate.pdwDataObjects + candidate.dwCount)
                found = &references[i];
        }
        if (found == nullptr) continue;
        MonikerRestoreAliases(entry, *found);
        entry.wScore = found->dwScore;
        status = MonikerRestoreRange(entry, found->sRangeText);
        if (status != KT_OK) return status;
        // With the no-premise flag a moniker entry serves one list entry only: a count of 0 makes
        // its search range empty for the entries that follow. Otherwise several list entries may
        // draw on the same one. The arrays are still freed later, as freeing does not look at this
        // count.
        if (onceOnly) found->dwCount = 0;
    }
    status = FormatPicklist(session, 1);
    // Formatting, merging and sorting run in this order, and each is skipped once an earlier one
    // has failed. The score clearing after them does not depend on the status.
    if (status == KT_OK) status = MergePicklist(session);
    if (status == KT_OK) status = SortAddresses(session, session->ptCurrent, session->hLocale, 0, 1);
    if (session->dwCurrentEngineID == kMonikerEngineSieve || CrudestMatchHead(session->ptCurrent) != &session->tBase)
        ClearScores(session->ptCurrent);
    return status;
}

StatusCode MonikerRestoreInformation(UFInstance *session, const DecodedMoniker &moniker) {
    MonikerRestoreStart(session);
    session->bHandling = 1;
    session->tBase.bMoreAtServer = 0;
    const MonikerReference &reference = moniker.u.tInformation.tReference;
    PicklistItem *steppedFrom = nullptr;
    // With references, the entry they name is fetched and the informational entry goes into its
    // child list; without them, or when the fetch gives no entry, it goes into the current list.
    if (reference.dwCount != 0) {
        const StatusCode status = UF_GetMatch(session, reference.dwCount, reference.pdwDataObjects);
        if (status != KT_OK) return status;
        steppedFrom = MonikerRestoreFirstEntry(session);
        if (steppedFrom != nullptr) {
            steppedFrom->dwFlags |= SetAdsFlags(steppedFrom->ptData);
            session->ptCurrent = &steppedFrom->tChild;
            // The back link is what MonikerEncode reads for type 'I', so a moniker written from
            // the restored list names the same entry again.
            session->ptCurrent->ptStepFrom = steppedFrom;
        }
    }
    Picklist *list = session->ptCurrent;
    // The chosen list may already hold entries; they are cleared before its array pointer is
    // replaced, and the back link is set again after the clearing.
    if (list->ptItems != nullptr) {
        ClearMatchHead(list);
        list->ptStepFrom = steppedFrom;
    }
    auto *items = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, PicklistCapacity(1) * sizeof(PicklistItem)));
    if (items == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating match", 1);
    list->ptItems = items;
    list->dwMatches = 1;
    list->dwExactMatches = 1;
    // The informational text is kept on the list, not on the entry, and the writing side takes it
    // from there.
    std::snprintf(list->sSearch, sizeof list->sSearch, "%s", moniker.u.tInformation.sText);
    PicklistItem &entry = items[0];
    entry.dwFlags = KT_UF_ITEM_INFORMATIONAL;
    entry.ptHead = list;
    if (steppedFrom != nullptr && steppedFrom->dwDataObjects != 0 && steppedFrom->pdwDataObject != nullptr) {
        entry.pdwDataObject = static_cast<uint64_t *>(
            KTStoreFixed(steppedFrom->pdwDataObject, steppedFrom->dwDataObjects * sizeof(uint64_t)));
        if (entry.pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating dts positions", 1);
        // The count is set only after the array is known to exist, so a failure never leaves a
        // count without data.
        entry.dwDataObjects = steppedFrom->dwDataObjects;
    }
    return KT_OK;
}

StatusCode MonikerRestoreSearch(UFInstance *session, const DecodedMoniker &moniker, const UFSearchRequest *caller) {
    MonikerRestoreStart(session);
    UFEngineSearchRequest search{};
    InitEngineRequest(&search.tHeader, KT_UFE_SEARCH_SIZE, KT_UFE_SEARCH);
    search.qwSearchFlags = moniker.u.tSearch.dwFlags;
    // The request borrows the text from the moniker, which therefore must not be destroyed before
    // the request has been sent. A long search may have been shortened when the moniker was
    // written.
    search.psText = moniker.u.tSearch.sText;
    search.qwCallerValue = caller->qwValue3;
    search.ptLayout = CurrentLayoutSpec(session);
    const StatusCode status = SendEngineRequest(session, &search.tHeader);
    if (status != KT_OK) return status;
    return BringToUF(session, nullptr, nullptr, nullptr, nullptr);
}

// The checks come before any change to the session's list, so a refused moniker leaves the current
// pick list untouched. Type 'D' ends after them: it verifies that the moniker fits the session and
// restores nothing.
StatusCode MonikerRestore(UFInstance *session, UFSearchRequest *caller, DecodedMoniker &moniker) {
    // Engine 0 in the moniker matches any current engine, just as year 0 below skips the date
    // check.
    if (moniker.dwEngineID != 0 && moniker.dwEngineID != session->dwCurrentEngineID)
        return _ErrorSignal(KT_ERR_UF_MONIKER_ENGINE, "", 1);
    if (std::strcmp(moniker.sCountry, session->sCountryCode) != 0) return _ErrorSignal(KT_ERR_UF_MONIKER_COUNTRY, "", 1);
    if (moniker.tDate.dwYear != 0) {
        // The session's date is held as day, month, year, the order in which the moniker head
        // stores it.
        CalendarDate data{static_cast<uint32_t>(session->tDataDate[0]), static_cast<uint32_t>(session->tDataDate[1]),
                          static_cast<uint32_t>(session->tDataDate[2])};
        if (KTDateDifferenceEx(&moniker.tDate, &data) != 0) return _ErrorSignal(KT_ERR_UF_MONIKER_DATE, "", 1);
    }
    switch (moniker.cType) {
    case 'D':
        return KT_OK;
    case 'O':
        return MonikerRestoreObject(session, moniker);
    case 'M':
        return MonikerRestoreList(session, moniker);
    case 'I':
        return MonikerRestoreInformation(session, moniker);
    case 'S':
        moniker.u.tSearch.pvCallerValue = reinterpret_cast<void *>(static_cast<uintptr_t>(caller->qwValue3));
        moniker.u.tSearch.pvLayout = CurrentLayoutSpec(session);
        return MonikerRestoreSearch(session, moniker, caller);
    default:
        return _ErrorSignal(KT_ERR_UF_MONIKER_TYPE, "", 1);
    }
}

}  // namespace

}  // namespace kt::capture

extern "C" KT_API StatusCode MonikerToAddress(UFInstance *ptSession, UFRequest *ptRequest) {
    if (ptSession == nullptr || ptRequest == nullptr) return _ErrorSignal(KT_ERR_UF_MONIKER_BLANK, "Blank moniker", 1);
    // A host may pass the handle Open gave it.
    ptSession = kt::capture::SessionOfHostPointer(ptSession);
    if (ptSession == nullptr) return KT_ERR_UF_NOT_OPEN;
    // The request is read as a UFSearchRequest, so a caller must pass one; its psText carries the
    // moniker.
    auto *caller = reinterpret_cast<UFSearchRequest *>(ptRequest);
    DecodedMoniker moniker;
    StatusCode status = MonikerDecode(&moniker, caller->psText);
    if (status == KT_OK) {
        status = kt::NoExceptionStatus([&] { return kt::capture::MonikerRestore(ptSession, caller, moniker); },
                                       "restoring moniker");
    }
    // Reached after a failed decode as well, since MonikerDecode zeroes the record before it can
    // fail.
    DestroyMoniker(&moniker);
    return status;
}
