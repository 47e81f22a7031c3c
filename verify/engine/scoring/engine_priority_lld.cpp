// Rule tests that read the candidate's LLD: level flags of the element's
// level, the deepest level, and the Z action on a tag's match number.
#include <cstdint>

#include "verify/engine/scoring/engine_priority_terms.h"

namespace kt::engine {

namespace {

// Either of these two bits makes a level count as flagged, but the leaf test in RuleDeepestLevel
// looks at this one alone.
constexpr uint32_t kLldFlagMatched = 0x400;
constexpr uint32_t kLldFlagMatchedLow = 0x4;

// A term level above 3 stands for every level: level 2 fits term levels 2 and 255, but not 1.
bool LldLevelFits(uint32_t levelNumber, uint32_t termLevel) { return termLevel > 3 || levelNumber == termLevel; }

bool LldFlagged(const LLDLevel *level) {
    return level != nullptr && (level->wAdsFlags & (kLldFlagMatched | kLldFlagMatchedLow)) != 0;
}

// 1 when a range item of the level stands for the object and level.
bool LldRangeStandsFor(const LLDLevel *level, uint32_t object, uint32_t termLevel) {
    if (level == nullptr || level->ptRange == nullptr) return false;
    // The first item is embedded in the range data and the others are chained from it, so the walk
    // starts at its address and ends at a null link.
    for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext)
        if (item->wObjType == object && LldLevelFits(item->wLevelNum, termLevel)) return true;
    return false;
}

// May return null, also for a null first entry; both helpers that receive the result accept that.
const LLDLevel *LldFirstLevel(const LLDObject *object) {
    return object != nullptr && object->wLevelCount != 0 && object->pptLevel != nullptr ? object->pptLevel[0]
                                                                                          : nullptr;
}

}  // namespace

// The order of the objects matters. The first object with the term's own code ends the search,
// whatever its answer, while a range object ends it only when it stands for the element and is
// flagged.
uint32_t RuleLevelFlagged(const LLD *lld, const uint8_t *term) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    const uint32_t object = term[0], termLevel = term[1];
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *item = lld->pptObj[o];
        if (item == nullptr) continue;
        if (item->wObjectCode == object) {
            for (uint32_t l = 0; l < item->wLevelCount && item->pptLevel != nullptr; ++l) {
                const LLDLevel *level = item->pptLevel[l];
                // The first fitting level decides. With term level 255, an unflagged level 0
                // followed by a flagged level 1 gives 0.
                if (level != nullptr && LldLevelFits(level->wLevelNum, termLevel)) return LldFlagged(level) ? 1 : 0;
            }
            return 0;
        }
        if (item->wObjectCode == KT_OBJ_RANGE) {
            const LLDLevel *first = LldFirstLevel(item);
            if (LldRangeStandsFor(first, object, termLevel) && LldFlagged(first)) return 1;
        }
    }
    return 0;
}

uint32_t RuleDeepestLevel(const LLD *lld, const uint8_t *term) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    const LLDObject *deepestObject = nullptr;
    const LLDLevel *deepest = nullptr;
    bool hasNull = false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *item = lld->pptObj[o];
        if (item == nullptr) continue;
        // A null object does not compete for the deepest position, but its presence anywhere in
        // the list waives the leaf test below.
        if (item->wObjectCode == KT_OBJ_NULL) {
            hasNull = true;
            continue;
        }
        for (uint32_t l = 0; l < item->wLevelCount && item->pptLevel != nullptr; ++l) {
            const LLDLevel *level = item->pptLevel[l];
            if (level == nullptr) continue;
            // The strict comparison keeps the earlier level on a tie: of positions 120, 300 and
            // 300, the first 300 is taken.
            if (deepest == nullptr || level->dwPos > deepest->dwPos) {
                deepest = level;
                deepestObject = item;
            }
        }
    }
    if (deepest == nullptr) return 0;
    if (!hasNull) {
        const uint32_t flags = deepest->wAdsFlags;
        // An ADS leaf flag is enough by itself. A DTS leaf flag counts only without the matched
        // and to-merge bits, so DTS leaf together with 0x400 gives 0.
        const bool leaf = (flags & KT_LLD_FLAG_ADS_LEAF) != 0 ||
                          ((flags & KT_LLD_FLAG_DTS_LEAF) != 0 && (flags & (kLldFlagMatched | KT_LLD_FLAG_TO_MERGE)) == 0);
        if (!leaf) return 0;
    }
    // For a range object the items of the deepest level itself are searched, not those of its
    // first level as in RuleLevelFlagged.
    if (deepestObject->wObjectCode == KT_OBJ_RANGE) return LldRangeStandsFor(deepest, term[0], term[1]) ? 1 : 0;
    return deepestObject->wObjectCode == term[0] && LldLevelFits(deepest->wLevelNum, term[1]) ? 1 : 0;
}

void RuleClearTagMatch(LLD *lld, const uint8_t *term) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    const uint32_t termTag = term[2];
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *item = lld->pptObj[o];
        if (item == nullptr || item->wObjectCode != term[0] || item->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < item->wLevelCount; ++l) {
            LLDLevel *level = item->pptLevel[l];
            if (level == nullptr || !LldLevelFits(level->wLevelNum, term[1]) || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                LLDTag &tag = level->ptTag[t];
                // A term tag above 12 accepts the first tag of the level. If no tag fits, the
                // search moves on to the next fitting level or object.
                if (termTag <= 12 && tag.wTagNum != termTag) continue;
                const unsigned char first = tag.sTagData != nullptr ? static_cast<unsigned char>(tag.sTagData[0]) : 0;
                // Only the first fitting tag is handled: the return follows even when its data is
                // null or empty or starts with byte 5, 11 or 17, and its match number then stays
                // as it was.
                if (first != 0 && first != 17 && first != 5 && first != 11) tag.wMatchNum = 0;
                return;
            }
        }
    }
}

}  // namespace kt::engine
