// Batch cleaning of an equivalent best match: the best keeps only what it
// shares with an equally good candidate. Elements and sub-items on which the
// two differ are blanked in the best, and the map entries and information
// bits that belonged to them are removed with them. France keeps elements
// ranked after the first element both matches map, and keeps two postcodes
// of one street as alternatives.
#include "verify/engine/reply/engine_partialise.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/matching/engine_range_match.h"
#include "verify/engine/matching/engine_result_score.h"

namespace kt::engine {

namespace {

constexpr uint64_t kPartialiseFlagReduced = 0x1;       // the best became a partial address
constexpr uint64_t kPartialiseFlagPartlyReduced = 0x2; // a sub-item or organisation went
constexpr uint64_t kPartialiseFlagPostcodeGone = 0x8;  // a postcode element went
constexpr size_t kPartialiseTextSize = 256;            // at most 255 characters compared
constexpr uint32_t kPartialiseLastSubItem = 5;         // sub-item numbers above stand for any
constexpr uint32_t kPartialiseNoLimit = 0xffffffffu;

bool PartialiseIsSeparator(char c) { return c == KT_VRH_SEP_PUBLIC_ALIAS || c == KT_VRH_SEP_ALTERNATIVE; }

// The alternative of a tag text that the match number selects, up to the
// next byte 5 or 11: 0 and 0xffff the first; otherwise each byte 5 or 11
// counts one, and the alternative starts after the last byte 5 counted.
std::string_view PartialiseAlternative(const char *text, uint32_t matchNum) {
    if (text == nullptr) return {};
    size_t start = 0;
    if (matchNum != 0 && matchNum != KT_LLD_UNMATCHED) {
        uint32_t counted = 0;
        for (size_t i = 0; text[i] != '\0' && counted < matchNum; ++i) {
            if (!PartialiseIsSeparator(text[i])) continue;
            ++counted;
            if (text[i] == KT_VRH_SEP_PUBLIC_ALIAS) start = i + 1;
        }
    }
    size_t end = start;
    while (text[end] != '\0' && !PartialiseIsSeparator(text[end])) ++end;
    return {text + start, end - start};
}

// Sub-item k of an alternative (byte 17 separates them); false when there
// is no such sub-item.
bool PartialiseSubItem(std::string_view alternative, uint32_t k, std::string_view *out) {
    size_t start = 0;
    for (uint32_t i = 0;; ++i) {
        const size_t end = std::min(alternative.find(static_cast<char>(KT_VRH_SEP_SUBITEM), start), alternative.size());
        if (i == k) {
            *out = alternative.substr(start, end - start);
            return true;
        }
        if (end == alternative.size()) return false;
        start = end + 1;
    }
}

bool PartialiseSameText(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    if (!ignoreCase) return a == b;
    return KTStrNICmpAnsi(a.data(), b.data(), a.size()) == 0;
}

// Whether some sub-item of the alternative (k above 5: any; else sub-item
// k) equals text.
bool PartialiseHoldsSubItem(std::string_view alternative, uint32_t k, std::string_view text, bool ignoreCase) {
    std::string_view sub;
    if (k <= kPartialiseLastSubItem) return PartialiseSubItem(alternative, k, &sub) && PartialiseSameText(sub, text, ignoreCase);
    for (uint32_t i = 0; PartialiseSubItem(alternative, i, &sub); ++i) {
        if (PartialiseSameText(sub, text, ignoreCase)) return true;
    }
    return false;
}

bool PartialiseGbrPlacePair(const EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t tag) {
    return instance->settings.country == kCountryGbr && objectCode == KT_OBJ_PLACE && level == 0 && tag <= 1;
}

// Whether a tag of the given number stands for the element's tag (for GBR
// the place tags 0 and 1 of level 0 stand for each other).
bool PartialiseTagIs(const EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t wanted,
                     uint32_t actual) {
    if (actual == wanted) return true;
    return PartialiseGbrPlacePair(instance, objectCode, level, wanted) && actual <= 1;
}

bool PartialiseRangeLevel(const LLDObject *object, const LLDLevel *level) {
    return object->wObjectCode == KT_OBJ_RANGE && level->ptRange != nullptr;
}

// Where an element lives in an LLD: a tag of a level, or a range item.
struct PartialisePlace {
    LLDObject *object = nullptr;
    LLDLevel *level = nullptr;
    LLDTag *tag = nullptr;
    RangeItem *item = nullptr;
};

// The first tag or range item of the element, objects and levels in order.
bool PartialiseFind(const EngineInstance *instance, const LLD *lld, uint32_t objectCode, uint32_t levelNum,
                    uint32_t tagNum, PartialisePlace *place) {
    if (lld == nullptr || lld->pptObj == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (PartialiseRangeLevel(object, level)) {
                for (RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    if (item->wObjType == objectCode && item->wLevelNum == levelNum && CalcRangeTagNum(item) == tagNum) {
                        *place = {object, level, nullptr, item};
                        return true;
                    }
                }
                continue;
            }
            if (object->wObjectCode != objectCode || level->wLevelNum != levelNum || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                if (PartialiseTagIs(instance, objectCode, levelNum, tagNum, level->ptTag[t].wTagNum)) {
                    *place = {object, level, &level->ptTag[t], nullptr};
                    return true;
                }
            }
        }
    }
    return false;
}

// The range item's match text in its template; empty when it has none.
void PartialiseRenderRange(const RangeItem *item, char *buffer, size_t size) {
    buffer[0] = '\0';
    if (item->psMatch == nullptr || item->psMatch[0] == '\0') return;
    const char *tmpl =
        item->wTagCount > 0 && item->ptTag != nullptr && item->ptTag[0].sTagData != nullptr ? item->ptTag[0].sTagData : "";
    FormatRangeMatch(tmpl, buffer, size, item->psMatch);
}

// Frees the ranges of a range object and makes it a null object.
void PartialiseNullRangeObject(LLDObject *object) {
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        LLDLevel *level = object->pptLevel[l];
        if (level == nullptr || level->ptRange == nullptr) continue;
        KTLL2_DestroyRangeObject(level->ptRange);
        level->ptRange = nullptr;
        LoseAncillary(level);
    }
    object->wObjectCode = KT_OBJ_NULL;
}

