// Removal of covered range entries after a sort: a range entry whose range
// item carries a match text is dropped when its neighbour's address is the
// same data with that text as a real element.
#include <cstring>
#include <string>

#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_sort.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::capture {
namespace {

constexpr uint64_t kCoveredKeepFlags =
    KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;
constexpr uint32_t kCoveredPostcodeLevel = 1;

bool CoveredHasPos(const LLD *lld, uint64_t pos) {
    for (uint32_t o = 0; lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && object->pptLevel != nullptr && l < object->wLevelCount; ++l)
            if (object->pptLevel[l] != nullptr && object->pptLevel[l]->dwPos == pos) return true;
    }
    return false;
}

const char *CoveredTagText(const LLDLevel *level, uint32_t tagNum) {
    for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t)
        if (level->ptTag[t].wTagNum == tagNum) return level->ptTag[t].sTagData != nullptr ? level->ptTag[t].sTagData : "";
    return nullptr;
}

enum class CoveredRange { kNone, kMatched, kDiffers };

// Looks for the level among the range entry's range items with a match
// text: kMatched when one reads the same, kDiffers when one is for the
// element but reads otherwise, kNone when none is for the element.
CoveredRange CoveredFindInRange(const RangeItem *chain, uint32_t objectCode, const LLDLevel *level,
                                kt::String &text) {
    CoveredRange result = CoveredRange::kNone;
    for (const RangeItem *item = chain; item != nullptr; item = item->ptNext) {
        if (item->psMatch == nullptr || item->wObjType != objectCode || item->wLevelNum != level->wLevelNum) continue;
        text.clear();
        if (item->ptTag != nullptr && item->wTagCount > 0 && item->ptTag[0].sTagData != nullptr)
            text += item->ptTag[0].sTagData;
        text += item->psMatch;
        const char *tagText = CoveredTagText(level, CalculateRangeTagNum(item));
        if (tagText != nullptr && text == tagText) return CoveredRange::kMatched;
        result = CoveredRange::kDiffers;
    }
    return result;
}

// True when every level of other's data is in the range entry's data.
bool CoveredBy(const LLD *rangeData, const LLD *other, bool rangeLowerScored, kt::String &text) {
    const RangeItem *chain = FindRange(rangeData);
    bool rangeMatched = false;
    for (uint32_t o = 0; other->pptObj != nullptr && o < other->wObjCount; ++o) {
        const LLDObject *object = other->pptObj[o];
        if (object == nullptr || object->wObjectCode == KT_OBJ_NULL) continue;
        for (uint32_t l = 0; object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_POSTCODE && level->wLevelNum == kCoveredPostcodeLevel) continue;
            if (CoveredHasPos(rangeData, level->dwPos)) continue;
            CoveredRange found = CoveredFindInRange(chain, object->wObjectCode, level, text);
            if (found == CoveredRange::kMatched) {
                rangeMatched = true;
                continue;
            }
            if (found == CoveredRange::kDiffers && !rangeMatched) return false;
            if (found == CoveredRange::kNone && !rangeLowerScored) return false;
        }
    }
    return true;
}

bool CoveredHasMatchText(const PicklistItem *e) {
    const RangeItem *first = e->ptData != nullptr ? FindRange(e->ptData) : nullptr;
    return first != nullptr && first->psMatch != nullptr;
}

// The index (0 or 1 of the pair) of the entry to remove, or -1.
int CoveredPick(const PicklistItem *pair, kt::String &text) {
    const PicklistItem &a = pair[0];
    const PicklistItem &b = pair[1];
    if (((a.dwFlags | b.dwFlags) & kCoveredKeepFlags) != 0) return -1;
    if (std::strncmp(a.sExtraText, b.sExtraText, sizeof a.sExtraText) != 0) return -1;
    if (a.ptData == nullptr || b.ptData == nullptr) return -1;
    bool ra = CoveredHasMatchText(&a);
    bool rb = CoveredHasMatchText(&b);
    int candidate;
    if (ra && rb) {
        if (a.wScore == b.wScore) return -1;
        candidate = a.wScore < b.wScore ? 0 : 1;
    } else if (ra || rb) {
        candidate = ra ? 0 : 1;
    } else {
        return -1;
    }
    const PicklistItem &range = pair[candidate];
    const PicklistItem &other = pair[1 - candidate];
    bool lower = range.wScore < other.wScore;
    return CoveredBy(range.ptData, other.ptData, lower, text) ? candidate : -1;
}

}  // namespace

void RemoveCoveredRanges(Picklist *list) {
    kt::String text;
    uint64_t i = 0;
    while (list->ptItems != nullptr && i + 1 < list->dwExactMatches) {
        int pick = CoveredPick(&list->ptItems[i], text);
        if (pick < 0) {
            ++i;
            continue;
        }
        uint64_t gone = i + static_cast<uint64_t>(pick);
        ClearMatchItem(&list->ptItems[gone]);
        std::memmove(&list->ptItems[gone], &list->ptItems[gone + 1],
                     (list->dwExactMatches - gone - 1) * sizeof *list->ptItems);
        std::memset(&list->ptItems[list->dwExactMatches - 1], 0, sizeof *list->ptItems);
        --list->dwExactMatches;
        if (list->dwMatches > 0) --list->dwMatches;
        SetBackPointers(list);
    }
}

}  // namespace kt::capture
