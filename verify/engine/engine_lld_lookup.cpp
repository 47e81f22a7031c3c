// Read-only look-ups of elements in an LLD: which object codes it holds,
// whether an element or a data position is present, level positions and
// tag texts, and the order of two codes in the configured item order.
//
// Walks go objects, then levels, then tags, in stored order, and take the
// first match. Null slots in the object and level arrays are skipped.
#include "verify/engine/engine_lld_lookup.h"

#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/client/support/vrh_lld_range.h"

namespace kt::engine {

namespace {

constexpr unsigned char kLookupAliasSep = KT_VRH_SEP_PUBLIC_ALIAS;
constexpr unsigned char kLookupAlternativeSep = KT_VRH_SEP_ALTERNATIVE;

inline uint64_t LookupCodeBit(uint32_t objectCode) { return 1ull << (objectCode % 64); }

inline bool LookupMatches(uint32_t wanted, uint32_t actual) {
    return wanted == kAnyLevelOrTag || wanted == actual;
}

inline const LLDObject *LookupObjectAt(const LLD *lld, uint32_t i) { return lld->pptObj[i]; }

inline const LLDLevel *LookupLevelAt(const LLDObject *object, uint32_t i) {
    return object->pptLevel != nullptr ? object->pptLevel[i] : nullptr;
}

inline uint32_t LookupObjectCount(const LLD *lld) { return lld->pptObj != nullptr ? lld->wObjCount : 0; }

inline uint32_t LookupTagCount(const LLDLevel *level) { return level->ptTag != nullptr ? level->wTagCount : 0; }

// The first tag numbered tag on a level numbered level of an object of the
// code. Every such level visited on the way has its position stored through
// visited (when not null); the level of the tag found through foundLevel.
LLDTag *LookupFindTag(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint64_t *visited,
                      const LLDLevel **foundLevel) {
    for (uint32_t i = 0; i < LookupObjectCount(lld); ++i) {
        const LLDObject *object = LookupObjectAt(lld, i);
        if (object == nullptr || object->wObjectCode != objectCode) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *lvl = LookupLevelAt(object, j);
            if (lvl == nullptr || lvl->wLevelNum != level) continue;
            if (visited != nullptr) *visited = lvl->dwPos;
            for (uint32_t k = 0; k < LookupTagCount(lvl); ++k) {
                if (lvl->ptTag[k].wTagNum != tag) continue;
                if (foundLevel != nullptr) *foundLevel = lvl;
                return &lvl->ptTag[k];
            }
        }
    }
    return nullptr;
}

// Copies the text before its first byte 0, 5 or 11, at most size - 1 bytes.
void LookupCopyFirstWord(char *buffer, size_t size, const char *text) {
    size_t used = 0;
    for (; used + 1 < size; ++used) {
        const auto c = static_cast<unsigned char>(text[used]);
        if (c == 0 || c == kLookupAliasSep || c == kLookupAlternativeSep) break;
        buffer[used] = text[used];
    }
    buffer[used] = '\0';
}

// Whether some range item of the range stands for the element.
bool LookupRangeHolds(const RangeObject &range, uint32_t objectCode, uint32_t level, uint32_t tag) {
    for (const RangeItem *item = &range.tFirst; item != nullptr; item = item->ptNext) {
        if (item->wObjType == objectCode && LookupMatches(level, item->wLevelNum) &&
            LookupMatches(tag, CalcRangeTagNum(item))) {
            return true;
        }
    }
    return false;
}

// Whether b has a level numbered as level, at its position.
bool LookupHasSameLevel(const LLDObject *b, const LLDLevel *level) {
    for (uint32_t j = 0; j < b->wLevelCount; ++j) {
        const LLDLevel *other = LookupLevelAt(b, j);
        if (other != nullptr && other->wLevelNum == level->wLevelNum && other->dwPos == level->dwPos) return true;
    }
    return false;
}

// Whether b holds an object like a: same code, as many levels, each level of
// a found in it by number and position.
bool LookupHasSameObject(const LLD *b, const LLDObject *a) {
    for (uint32_t i = 0; i < LookupObjectCount(b); ++i) {
        const LLDObject *other = LookupObjectAt(b, i);
        if (other == nullptr || other->wObjectCode != a->wObjectCode || other->wLevelCount != a->wLevelCount) {
            continue;
        }
        bool allLevels = true;
        for (uint32_t j = 0; j < a->wLevelCount && allLevels; ++j) {
            const LLDLevel *level = LookupLevelAt(a, j);
            allLevels = level == nullptr || LookupHasSameLevel(other, level);
        }
        if (allLevels) return true;
    }
    return false;
}

}  // namespace

uint64_t GetObjectTypesBitmap(const LLD *lld) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < LookupObjectCount(lld); ++i) {
        const LLDObject *object = LookupObjectAt(lld, i);
        if (object == nullptr) continue;
        if (object->wObjectCode != KT_OBJ_RANGE) {
            bits |= LookupCodeBit(object->wObjectCode);
            continue;
        }
        // A range object stands for the elements of its items; one whose
        // first level carries no range adds nothing.
        const RangeObject *range = kt::vrh::RangeOfObject(object);
        if (range == nullptr) continue;
        for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
            bits |= LookupCodeBit(item->wObjType);
        }
    }
    return bits;
}