// Removes the characters of sub-item k of the alternative at [start, end)
// of text (k above 5: every character but the separators), cuts trailing
// bytes 17 of the whole text. Only removes, so the text is edited in place.
void PartialiseBlankSubItem(char *text, size_t start, size_t end, uint32_t k) {
    size_t from = start;
    size_t to = end;
    if (k <= kPartialiseLastSubItem) {
        uint32_t index = 0;
        size_t i = start;
        while (index < k && i < end) {
            if (text[i] == KT_VRH_SEP_SUBITEM) ++index;
            ++i;
        }
        if (index < k) return;  // no such sub-item: nothing to remove
        from = i;
        to = from;
        while (to < end && text[to] != KT_VRH_SEP_SUBITEM) ++to;
    }
    size_t out = from;
    for (size_t i = from; i < to; ++i) {
        if (text[i] == KT_VRH_SEP_SUBITEM) text[out++] = text[i];
    }
    std::memmove(text + out, text + to, std::strlen(text + to) + 1);
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == KT_VRH_SEP_SUBITEM) text[--length] = '\0';
}

// Blanks every sub-item of the element in the best and removes its map
// entries and information bits.
void PartialiseBlankAndDrop(EngineInstance *instance, MatchRecord *best, uint32_t objectCode, uint32_t level,
                            uint32_t tag) {
    for (uint32_t k = 0; k <= kPartialiseLastSubItem; ++k) KeepOrDropSubItem(instance, best->lld, objectCode, level, tag, k, "");
    DropElement(instance, best, objectCode, level, tag, kPartialiseEveryInstance);
}

