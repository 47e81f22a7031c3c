// Adding one refined entry to the refine list: a copy of the source entry
// with its new score, the range member the text named, the match numbers of
// the matched elements and the source's children.
#include <cstring>
#include <new>
#include <vector>

#include "capture/client/uf_match.h"
#include "capture/client/uf_names.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Builds one refined entry out of a source entry and the match items found for it. AddRefinedEntry
// sets the order: append, copy flags and data, drop old range texts, score, resolve the range,
// copy match numbers and references, then children. The steps share the entry's flag word, so a
// later step can undo what an earlier one set, and the children depend on whether the range was
// resolved. A failing step returns its status at once and leaves the partly filled entry appended
// and counted in the refine list.
constexpr uint64_t kEntryMatchedBits = KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_APPROX;
constexpr uint64_t kEntryAliasMark = KT_MATCH_AFTER_SEP5;
constexpr const char *kEntryRangeMatcherText = "allocating range matcher";

bool EntryMatched(const MatchItem &item) { return (item.dwFlags & kEntryMatchedBits) != 0; }

bool EntryHasText(const char *text) { return text != nullptr && text[0] != '\0'; }

// At most N - 1 characters, the rest of the field zeroed.
template <size_t N>
void EntryCopyText(char (&target)[N], const char *source) {
    // Zeroing the whole field first supplies the terminator, since at most N - 1 characters
    // follow; a null source leaves an empty text.
    std::memset(target, 0, N);
    if (source != nullptr) std::memcpy(target, source, strnlen(source, N - 1));
}

// The number of items before the end mark.
uint32_t EntryUsed(const MatchItem *items, uint32_t count) {
    // The bound is tested before the position, so an array filled to count without an end mark is
    // not read past its end. A null array counts as 0.
    uint32_t used = 0;
    while (items != nullptr && used < count && items[used].dwPos != KT_MATCH_END_POS) ++used;
    return used;
}

// The item of the range chains of lld at the index FindRangeItem gave
// (counted over the range levels of object `objectIndex`).
RangeItem *EntryRangeItemAt(const LLD *lld, uint32_t objectIndex, uint32_t itemIndex) {
    if (lld == nullptr || objectIndex >= lld->wObjCount || lld->pptObj[objectIndex] == nullptr) return nullptr;
    const LLDObject *object = lld->pptObj[objectIndex];
    // The index runs on across the levels: with range levels of 2 and 3 items, index 3 is the
    // second item of the second range. Levels without a range use up no index.
    uint32_t index = 0;
    for (uint32_t l = 0; object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
        const LLDLevel *level = object->pptLevel[l];
        if (level == nullptr || level->ptRange == nullptr) continue;
        for (RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext, ++index)
            if (index == itemIndex) return item;
    }
    return nullptr;
}

// The first range found in the object decides, later ones are not looked at. The object index must
// be valid; ApplyRangeMatchItem has it checked by EntryRangeItemAt before calling here.
bool EntryIsChildRange(const LLD *lld, uint32_t objectIndex) {
    const LLDObject *object = lld->pptObj[objectIndex];
    for (uint32_t l = 0; object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
        const LLDLevel *level = object->pptLevel[l];
        if (level != nullptr && level->ptRange != nullptr) return level->ptRange->bIsChildI != 0;
    }
    return false;
}

// The layout's default item order as elements for scoring.
StatusCode EntryItemOrder(UFInstance *session, kt::Vector<OLT> *elements) {
    const FormatOrderEntry *order = nullptr;
    // Without a layout the count is 0 and the element list stays empty, so scoring has only the
    // sort order to go by.
    const uint32_t count = session->hCDF != nullptr ? KTFormat_GetDefaultItemOrder(session->hCDF, &order) : 0;
    return kt::NoMemoryStatus([&] {
        for (uint32_t i = 0; order != nullptr && i < count; ++i)
            elements->push_back(OLT{order[i].dwObject, order[i].dwLevel, order[i].dwItem});
    }, "");
}

}  // namespace