uint32_t SameObjectData(const LLD *a, const LLD *b, uint64_t mask) {
    for (uint32_t i = 0; i < LookupObjectCount(a); ++i) {
        const LLDObject *object = LookupObjectAt(a, i);
        if (object == nullptr || (mask & LookupCodeBit(object->wObjectCode)) == 0) continue;
        if (!LookupHasSameObject(b, object)) return 0;
    }
    return 1;
}

uint32_t ElementExists(const LLD *lld, uint32_t includeRangeItems, uint32_t objectCode, uint32_t level, uint32_t tag,
                       uint32_t nonEmpty) {
    for (uint32_t i = 0; i < LookupObjectCount(lld); ++i) {
        const LLDObject *object = LookupObjectAt(lld, i);
        if (object == nullptr) continue;
        const RangeObject *range = object->wObjectCode == KT_OBJ_RANGE ? kt::vrh::RangeOfObject(object) : nullptr;
        if (includeRangeItems != 0 && range != nullptr) {
            // A range item stands for house numbers: it counts as a
            // non-empty element.
            if (LookupRangeHolds(*range, objectCode, level, tag)) return 1;
            continue;
        }
        if (object->wObjectCode != objectCode) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *lvl = LookupLevelAt(object, j);
            if (lvl == nullptr || !LookupMatches(level, lvl->wLevelNum)) continue;
            for (uint32_t k = 0; k < LookupTagCount(lvl); ++k) {
                const LLDTag &found = lvl->ptTag[k];
                if (!LookupMatches(tag, found.wTagNum)) continue;
                // Only the first matching tag is judged.
                const bool empty = found.sTagData == nullptr || found.sTagData[0] == '\0';
                return nonEmpty != 0 && empty ? 0 : 1;
            }
        }
    }
    return 0;
}

uint32_t ContainsDataStorePos(const LLD *lld, uint64_t position) {
    if (lld == nullptr) return 0;
    for (uint32_t i = 0; i < LookupObjectCount(lld); ++i) {
        const LLDObject *object = LookupObjectAt(lld, i);
        if (object == nullptr) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *lvl = LookupLevelAt(object, j);
            if (lvl != nullptr && lvl->dwPos == position) return 1;
        }
    }
    return 0;
}

uint64_t GetLevelPos(const LLD *lld, uint32_t objectCode, uint32_t level) {
    if (lld == nullptr) return 0;
    for (uint32_t i = 0; i < LookupObjectCount(lld); ++i) {
        const LLDObject *object = LookupObjectAt(lld, i);
        if (object == nullptr || object->wObjectCode != objectCode) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *lvl = LookupLevelAt(object, j);
            if (lvl != nullptr && lvl->wLevelNum == level) return lvl->dwPos;
        }
    }
    return 0;
}

const LLDLevel *HighestDataLevel(const LLD *lld) {
    const LLDLevel *highest = nullptr;
    for (uint32_t i = 0; i < LookupObjectCount(lld); ++i) {
        const LLDObject *object = LookupObjectAt(lld, i);
        if (object == nullptr) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *lvl = LookupLevelAt(object, j);
            if (lvl != nullptr && (highest == nullptr || lvl->dwPos > highest->dwPos)) highest = lvl;
        }
    }
    return highest;
}

void GetTagTextEx(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, const char **text, char *buffer,
                  size_t size, uint32_t wholeText, uint32_t *matchNumber, uint64_t *levelPosition) {
    const bool haveBuffer = buffer != nullptr && size != 0;
    const LLDLevel *lvl = nullptr;
    const LLDTag *found = lld != nullptr ? LookupFindTag(lld, objectCode, level, tag, nullptr, &lvl) : nullptr;
    if (found == nullptr) {
        if (text != nullptr) *text = nullptr;
        if (haveBuffer) buffer[0] = '\0';
        if (matchNumber != nullptr) *matchNumber = 0;
        return;
    }
    const char *tagText = found->sTagData != nullptr ? found->sTagData : "";
    if (text != nullptr) *text = found->sTagData;
    if (haveBuffer) {
        if (wholeText != 0) {
            KTStrCpyMax(buffer, tagText, size);
        } else {
            LookupCopyFirstWord(buffer, size, tagText);
        }
    }
    if (matchNumber != nullptr) *matchNumber = found->wMatchNum;
    if (levelPosition != nullptr) *levelPosition = lvl->dwPos;
}

void GetTagText(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, const char **text, char *buffer,
                size_t size, uint32_t wholeText) {
    GetTagTextEx(lld, objectCode, level, tag, text, buffer, size, wholeText, nullptr, nullptr);
}

LLDTag *FindTagPointer(LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint64_t *levelPosition) {
    return LookupFindTag(lld, objectCode, level, tag, levelPosition, nullptr);
}

uint32_t ItemOrderIsElementBefore(const EngineInstance *instance, uint32_t a, uint32_t b) {
    const ItemOrderRecord *order = instance->settings.itemOrder;
    const uint32_t count = order != nullptr ? instance->settings.itemOrderCount : 0;
    // Index of the first entry of each code; count while not found.
    uint32_t firstA = count;
    uint32_t firstB = count;
    for (uint32_t i = 0; i < count && (firstA == count || firstB == count); ++i) {
        if (firstA == count && order[i].objectCode == a) firstA = i;
        if (firstB == count && order[i].objectCode == b) firstB = i;
    }
    return firstA < count && firstB < count && firstA < firstB ? 1 : 0;
}

}  // namespace kt::engine
