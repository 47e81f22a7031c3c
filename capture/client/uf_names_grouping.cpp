// Names grouping: each person or organisation entry hung under the address
// entry it belongs to, range members under a resolved range, and the
// entries copied into child lists for that.
#include <cstring>

#include "capture/client/uf_names.h"
#include "capture/format/ufdump.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Hangs names entries as copied children under the address entries they refer to, and looks up
// entries by the position and range offset they merge into. Grouping first gathers the positions
// of each entry into a temporary array, then compares names with the first data reference of the
// possible parents. The originals stay in the list; a parent's child list normally starts with a
// plain copy of the parent, so the address itself can still be chosen. For a resolved range
// member, the matching children of a source entry are copied and may go through the same grouping.
constexpr uint64_t kNamesNone = UINT64_MAX;    // no position found
constexpr uint32_t kNamesOrganisationFlag = 0x2;  // level flag: an organisation of names data
constexpr uint32_t kNamesDumpLevel = 4;

// What names grouping knows of one held entry.
struct NamesInfo {
    uint32_t bHoldsChildren;
    uint32_t bPerson;
    uint32_t bOrganisation;
    // Highest position among levels outside person objects, so a name finds its address and not
    // itself.
    uint64_t dwHighestPos;
    uint32_t dwHighestObject;
    // Position taken from the first person-flagged level that yields one; a level merging into a
    // range member yields none, and the merged fields below serve instead.
    uint64_t dwLeafPos;
    uint64_t dwMergedOvlPos;
    uint64_t dwMergedRangeOffset;
};

uint64_t NamesFirstRef(const PicklistItem &entry) {
    return entry.dwDataObjects > 0 && entry.pdwDataObject != nullptr ? entry.pdwDataObject[0] : kNamesNone;
}

// Calls visit(object, level) for every level of lld in storage order.
template <typename Visit>
void NamesEachLevel(const LLD *lld, Visit visit) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l)
            if (object->pptLevel[l] != nullptr) visit(*object, *object->pptLevel[l]);
    }
}

NamesInfo CollectNamesInfo(const Picklist *list, const PicklistItem &entry, uint32_t flag) {
    NamesInfo info{};
    info.dwHighestPos = info.dwLeafPos = info.dwMergedOvlPos = info.dwMergedRangeOffset = kNamesNone;
    const uint64_t ref = NamesFirstRef(entry);
    const PicklistItem *from = list->ptStepFrom;
    // With bit 1 of flag, an entry that shares its first reference with the step-from entry is
    // taken for that entry's own copy among its children. It counts as holding children, so
    // nothing is hung under it.
    info.bHoldsChildren = entry.tChild.dwExactMatches > 0 ||
                          ((flag & 1u) != 0 && from != nullptr && ref != kNamesNone && ref == NamesFirstRef(*from));
    info.bPerson = FindObjectType(entry.ptData, KT_OBJ_PERSON) != nullptr;
    NamesEachLevel(entry.ptData, [&](const LLDObject &object, const LLDLevel &level) {
        if (object.wObjectCode == KT_OBJ_ORGANISATION && (level.wAdsFlags & kNamesOrganisationFlag) != 0)
            info.bOrganisation = 1;
        // The first level that yields a position wins. With the low two bits clear, a level at 40
        // gives 40; otherwise a level to be merged at 900 without a range offset gives 900, and
        // one with an offset gives nothing.
        if ((level.wAdsFlags & KT_LLD_FLAG_PERSON) != 0 && info.dwLeafPos == kNamesNone) {
            if ((level.wAdsFlags & 0x3u) == 0)
                info.dwLeafPos = level.dwPos;
            else if ((level.wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0 && level.dwMergedRangeOffset == KT_LLD_NONE)
                info.dwLeafPos = level.dwMergedOvlPos;
        }
        if (object.wObjectCode == KT_OBJ_PERSON) return;
        if (info.dwHighestPos == kNamesNone || level.dwPos > info.dwHighestPos) {
            info.dwHighestPos = level.dwPos;
            info.dwHighestObject = object.wObjectCode;
        }
        // Of several merged levels the last one in storage order stays. Unset ones are skipped, as
        // KT_LLD_NONE is not the kNamesNone tested later.
        if (level.dwMergedOvlPos != KT_LLD_NONE) {
            info.dwMergedOvlPos = level.dwMergedOvlPos;
            info.dwMergedRangeOffset = level.dwMergedRangeOffset;
        }
    });
    return info;
}

// Entry j stands for the range member that entry i's merged level resolves.
bool NamesIsResolvedMember(const PicklistItem &j, const NamesInfo &i) {
    if ((j.dwFlags & (KT_UF_ITEM_RANGE | KT_UF_ITEM_EXP_RANGE)) == 0) return false;
    if (NamesFirstRef(j) != i.dwMergedOvlPos) return false;
    const RangeItem *item = FindRange(j.ptData);
    if (item == nullptr) return false;
    // A range with no matched member text takes a name for any of its members; otherwise the
    // offsets must agree.
    if (item->psMatch == nullptr || item->psMatch[0] == '\0') return true;
    return CalculateRangeOffset(item) == i.dwMergedRangeOffset;
}

StatusCode NamesGrouping(UFInstance *session, Picklist *list, NamesInfo *infos, uint32_t flag) {
    DumpPicklist(kNamesDumpLevel, session, "NamesGrouping1");
    const uint64_t count = list->dwExactMatches;
    // Gathered for the whole list before anything is hung, because AddAsChild fills child lists:
    // read later, bHoldsChildren would be true after the first child and shut out the second.
    for (uint64_t i = 0; i < count; ++i) infos[i] = CollectNamesInfo(list, list->ptItems[i], flag);

    const PicklistItem *from = list->ptStepFrom;
    const bool fromRange = from != nullptr && (from->dwFlags & KT_UF_ITEM_RANGE) != 0;
    bool someHaveChildren = false;
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < count && status == KT_OK; ++i) {
        PicklistItem &entry = list->ptItems[i];
        const NamesInfo &info = infos[i];
        if (entry.ptData == nullptr) continue;
        if (info.bHoldsChildren) someHaveChildren = true;
        if (info.bPerson) {
            entry.dwFlags |= KT_UF_ITEM_PERSON;
        } else if (!info.bOrganisation && (fromRange || (entry.dwFlags & KT_UF_ITEM_ADDRESS_LEAF) == 0)) {
            continue;
        }
        if (info.dwMergedOvlPos != kNamesNone) {
            for (uint64_t j = 0; j < count && status == KT_OK; ++j) {
                if (j == i || infos[j].bHoldsChildren) continue;
                if (NamesIsResolvedMember(list->ptItems[j], info)) status = AddAsChild(&list->ptItems[j], &entry);
            }
        }
        for (uint64_t j = 0; j < count && status == KT_OK; ++j) {
            if (j == i || infos[j].bHoldsChildren) continue;
            const uint64_t ref = NamesFirstRef(list->ptItems[j]);
            // Missing references must be skipped, since kNamesNone would equal an unset leaf or
            // highest position and join unrelated entries.
            if (ref == kNamesNone) continue;
            if (ref == info.dwHighestPos || ref == info.dwLeafPos) status = AddAsChild(&list->ptItems[j], &entry);
        }
    }
    if (status != KT_OK) return status;

    const uint64_t leafFlags = KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_NO_STREET_LEAF;
    // When no entry holds children, the leaf that was stepped from is added to the list itself.
    // This comes after the loops because infos has no record for the new entry.
    if (!someHaveChildren && from != nullptr && (from->dwFlags & leafFlags) != 0 && !fromRange)
        status = AddSelfAsChild(list, from);
    DumpPicklist(kNamesDumpLevel, session, "NamesGrouping2");
    return status;
}

}  // namespace