StatusCode ScoreMatchItems(UFInstance *session, const MatchItem *items, uint32_t count, uint32_t *score) {
    kt::Vector<OLT> itemOrder;
    const StatusCode status = EntryItemOrder(session, &itemOrder);
    if (status != KT_OK) return status;
    const uint32_t *sortOrder = nullptr;
    const uint32_t sortCount = GetSortOrder(session, &sortOrder);
    // A null array is replaced by a single end-marked item with a count of 0, so the scorer still
    // gets a readable pointer.
    const MatchItem none{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
    *score = static_cast<uint32_t>(KTLL2_ScoreMatch(items != nullptr ? items : &none, items != nullptr ? count : 0,
                                                    sortOrder, sortCount, itemOrder.data(),
                                                    static_cast<uint32_t>(itemOrder.size())));
    return KT_OK;
}

namespace {

StatusCode EntryCopyReferences(PicklistItem *entry, const PicklistItem *source) {
    if (source->dwDataObjects == 0 || source->pdwDataObject == nullptr) return KT_OK;
    // Tested before multiplying: a larger count would wrap the byte size and yield a block too
    // small for the count stored with it.
    if (source->dwDataObjects > UINT64_MAX / sizeof(uint64_t))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating data pointers", 1);
    const uint64_t bytes = source->dwDataObjects * sizeof(uint64_t);
    entry->pdwDataObject = static_cast<uint64_t *>(KTStoreFixed(source->pdwDataObject, bytes));
    if (entry->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating data pointers", 1);
    // Set only once the copy exists, so a failed allocation does not leave this count beside a
    // null pointer.
    entry->dwDataObjects = source->dwDataObjects;
    return KT_OK;
}

// Step 7 of the copy: the range member the text or the matcher names.
StatusCode EntryResolveRange(UFInstance *session, PicklistItem *entry, const PicklistItem *source,
                             const MatchItem *items, uint32_t count, const char *rangeText, const char *matcher) {
    // A null rangeText means no range text was passed for this refine. A matcher then still names
    // the member and the flags copied from the source stand; with neither, a range entry goes back
    // to unresolved and is no longer a bottom entry.
    if (rangeText == nullptr) {
        if (!EntryHasText(matcher)) {
            if ((source->dwFlags & KT_UF_ITEM_RANGE) != 0)
                entry->dwFlags &= ~(KT_UF_ITEM_RESOLVED_RANGE | KT_UF_ITEM_BOTTOM);
        } else if (RangeItem *first = FindRange(entry->ptData); first != nullptr) {
            // The copy is made before the old text is freed, so running out of memory leaves the
            // item's text as it was.
            char *copy = static_cast<char *>(KTStoreFixed(matcher, std::strlen(matcher) + 1));
            if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kEntryRangeMatcherText, 1);
            KTFreeFixed(first->psMatch);
            first->psMatch = copy;
        }
    } else {
        const int took = ApplyRangeMatchItem(session, entry, items, count, rangeText, matcher);
        // A negative result is already a status code and goes straight to the caller; 0 and 1 only
        // tell whether an item took a text.
        if (took < 0) return took;
        if (took > 0) {
            // A range with a named member is one concrete address: resolved, bottom and
            // selectable. If no item took a text, the entry is barred from selection unless the
            // session expands ranges.
            entry->dwFlags |= KT_UF_ITEM_RESOLVED_RANGE | KT_UF_ITEM_BOTTOM;
            entry->dwFlags &= ~KT_UF_ITEM_CANT_SELECT;
        } else if (session->bExpandRanges == 0) {
            entry->dwFlags |= KT_UF_ITEM_CANT_SELECT;
        }
    }
    // Bottom and person do not stand together after this step. EntryCopyChildren may later swap
    // them the other way.
    if ((entry->dwFlags & KT_UF_ITEM_BOTTOM) != 0) entry->dwFlags &= ~KT_UF_ITEM_PERSON;
    return KT_OK;
}

StatusCode EntryCopyChildren(UFInstance *session, PicklistItem *entry, const PicklistItem *source) {
    if (source->tChild.dwMatches == 0) return KT_OK;
    constexpr uint64_t kResolved = KT_UF_ITEM_RANGE | KT_UF_ITEM_RESOLVED_RANGE;
    StatusCode status = KT_OK;
    // Resolution is read from the new entry, because EntryResolveRange may just have changed it,
    // while the expanded-range mark is read from the source. This is why the children are copied
    // after the range step.
    if ((entry->dwFlags & kResolved) == kResolved && (source->dwFlags & KT_UF_ITEM_EXP_RANGE) == 0)
        status = CopyRangeChildren(session, entry, source);
    else
        status = CopyMatchHead(&entry->tChild, &source->tChild);
    if (status != KT_OK) return status;
    const Picklist &children = entry->tChild;
    // A first child that is not final means there is more to step into, so the entry stops being a
    // bottom entry even if its range was resolved.
    if (children.dwExactMatches > 0 && children.ptItems != nullptr &&
        (children.ptItems[0].dwFlags & KT_UF_ITEM_FINAL) == 0) {
        entry->dwFlags &= ~KT_UF_ITEM_BOTTOM;
        entry->dwFlags |= KT_UF_ITEM_PERSON;
    }
    return KT_OK;
}

}  // namespace

int HasRangeMatchItem(const MatchItem *items, uint32_t count) {
    const uint32_t used = EntryUsed(items, count);
    for (uint32_t i = 0; i < used; ++i)
        if (EntryMatched(items[i]) && (items[i].dwFlags & KT_MATCH_RANGE) != 0) return 1;
    return 0;
}

int FindFullRangeSuffixMatch(const MatchItem *items, uint32_t count) {
    // All three bits must be on the same item; a full range match without KT_MATCH_MEMBER_ONLY
    // does not count.
    constexpr uint64_t kWanted = KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_MEMBER_ONLY;
    const uint32_t used = EntryUsed(items, count);
    for (uint32_t i = 0; i < used; ++i)
        if ((items[i].dwFlags & kWanted) == kWanted) return 1;
    return 0;
}

void CopyMatchItemNumbers(PicklistItem *entry, const MatchItem *items, uint32_t count) {
    bool alias = false;
    const uint32_t used = EntryUsed(items, count);
    for (uint32_t i = 0; i < used; ++i) {
        const MatchItem &item = items[i];
        if (!EntryMatched(item) || (item.dwFlags & KT_MATCH_SECONDARY) != 0) continue;
        // Noted before the lookup, so an item whose element is not in the entry's data still marks
        // the entry as an alias match.
        if ((item.dwFlags & kEntryAliasMark) != 0) alias = true;
        uint32_t o = 0;
        uint32_t l = 0;
        uint32_t t = 0;
        if (!FindDataItem(entry->ptData, item.tElement.wObjectCode, item.tElement.wLevel, item.tElement.wTag, &o, &l,
                          &t))
            continue;
        LLDLevel *level = entry->ptData->pptObj[o]->pptLevel[l];
        if (level != nullptr && level->ptTag != nullptr && t < level->wTagCount) level->ptTag[t].wMatchNum = item.wMatchNum;
    }
    // The flag is written both ways because the entry starts with the source's flags, and an alias
    // mark from an earlier refine must not survive.
    if (alias)
        entry->dwFlags |= KT_UF_ITEM_ALIAS_MATCH;
    else
        entry->dwFlags &= ~KT_UF_ITEM_ALIAS_MATCH;
}

int ApplyRangeMatchItem(UFInstance *session, PicklistItem *entry, const MatchItem *items, uint32_t count,
                        const char *rangeText, const char *matcher) {
    (void)session;
    const uint32_t used = EntryUsed(items, count);
    const MatchItem *range = nullptr;
    // Only the first suitable range item is considered. If its element is missing or its target
    // cannot take a text, the result is 0 and later items are not tried.
    for (uint32_t i = 0; i < used && range == nullptr; ++i) {
        const uint64_t flags = items[i].dwFlags;
        if ((flags & KT_MATCH_RANGE) != 0 && (flags & KT_MATCH_NUMERATOR_ONLY) == 0) range = &items[i];
    }
    if (range == nullptr) return 0;
    uint32_t objectIndex = 0;
    uint32_t itemIndex = 0;
    if (!FindRangeItem(entry->ptData, range->tElement.wObjectCode, range->tElement.wLevel, range->tElement.wTag,
                       &objectIndex, &itemIndex))
        return 0;
    RangeItem *target = EntryRangeItemAt(entry->ptData, objectIndex, itemIndex);
    // An item that already has a text keeps it. AddRefinedEntry clears the texts beforehand except
    // on expanded ranges, whose members therefore stay as copied.
    if (target == nullptr || target->psMatch != nullptr) return 0;

    // A full match takes what the text named; a partial or approximate one falls back on the
    // matcher, the text that had already resolved the range.
    const char *chosen = (range->dwFlags & KT_MATCH_FULL) != 0 ? rangeText : matcher;
    // Room for a text of the matcher's size padded to any item width.
    char text[KT_MATCH_TEXT_SIZE + 256];
    const size_t length = chosen != nullptr ? strnlen(chosen, KT_MATCH_TEXT_SIZE - 1) : 0;
    if (length == 0) {
        // A child range stands for its member by a blank; any other range
        // has nothing to take.
        if (!EntryIsChildRange(entry->ptData, objectIndex)) return 0;
        std::strcpy(text, " ");
    } else {
        // Numeric members are padded with leading zeros to the item's width: "12" in an item of
        // size 4 gives a pad of 2 and becomes "0012". A text as long as the width or longer is
        // kept unpadded.
        const size_t pad = target->bIsNumeric != 0 && length < target->bySize ? target->bySize - length : 0;
        std::memset(text, '0', pad);
        std::memcpy(text + pad, chosen, length);
        text[pad + length] = '\0';
    }
    char *copy = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kEntryRangeMatcherText, 1);
    target->psMatch = copy;
    return 1;
}

