// Premise and organisation groups (hierarchical pick lists): the entries of
// the current list are gathered by the text of their building (premise
// level 0) and of their organisation; each group becomes one entry whose
// address holds what all members share, with the members as its children.
// The list's own entries are replaced only once every group entry exists.
#include <cstring>

#include "capture/client/uf_group.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_records.h"
#include "kt_capture_sort.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

constexpr size_t kPremiseKeySize = 256;  // a key holds at most 255 characters
constexpr uint32_t kPremiseKindPremise = 0;
constexpr uint32_t kPremiseKindOrganisation = 2;
constexpr uint64_t kPremiseGrowth = 100;  // groups and members grow by this many
constexpr uint64_t kPremiseSearchNoChildren = 1;

// One group: its keys, the data positions it stands for (no repeats) and
// its members (entries of the current list, not owned).
struct PremiseGroup {
    char sPremiseKey[kPremiseKeySize];
    char sOrganisationKey[kPremiseKeySize];
    uint32_t dwKind;
    uint32_t dwPositions;
    uint64_t *pdwPositions;
    uint64_t dwMembers;
    uint64_t dwMemberRoom;
    PicklistItem **pptMembers;
};

void PremiseFreeGroup(PremiseGroup &group) {
    KTFreeFixed(group.pdwPositions);
    KTFreeFixed(group.pptMembers);
    std::memset(&group, 0, sizeof group);
}

// The groups, sorted by their keys; freed with the table.
class PremiseGroupTable {
public:
    PremiseGroupTable() = default;
    ~PremiseGroupTable() {
        for (uint64_t i = 0; i < count_; ++i) PremiseFreeGroup(groups_[i]);
        KTFreeFixed(groups_);
    }
    PremiseGroupTable(const PremiseGroupTable &) = delete;
    PremiseGroupTable &operator=(const PremiseGroupTable &) = delete;

    uint64_t count() const { return count_; }
    PremiseGroup &operator[](uint64_t i) { return groups_[i]; }

    // A new zeroed group at index (the groups from there move up), or
    // nullptr when memory runs out (signalled). The caller tests the
    // pointer, not a status, so that no path can use a group never made.
    PremiseGroup *Insert(uint64_t index) {
        if (count_ == room_) {
            const uint64_t room = room_ + kPremiseGrowth;
            void *grown = _ReAllocFixed(groups_, 0, room * sizeof(PremiseGroup));
            if (grown == nullptr) {
                _ErrorSignal(KT_ERR_NO_MEMORY, "allocating groups", 1);
                return nullptr;
            }
            groups_ = static_cast<PremiseGroup *>(grown);
            room_ = room;
        }
        std::memmove(&groups_[index + 1], &groups_[index], (count_ - index) * sizeof(PremiseGroup));
        std::memset(&groups_[index], 0, sizeof(PremiseGroup));
        ++count_;
        return &groups_[index];
    }
    // Frees the group at index; the groups behind move down.
    void Remove(uint64_t index) {
        PremiseFreeGroup(groups_[index]);
        std::memmove(&groups_[index], &groups_[index + 1], (count_ - index - 1) * sizeof(PremiseGroup));
        std::memset(&groups_[count_ - 1], 0, sizeof(PremiseGroup));
        --count_;
    }

private:
    PremiseGroup *groups_ = nullptr;
    uint64_t count_ = 0;
    uint64_t room_ = 0;
};

// The keys a group is found by.
struct PremiseKey {
    char sPremise[kPremiseKeySize];
    char sOrganisation[kPremiseKeySize];
};

void PremiseCopyKey(char (&out)[kPremiseKeySize], const char *text) {
    const size_t length = text != nullptr ? strnlen(text, kPremiseKeySize - 1) : 0;
    if (length > 0) std::memcpy(out, text, length);
    out[length] = '\0';
}

