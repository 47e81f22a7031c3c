// Gathering the entries of a list under the entry that stands for their
// shared data object: a null object above lower data takes the entries
// below it, and a leaf of the data store takes the entries that lie under
// it (by position, or by range member). The entries stay in the list
// beside their copies; the names grouping ends each list.
#include <cstring>

#include "capture/client/uf_data.h"
#include "capture/client/uf_group.h"
#include "capture/client/uf_names.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_records.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

constexpr uint64_t kGroupObjectNoRange = KT_LLD_NONE;
constexpr uint64_t kGroupObjectSearchNoChildren = 1;  // search flag: no grouping under a null object
constexpr uint64_t kGroupObjectLeafFlags = KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_NO_STREET_LEAF;
constexpr uint32_t kGroupObjectMatchState = 0x3;  // ADS bits 0-1: the level was matched

// Calls visit(object, level) for each level of the address.
template <typename Visit>
bool GroupObjectAnyLevel(const LLD *lld, Visit visit) {
    if (lld == nullptr || lld->pptObj == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr && visit(*object, *object->pptLevel[l])) return true;
        }
    }
    return false;
}

// A matched level of a non-person object above position.
bool HasDeeperMatchedLevel(const LLD *lld, uint64_t position) {
    return GroupObjectAnyLevel(lld, [&](const LLDObject &object, const LLDLevel &level) {
        return object.wObjectCode != KT_OBJ_PERSON && level.dwPos > position &&
               (level.wAdsFlags & kGroupObjectMatchState) != 0;
    });
}

// A level at position, by its own or its merged Overlay position.
bool HasLevelOrMergedAt(const LLD *lld, uint64_t position) {
    return GroupObjectAnyLevel(lld, [&](const LLDObject &, const LLDLevel &level) {
        return level.dwPos == position || level.dwMergedOvlPos == position;
    });
}

// Gives the child list room for extra more entries and links it under entry.
StatusCode GroupObjectPrepareChildren(PicklistItem *entry, uint64_t extra) {
    Picklist &child = entry->tChild;
    const uint64_t held = child.ptItems != nullptr ? child.dwExactMatches : 0;
    if (extra > UINT64_MAX - held) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating match array", 1);
    const uint64_t capacity = PicklistCapacity(held + extra);
    if (capacity > UINT64_MAX / sizeof(PicklistItem)) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating match array", 1);
    if (capacity > 0) {
        void *grown = _ReAllocFixed(child.ptItems, 0, capacity * sizeof(PicklistItem));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating match array", 1);
        child.ptItems = static_cast<PicklistItem *>(grown);
        std::memset(&child.ptItems[held], 0, (capacity - held) * sizeof(PicklistItem));
        SetBackPointers(&child);
    }
    child.dwExactMatches = held;
    child.ptStepFrom = entry;
    child.ptParent = entry->ptHead;
    child.bDataAtClient = 1;
    return KT_OK;
}

// Appends a copy of source (with references) to the child list; the slot is
// counted at once so that a failed copy is freed with the list.
StatusCode GroupObjectAppendCopy(Picklist *child, const PicklistItem *source, int withChildren, PicklistItem **copy) {
    PicklistItem *slot = &child->ptItems[child->dwExactMatches];
    slot->ptHead = child;
    ++child->dwExactMatches;
    ++child->dwMatches;
    *copy = slot;
    return CopyMatch(slot, source, 1, kAnyCode, kAnyCode, 0, withChildren);
}

bool GroupObjectResolvedRange(const LLD *lld) {
    int resolved = 0;
    return IsRange(lld, &resolved) != 0 && resolved != 0;
}

}  // namespace

StatusCode GroupUnderEntry(UFInstance *session, PicklistItem *entry, PicklistItem *entries, uint64_t count,
                           uint64_t position, int aus) {
    StatusCode status = GroupObjectPrepareChildren(entry, count);
    if (status != KT_OK) return status;
    Picklist *child = &entry->tChild;
    for (uint64_t k = 0; k < count; ++k) {
        const PicklistItem *source = &entries[k];
        const LLD *lld = source->ptData;
        if (!HasLevelAt(lld, position) || GroupObjectResolvedRange(lld)) continue;
        if (aus && IsPhantomPrimaryPoint(session->hCDF, lld)) continue;
        // The entry's own child list is the one being filled: its copy
        // takes no children.
        const bool self = source == entry;
        PicklistItem *copy = nullptr;
        if ((status = GroupObjectAppendCopy(child, source, self ? 0 : 1, &copy)) != KT_OK) return status;
        if (self) copy->dwFlags |= KT_UF_ITEM_BOTTOM;
    }
    return KT_OK;
}

