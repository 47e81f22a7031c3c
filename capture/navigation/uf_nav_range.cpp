// Range expansion: an entry whose range is not resolved gets one child
// entry per member of the range, each naming its member by a match text.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "capture/client/uf_names.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_records.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

constexpr uint64_t kRangeMemberFlags =
    KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_EXP_RANGE | KT_UF_ITEM_BOTTOM | KT_UF_ITEM_NO_STREET_LEAF;
constexpr uint64_t kRangeResolvedMemberFlags = KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_NO_STREET_LEAF;
// A 64-bit number in decimal with its terminator, padded to at most 255 digits.
constexpr size_t kRangeNumberRoom = 260;

// The first level of the address's range object, or none.
LLDLevel *RangeFirstLevel(const LLD *lld) {
    const LLDObject *object = FindObjectType(lld, KT_OBJ_RANGE);
    if (object == nullptr || object->wLevelCount == 0 || object->pptLevel == nullptr) return nullptr;
    LLDLevel *level = object->pptLevel[0];
    return level != nullptr && level->ptRange != nullptr ? level : nullptr;
}

// The item that names a member: the first one that is not a postcode item
// followed by another item.
RangeItem *RangeNamingItem(RangeObject *range) {
    for (RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        if (item->wObjType == KT_OBJ_POSTCODE && item->ptNext != nullptr) continue;
        return item;
    }
    return nullptr;
}

// Gives the naming item of the copy the match text of member i.
StatusCode RangeNameMember(RangeItem *item, uint64_t member) {
    char text[kRangeNumberRoom];
    if (item->bIsNumeric != 0) {
        std::snprintf(text, sizeof text, "%0*" PRIu64, static_cast<int>(item->bySize),
                      item->dwNum + item->dwStep * member);
    } else {
        text[0] = static_cast<char>((item->dwNum & 0xffu) + item->dwStep * member);
        text[1] = '\0';
    }
    auto *match = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
    if (match == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating range matcher", 1);
    KTFreeFixed(item->psMatch);
    item->psMatch = match;
    return KT_OK;
}

// The member's own address: every level of every object of the range
// entry's address, the naming item's match text, and the member's slice of
// the range level's ancillary bytes.
StatusCode RangeMemberData(const LLD *source, const RangeObject *sourceRange, const LLDLevel *sourceLevel,
                           uint64_t member, PicklistItem *out) {
    auto *copy = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Expanding ranges", 1);
    out->ptData = copy;
    std::memcpy(copy->sDataId, source->sDataId, sizeof copy->sDataId);
    for (uint32_t o = 0; o < source->wObjCount; ++o) {
        const LLDObject *object = source->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] == nullptr) continue;
            const int status = AddLevelToObject(copy, object->pptLevel[l], object->wObjectCode, 0);
            if (status != KT_OK) return status;
        }
    }
    LLDLevel *level = RangeFirstLevel(copy);
    if (level == nullptr) return KT_OK;
    RangeItem *item = RangeNamingItem(level->ptRange);
    if (item != nullptr) {
        const StatusCode status = RangeNameMember(item, member);
        if (status != KT_OK) return status;
    }
    const uint64_t slice = sourceRange->dwCount > 0 ? sourceLevel->dwAncLength / sourceRange->dwCount : 0;
    if (slice == 0 || sourceLevel->pbyAncillary == nullptr) return KT_OK;
    auto *bytes = static_cast<uint8_t *>(KTStoreFixed(sourceLevel->pbyAncillary + slice * member, slice));
    if (bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating ancillary", 1);
    KTFreeFixed(level->pbyAncillary);
    level->pbyAncillary = bytes;
    level->dwAncLength = slice;
    return KT_OK;
}

// Fills member i of the range entry (out: a zeroed entry of the child list).
StatusCode CreateRangeMember(const PicklistItem *entry, const RangeObject *range, const LLDLevel *rangeLevel,
                             Picklist *children, uint64_t member, PicklistItem *out) {
    out->dwFlags = kRangeMemberFlags;
    out->ptHead = children;
    const bool hasReference = entry->dwDataObjects > 0 && entry->pdwDataObject != nullptr;
    if (hasReference) {
        out->pdwDataObject = static_cast<uint64_t *>(KTStoreFixed(entry->pdwDataObject, sizeof(uint64_t)));
        if (out->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Expanding ranges", 1);
        out->dwDataObjects = 1;
    }

    uint64_t dataPosition = 0;
    const PicklistItem *resolving =
        hasReference ? FindResolvingMatch(children, entry->pdwDataObject[0], member, &dataPosition) : nullptr;
    if (resolving != nullptr) {
        const StatusCode status = CopyMatch(out, resolving, 0, kAnyCode, kAnyCode, dataPosition, 0);
        out->dwFlags = kRangeResolvedMemberFlags;
        out->ptHead = children;
        return status;
    }
    return RangeMemberData(entry->ptData, range, rangeLevel, member, out);
}

}  // namespace

StatusCode ExpandRange(UFInstance *, PicklistItem *entry) {
    Picklist *children = &entry->tChild;
    for (uint64_t i = 0; i < children->dwExactMatches && children->ptItems != nullptr; ++i) {
        if ((children->ptItems[i].dwFlags & KT_UF_ITEM_EXP_RANGE) != 0) return KT_OK;
    }
    const LLDLevel *rangeLevel = RangeFirstLevel(entry->ptData);
    if (rangeLevel == nullptr) return KT_OK;
    const RangeObject *range = rangeLevel->ptRange;
    const uint64_t members = range->dwCount;
    if (members == 0) return KT_OK;

    children->bDataAtClient = 1;
    const uint64_t held = children->dwExactMatches;
    // A count no memory could hold fails as the allocation would, without
    // the size arithmetic wrapping.
    if (members > UINT32_MAX || held > UINT32_MAX) return _ErrorSignal(KT_ERR_NO_MEMORY, "Range expansion", 1);
    const uint64_t capacity = PicklistCapacity(held + members);
    void *grown = _ReAllocFixed(children->ptItems, 0, capacity * sizeof(PicklistItem));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Range expansion", 1);
    const bool moved = grown != children->ptItems;
    children->ptItems = static_cast<PicklistItem *>(grown);
    std::memset(&children->ptItems[held], 0, (capacity - held) * sizeof(PicklistItem));
    if (moved) SetBackPointers(children);

    // The members are counted only once all are made, so that finding a
    // resolving entry looks at the entries the list held before; a member
    // that failed half-way is counted all the same, so the list frees it.
    StatusCode status = KT_OK;
    uint64_t made = 0;
    while (made < members && status == KT_OK) {
        status = CreateRangeMember(entry, range, rangeLevel, children, made, &children->ptItems[held + made]);
        ++made;
    }
    children->dwExactMatches += made;
    children->dwMatches += made;
    return status;
}

}  // namespace kt::capture