StatusCode AddRefinedEntry(UFInstance *session, const PicklistItem *source, Picklist *refine,
                           const MatchItem *items, uint32_t count, const char *rangeText, const char *matcher,
                           const char *refineText, int phantom) {
    PicklistItem *entry = nullptr;
    StatusCode status = TakeoverAppendEntry(refine, "reallocating refine head", &entry);
    if (status != KT_OK) return status;
    ++refine->dwMatches;
    entry->dwFlags = source->dwFlags;
    std::memcpy(entry->adwOVRef, source->adwOVRef, sizeof entry->adwOVRef);
    entry->tOverlayRef = source->tOverlayRef;

    // Range entries and phantoms do not take over the source's picklist text or formatted address.
    if ((source->dwFlags & KT_UF_ITEM_RANGE) == 0 && phantom == 0) {
        std::memcpy(entry->sPicklist, source->sPicklist, sizeof entry->sPicklist);
        entry->sPicklist[sizeof entry->sPicklist - 1] = '\0';
        if ((status = KTFAddr_Copy(&entry->pvFormattedAddress, source->pvFormattedAddress)) != KT_OK) return status;
    }
    int truncated = 0;
    if ((status = CopyWholeObject(source->ptData, entry, kAnyCode, kAnyCode, 0, &truncated)) != KT_OK) return status;

    // The order of these three steps sets the priority of the extra text: the search text of a
    // phantom replaces the refine text, and the source's own text is used only when the field is
    // still empty.
    if ((source->dwFlags & (KT_UF_ITEM_DUMMY | KT_UF_ITEM_FORCED)) != 0 && EntryHasText(refineText)) {
        EntryCopyText(entry->sExtraText, refineText);
        entry->dwFlags &= ~KT_UF_ITEM_CANT_SELECT;
    }
    if (phantom != 0) {
        EntryCopyText(entry->sExtraText, session->sSearch);
        entry->dwFlags &= ~KT_UF_ITEM_CANT_SELECT;
    }
    if (entry->sExtraText[0] == '\0') EntryCopyText(entry->sExtraText, source->sExtraText);

    if ((entry->dwFlags & KT_UF_ITEM_EXP_RANGE) == 0) {
        if (rangeText != nullptr && EntryHasText(matcher)) entry->dwFlags &= ~KT_UF_ITEM_CANT_SELECT;
        // Must come before EntryResolveRange, since ApplyRangeMatchItem refuses an item that still
        // has a text. Expanded ranges keep theirs, as it names their member.
        ReleaseRangeTexts(entry->ptData, nullptr);
    }

    // The source's score is kept only outside the sieve engine and when the refine list goes back
    // to the session's crude list; otherwise the items are scored afresh.
    if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE || CrudestMatchHead(refine) != session->ptCrude) {
        if ((status = ScoreMatchItems(session, items, count, &entry->wScore)) != KT_OK) return status;
    } else {
        entry->wScore = source->wScore;
    }

    if ((status = EntryResolveRange(session, entry, source, items, count, rangeText, matcher)) != KT_OK)
        return status;

    // Repeated after the range step, which may have barred the entry from selection again; a dummy
    // stays selectable.
    if ((source->dwFlags & KT_UF_ITEM_DUMMY) != 0) entry->dwFlags &= ~KT_UF_ITEM_CANT_SELECT;
    CopyMatchItemNumbers(entry, items, count);
    if ((status = EntryCopyReferences(entry, source)) != KT_OK) return status;
    return EntryCopyChildren(session, entry, source);
}

}  // namespace kt::capture