StatusCode GroupUnderLeaf(UFInstance *, PicklistItem *entry, Picklist *list, uint64_t position) {
    const RangeItem *item = FindRange(entry->ptData);
    const uint64_t offset = item != nullptr ? CalculateRangeOffset(item) : kGroupObjectNoRange;
    const uint64_t held = list->ptItems != nullptr ? list->dwExactMatches : 0;

    bool anyUnder = false;
    for (uint64_t k = 0; k < held && !anyUnder; ++k) {
        const PicklistItem &other = list->ptItems[k];
        if ((other.dwFlags & kGroupObjectLeafFlags) == 0) continue;
        if (item == nullptr)
            anyUnder = HasLevelAt(other.ptData, position) && HasDeeperMatchedLevel(other.ptData, position);
        else
            anyUnder = other.ptData != nullptr && FindResolvingLevel(other.ptData, position, offset) != nullptr;
    }
    if (!anyUnder) return KT_OK;

    StatusCode status = GroupObjectPrepareChildren(entry, held);
    if (status != KT_OK) return status;
    Picklist *child = &entry->tChild;
    for (uint64_t k = 0; k < held; ++k) {
        const PicklistItem *source = &list->ptItems[k];
        const bool self = source == entry;
        if (!self) {
            if (item == nullptr) {
                if (!HasLevelOrMergedAt(source->ptData, position)) continue;
            } else {
                const LLDLevel *resolving =
                    source->ptData != nullptr ? FindResolvingLevel(source->ptData, position, offset) : nullptr;
                if (resolving == nullptr) continue;
                // The range member the entry stands for is that level's data.
                if (offset != kGroupObjectNoRange && entry->dwDataObjects > 0 && entry->pdwDataObject != nullptr)
                    entry->pdwDataObject[0] = resolving->dwPos;
            }
        }
        PicklistItem *copy = nullptr;
        if ((status = GroupObjectAppendCopy(child, source, self ? 0 : 1, &copy)) != KT_OK) return status;
        if (self) copy->dwFlags = (copy->dwFlags | KT_UF_ITEM_ADDRESS_LEAF) & ~KT_UF_ITEM_NO_STREET_LEAF;
        if (ContainsObject(copy->ptData, KT_OBJ_PERSON)) copy->dwFlags |= KT_UF_ITEM_PERSON;
    }
    return KT_OK;
}

StatusCode GroupByDataObject(UFInstance *session, Picklist *list, int skipFirst, int aus) {
    StatusCode status = KT_OK;
    for (uint64_t i = skipFirst ? 1 : 0; list->ptItems != nullptr && i < list->dwExactMatches; ++i) {
        PicklistItem *entry = &list->ptItems[i];
        const LLD *lld = entry->ptData;
        if (entry->dwDataObjects == 0 || entry->pdwDataObject == nullptr) continue;
        const LLDObject *null = FindObjectType(lld, KT_OBJ_NULL);
        const bool nullAtReference = null != nullptr && null->pptLevel != nullptr && null->wLevelCount > 0 &&
                                     null->pptLevel[0] != nullptr &&
                                     null->pptLevel[0]->dwPos == entry->pdwDataObject[0];
        int lower = 0;
        MatchLevel(lld, &lower, nullptr);
        if (nullAtReference && lower) {
            entry->dwFlags &= ~KT_UF_ITEM_BOTTOM;
            const uint64_t position = GetSecondHighestPos(lld);
            entry->pdwDataObject[0] = position;
            if ((session->dwSearchFlags & kGroupObjectSearchNoChildren) != 0) continue;
            status = GroupUnderEntry(session, entry, entry, list->dwExactMatches - i, position, aus);
            if (status == KT_OK) status = GroupByDataObject(session, &entry->tChild, 1, aus);
        } else if (session->bDataIdDiffers && (entry->dwFlags & KT_UF_ITEM_NO_STREET_LEAF) != 0 &&
                   ((entry->dwFlags & KT_UF_ITEM_RANGE) == 0 || RangeResolved(lld))) {
            status = GroupUnderLeaf(session, entry, list, entry->pdwDataObject[0]);
            if (entry->tChild.dwExactMatches > 0)
                entry->dwFlags = (entry->dwFlags & ~KT_UF_ITEM_BOTTOM) | KT_UF_ITEM_PERSON;
        }
        if (status != KT_OK) return status;
    }
    const PicklistItem *stepFrom = list->ptStepFrom;
    if (stepFrom == nullptr) return KT_OK;
    const bool stepFromPlain = (stepFrom->dwFlags & KT_UF_ITEM_RANGE) == 0 || RangeResolved(stepFrom->ptData);
    return CallNamesGrouping(session, list, skipFirst && stepFromPlain ? 1 : 0);
}

}  // namespace kt::capture