bool PartialiseRemovesWhole(const EngineInstance *instance, uint32_t objectCode) {
    return instance->settings.country == kCountryFrx || objectCode == KT_OBJ_ORGANISATION ||
           objectCode == KT_OBJ_PREMISE || objectCode == KT_OBJ_POBOX || objectCode == KT_OBJ_POSTCODE;
}

// A GBR street whose name (its first sub-item) differs is not one street
// of two descriptors but two streets: what is left of it (a descriptor
// such as LANE) names no street, so the street goes as a whole.
bool PartialiseStreetNameDiffers(const EngineInstance *instance, uint32_t objectCode, uint32_t subItem) {
    return instance->settings.country == kCountryGbr && objectCode == KT_OBJ_STREET && subItem == 0;
}

// Whether a tag text holds anything but sub-item separators.
bool PartialiseHasContent(const char *text) {
    for (; text != nullptr && *text != '\0'; ++text)
        if (*text != KT_VRH_SEP_SUBITEM) return true;
    return false;
}

// The number of street tags of the LLD that hold a text; *tags (when
// given) counts them all, empty or not.
uint32_t PartialiseStreetsWithText(const LLD *lld, uint32_t *tags = nullptr) {
    uint32_t count = 0;
    if (tags != nullptr) *tags = 0;
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr || object->wObjectCode != KT_OBJ_STREET) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            for (uint32_t t = 0; level != nullptr && level->ptTag != nullptr && t < level->wTagCount; ++t) {
                if (tags != nullptr) ++*tags;
                if (PartialiseHasContent(level->ptTag[t].sTagData)) ++count;
            }
        }
    }
    return count;
}

// Whether an element hangs on the street in a GBR address: a premise (its
// numbers, names and sub-premises) or an organisation.
bool PartialiseBelowStreet(uint32_t objectCode) {
    return objectCode == KT_OBJ_PREMISE || objectCode == KT_OBJ_ORGANISATION;
}

// Removes from the best every element that hangs on the street (tags and
// range items). Once the street is gone, a premise number or organisation
// the equally good addresses share belongs to different streets: it
// confirms nothing, whether typed or not, and an answer holding it (a
// premise with no street) would be plainly wrong.
void PartialiseDropBelowStreet(EngineInstance *instance, MatchRecord *best) {
    struct Element {
        uint32_t objectCode, level, tag;
    };
    constexpr uint32_t kMost = 64;  // far more than one address holds
    Element found[kMost];
    uint32_t count = 0;
    const LLD *lld = best->lld;
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount && count < kMost; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount && count < kMost; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (PartialiseRangeLevel(object, level)) {
                for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr && count < kMost; item = item->ptNext)
                    if (PartialiseBelowStreet(item->wObjType))
                        found[count++] = {item->wObjType, item->wLevelNum, CalcRangeTagNum(item)};
                continue;
            }
            if (!PartialiseBelowStreet(object->wObjectCode)) continue;
            for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount && count < kMost; ++t)
                if (PartialiseHasContent(level->ptTag[t].sTagData))
                    found[count++] = {object->wObjectCode, level->wLevelNum, level->ptTag[t].wTagNum};
        }
    }
    for (uint32_t i = 0; i < count; ++i) PartialiseBlankAndDrop(instance, best, found[i].objectCode, found[i].level, found[i].tag);
    if (count != 0) best->matchFlags |= kPartialiseFlagReduced;
}

// ---- Information bits tied to elements --------------------------------------

enum PartialiseWord : uint32_t { kPartialiseGeneric, kPartialiseCountry, kPartialiseExtra };
constexpr uint32_t kPartialiseRowAnyInstance = 0xffffffffu;  // the row holds for every instance
constexpr uint32_t kPartialiseRowAboveFive = 0xfffffffeu;    // the row holds for an instance above 5

struct PartialiseBitRow {
    uint32_t country;
    uint32_t objectCode, level, tag;
    uint32_t instance;
    PartialiseWord word;
    uint64_t bits;
};

