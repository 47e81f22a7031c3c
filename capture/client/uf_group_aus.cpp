// The Australian rules of grouping: street entries that only carry a null
// object hand their ancillary data to the street stepped into, and the
// phantom primary point under a premise hands its ancillary data to that
// premise; both entries leave the list.
#include <cstring>

#include "capture/client/uf_group.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// The first level of the object of the code, or none.
LLDLevel *GroupAusFirstLevel(const LLD *lld, uint32_t objectCode) {
    const LLDObject *object = FindObjectType(lld, objectCode);
    if (object == nullptr || object->pptLevel == nullptr || object->wLevelCount == 0) return nullptr;
    return object->pptLevel[0];
}

// Premise level 0 of the address, or none.
LLDLevel *GroupAusPremiseLevel0(const LLD *lld) {
    const LLDObject *object = FindObjectType(lld, KT_OBJ_PREMISE);
    if (object == nullptr || object->pptLevel == nullptr) return nullptr;
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        if (object->pptLevel[l] != nullptr && object->pptLevel[l]->wLevelNum == 0) return object->pptLevel[l];
    }
    return nullptr;
}

// Frees the entry at index and closes the gap; the freed last slot is
// zeroed. dwMatches drops too when lowerMatches is set.
void GroupAusRemoveEntry(Picklist *list, uint64_t index, bool lowerMatches) {
    PicklistItem *items = list->ptItems;
    const uint64_t held = list->dwExactMatches;
    ClearMatchHead(&items[index].tChild);
    ClearMatchItem(&items[index]);
    std::memmove(&items[index], &items[index + 1], (held - index - 1) * sizeof(PicklistItem));
    std::memset(&items[held - 1], 0, sizeof(PicklistItem));
    list->dwExactMatches = held - 1;
    if (lowerMatches && list->dwMatches > 0) --list->dwMatches;
}

// The level takes over the bytes (its own are freed).
void GroupAusGiveAncillary(LLDLevel *level, uint8_t *bytes, uint64_t length) {
    KTFreeFixed(level->pbyAncillary);
    level->pbyAncillary = bytes;
    level->dwAncLength = bytes != nullptr ? length : 0;
}

// The nearest stepped-into entry above list that has an address.
PicklistItem *GroupAusNearestStepFrom(Picklist *list) {
    PicklistItem *entry = list->ptStepFrom;
    while (entry != nullptr && entry->ptData == nullptr)
        entry = entry->ptHead != nullptr ? entry->ptHead->ptStepFrom : nullptr;
    return entry;
}

}  // namespace

StatusCode AustralianGrouping(UFInstance *session) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr || list->ptItems == nullptr) return KT_OK;
    bool removed = false;
    for (uint64_t i = 0; i < list->dwExactMatches;) {
        PicklistItem &entry = list->ptItems[i];
        const LLD *lld = entry.ptData;
        if (!ContainsObject(lld, KT_OBJ_STREET) || !ContainsObject(lld, KT_OBJ_NULL) ||
            ContainsObject(lld, KT_OBJ_PREMISE)) {
            ++i;
            continue;
        }
        PicklistItem *target = GroupAusNearestStepFrom(list);
        LLDLevel *street = target != nullptr ? GroupAusFirstLevel(target->ptData, KT_OBJ_STREET) : nullptr;
        LLDLevel *null = GroupAusFirstLevel(lld, KT_OBJ_NULL);
        if (street != nullptr && null != nullptr) {
            GroupAusGiveAncillary(street, null->pbyAncillary, null->dwAncLength);
            null->pbyAncillary = nullptr;
            null->dwAncLength = 0;
        }
        GroupAusRemoveEntry(list, i, true);
        removed = true;
    }
    if (removed) SetBackPointers(list);
    return KT_OK;
}

StatusCode TakePhantomAncillary(UFInstance *session, Picklist *list, PicklistItem *stepFrom) {
    if (list == nullptr || list->ptItems == nullptr) return KT_OK;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        const LLD *lld = list->ptItems[i].ptData;
        if (!ContainsObject(lld, KT_OBJ_NULL) || !IsPhantomPrimaryPoint(session->hCDF, lld)) continue;
        // The first level, in storage order, that carries ancillary bytes.
        const LLDLevel *source = nullptr;
        for (uint32_t o = 0; source == nullptr && o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object == nullptr || object->pptLevel == nullptr) continue;
            for (uint32_t l = 0; source == nullptr && l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level != nullptr && level->pbyAncillary != nullptr && level->dwAncLength > 0) source = level;
            }
        }
        uint8_t *bytes = nullptr;
        uint64_t length = 0;
        if (source != nullptr) {
            bytes = static_cast<uint8_t *>(KTStoreFixed(source->pbyAncillary, source->dwAncLength));
            if (bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating ancillary data", 1);
            length = source->dwAncLength;
        }
        GroupAusRemoveEntry(list, i, false);
        SetBackPointers(list);
        LLDLevel *premise = stepFrom != nullptr ? GroupAusPremiseLevel0(stepFrom->ptData) : nullptr;
        if (premise != nullptr && bytes != nullptr)
            GroupAusGiveAncillary(premise, bytes, length);
        else
            KTFreeFixed(bytes);
        return KT_OK;
    }
    return KT_OK;
}

}  // namespace kt::capture
