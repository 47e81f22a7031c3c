// Merging the entries of the current pick list: duplicates of one data
// reference, neighbours whose texts differ only in letter case (one entry
// absorbs the other and keeps only the hidden elements both agree on), an
// entry without street folded into the status entry after it, and the
// refresh of a complete entry from the server's data.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "capture/client/uf_data.h"
#include "kt_capture_sort.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_locale.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

constexpr uint64_t kMergeSpecial =
    KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;
constexpr uint64_t kMergeTabOffFlag = 0x10;  // search flag: no tab before the postcode
constexpr uint32_t kMergePostcodeLevel = 0;
constexpr uint32_t kMergePostcodeItem = 0;
constexpr const char *kMergeReferencesText = "reallocting data objetc array";

// Adds to target every data reference of source that target lacks
// (positions compare as whole 64-bit values).
StatusCode MergeJoinReferences(PicklistItem *target, const PicklistItem *source) {
    if (source->pdwDataObject == nullptr) return KT_OK;
    for (uint64_t s = 0; s < source->dwDataObjects; ++s) {
        const uint64_t reference = source->pdwDataObject[s];
        bool present = false;
        for (uint64_t t = 0; t < target->dwDataObjects && !present; ++t)
            present = target->pdwDataObject[t] == reference;
        if (present) continue;
        if (target->dwDataObjects >= UINT64_MAX / sizeof(uint64_t) - 1)
            return _ErrorSignal(KT_ERR_NO_MEMORY, kMergeReferencesText, 1);
        void *grown = _ReAllocFixed(target->pdwDataObject, 0, (target->dwDataObjects + 1) * sizeof(uint64_t));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kMergeReferencesText, 1);
        target->pdwDataObject = static_cast<uint64_t *>(grown);
        target->pdwDataObject[target->dwDataObjects++] = reference;
    }
    return KT_OK;
}

// Both without range, or the match texts of their range items equal in
// order; an item missing on one side reads as an item without text.
bool MergeSameRangeTexts(const LLD *a, const LLD *b) {
    const RangeItem *x = FindRange(a);
    const RangeItem *y = FindRange(b);
    while (x != nullptr || y != nullptr) {
        const char *tx = x != nullptr ? x->psMatch : nullptr;
        const char *ty = y != nullptr ? y->psMatch : nullptr;
        if ((tx == nullptr) != (ty == nullptr)) return false;
        if (tx != nullptr && std::strcmp(tx, ty) != 0) return false;
        if (x != nullptr) x = x->ptNext;
        if (y != nullptr) y = y->ptNext;
    }
    return true;
}

// Frees what the entry owns, its child list included.
void MergeRelease(PicklistItem *entry) {
    ClearMatchHead(&entry->tChild);
    ClearMatchItem(entry);
}

// Takes the entry at index out of the list's held entries: those behind
// move down by one and the freed last slot is zeroed. The entry must own
// nothing any more (released, or moved elsewhere).
void MergeRemoveSlot(Picklist *list, uint64_t index, bool bothCounts) {
    const uint64_t held = list->dwExactMatches;
    std::memmove(&list->ptItems[index], &list->ptItems[index + 1], (held - index - 1) * sizeof(PicklistItem));
    std::memset(&list->ptItems[held - 1], 0, sizeof(PicklistItem));
    list->dwExactMatches = held - 1;
    if (bothCounts && list->dwMatches > 0) --list->dwMatches;
}

// The merged postcode text of A when its hidden first-level postcode
// differs from B's tag (B's tag may be missing: then nothing is recorded).
void MergePostcodeText(PicklistItem *a, const LLDTag &tagA, const PicklistItem *b, const LLDTag *tagB) {
    if (tagB == nullptr) return;
    const bool matchedA = tagA.wMatchNum != KT_LLD_UNMATCHED;
    const bool matchedB = tagB->wMatchNum != KT_LLD_UNMATCHED;
    const char *text = nullptr;
    if (matchedA && matchedB) {
        if (b->sMergedPostcodeExactMatch[0] != '\0') text = b->sMergedPostcodeExactMatch;
    } else {
        text = matchedB ? tagA.sTagData : tagB->sTagData;
    }
    if (text == nullptr) return;
    const size_t length = strnlen(text, sizeof a->sMergedPostcodeExactMatch - 1);
    std::memmove(a->sMergedPostcodeExactMatch, text, length);
    a->sMergedPostcodeExactMatch[length] = '\0';
}