constexpr uint32_t kAny = kPartialiseRowAnyInstance;
constexpr uint32_t kAbove = kPartialiseRowAboveFive;

constexpr PartialiseBitRow kPartialiseBitRows[] = {
    {kCountryAus, 0, 0, 1, kAny, kPartialiseCountry, 0x20000},
    {kCountryAus, 0, 1, 0, kAny, kPartialiseCountry, 0x20000},
    {kCountryAus, 0, 2, 0, kAny, kPartialiseCountry, 0x40000},
    {kCountryAus, 0, 3, 0, kAny, kPartialiseCountry, 0x80000},
    {kCountryAus, 0, 3, 1, kAny, kPartialiseCountry, 0x80000},
    {kCountryAus, 0, 0, 0, kAny, kPartialiseCountry, 0x10000},
    {kCountryAus, 3, 0, 0, 0, kPartialiseCountry, 0x1000},
    {kCountryAus, 3, 0, 0, 1, kPartialiseCountry, 0x2000},
    {kCountryAus, 3, 0, 0, 2, kPartialiseCountry, 0x4000},
    {kCountryAus, 3, 0, 0, kAbove, kPartialiseCountry, 0x7000},
    {kCountryAus, 6, 1, 0, kAny, kPartialiseCountry, 0x100},
    {kCountryAus, 6, 1, 1, kAny, kPartialiseCountry, 0x100},
    {kCountryAus, 6, 0, 0, kAny, kPartialiseCountry, 0x100},
    {kCountryAus, 6, 0, 1, kAny, kPartialiseCountry, 0x100},
    {kCountryGbr, 4, 0, 0, kAny, kPartialiseCountry, 0x10000000},
    {kCountryGbr, 6, 1, 0, kAny, kPartialiseCountry, 0x1000000},
    {kCountryGbr, 6, 0, 0, kAny, kPartialiseCountry, 0x2000000},
    {kCountryGbr, 6, 0, 1, kAny, kPartialiseCountry, 0x2000000 | 0x4000000},
    {kCountryGbr, 6, 2, 0, kAny, kPartialiseCountry, 0x100000},
    {kCountryGbr, 6, 2, 1, kAny, kPartialiseCountry, 0x400000},
    {kCountryGbr, 6, 3, 0, kAny, kPartialiseCountry, 0x200000},
    {kCountryGbr, 3, 0, 0, 0, kPartialiseCountry, 0x10000},
    {kCountryGbr, 3, 0, 0, 1, kPartialiseCountry, 0x20000},
    {kCountryGbr, 3, 0, 0, kAbove, kPartialiseCountry, 0x30000},
    {kCountryGbr, 3, 1, 0, 0, kPartialiseCountry, 0x40000},
    {kCountryGbr, 3, 1, 0, 1, kPartialiseCountry, 0x80000},
    {kCountryGbr, 3, 1, 0, kAbove, kPartialiseCountry, 0xC0000},
    {kCountryGbr, 0, 0, 0, kAny, kPartialiseCountry, 0x1000},
    {kCountryGbr, 0, 0, 1, kAny, kPartialiseCountry, 0x2000},
    {kCountryGbr, 0, 1, 0, kAny, kPartialiseCountry, 0x4000},
    {kCountryGbr, 0, 1, 1, kAny, kPartialiseCountry, 0x8000},
    {kCountryGbr, 2, 0, 0, kAny, kPartialiseCountry, 0x100},
    {kCountryGbr, 2, 1, 0, kAny, kPartialiseCountry, 0x400},
    {kCountryGbr, 2, 0, 1, kAny, kPartialiseExtra, 0x10000},
    {kCountryGbr, 2, 0, 2, kAny, kPartialiseExtra, 0x20000},
    {kCountryGbr, 11, 0, 0, kAny, kPartialiseExtra, 0x10200000},
    {kCountryGbr, 11, 0, 0, kAny, kPartialiseGeneric, 0x8000},
    {kCountryGbr, 11, 1, 0, kAny, kPartialiseExtra, 0x60500000},
    {kCountryGbr, 11, 1, 1, kAny, kPartialiseExtra, 0x80000000},
    {kCountryGbr, 11, 1, 2, kAny, kPartialiseExtra, 0x3000000},
};

