// Copying entries and whole lists, appending the plain copies of entries
// that carry extra text, the back pointers and the crude chain of a list,
// the questions a list answers about its data (premise, street, objects),
// the plus-four match of a postcode range, and the odd/even description of
// an unresolved range entry.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_records.h"
#include "capture/uf_session_hooks.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_resource.h"

namespace kt::capture {

namespace {

constexpr uint64_t kEntriesSpecial =
    KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;
constexpr uint32_t kEntriesOddRangeText = 4;   // "UFText": odd numbers
constexpr uint32_t kEntriesEvenRangeText = 5;  // "UFText": even numbers
constexpr size_t kEntriesRangeTextSize = 33;   // at most 32 characters
constexpr uint32_t kEntriesPlusFourObject = KT_OBJ_POSTCODE;
constexpr uint32_t kEntriesPlusFourLevel = 1;

// Copies a text field of the record size, always terminated.
template <size_t N>
void EntriesCopyText(char (&target)[N], const char (&source)[N]) {
    std::memcpy(target, source, N - 1);
    target[N - 1] = '\0';
}

// Room for count entries in the list's array (kept at PicklistCapacity of
// the count); the slots past the held ones are zeroed. The array may move.
StatusCode EntriesMakeRoom(Picklist *list, uint64_t count) {
    const uint64_t capacity = PicklistCapacity(count);
    if (capacity > UINT64_MAX / sizeof(PicklistItem)) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    void *grown = _ReAllocFixed(list->ptItems, 0, capacity * sizeof(PicklistItem));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    list->ptItems = static_cast<PicklistItem *>(grown);
    std::memset(&list->ptItems[list->dwExactMatches], 0,
                (capacity - list->dwExactMatches) * sizeof(PicklistItem));
    return KT_OK;
}

// Frees what a partly made entry owns and zeroes it.
void EntriesDiscard(PicklistItem *entry) {
    ClearMatchHead(&entry->tChild);
    ClearMatchItem(entry);
    std::memset(entry, 0, sizeof *entry);
}

}  // namespace

// The target is an entry of the caller's (zeroed or owning its own parts):
// its data, formatted address and, with copyReferences, reference array are
// replaced; without copyReferences it keeps its own references and their
// count.
StatusCode CopyMatch(PicklistItem *target, const PicklistItem *source, int copyReferences, uint32_t skipObject,
                     uint32_t stopAfterObject, uint64_t highest, int copyChildren) {
    target->dwFlags = source->dwFlags;
    EntriesCopyText(target->sPicklist, source->sPicklist);
    if (copyReferences) {
        KTFreeFixed(target->pdwDataObject);
        target->pdwDataObject = nullptr;
        target->dwDataObjects = 0;
        if (source->dwDataObjects > 0 && source->pdwDataObject != nullptr) {
            if (source->dwDataObjects > UINT64_MAX / sizeof(uint64_t))
                return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating data pointers", 1);
            const uint64_t bytes = source->dwDataObjects * sizeof(uint64_t);
            target->pdwDataObject = static_cast<uint64_t *>(_AllocFixed(0, bytes));
            if (target->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating data pointers", 1);
            std::memcpy(target->pdwDataObject, source->pdwDataObject, bytes);
            target->dwDataObjects = source->dwDataObjects;
        }
    }
    std::memcpy(target->adwOVRef, source->adwOVRef, sizeof target->adwOVRef);
    target->tOverlayRef = source->tOverlayRef;
    target->wScore = source->wScore;
    target->wUnadjustedScore = source->wUnadjustedScore;
    target->bAllowRangeSuffix = source->bAllowRangeSuffix;
    EntriesCopyText(target->sExtraText, source->sExtraText);

    KTLL2_DestroyData(&target->ptData);
    int truncated = 0;
    StatusCode status =
        CopyWholeObject(source->ptData, target, skipObject, stopAfterObject, highest, &truncated);
    if (status != KT_OK) return status;
    if (truncated && source->dwDataObjects == 1 && target->pdwDataObject != nullptr && target->dwDataObjects > 0)
        target->pdwDataObject[0] = GetMaxOffset(target->ptData);

    target->pvFormattedAddress = KTFAddr_Delete(target->pvFormattedAddress);
    if ((status = KTFAddr_Copy(&target->pvFormattedAddress, source->pvFormattedAddress)) != KT_OK) return status;

    if (copyChildren && source->tChild.dwMatches > 0) return CopyMatchHead(&target->tChild, &source->tChild);
    return KT_OK;
}

// The target is an empty list. Each copied entry gets the target as its
// list; on a failure the entries copied so far stay held by the target.
StatusCode CopyMatchHead(Picklist *target, const Picklist *source) {
    target->dwMatches = source->dwMatches;
    target->bDataAtClient = source->bDataAtClient;
    target->bShowAll = source->bShowAll;
    target->ptParent = source->ptParent;
    target->ptCrude = source->ptCrude;
    target->dwMatchedElem = 0;
    target->ptMatchedElem = nullptr;
    target->dwExactMatches = 0;
    target->ptItems = nullptr;
    if (source->dwMatchedElem > 0 && source->ptMatchedElem != nullptr) {
        const uint64_t bytes = uint64_t{source->dwMatchedElem} * sizeof(UFMatchedElement);
        target->ptMatchedElem = static_cast<UFMatchedElement *>(_AllocFixed(0, bytes));
        if (target->ptMatchedElem == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocting matched elements", 1);
        std::memcpy(target->ptMatchedElem, source->ptMatchedElem, bytes);
        target->dwMatchedElem = source->dwMatchedElem;
    }
    const uint64_t held = source->ptItems != nullptr ? source->dwExactMatches : 0;
    if (held == 0) return KT_OK;
    // The array keeps the growth rule of every entry array, so that later
    // appends find the room they expect.
    const uint64_t capacity = PicklistCapacity(held);
    if (capacity > UINT64_MAX / sizeof(PicklistItem))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating child matches", 1);
    target->ptItems = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(PicklistItem)));
    if (target->ptItems == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating child matches", 1);
    for (uint64_t i = 0; i < held; ++i) {
        PicklistItem *copy = &target->ptItems[i];
        target->dwExactMatches = i + 1;
        copy->ptHead = target;
        const StatusCode status = CopyMatch(copy, &source->ptItems[i], 1, kAnyCode, kAnyCode, 0, 1);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode AddEntriesWithoutExtraText(Picklist *list) {
    const uint64_t held = list->ptItems != nullptr ? list->dwExactMatches : 0;
    StatusCode status = KT_OK;
    bool moved = false;
    for (uint64_t i = 0; i < held && status == KT_OK; ++i) {
        if (list->ptItems[i].sExtraText[0] == '\0') continue;
        PicklistItem *before = list->ptItems;
        if ((status = EntriesMakeRoom(list, list->dwExactMatches + 1)) != KT_OK) break;
        moved = moved || list->ptItems != before;
        PicklistItem *copy = &list->ptItems[list->dwExactMatches];
        const PicklistItem *source = &list->ptItems[i];
        if ((status = CopyMatch(copy, source, 1, kAnyCode, kAnyCode, 0, 1)) != KT_OK) {
            EntriesDiscard(copy);
            break;
        }
        copy->sExtraText[0] = '\0';
        copy->wScore = source->wUnadjustedScore;
        copy->dwFlags &= ~KT_UF_ITEM_INCLUDES_USER_DATA;
        copy->ptHead = list;
        ++list->dwExactMatches;
    }
    // A moved array leaves the child lists' back pointers at the old place.
    if (moved) SetBackPointers(list);
    return status;
}

void SetBackPointers(Picklist *list) {
    if (list == nullptr || list->ptItems == nullptr) return;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        PicklistItem &entry = list->ptItems[i];
        entry.ptHead = list;
        // The entry's child list, and each refinement made of it, name the
        // entry as the one stepped into; the first refinement refines the
        // child list itself. When the array moved, these move with it.
        Picklist *child = &entry.tChild;
        if (child->ptStepFrom != nullptr) child->ptStepFrom = &entry;
        Picklist *crude = child;
        for (Picklist *refine = child->ptRefine; refine != nullptr; crude = refine, refine = refine->ptRefine) {
            if (refine->ptStepFrom != nullptr) refine->ptStepFrom = &entry;
            refine->ptCrude = crude;
        }
        if (child->dwExactMatches > 0) SetBackPointers(child);
    }
}

Picklist *CrudestMatchHead(Picklist *list) {
    while (list != nullptr && list->ptCrude != nullptr) list = list->ptCrude;
    return list;
}

namespace {

// 1 when a normal entry of the list has a lower object, or with street
// also one that has a street.
int EntriesHaveLowerData(const Picklist *list, bool street) {
    if (list == nullptr || list->ptItems == nullptr) return 0;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        const PicklistItem &entry = list->ptItems[i];
        if ((entry.dwFlags & kEntriesSpecial) != 0) continue;
        int lower = 0;
        int hasStreet = 0;
        MatchLevel(entry.ptData, &lower, &hasStreet);
        if (lower || (street && hasStreet)) return 1;
    }
    return 0;
}

bool EntriesCodeInMask(uint32_t code, uint64_t mask) { return code < 64 && (mask >> code & 1u) != 0; }

}  // namespace

int HasPremiseData(const Picklist *list) { return EntriesHaveLowerData(list, false); }

int HasPremiseOrStreetData(const Picklist *list) { return EntriesHaveLowerData(list, true); }

int PicklistContainsObject(const Picklist *list, uint64_t objectMask) {
    if (list == nullptr || list->ptItems == nullptr) return 0;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        const LLD *lld = list->ptItems[i].ptData;
        if (lld == nullptr || lld->pptObj == nullptr) continue;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object == nullptr) continue;  // an empty slot
            if (EntriesCodeInMask(object->wObjectCode, objectMask)) return 1;
            if (object->wObjectCode != KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                if (object->pptLevel[l] == nullptr) continue;
                const RangeObject *range = object->pptLevel[l]->ptRange;
                if (range == nullptr) continue;
                for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext)
                    if (EntriesCodeInMask(item->wObjType, objectMask)) return 1;
            }
        }
    }
    return 0;
}

