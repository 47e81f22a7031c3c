// Entries the framework makes itself: the dummy entry of a data reply, the
// forced entry that accepts the typed text, the show-all step-in under an
// entry, and the clearing of a list's scores.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/client/uf_data.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Builds entries that do not come from an engine result, and opens a show-all list. Both entry
// makers take a cleared slot from TakeoverAppendEntry, which already counts it in the list, and
// then fill it with copies of the address and references of an entry stepped into, so the new
// entry owns its own blocks. Show-all either hands the step to the engine, when that holds more
// results than were fetched, or hangs a refinement list on the current one and repeats the search
// there with a raised threshold.
constexpr uint64_t kEntriesShowAllThreshold = 2500;
constexpr uint64_t kEntriesShowAllStepInType = 2;
// Entries that give a forced entry no data: informational, dummy PO box,
// without street.
constexpr uint64_t kEntriesNoSource = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;

// Makes a copy of the references that the entry owns. The old pointer is overwritten without being
// freed, so the entry must not hold an array yet. The count is set last: after a failed allocation
// a fresh entry still says it has none. A source without references leaves the entry untouched and
// is no error.
StatusCode EntriesCopyReferences(PicklistItem *entry, const PicklistItem *source, const char *failureText) {
    if (source->dwDataObjects == 0 || source->pdwDataObject == nullptr) return KT_OK;
    if (source->dwDataObjects > UINT64_MAX / sizeof(uint64_t)) return _ErrorSignal(KT_ERR_NO_MEMORY, failureText, 1);
    const uint64_t bytes = source->dwDataObjects * sizeof(uint64_t);
    entry->pdwDataObject = static_cast<uint64_t *>(_AllocFixed(0, bytes));
    if (entry->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failureText, 1);
    std::memcpy(entry->pdwDataObject, source->pdwDataObject, bytes);
    entry->dwDataObjects = source->dwDataObjects;
    return KT_OK;
}

// The entry's first data reference becomes position (a slot made when it
// has none).
StatusCode EntriesSetFirstReference(PicklistItem *entry, uint64_t position) {
    if (entry->dwDataObjects == 0 || entry->pdwDataObject == nullptr) {
        entry->pdwDataObject = static_cast<uint64_t *>(_AllocFixed(0, sizeof(uint64_t)));
        if (entry->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating data pointers", 1);
        entry->dwDataObjects = 1;
    }
    // Only slot 0 changes; further references of an existing array stay as they are.
    entry->pdwDataObject[0] = position;
    return KT_OK;
}

// The nearest entry stepped into, up through the lists, that has data of
// its own.
const PicklistItem *EntriesForcedSource(const Picklist *list) {
    // The search starts at the entry this list was stepped into from, not at the list's own
    // entries.
    const PicklistItem *entry = list->ptStepFrom;
    // Each step goes one list up; a chain longer than any real one ends it.
    for (uint32_t guard = 0; entry != nullptr && guard < 4096; ++guard) {
        // One of the three flags is enough to pass an entry over.
        if ((entry->dwFlags & kEntriesNoSource) == 0) return entry;
        entry = entry->ptHead != nullptr ? entry->ptHead->ptStepFrom : nullptr;
    }
    return nullptr;
}

// Adds every tag of the source's objects except ranges to the entry's
// address; with a range the first reference becomes the highest level
// position met.
StatusCode EntriesCopyTags(PicklistItem *entry, const LLD *source) {
    bool range = false;
    uint64_t highest = 0;
    for (uint32_t o = 0; source->pptObj != nullptr && o < source->wObjCount; ++o) {
        const LLDObject *object = source->pptObj[o];
        if (object == nullptr) continue;
        // A range gives neither tags nor positions. With a street level at 100 and a range level
        // at 900, the street's tags are copied and the first reference becomes 100, not 900.
        if (object->wObjectCode == KT_OBJ_RANGE) {
            range = true;
            continue;
        }
        for (uint32_t l = 0; object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            // Taken before the tags are looked at, so a level without tags counts too.
            if (level->dwPos > highest) highest = level->dwPos;
            for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                // Each tag goes in with its level's position, ancillary data and merge offsets. A
                // failure ends the copy with the earlier tags already in the entry's address.
                const StatusCode status = AddItemToObject(
                    entry->ptData, object->wObjectCode, level->wLevelNum, tag.wTagNum, tag.wMatchNum, tag.sTagData, 1,
                    level->dwPos, level->dwAncLength, level->pbyAncillary, level->wAdsFlags, level->dwMergedOvlPos,
                    level->dwMergedRangeOffset, level->dwMergedOvlPos2);
                if (status != KT_OK) return status;
            }
        }
    }
    // Without a range the references the caller set beforehand stand.
    return range ? EntriesSetFirstReference(entry, highest) : KT_OK;
}

}  // namespace

void ClearScores(Picklist *list) {
    if (list == nullptr || list->ptItems == nullptr) return;
    // wUnadjustedScore keeps the score the engine gave.
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) list->ptItems[i].wScore = 0;
}

StatusCode CreateDummy(Picklist *list) {
    PicklistItem *entry = nullptr;
    StatusCode status = TakeoverAppendEntry(list, "allocating dummy match", &entry);
    if (status != KT_OK) return status;
    // TakeoverAppendEntry raised dwExactMatches only; the total has to follow it here.
    ++list->dwMatches;
    list->bDataAtClient = 1;
    entry->dwFlags = KT_UF_ITEM_DUMMY | KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_BOTTOM;
    const PicklistItem *stepFrom = list->ptStepFrom;
    if (stepFrom == nullptr) return KT_OK;
    int truncated = 0;
    // The address is copied whole, because the entry stepped into keeps its own.
    if ((status = CopyWholeObject(stepFrom->ptData, entry, kAnyCode, kAnyCode, 0, &truncated)) != KT_OK) return status;
    return EntriesCopyReferences(entry, stepFrom, "allocating data offset array");
}