bool PartialiseRowInstance(uint32_t rowInstance, uint32_t instanceNumber) {
    if (rowInstance == kPartialiseRowAnyInstance) return true;
    if (rowInstance == kPartialiseRowAboveFive) return instanceNumber > kPartialiseLastSubItem;
    return rowInstance == instanceNumber;
}

uint64_t *PartialiseWordOf(MatchRecord *best, PartialiseWord word) {
    switch (word) {
        case kPartialiseGeneric: return &best->genericInfo;
        case kPartialiseCountry: return &best->countryInfo;
        case kPartialiseExtra: return &best->extraInfo;
    }
    return &best->genericInfo;
}

// ---- Batch cleaning ---------------------------------------------------------

// The item-order index of an element; false when the order lacks it.
bool PartialiseOrderIndex(EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t tag,
                          uint32_t *index) {
    ItemOrderRecord element{};
    element.objectCode = objectCode;
    element.level = level;
    element.tag = tag;
    int32_t found = 0;
    FindInItemOrder(instance, &element, index, &found);
    return found != 0;
}

// The French limit: the smallest item-order index of an element mapped in
// both maps; kPartialiseNoLimit without one.
uint32_t PartialiseFrenchLimit(EngineInstance *instance, const MatchRecord *best, const MapEntry *map,
                               uint32_t mapCount) {
    uint32_t limit = kPartialiseNoLimit;
    if (map == nullptr || best->map == nullptr) return limit;
    for (uint32_t c = 0; c < mapCount; ++c) {
        const MapEntry &entry = map[c];
        bool shared = false;
        for (uint32_t b = 0; b < best->mapCount && !shared; ++b) {
            const MapEntry &other = best->map[b];
            shared = other.objectCode == entry.objectCode && other.level == entry.level && other.tag == entry.tag;
        }
        uint32_t index = 0;
        if (shared && PartialiseOrderIndex(instance, entry.objectCode, entry.level, entry.tag, &index))
            limit = std::min(limit, index);
    }
    return limit;
}

struct PartialiseBatch {
    EngineInstance *instance;
    MatchRecord *best;
    LLD *candidate;
    uint32_t limit;  // kPartialiseNoLimit: every element is compared

    // Whether the element is compared (it lies below the French limit).
    bool Compared(uint32_t objectCode, uint32_t level, uint32_t tag) const {
        if (limit == kPartialiseNoLimit) return true;
        uint32_t index = 0;
        return PartialiseOrderIndex(instance, objectCode, level, tag, &index) && index < limit;
    }
};

const char *PartialiseStreetText(const EngineInstance *instance, const LLD *lld) {
    PartialisePlace place;
    if (!PartialiseFind(instance, lld, KT_OBJ_STREET, 0, 0, &place) || place.tag == nullptr) return nullptr;
    return place.tag->sTagData != nullptr ? place.tag->sTagData : "";
}

bool PartialiseSameStreet(const EngineInstance *instance, const LLD *a, const LLD *b) {
    const char *first = PartialiseStreetText(instance, a);
    const char *second = PartialiseStreetText(instance, b);
    return first != nullptr && second != nullptr && std::strcmp(first, second) == 0;
}