void ApplyPlusFourMatchToPicklist(Picklist *list, const char *text) {
    if (list == nullptr || list->ptItems == nullptr) return;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        PicklistItem &entry = list->ptItems[i];
        if (ApplyRangeMatch(entry.ptData, text, kEntriesPlusFourObject, kEntriesPlusFourLevel)) {
            entry.dwFlags = (entry.dwFlags | KT_UF_ITEM_BOTTOM) & ~KT_UF_ITEM_CANT_SELECT;
        } else if (entry.tChild.dwExactMatches > 0) {
            ApplyPlusFourMatchToPicklist(&entry.tChild, text);
        }
    }
}

void AddRangeDescription(PicklistItem *entry) {
    constexpr uint64_t kSkipped = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;
    if (entry == nullptr || (entry->dwFlags & kSkipped) != 0) return;
    const RangeItem *item = FindRange(entry->ptData);
    if (item == nullptr || !item->bIsNumeric || item->dwStep != 2 || item->psMatch != nullptr) return;
    char description[kEntriesRangeTextSize] = "";
    _ResStringX(UFTextModule(), (item->dwNum & 1u) != 0 ? kEntriesOddRangeText : kEntriesEvenRangeText,
                description, sizeof description);
    // Without the framework's texts there is nothing to add.
    if (description[0] == '\0') return;
    constexpr const char kGap[] = "   ";
    const size_t textLength = strnlen(entry->sPicklist, sizeof entry->sPicklist - 1);
    const size_t descLength = std::strlen(description);
    if (textLength + descLength + 4 > sizeof entry->sPicklist) return;
    char *tab = static_cast<char *>(std::memchr(entry->sPicklist, '\t', textLength));
    const size_t at = tab != nullptr ? static_cast<size_t>(tab - entry->sPicklist) : textLength;
    const size_t added = sizeof kGap - 1 + descLength;
    std::memmove(entry->sPicklist + at + added, entry->sPicklist + at, textLength - at + 1);
    std::memcpy(entry->sPicklist + at, kGap, sizeof kGap - 1);
    std::memcpy(entry->sPicklist + at + sizeof kGap - 1, description, descLength);
}

}  // namespace kt::capture