// Empties every tag of A that A's formatted address does not show and that
// B lacks or holds with another text.
void MergeHiddenTags(UFInstance *session, PicklistItem *a, const PicklistItem *b) {
    LLD *lld = a->ptData;
    if (lld == nullptr || lld->pptObj == nullptr) return;
    // Empty object and level slots and levels without tags are skipped.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                LLDTag &tag = level->ptTag[t];
                if (IsVisibleElement(a->pvFormattedAddress, object->wObjectCode, level->wLevelNum, tag.wTagNum))
                    continue;
                const LLDTag *other = nullptr;
                uint32_t oi = 0;
                uint32_t li = 0;
                uint32_t ti = 0;
                if (b->ptData != nullptr &&
                    FindDataItem(b->ptData, object->wObjectCode, level->wLevelNum, tag.wTagNum, &oi, &li, &ti))
                    other = &b->ptData->pptObj[oi]->pptLevel[li]->ptTag[ti];
                if (other != nullptr &&
                    CompareTags(session, session->hLocale, tag.sTagData, other->sTagData, object->wObjectCode) == 0)
                    continue;
                if (object->wObjectCode == KT_OBJ_POSTCODE && level->wLevelNum == kMergePostcodeLevel &&
                    tag.wTagNum == kMergePostcodeItem)
                    MergePostcodeText(a, tag, b, other);
                if (tag.sTagData != nullptr) tag.sTagData[0] = '\0';
            }
        }
    }
}

}  // namespace

StatusCode MergeMatchEntries(UFInstance *session, PicklistItem *kept, PicklistItem *merged) {
    StatusCode status = MergeJoinReferences(kept, merged);
    if (status != KT_OK) return status;
    const bool keptAlias = (kept->dwFlags & KT_UF_ITEM_ALIAS_MATCH) != 0;
    const bool mergedAlias = (merged->dwFlags & KT_UF_ITEM_ALIAS_MATCH) != 0;
    if (!keptAlias || mergedAlias) {
        MergeHiddenTags(session, kept, merged);
    } else {
        // The plain match's address replaces the alias match's; copying it
        // must not change the entry's flags beyond the alias mark.
        const uint64_t flags = kept->dwFlags & ~KT_UF_ITEM_ALIAS_MATCH;
        KTLL2_DestroyData(&kept->ptData);
        int truncated = 0;
        status = CopyWholeObject(merged->ptData, kept, kAnyCode, kAnyCode, 0, &truncated);
        kept->dwFlags = flags;
        if (status != KT_OK) return status;
    }
    MergeRelease(merged);
    return KT_OK;
}

// a and b are neighbours of one entry array; firstIndex is b's index and
// lastIndex that of the array's last held entry. When both stand for the
// same single data reference with the same range texts and extra text, the
// better-scored one (b on a tie) ends in a's slot, the other is released,
// the entries behind b move down by one and the freed last slot is zeroed;
// the caller lowers its held count.
int MergeDuplicateEntry(PicklistItem *a, PicklistItem *b, uint64_t firstIndex, uint64_t lastIndex) {
    if (a->dwDataObjects != 1 || b->dwDataObjects != 1 || a->pdwDataObject == nullptr ||
        b->pdwDataObject == nullptr || a->pdwDataObject[0] != b->pdwDataObject[0])
        return 0;
    if (!MergeSameRangeTexts(a->ptData, b->ptData)) return 0;
    if (std::strncmp(a->sExtraText, b->sExtraText, sizeof a->sExtraText) != 0) return 0;
    // Scores compare as whole unsigned values; B stays on a tie.
    if (a->wScore > b->wScore) {
        MergeRelease(b);
    } else {
        MergeRelease(a);
        std::memcpy(a, b, sizeof *a);
    }
    const uint64_t moved = lastIndex > firstIndex ? lastIndex - firstIndex : 0;
    std::memmove(b, b + 1, moved * sizeof(PicklistItem));
    std::memset(b + moved, 0, sizeof(PicklistItem));
    return 1;
}