// Compares every element of the candidate with the best. A failure of
// joining two postcodes ends the walk.
StatusCode PartialiseCompareCandidate(const PartialiseBatch &batch) {
    const LLD *lld = batch.candidate;
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    const bool frx = batch.instance->settings.country == kCountryFrx;
    char text[kPartialiseTextSize];
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (PartialiseRangeLevel(object, level)) {
                for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    const uint32_t tagNum = CalcRangeTagNum(item);
                    if (!batch.Compared(item->wObjType, item->wLevelNum, tagNum)) continue;
                    PartialiseRenderRange(item, text, sizeof text);
                    PartialiseElement(batch.instance, batch.best, item->wObjType, item->wLevelNum, tagNum, 0, text);
                }
                continue;
            }
            for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (!batch.Compared(object->wObjectCode, level->wLevelNum, tag.wTagNum)) {
                    if (frx && object->wObjectCode == KT_OBJ_POSTCODE &&
                        PartialiseSameStreet(batch.instance, lld, batch.best->lld)) {
                        const StatusCode status = StoreBothOptions(batch.instance, batch.best->lld, object->wObjectCode,
                                                                   level->wLevelNum, &tag);
                        if (status != KT_OK) return status;
                    }
                    continue;
                }
                PartialiseElement(batch.instance, batch.best, object->wObjectCode, level->wLevelNum, tag.wTagNum,
                                  tag.wMatchNum, tag.sTagData != nullptr ? tag.sTagData : "");
            }
        }
    }
    return KT_OK;
}

// Removes from the best every compared element that the candidate lacks.
void PartialiseRemoveAbsent(const PartialiseBatch &batch) {
    LLD *lld = batch.best->lld;
    if (lld == nullptr || lld->pptObj == nullptr) return;
    EngineInstance *instance = batch.instance;
    PartialisePlace place;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (PartialiseRangeLevel(object, level)) {
                bool absent = false;
                for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    const uint32_t tagNum = CalcRangeTagNum(item);
                    if (!batch.Compared(item->wObjType, item->wLevelNum, tagNum)) continue;
                    if (PartialiseFind(instance, batch.candidate, item->wObjType, item->wLevelNum, tagNum, &place))
                        continue;
                    DropElement(instance, batch.best, item->wObjType, item->wLevelNum, tagNum, kPartialiseEveryInstance);
                    absent = true;
                }
                if (absent) PartialiseNullRangeObject(object);
                continue;
            }
            for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t) {
                LLDTag &tag = level->ptTag[t];
                if (!batch.Compared(object->wObjectCode, level->wLevelNum, tag.wTagNum)) continue;
                if (PartialiseFind(instance, batch.candidate, object->wObjectCode, level->wLevelNum, tag.wTagNum, &place))
                    continue;
                if (tag.sTagData != nullptr) tag.sTagData[0] = '\0';
                tag.wMatchNum = 0;
                DropElement(instance, batch.best, object->wObjectCode, level->wLevelNum, tag.wTagNum,
                            kPartialiseEveryInstance);
                LoseAncillary(level);
            }
        }
    }
}

// The best as a French best after an equivalent candidate: no longer a
// leaf, and ambiguous.
void PartialiseMarkFrenchBest(MatchRecord *best) {
    best->ambiguous = 1;
    best->leaf = 0;
}

StatusCode PartialiseBatchClean(EngineInstance *instance, MatchRecord *best, LLD *lld, const MapEntry *map,
                                uint32_t mapCount) {
    PartialiseBatch batch{instance, best, lld, kPartialiseNoLimit};
    if (instance->settings.country == kCountryFrx) {
        PartialiseMarkFrenchBest(best);
        batch.limit = PartialiseFrenchLimit(instance, best, map, mapCount);
    }
    const uint32_t streetsBefore = PartialiseStreetsWithText(best->lld);
    const StatusCode status = PartialiseCompareCandidate(batch);
    if (status != KT_OK) return status;
    PartialiseRemoveAbsent(batch);
    if (instance->settings.country != kCountryGbr) return KT_OK;
    uint32_t streetTags = 0;
    const uint32_t streetsAfter = PartialiseStreetsWithText(best->lld, &streetTags);
    if (streetsAfter < streetsBefore) PartialiseDropBelowStreet(instance, best);
    // Once the street is gone (whichever candidate took it), what an earlier
    // candidate partly reduced (a street descriptor, an organisation, a
    // district beside the town kept) has no part in the answer left: it is
    // the town, a partial address of the place, not one of several
    // addresses differing in a detail.
    if (streetTags != 0 && streetsAfter == 0) {
        best->matchFlags &= ~kPartialiseFlagPartlyReduced;
        best->matchFlags |= kPartialiseFlagReduced;
    }
    return KT_OK;
}

}  // namespace