StatusCode CreateForcedMatch(UFInstance *session, Picklist *list) {
    PicklistItem *entry = nullptr;
    StatusCode status = TakeoverAppendEntry(list, "allocating forced match", &entry);
    if (status != KT_OK) return status;
    ++list->dwMatches;
    entry->dwFlags = KT_UF_ITEM_FORCED | KT_UF_ITEM_BOTTOM;
    // Leaves out the last byte, so the text ends inside the buffer even if no terminator is found.
    const size_t length = strnlen(list->sSearch, sizeof list->sSearch - 1);
    const char *mark = session->cForceAccept != '\0'
                           ? static_cast<const char *>(std::memchr(list->sSearch, session->cForceAccept, length))
                           : nullptr;
    // The typed text counts up to the first accept character. With '!' as that character, "12 High
    // St!x" gives the ten characters "12 High St"; without one the whole text is taken.
    const size_t forced = mark != nullptr ? static_cast<size_t>(mark - list->sSearch) : length;
    std::memcpy(entry->sPicklist, list->sSearch, forced);
    entry->sPicklist[forced] = '\0';
    // The extra byte is the terminator just written.
    std::memcpy(entry->sExtraText, entry->sPicklist, forced + 1);
    // Every forced entry gets an address, empty if no source is found. It must exist before
    // EntriesCopyTags adds to it.
    entry->ptData = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (entry->ptData == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating LLD structure", 1);

    const LLD *sourceData = nullptr;
    if (const PicklistItem *source = EntriesForcedSource(list); source != nullptr) {
        if ((status = EntriesCopyReferences(entry, source, "allocating data pointers")) != KT_OK) return status;
        sourceData = source->ptData;
    } else if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE) {
        // With no usable entry above, the address comes from this engine's result data, and its
        // highest offset serves as the single reference.
        UFEngineResultDataRequest request{};
        InitEngineRequest(&request.tHeader, KT_UFE_RESULT_DATA_SIZE, KT_UFE_GET_RESULT_DATA);
        request.iIndex = -1;
        request.dwFinal = 1;
        status = SendEngineRequest(session, &request.tHeader);
        if (TakeoverFailed(status)) return status;
        const AddressRecord *record = request.ptAddressRecord;
        sourceData = record != nullptr ? record->ptData : nullptr;
        if (sourceData != nullptr &&
            (status = EntriesSetFirstReference(entry, GetMaxOffset(sourceData))) != KT_OK)
            return status;
    }
    if (sourceData == nullptr) return KT_OK;
    // The tag copy passes on only tag and level values, so the data id is carried over separately.
    std::memcpy(entry->ptData->sDataId, sourceData->sDataId, sizeof entry->ptData->sDataId);
    return EntriesCopyTags(entry, sourceData);
}

StatusCode DoShowAll(UFInstance *session, PicklistItem *entry) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr) return KT_OK;
    if (list->bMoreAtServer) {
        // With bHandling at 0, BringToUFIfEngineHolds will ask the engine again instead of
        // returning at once.
        session->bHandling = 0;
        // The entry passed in may be released here, so nothing below in this branch uses it or the
        // old list.
        ClearMatchHead(session->ptCrude);
        // The lists below the crudest one are gone with it.
        session->ptCurrent = session->ptCrude;
        UFEngineStepInRequest request{};
        InitEngineRequest(&request.tHeader, KT_UFE_STEP_IN_SIZE, KT_UFE_STEP_IN);
        request.qwIndex = KT_UFE_STEP_IN_SHOW_ALL;
        return SendEngineRequest(session, &request.tHeader);
    }

    if (list->ptRefine != nullptr) {
        ClearMatchHead(list->ptRefine);
        // ClearMatchHead empties a list but leaves its head, which is a block of its own.
        KTFreeFixed(list->ptRefine);
        list->ptRefine = nullptr;
    }
    auto *refine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
    if (refine == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Refining matches", 1);
    // Attached before the steps that can fail, so that a later call finds a half-made list and
    // releases it.
    list->ptRefine = refine;
    refine->ptCrude = list;
    refine->ptParent = list->ptParent;
    refine->ptStepFrom = list->ptStepFrom;
    refine->dwStepFromOffset = list->dwStepFromOffset;
    std::memcpy(refine->sSearch, list->sSearch, sizeof refine->sSearch);
    StatusCode status = CopyMatchedElements(refine, list);
    if (status != KT_OK) return status;

    const uint64_t threshold = session->dwThreshold;
    // Holds for this one search: a session threshold of 50 becomes 2500 and is 50 again
    // afterwards.
    session->dwThreshold = kEntriesShowAllThreshold;
    // GetAllResults fills whichever list is current, so the new one has to be in place before the
    // search is sent.
    session->ptCurrent = refine;
    status = SendSearchToServer(session, refine->sSearch);
    // The caller's threshold comes back whatever the server answered.
    session->dwThreshold = threshold;
    if (TakeoverFailed(status)) return status;
    refine->bShowAll = 1;
    // Until here the list carried its origin's parent and step-from entry. Only after a successful
    // search is it turned into a step into the given entry, with the origin as parent.
    refine->ptStepFrom = entry;
    refine->ptParent = refine->ptCrude;
    refine->bFakedStepIn = 1;
    const int pushed = AddStepLevel(&session->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, kEntriesShowAllStepInType);
    // A negative result is handed back as the status; any other is dropped in favour of the
    // search's own status, which may be a warning.
    if (pushed < 0) return pushed;
    CopyPreviousLevelRefineText(&session->tStepLevelHead);
    return status;
}

}  // namespace kt::capture