namespace {

// Two entries of one text that house numbers found on streets of one name
// (the two HIGH STREETs of a town) merge as those streets do: each one's
// reference becomes its street's, so that the merged entry, stepped into,
// lists the premise of that number on every one of them. *lower is cleared
// when they merge; other entries are left as they are.
StatusCode MergeNumberEntriesAsStreets(UFInstance *session, Picklist *list, PicklistItem *a, PicklistItem *b,
                                       int *lower) {
    NumberEntryStep streetA;
    NumberEntryStep streetB;
    StatusCode status = NumberEntryStreet(session, list, a->ptData, a->dwFlags, &streetA);
    if (status == KT_OK) status = NumberEntryStreet(session, list, b->ptData, b->dwFlags, &streetB);
    if (status != KT_OK || streetA.street == nullptr || streetB.street == nullptr) return status;
    if (std::strcmp(streetA.number, streetB.number) != 0 || a->pdwDataObject == nullptr ||
        b->pdwDataObject == nullptr || a->dwDataObjects == 0 || b->dwDataObjects == 0)
        return KT_OK;
    // An entry merged before holds its streets already.
    if (a->dwDataObjects == 1) a->pdwDataObject[0] = streetA.reference;
    if (b->dwDataObjects == 1) b->pdwDataObject[0] = streetB.reference;
    *lower = 0;
    return KT_OK;
}

}  // namespace

StatusCode RefreshBottomEntry(UFInstance *session, PicklistItem *entry) {
    // An entry without a data reference has nothing to fetch.
    if (entry->dwDataObjects == 0 || entry->pdwDataObject == nullptr) return KT_OK;
    LLD *fresh = nullptr;
    StatusCode status = GetUFSingleData(session, entry->pdwDataObject[0], &fresh);
    if (status != KT_OK) {
        KTLL2_DestroyData(&fresh);
        return status;
    }
    KTLL2_DestroyData(&entry->ptData);
    entry->ptData = fresh;
    entry->pvFormattedAddress = KTFAddr_Delete(entry->pvFormattedAddress);
    const int tab = (session->dwSearchFlags & kMergeTabOffFlag) == 0;
    status = KTFAddr_CreateV2(session->ptSingleLineNoPostcodeSpec, &entry->pvFormattedAddress, entry->ptData,
                              nullptr, nullptr, KT_FADDR_RANGE_MATCHED, nullptr, 0, tab);
    if (status != KT_OK && !KTErrLvl(status)) return status;
    if (entry->pvFormattedAddress != nullptr)
        KTFAddr_GetPicklistLine(entry->pvFormattedAddress, entry->sPicklist, sizeof entry->sPicklist, tab);
    return KT_OK;
}

StatusCode MergePicklist(UFInstance *session) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    uint64_t i = 1;
    while (status == KT_OK && list->ptItems != nullptr && i < list->dwExactMatches) {
        PicklistItem *previous = &list->ptItems[i - 1];
        PicklistItem *entry = &list->ptItems[i];
        if ((entry->dwFlags & kMergeSpecial) == 0) {
            if (MergeDuplicateEntry(previous, entry, i, list->dwExactMatches - 1)) {
                --list->dwExactMatches;
                continue;
            }
            int lower = 0;
            MatchLevel(entry->ptData, &lower, nullptr);
            const bool sameText = KTLocaleStringCompare(session->hLocale, KT_LOCALE_CMP_IGNORE_CASE, entry->sPicklist,
                                                        previous->sPicklist, KT_STR_WHOLE) == 0;
            if (lower && sameText &&
                (status = MergeNumberEntriesAsStreets(session, list, previous, entry, &lower)) != KT_OK)
                break;
            if (lower || !sameText) {
                ++i;
                continue;
            }
            const bool previousBottom = (previous->dwFlags & KT_UF_ITEM_BOTTOM) != 0;
            const bool entryBottom = (entry->dwFlags & KT_UF_ITEM_BOTTOM) != 0;
            if (!previousBottom && !entryBottom) {
                if ((status = MergeMatchEntries(session, entry, previous)) == KT_OK) MergeRemoveSlot(list, i - 1, true);
                continue;
            }
            if (previousBottom) status = RefreshBottomEntry(session, previous);
            if (status == KT_OK && entryBottom) status = RefreshBottomEntry(session, entry);
            ++i;
            continue;
        }
        if ((previous->dwFlags & KT_UF_ITEM_NO_STREET) == 0) {
            ++i;
            continue;
        }
        if ((status = MergeJoinReferences(entry, previous)) != KT_OK) break;
        MergeRelease(previous);
        MergeRemoveSlot(list, i - 1, true);
    }
    SetBackPointers(list);
    return status;
}

}  // namespace kt::capture