bool KeepOrDropSubItem(EngineInstance *instance, LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag,
                       uint32_t subItem, const char *text) {
    if (instance == nullptr) return false;
    PartialisePlace place;
    if (!PartialiseFind(instance, lld, objectCode, level, tag, &place)) return false;
    const std::string_view wanted = text != nullptr ? text : "";
    if (place.item != nullptr) {
        char rendered[kPartialiseTextSize];
        PartialiseRenderRange(place.item, rendered, sizeof rendered);
        if (rendered[0] != '\0' && PartialiseHoldsSubItem(rendered, subItem, wanted, true)) return true;
        PartialiseNullRangeObject(place.object);
        return false;
    }
    LLDTag *found = place.tag;
    const std::string_view alternative = PartialiseAlternative(found->sTagData, found->wMatchNum);
    if (PartialiseHoldsSubItem(alternative, subItem, wanted, false)) return true;
    if (found->sTagData != nullptr) {
        const size_t start = static_cast<size_t>(alternative.data() - found->sTagData);
        PartialiseBlankSubItem(found->sTagData, start, start + alternative.size(), subItem);
    }
    found->wMatchNum = KT_LLD_UNMATCHED;
    LoseAncillary(place.level);
    return false;
}

void DropElement(EngineInstance *instance, MatchRecord *best, uint32_t objectCode, uint32_t level, uint32_t tag,
                 uint32_t instanceNumber) {
    if (instance == nullptr || best == nullptr) return;
    if (best->map != nullptr) DeleteMapEntry(best->map, &best->mapCount, MapElement{objectCode, level, tag, instanceNumber});
    const EngineSettings &settings = instance->settings;
    for (uint32_t i = 0; i < settings.mistakeCheckCount && settings.mistakeChecks != nullptr; ++i) {
        const MistakeCheckRecord &check = settings.mistakeChecks[i];
        if (check.objectCode != objectCode) continue;
        if (check.level != level && check.level <= 4) continue;
        const bool tagMatches =
            check.tag > 13 || (check.tag == tag && (check.instance == instanceNumber || check.instance > kPartialiseLastSubItem ||
                                                    instanceNumber > kPartialiseLastSubItem));
        if (tagMatches) best->genericInfo &= ~check.infoBits;
    }
    for (const PartialiseBitRow &row : kPartialiseBitRows) {
        if (row.country != settings.country || row.objectCode != objectCode || row.level != level || row.tag != tag)
            continue;
        if (PartialiseRowInstance(row.instance, instanceNumber)) *PartialiseWordOf(best, row.word) &= ~row.bits;
    }
}