StatusCode AppendEntryCopy(const PicklistItem *entry, Picklist *list, int copyChildren) {
    // An entry of the list itself moves when the array grows.
    const PicklistItem *items = list->ptItems;
    const bool inList = items != nullptr && entry >= items && entry < items + list->dwExactMatches;
    const uint64_t index = inList ? static_cast<uint64_t>(entry - items) : 0;

    PicklistItem *copy = nullptr;
    StatusCode status = TakeoverAppendEntry(list, "", &copy);
    if (status != KT_OK) return status;
    ++list->dwMatches;
    list->bDataAtClient = 1;
    if (inList) entry = &list->ptItems[index];
    status = CopyMatch(copy, entry, 1, kAnyCode, kAnyCode, 0, copyChildren);
    // Set even when CopyMatch fails, because the new slot already belongs to the list.
    copy->ptHead = list;
    if (copy->tChild.dwExactMatches > 0) SetBackPointers(&copy->tChild);
    return status;
}

StatusCode AddSelfAsChild(Picklist *list, const PicklistItem *entry) {
    // Children are left out: list may be the child list of this very entry, which would then be
    // copied into itself.
    const StatusCode status = AppendEntryCopy(entry, list, 0);
    if (list->dwExactMatches == 0 || list->ptItems == nullptr) return status;
    PicklistItem &copy = list->ptItems[list->dwExactMatches - 1];
    copy.dwFlags = (copy.dwFlags & ~(KT_UF_ITEM_PERSON | KT_UF_ITEM_RANGE)) | KT_UF_ITEM_BOTTOM;
    copy.wScore = 0;
    copy.sPicklist[0] = '\0';
    copy.pvFormattedAddress = KTFAddr_Delete(copy.pvFormattedAddress);
    return status;
}