// An empty premise key sorts after everything, even after another empty
// one, so entries without a premise text never share a group.
int CompareGroupKeys(const char *premiseA, const char *organisationA, const char *premiseB,
                     const char *organisationB) {
    if (premiseA[0] == '\0') return 1;
    if (premiseB[0] == '\0') return -1;
    const int premise = std::strcmp(premiseA, premiseB);
    if (premise != 0) return premise;
    if (organisationA[0] == '\0' && organisationB[0] != '\0') return -1;
    return std::strcmp(organisationA, organisationB);
}

// Binary search: true with the group's index, else false with the index
// where it belongs.
bool FindGroup(PremiseGroupTable &table, const PremiseKey &key, uint64_t *index) {
    uint64_t low = 0;
    uint64_t high = table.count();
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        const PremiseGroup &group = table[middle];
        const int order =
            CompareGroupKeys(key.sPremise, key.sOrganisation, group.sPremiseKey, group.sOrganisationKey);
        if (order == 0) {
            *index = middle;
            return true;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    *index = low;
    return false;
}

StatusCode AddToGroup(PremiseGroupTable &table, const PremiseKey &key, uint32_t kind, PicklistItem *member,
                      uint64_t position) {
    uint64_t index = 0;
    PremiseGroup *group = nullptr;
    if (FindGroup(table, key, &index)) {
        group = &table[index];
    } else {
        if ((group = table.Insert(index)) == nullptr) return KT_ERR_NO_MEMORY;
        std::memcpy(group->sPremiseKey, key.sPremise, kPremiseKeySize);
        std::memcpy(group->sOrganisationKey, key.sOrganisation, kPremiseKeySize);
        group->dwKind = kind;
    }
    if (group->dwMembers == group->dwMemberRoom) {
        const uint64_t room = group->dwMemberRoom + kPremiseGrowth;
        void *grown = _ReAllocFixed(group->pptMembers, 0, room * sizeof(PicklistItem *));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating match pointers", 1);
        group->pptMembers = static_cast<PicklistItem **>(grown);
        group->dwMemberRoom = room;
    }
    group->pptMembers[group->dwMembers++] = member;
    for (uint32_t p = 0; p < group->dwPositions; ++p) {
        if (group->pdwPositions[p] == position) return KT_OK;
    }
    if (group->dwPositions == UINT32_MAX) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating group data pointers", 1);
    void *grown = _ReAllocFixed(group->pdwPositions, 0, (uint64_t{group->dwPositions} + 1) * sizeof(uint64_t));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating group data pointers", 1);
    group->pdwPositions = static_cast<uint64_t *>(grown);
    group->pdwPositions[group->dwPositions++] = position;
    return KT_OK;
}

// The level of the object with the number (kAnyCode: the lowest number).
const LLDLevel *PremiseFindLevel(const LLD *lld, uint32_t objectCode, uint32_t levelNum) {
    const LLDObject *object = FindObjectType(lld, objectCode);
    if (object == nullptr || object->pptLevel == nullptr) return nullptr;
    const LLDLevel *found = nullptr;
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        const LLDLevel *level = object->pptLevel[l];
        if (level == nullptr) continue;
        if (levelNum != kAnyCode) {
            if (level->wLevelNum == levelNum) return level;
        } else if (found == nullptr || level->wLevelNum < found->wLevelNum) {
            found = level;
        }
    }
    return found;
}

// The first tag text of the level into key (empty without one).
void PremiseLevelKey(const LLDLevel *level, char (&key)[kPremiseKeySize]) {
    const char *text = level != nullptr && level->ptTag != nullptr && level->wTagCount > 0 ? level->ptTag[0].sTagData
                                                                                         : nullptr;
    PremiseCopyKey(key, text);
}