void PartialiseElement(EngineInstance *instance, MatchRecord *best, uint32_t objectCode, uint32_t level, uint32_t tag,
                       uint32_t matchNum, const char *text) {
    if (instance == nullptr || best == nullptr) return;
    const std::string_view selected = PartialiseAlternative(text != nullptr ? text : "", matchNum);
    char alternative[kPartialiseTextSize];
    const size_t length = std::min(selected.size(), sizeof alternative - 1);
    std::memcpy(alternative, selected.data(), length);
    alternative[length] = '\0';
    const EngineSettings &settings = instance->settings;
    // Sub-item numbers above 5 would mean any sub-item: the walk stops there.
    std::string_view sub;
    for (uint32_t k = 0; k <= kPartialiseLastSubItem && PartialiseSubItem({alternative, length}, k, &sub); ++k) {
        char subText[kPartialiseTextSize];
        std::memcpy(subText, sub.data(), sub.size());
        subText[sub.size()] = '\0';
        if (KeepOrDropSubItem(instance, best->lld, objectCode, level, tag, k, subText)) continue;
        if (PartialiseRemovesWhole(instance, objectCode) || PartialiseStreetNameDiffers(instance, objectCode, k)) {
            if (settings.country == kCountrySgf && objectCode == KT_OBJ_PREMISE) {
                if (level == 0 && tag <= 1) PartialiseBlankAndDrop(instance, best, KT_OBJ_PREMISE, 1, 0);
                if ((level == 0 && tag <= 1) || (level == 1 && tag == 0))
                    PartialiseBlankAndDrop(instance, best, KT_OBJ_PREMISE, 2, 0);
            }
            PartialiseBlankAndDrop(instance, best, objectCode, level, tag);
            const bool usaPlusFour = settings.country == kCountryUsa && settings.certified == 0 && level == 1 && tag == 0;
            if (objectCode == KT_OBJ_POSTCODE && !usaPlusFour) best->matchFlags |= kPartialiseFlagPostcodeGone;
            if (settings.country == kCountryFrx || objectCode != KT_OBJ_ORGANISATION)
                best->matchFlags |= kPartialiseFlagReduced;
            else
                best->matchFlags |= kPartialiseFlagPartlyReduced;
            return;
        }
        DropElement(instance, best, objectCode, level, tag, k);
        best->matchFlags |= kPartialiseFlagPartlyReduced;
    }
}

StatusCode StoreBothOptions(EngineInstance *instance, LLD *lld, uint32_t objectCode, uint32_t level,
                            const LLDTag *candidateTag) {
    if (instance == nullptr || lld == nullptr || lld->pptObj == nullptr || candidateTag == nullptr) return KT_OK;
    const char *added = candidateTag->sTagData != nullptr ? candidateTag->sTagData : "";
    const size_t addedLength = std::strlen(added);
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr || object->wObjectCode != objectCode) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *lev = object->pptLevel[l];
            if (lev == nullptr || lev->wLevelNum != level || lev->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < lev->wTagCount; ++t) {
                LLDTag &tag = lev->ptTag[t];
                if (tag.wTagNum != candidateTag->wTagNum) continue;
                if (tag.wMatchNum != 0 && tag.wMatchNum != KT_LLD_UNMATCHED) continue;
                const char *own = tag.sTagData != nullptr ? tag.sTagData : "";
                if (std::strcmp(own, added) == 0) continue;
                size_t kept = 0;
                while (own[kept] != '\0' && static_cast<unsigned char>(own[kept]) >= 0x20) ++kept;
                // The text is cut only once the room for both is had.
                char *text = static_cast<char *>(_ReAllocFixed(tag.sTagData, 0, kept + 1 + addedLength + 1));
                if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "StoreBothOptions", 1);
                if (tag.sTagData == nullptr) text[0] = '\0';
                text[kept] = KT_VRH_SEP_PUBLIC_ALIAS;
                std::memcpy(text + kept + 1, added, addedLength + 1);
                tag.sTagData = text;
                tag.wMatchNum = 0;
            }
        }
    }
    return KT_OK;
}

StatusCode PartialiseReturnAddress(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                                   const MapEntry *map, uint32_t mapCount) {
    if (instance == nullptr || best == nullptr) return KT_OK;
    if (instance->settings.country == kCountryFrx && FRXDifferentStreets(best, candidate, lld, map, mapCount) != 0) {
        ResultTrace(instance, "\n[Equivalent best match found; address has two good streets]\n\n");
        return KT_OK;
    }
    ResultTrace(instance, "\n[Partialising equivalent best matches to date]\n\n");
    if (instance->settings.interactive != 0) return PartialiseInteractive(instance, candidate, best, lld, map, mapCount);
    return PartialiseBatchClean(instance, best, lld, map, mapCount);
}

}  // namespace kt::engine
