// The matched elements of a pick list (what the engine and the entry
// stepped into matched, without repeats), and the object order a list is
// sorted by: built-in orders for the root search chain and the drill-down
// engine's modes, else the data set's own.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// All three tables share this size, and GetSortOrder returns it as their length, so a code added
// to one table must be matched in the others. A table with fewer initialisers would be filled up
// with zeros, and 0 is a real code here, the premise.
constexpr uint32_t kSessionOrderSize = 7;
// place, street, premise, PO box, organisation, postcode, person
constexpr uint32_t kSessionRootOrder[kSessionOrderSize] = {6, 3, 0, 5, 2, 4, 11};
// organisation, place, street, premise, PO box, postcode, person
constexpr uint32_t kSessionSieveMode1Order[kSessionOrderSize] = {2, 6, 3, 0, 5, 4, 11};
// street, organisation, premise, PO box, place, postcode, person
constexpr uint32_t kSessionStage2Order[kSessionOrderSize] = {3, 2, 0, 5, 6, 4, 11};
constexpr uint64_t kSessionSieveMode1 = 1;
constexpr uint64_t kSessionSieveMode3 = 3;

}  // namespace

// Appends to whatever the list already holds: the engine's elements first, then those of lld, with
// AddMatchedElement dropping repeats across both sources. After a failure the elements added so
// far stay on the list.
StatusCode BuildMatchedElementArray(UFInstance *session, Picklist *list, const LLD *lld) {
    StatusCode status = KT_OK;
    if (session->ptMatchedByEngine != nullptr) {
        for (uint32_t e = 0; e < session->dwMatchedByEngine; ++e) {
            const UFMatchedElement &element = session->ptMatchedByEngine[e];
            status = AddMatchedElement(list, element.dwObjectCode, element.dwLevel, element.dwItem);
            if (status != KT_OK) return status;
        }
    }
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    // Empty object and level slots and levels without tags are skipped.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        // Range objects are left out too. This filter applies to lld only; the engine's elements
        // above are taken whatever their code.
        if (object == nullptr || object->pptLevel == nullptr || object->wObjectCode == KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                // Only a wholly empty text is passed over. One that starts with a separator mark
                // still counts as matched.
                if (tag.sTagData == nullptr || tag.sTagData[0] == '\0') continue;
                status = AddMatchedElement(list, object->wObjectCode, level->wLevelNum, tag.wTagNum);
                if (status != KT_OK) return status;
            }
        }
    }
    return KT_OK;
}

int AlreadyMatched(const UFMatchedElement *elements, uint32_t count, uint32_t objectCode, uint32_t level,
                   uint32_t item) {
    if (elements == nullptr) return 0;
    for (uint32_t e = 0; e < count; ++e) {
        if (elements[e].dwObjectCode == objectCode && elements[e].dwLevel == level && elements[e].dwItem == item)
            return 1;
    }
    return 0;
}

// An element already present is a success and leaves the array untouched, so callers need not
// check for repeats themselves.
StatusCode AddMatchedElement(Picklist *list, uint32_t objectCode, uint32_t level, uint32_t item) {
    if (AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, objectCode, level, item)) return KT_OK;
    // The count is 32 bits wide; at its maximum the increment below would wrap to 0 and lose track
    // of the array.
    if (list->dwMatchedElem == UINT32_MAX)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating matched element array", 1);
    const uint64_t bytes = (uint64_t{list->dwMatchedElem} + 1) * sizeof(UFMatchedElement);
    // The result goes to a separate pointer so that on failure the list still holds its old array
    // and a matching count.
    void *grown = _ReAllocFixed(list->ptMatchedElem, 0, bytes);
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating matched element array", 1);
    list->ptMatchedElem = static_cast<UFMatchedElement *>(grown);
    list->ptMatchedElem[list->dwMatchedElem++] = UFMatchedElement{objectCode, level, item};
    return KT_OK;
}

// The target's own elements are replaced.
StatusCode CopyMatchedElements(Picklist *target, const Picklist *source) {
    // Target and source must be different lists, since the target's array is freed before the
    // source is read.
    KTFreeFixed(target->ptMatchedElem);
    target->ptMatchedElem = nullptr;
    target->dwMatchedElem = 0;
    if (source->ptMatchedElem == nullptr || source->dwMatchedElem == 0) return KT_OK;
    const uint64_t bytes = uint64_t{source->dwMatchedElem} * sizeof(UFMatchedElement);
    target->ptMatchedElem = static_cast<UFMatchedElement *>(_AllocFixed(0, bytes));
    if (target->ptMatchedElem == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating matched elements", 1);
    std::memcpy(target->ptMatchedElem, source->ptMatchedElem, bytes);
    // The count is set only once the array is filled, so a failed allocation leaves the target
    // empty and consistent.
    target->dwMatchedElem = source->dwMatchedElem;
    return KT_OK;
}

// Tries the built-in orders first and returns the number of codes in *order. Drill-down mode 3
// outside stage 2 falls through to the data set's order, as does any list the earlier tests turn
// down.
uint32_t GetSortOrder(UFInstance *session, const uint32_t **order) {
    const bool sieve = session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE;
    if (!sieve && CrudestMatchHead(session->ptCurrent) == session->ptCrude) {
        *order = kSessionRootOrder;
        return kSessionOrderSize;
    }
    if (sieve && session->dwSVMode == kSessionSieveMode1) {
        *order = kSessionSieveMode1Order;
        return kSessionOrderSize;
    }
    if (sieve && session->dwSVMode == kSessionSieveMode3 && IsStage2Picklist(session)) {
        *order = kSessionStage2Order;
        return kSessionOrderSize;
    }
    *order = nullptr;
    // Without country data the caller gets a null order and 0, so CompareEntries compares no
    // objects and decides by flags and scores alone.
    if (session->hCDF == nullptr) return 0;
    return KTCDF_GetSortOrder(session->hCDF, order);
}

// Tells whether the current list leads back to the session's base list. Without a ptCrude link it
// climbs the parents; with one it follows only the ptCrude chain.
int IsStage2Picklist(UFInstance *session) {
    const Picklist *base = &session->tBase;
    const Picklist *current = session->ptCurrent;
    if (current == nullptr) return 0;
    if (current->ptCrude == nullptr) {
        // Up through the lists made by stepping into status entries.
        const Picklist *list = current;
        // The climb stops at the first list not stepped into from an informational entry. The base
        // list itself answers 1 at once; a list opened from an ordinary entry of the base answers
        // 0.
        while (list != nullptr && list != base && list->ptStepFrom != nullptr &&
               (list->ptStepFrom->dwFlags & KT_UF_ITEM_INFORMATIONAL) != 0)
            list = list->ptParent;
        return list == base ? 1 : 0;
    }
    // The walk starts one link along, so the current list itself is not compared with the base
    // here.
    for (const Picklist *list = current->ptCrude; list != nullptr; list = list->ptCrude)
        if (list == base) return 1;
    return 0;
}

}  // namespace kt::capture