StatusCode AddAsChild(PicklistItem *parent, const PicklistItem *child) {
    parent->dwFlags = (parent->dwFlags & ~KT_UF_ITEM_BOTTOM) | KT_UF_ITEM_PERSON;
    Picklist *children = &parent->tChild;
    children->ptStepFrom = parent;
    // An unresolved range names no single address, so it gets no copy of itself. Any other parent
    // with an empty child list gets one before its first child: with two names hung, the list
    // holds three entries.
    const bool unresolvedRange = (parent->dwFlags & KT_UF_ITEM_RANGE) != 0 && !RangeResolved(parent->ptData);
    StatusCode status = KT_OK;
    if (!unresolvedRange && children->dwExactMatches == 0) status = AddSelfAsChild(children, parent);
    if (status != KT_OK) return status;
    status = AppendEntryCopy(child, children, 1);
    if (children->dwExactMatches > 0) children->ptItems[children->dwExactMatches - 1].wScore = 0;
    return status;
}

StatusCode CallNamesGrouping(UFInstance *session, Picklist *list, uint32_t flag) {
    if (session == nullptr || list == nullptr || !session->bDataIdDiffers) return KT_OK;
    if (list->dwExactMatches == 0 || list->ptItems == nullptr) return KT_OK;
    // Guards the size product below: a wrapped product would allocate too little for the loop that
    // fills the array.
    if (list->dwExactMatches > UINT64_MAX / sizeof(NamesInfo)) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    auto *infos = static_cast<NamesInfo *>(_AllocFixed(KT_ALLOC_ZERO, list->dwExactMatches * sizeof(NamesInfo)));
    if (infos == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    const StatusCode status = NamesGrouping(session, list, infos, flag);
    KTFreeFixed(infos);
    return status;
}

StatusCode CopyRangeChildren(UFInstance *session, PicklistItem *entry, const PicklistItem *source) {
    const LLDObject *rangeObject = FindObjectType(entry->ptData, KT_OBJ_RANGE);
    const bool hasRangeLevel =
        rangeObject != nullptr && rangeObject->wLevelCount > 0 && rangeObject->pptLevel != nullptr;
    const LLDLevel *rangeLevel = hasRangeLevel ? rangeObject->pptLevel[0] : nullptr;
    const uint64_t member = CalculateRangeOffset(FindRange(entry->ptData));
    bool leavesSeen = false;
    StatusCode status = KT_OK;
    const Picklist &sourceChildren = source->tChild;
    for (uint64_t c = 0; c < sourceChildren.dwExactMatches && sourceChildren.ptItems != nullptr; ++c) {
        const PicklistItem &child = sourceChildren.ptItems[c];
        if ((child.dwFlags & KT_UF_ITEM_ADDRESS_LEAF) != 0) leavesSeen = true;
        if (rangeLevel == nullptr) continue;
        const LLDLevel *merged = nullptr;
        NamesEachLevel(child.ptData, [&](const LLDObject &, const LLDLevel &level) {
            if (merged == nullptr && (level.wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0 &&
                level.dwMergedOvlPos == rangeLevel->dwPos)
                merged = &level;
        });
        // For a member offset of 6, only children merging at offset 6 are copied; those at 4, or
        // with no such level, are passed over.
        if (merged == nullptr || merged->dwMergedRangeOffset != member) continue;
        // The entry takes the position of the merged level, and the last copied child decides. Its
        // own copy is made after the loop, from the final reference, so that CollectNamesInfo can
        // recognise it by comparison with ptStepFrom.
        if (entry->dwDataObjects > 0 && entry->pdwDataObject != nullptr) entry->pdwDataObject[0] = merged->dwPos;
        if ((status = AppendEntryCopy(&child, &entry->tChild, 1)) != KT_OK) return status;
    }
    Picklist *children = &entry->tChild;
    if (children->dwExactMatches == 0) return KT_OK;
    // NamesGrouping reads ptStepFrom, so it must be set before the grouping call.
    children->ptStepFrom = entry;
    if ((status = AddSelfAsChild(children, entry)) != KT_OK) return status;
    if (leavesSeen && (status = CallNamesGrouping(session, children, 1)) != KT_OK) return status;
    ClearScores(children);
    return KT_OK;
}

const LLDLevel *FindResolvingLevel(const LLD *lld, uint64_t position, uint64_t offset) {
    const LLDLevel *found = nullptr;
    NamesEachLevel(lld, [&](const LLDObject &, const LLDLevel &level) {
        // The walk cannot be stopped early, so the null test keeps the first match.
        if (found == nullptr && level.dwMergedOvlPos == position &&
            (offset == KT_LLD_NONE || level.dwMergedRangeOffset == offset))
            found = &level;
    });
    return found;
}

PicklistItem *FindResolvingMatch(Picklist *list, uint64_t position, uint64_t offset, uint64_t *dataPosition) {
    if (list == nullptr || list->ptItems == nullptr) return nullptr;
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        const LLDLevel *level = FindResolvingLevel(list->ptItems[i].ptData, position, offset);
        if (level == nullptr) continue;
        // Written only on success; the returned entry points into the list and holds only until
        // its array moves.
        if (dataPosition != nullptr) *dataPosition = level->dwPos;
        return &list->ptItems[i];
    }
    return nullptr;
}

}  // namespace kt::capture