StatusCode PremiseCollect(Picklist *list, PremiseGroupTable &table) {
    for (uint64_t i = 0; i < list->dwExactMatches; ++i) {
        PicklistItem *entry = &list->ptItems[i];
        const LLD *lld = entry->ptData;
        const LLDLevel *premise = PremiseFindLevel(lld, KT_OBJ_PREMISE, 0);
        const LLDLevel *organisation = PremiseFindLevel(lld, KT_OBJ_ORGANISATION, kAnyCode);
        PremiseKey key{};
        PremiseLevelKey(premise, key.sPremise);
        StatusCode status = KT_OK;
        if (!MatchedObject(lld, KT_OBJ_ORGANISATION)) {
            const uint64_t position = premise != nullptr ? premise->dwPos : GetMaxOffset(lld);
            if ((status = AddToGroup(table, key, kPremiseKindPremise, entry, position)) != KT_OK) return status;
        }
        PremiseLevelKey(organisation, key.sOrganisation);
        if (key.sOrganisation[0] != '\0' &&
            (status = AddToGroup(table, key, kPremiseKindOrganisation, entry, organisation->dwPos)) != KT_OK)
            return status;
    }
    return KT_OK;
}

bool PremiseSameMembers(const PremiseGroup &a, const PremiseGroup &b) {
    if (a.dwMembers != b.dwMembers) return false;
    for (uint64_t m = 0; m < a.dwMembers; ++m) {
        if (a.pptMembers[m] != b.pptMembers[m]) return false;
    }
    return true;
}

// A premise group and the organisation group beside it that hold the same
// entries are one group: the one with the higher first position stays.
void MergeOrganisationGroups(PremiseGroupTable &table) {
    for (uint64_t i = 0; i + 1 < table.count(); ++i) {
        const PremiseGroup &first = table[i];
        const PremiseGroup &second = table[i + 1];
        if (first.dwKind != kPremiseKindPremise || second.dwKind != kPremiseKindOrganisation) continue;
        if (std::strcmp(first.sPremiseKey, second.sPremiseKey) != 0 || !PremiseSameMembers(first, second)) continue;
        const uint64_t firstPos = first.dwPositions > 0 ? first.pdwPositions[0] : 0;
        const uint64_t secondPos = second.dwPositions > 0 ? second.pdwPositions[0] : 0;
        table.Remove(firstPos < secondPos ? i : i + 1);
    }
}

// Whether a premise level of the first member is left out of the group's
// address (it is what tells the members apart). A group of one member keeps
// every level: a building with a single flat shows that flat as it is, with
// its own flags and references, rather than a building to step into for one
// child.
bool PremiseLevelDropped(const PremiseGroup &group, uint32_t levelNum) {
    return levelNum != 0 && group.dwKind != kPremiseKindOrganisation && group.dwMembers > 1 &&
           group.sPremiseKey[0] != '\0';
}

bool PremiseTagShared(UFInstance *session, const PremiseGroup &group, uint32_t objectCode, uint32_t levelNum,
                      const LLDTag &tag) {
    for (uint64_t m = 1; m < group.dwMembers; ++m) {
        const LLD *other = group.pptMembers[m]->ptData;
        uint32_t oi = 0;
        uint32_t li = 0;
        uint32_t ti = 0;
        if (!FindDataItem(other, objectCode, levelNum, tag.wTagNum, &oi, &li, &ti)) return false;
        const LLDTag &otherTag = other->pptObj[oi]->pptLevel[li]->ptTag[ti];
        if (CompareTags(session, session->hLocale, tag.sTagData, otherTag.sTagData, objectCode) != 0) return false;
    }
    return true;
}

// Fills lld with what the first member holds and every member shares;
// *multiple tells whether the group stands for more than one address.
StatusCode BuildGroupLLD(UFInstance *session, const PremiseGroup &group, LLD *lld, bool *multiple) {
    *multiple = group.dwMembers > 1;
    const LLD *first = group.pptMembers[0]->ptData;
    if (first == nullptr || first->pptObj == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    for (uint32_t o = 0; o < first->wObjCount; ++o) {
        const LLDObject *object = first->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        const uint32_t code = object->wObjectCode;
        if (code == KT_OBJ_RANGE) {
            bool dropsPremise = false;
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->ptRange == nullptr) continue;
                for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    if (item->wObjType == KT_OBJ_PREMISE && PremiseLevelDropped(group, item->wLevelNum))
                        dropsPremise = true;
                }
            }
            if (group.dwMembers > 1 || dropsPremise) {
                *multiple = true;
                continue;
            }
            for (uint32_t l = 0; l < object->wLevelCount && status == KT_OK; ++l) {
                if (object->pptLevel[l] != nullptr) status = AddLevelToObject(lld, object->pptLevel[l], code, 1);
            }
        } else if (code == KT_OBJ_NULL) {
            if (group.dwMembers > 1) continue;
            for (uint32_t l = 0; l < object->wLevelCount && status == KT_OK; ++l) {
                if (object->pptLevel[l] != nullptr) status = AddLevelToObject(lld, object->pptLevel[l], code, 1);
            }
        } else {
            for (uint32_t l = 0; l < object->wLevelCount && status == KT_OK; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->ptTag == nullptr) continue;
                if (code == KT_OBJ_PREMISE && PremiseLevelDropped(group, level->wLevelNum)) {
                    *multiple = true;
                    continue;
                }
                for (uint32_t t = 0; t < level->wTagCount && status == KT_OK; ++t) {
                    const LLDTag &tag = level->ptTag[t];
                    if (!PremiseTagShared(session, group, code, level->wLevelNum, tag)) continue;
                    status = AddItemToObject(lld, code, level->wLevelNum, tag.wTagNum, tag.wMatchNum, tag.sTagData, 1,
                                             level->dwPos, level->dwAncLength, level->pbyAncillary,
                                             level->wAdsFlags, level->dwMergedOvlPos, level->dwMergedRangeOffset,
                                             level->dwMergedOvlPos2);
                }
            }
        }
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// A copy of each member (with references and children) in entry's child list.
StatusCode AddGroupChildren(const PremiseGroup &group, PicklistItem *entry, Picklist *list) {
    Picklist &child = entry->tChild;
    const uint64_t capacity = PicklistCapacity(group.dwMembers);
    if (capacity > UINT64_MAX / sizeof(PicklistItem)) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating children", 1);
    child.ptItems = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(PicklistItem)));
    if (child.ptItems == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating children", 1);
    child.bDataAtClient = 1;
    child.ptParent = list;
    for (uint64_t m = 0; m < group.dwMembers; ++m) {
        PicklistItem *copy = &child.ptItems[m];
        copy->ptHead = &child;
        child.dwExactMatches = m + 1;
        child.dwMatches = m + 1;
        const StatusCode status = CopyMatch(copy, group.pptMembers[m], 1, kAnyCode, kAnyCode, 0, 1);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode PremiseCopyReferences(PicklistItem *entry, const uint64_t *refs, uint64_t count, const char *text) {
    KTFreeFixed(entry->pdwDataObject);
    entry->pdwDataObject = nullptr;
    entry->dwDataObjects = 0;
    if (count == 0 || refs == nullptr) return KT_OK;
    if (count > UINT64_MAX / sizeof(uint64_t)) return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1);
    entry->pdwDataObject = static_cast<uint64_t *>(KTStoreFixed(refs, count * sizeof(uint64_t)));
    if (entry->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1);
    entry->dwDataObjects = count;
    return KT_OK;
}

// Fills the zeroed entry for the group; on a failure what was made stays in
// the entry for the caller to free.
StatusCode BuildGroupEntry(UFInstance *session, Picklist *list, const PremiseGroup &group, PicklistItem *entry) {
    const PicklistItem *first = group.pptMembers[0];
    entry->wScore = first->wScore;
    StatusCode status =
        PremiseCopyReferences(entry, group.pdwPositions, group.dwPositions, "allocating data offset array");
    if (status != KT_OK) return status;
    entry->ptData = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (entry->ptData == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating premise LLD", 1);
    if (first->ptData != nullptr)
        std::memcpy(entry->ptData->sDataId, first->ptData->sDataId, sizeof entry->ptData->sDataId);
    bool multiple = false;
    if ((status = BuildGroupLLD(session, group, entry->ptData, &multiple)) != KT_OK) return status;
    if (!multiple) {
        entry->dwFlags = first->dwFlags;
        entry->bAllowRangeSuffix = first->bAllowRangeSuffix;
        return PremiseCopyReferences(entry, first->pdwDataObject, first->dwDataObjects,
                                     "reallocating data pointer array");
    }
    if ((session->dwSearchFlags & kPremiseSearchNoChildren) != 0) return KT_OK;
    return AddGroupChildren(group, entry, list);
}

void PremiseFreeEntries(PicklistItem *items, uint64_t count) {
    if (items == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        ClearMatchHead(&items[i].tChild);
        ClearMatchItem(&items[i]);
    }
    KTFreeFixed(items);
}

// One entry per group in a new array (*items, PicklistCapacity of the
// count); on a failure nothing is left allocated.
StatusCode BuildGroupedItems(UFInstance *session, Picklist *list, PremiseGroupTable &table, PicklistItem **items) {
    *items = nullptr;
    const uint64_t count = table.count();
    if (count == 0) return KT_OK;
    const uint64_t capacity = PicklistCapacity(count);
    if (capacity > UINT64_MAX / sizeof(PicklistItem))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating match array", 1);
    auto *built = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, capacity * sizeof(PicklistItem)));
    if (built == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating match array", 1);
    for (uint64_t g = 0; g < count; ++g) {
        const StatusCode status = BuildGroupEntry(session, list, table[g], &built[g]);
        if (status != KT_OK) {
            PremiseFreeEntries(built, g + 1);
            return status;
        }
    }
    *items = built;
    return KT_OK;
}

// Links each entry to its list and each child list to its entry; a child
// list also takes the matched elements of the list above it.
StatusCode MarkStepFrom(Picklist *list) {
    for (uint64_t i = 0; list->ptItems != nullptr && i < list->dwExactMatches; ++i) {
        PicklistItem &entry = list->ptItems[i];
        entry.ptHead = list;
        Picklist &child = entry.tChild;
        if (child.dwExactMatches == 0) continue;
        child.ptStepFrom = &entry;
        entry.dwFlags &= ~KT_UF_ITEM_BOTTOM;
        if (list->dwMatchedElem > 0 && list->ptMatchedElem != nullptr) {
            const uint64_t total = uint64_t{child.dwMatchedElem} + list->dwMatchedElem;
            if (total > UINT32_MAX) return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating matched elem array", 1);
            void *grown = _ReAllocFixed(child.ptMatchedElem, 0, total * sizeof(UFMatchedElement));
            if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "reallocating matched elem array", 1);
            child.ptMatchedElem = static_cast<UFMatchedElement *>(grown);
            std::memcpy(&child.ptMatchedElem[child.dwMatchedElem], list->ptMatchedElem,
                        list->dwMatchedElem * sizeof(UFMatchedElement));
            child.dwMatchedElem = static_cast<uint32_t>(total);
        }
        const StatusCode status = MarkStepFrom(&child);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode GroupHierarchical(UFInstance *session) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr || list->ptItems == nullptr || list->dwExactMatches == 0) return KT_OK;
    PicklistItem *items = nullptr;
    uint64_t groups = 0;
    {
        PremiseGroupTable table;
        StatusCode status = PremiseCollect(list, table);
        if (status != KT_OK) return status;
        MergeOrganisationGroups(table);
        if ((status = BuildGroupedItems(session, list, table, &items)) != KT_OK) return status;
        groups = table.count();
    }
    PremiseFreeEntries(list->ptItems, list->dwExactMatches);
    list->ptItems = items;
    list->dwExactMatches = groups;
    return MarkStepFrom(list);
}

}  // namespace kt::capture
