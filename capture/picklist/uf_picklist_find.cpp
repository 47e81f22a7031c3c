// Finding things in an address record (LLD): objects, levels, tags and
// range items; what the record holds (lower objects, streets, matches,
// positions, leaf flags); which member of a range a match text names; and
// the alias words of a tag text.
#include <cstdio>
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "kt_countrydata.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

// Control bytes inside a tag's text. Either alias byte ends the word before it and gives the kind
// of the word after it; the sub-item byte sits inside a word, and CopyItem writes it out as a
// space.
constexpr char kFindPublicAlias = '\x05';
constexpr char kFindPrivateAlias = '\x0b';
constexpr char kFindSubItem = '\x11';
// Level flags that make an entry a leaf.
constexpr uint32_t kFindAddressLeafLevel = 0x4000;
constexpr uint32_t kFindStoreLeafLevel = 0x1000;
// Room for a decimal member number with up to 255 leading zeros.
constexpr size_t kFindNumberRoom = 300;
constexpr uint64_t kFindLetterRound = 256;  // letters repeat after this many members
// A phantom primary point's decoded ancillary text: 16 characters at most.
constexpr size_t kFindPhantomTextSize = 17;

// kAnyCode is a wildcard on the asked side only.
bool FindAny(uint32_t asked, uint32_t value) { return asked == kAnyCode || asked == value; }

// A range counts as lower whatever its items stand for: the items' own types are not looked at.
bool FindIsLowerObject(uint32_t code) {
    return code == KT_OBJ_PREMISE || code == KT_OBJ_POBOX || code == KT_OBJ_ORGANISATION || code == KT_OBJ_RANGE;
}

// Calls visit(object, level) for every level of every object, in storage
// order, skipping empty slots.
template <typename Visit>
void FindEachLevel(const LLD *lld, Visit visit) {
    // The walk has no early exit, so callbacks that need a single hit set a captured flag and let
    // it run on. Range items are not visited one by one; a callback that needs them goes through
    // level->ptRange.
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) visit(object, object->pptLevel[l]);
        }
    }
}

bool FindHasText(const char *text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

// The first object in storage order wins. Only the objects' own codes are compared, so a type
// present merely as an item inside a range is not found here; FindRangeItem covers that case.
LLDObject *FindObjectType(const LLD *lld, uint32_t objectCode) {
    if (lld == nullptr || lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == objectCode) return lld->pptObj[o];
    }
    return nullptr;
}

// Each of the three codes may be kAnyCode. The indexes are array positions, not level or tag
// numbers, and are written on a hit only: after a 0 the caller's variables hold what they held
// before. Asking for KT_OBJ_NULL reports the level with tag index 0, while under kAnyCode a level
// without tags is passed over.
int FindDataItem(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t *objectIndex,
                 uint32_t *levelIndex, uint32_t *tagIndex) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    const auto found = [&](uint32_t o, uint32_t l, uint32_t t) {
        if (objectIndex != nullptr) *objectIndex = o;
        if (levelIndex != nullptr) *levelIndex = l;
        if (tagIndex != nullptr) *tagIndex = t;
        return 1;
    };
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr || !FindAny(objectCode, object->wObjectCode)) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *lvl = object->pptLevel[l];
            if (lvl == nullptr || !FindAny(level, lvl->wLevelNum)) continue;
            // The null object's levels carry no tags: the level itself is the item.
            if (objectCode == KT_OBJ_NULL) return found(o, l, 0);
            for (uint32_t t = 0; lvl->ptTag != nullptr && t < lvl->wTagCount; ++t) {
                if (FindAny(tag, lvl->ptTag[t].wTagNum)) return found(o, l, t);
            }
        }
    }
    return 0;
}

// Looks at the first level of the first range object and nowhere else. The result points into the
// record, so it must not outlive it, and changes made through it change the record.
RangeItem *FindRange(const LLD *lld) {
    const LLDObject *object = FindObjectType(lld, KT_OBJ_RANGE);
    if (object == nullptr || object->wLevelCount == 0 || object->pptLevel == nullptr) return nullptr;
    const LLDLevel *level = object->pptLevel[0];
    return level != nullptr && level->ptRange != nullptr ? &level->ptRange->tFirst : nullptr;
}

// wTagNumber is relative to the item's first tag when there is one: a first tag of 3 and a
// wTagNumber of 2 give 5, while an item without tags gives 2. The item must not be null.
uint32_t CalculateRangeTagNum(const RangeItem *item) {
    if (item->wTagCount != 0 && item->ptTag != nullptr) return item->ptTag[0].wTagNum + item->wTagNumber;
    return item->wTagNumber;
}

// All three codes must match exactly; kAnyCode is no wildcard here. As in FindDataItem, the
// indexes are written only on a hit.
int FindRangeItem(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t *objectIndex,
                  uint32_t *itemIndex) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
        // The item index runs on across the levels of one object and restarts with the next
        // object. With three items in the first level and two in the second, the second level's
        // first item has index 3.
        uint32_t index = 0;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *lvl = object->pptLevel[l];
            if (lvl == nullptr || lvl->ptRange == nullptr) continue;
            for (const RangeItem *item = &lvl->ptRange->tFirst; item != nullptr; item = item->ptNext, ++index) {
                if (item->wObjType == objectCode && item->wLevelNum == level && CalculateRangeTagNum(item) == tag) {
                    if (objectIndex != nullptr) *objectIndex = o;
                    if (itemIndex != nullptr) *itemIndex = index;
                    return 1;
                }
            }
        }
    }
    return 0;
}

// The flags are cleared before the record is checked, so they are valid for a null record too. The
// returned count is that of the slots, empty ones included.
uint32_t MatchLevel(const LLD *lld, int *lowerObject, int *street) {
    if (lowerObject != nullptr) *lowerObject = 0;
    if (street != nullptr) *street = 0;
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (lowerObject != nullptr && FindIsLowerObject(object->wObjectCode)) *lowerObject = 1;
        if (street != nullptr && object->wObjectCode == KT_OBJ_STREET) *street = 1;
    }
    return lld->wObjCount;
}

// Only tag matches count. A range resolved through an item's match text is reported by
// RangeResolved instead.
int MatchedObject(const LLD *lld, uint32_t objectCode) {
    int matched = 0;
    FindEachLevel(lld, [&](const LLDObject *object, const LLDLevel *level) {
        if (object->wObjectCode != objectCode || level->ptTag == nullptr) return;
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            if (level->ptTag[t].wMatchNum != KT_LLD_UNMATCHED) matched = 1;
        }
    });
    return matched;
}

int HasBorderingLocalityMatch(const LLD *lld) {
    int matched = 0;
    FindEachLevel(lld, [&](const LLDObject *object, const LLDLevel *level) {
        // Just two places qualify: tag 2 of a place's level 1 and tag 1 of a postcode's level 0. A
        // match on another level or tag of the same objects is ignored.
        uint32_t wantedTag = 0;
        if (object->wObjectCode == KT_OBJ_PLACE && level->wLevelNum == 1) {
            wantedTag = 2;
        } else if (object->wObjectCode == KT_OBJ_POSTCODE && level->wLevelNum == 0) {
            wantedTag = 1;
        } else {
            return;
        }
        for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t) {
            if (level->ptTag[t].wTagNum == wantedTag && level->ptTag[t].wMatchNum != KT_LLD_UNMATCHED) matched = 1;
        }
    });
    return matched;
}

// CopyMatch stores this value as the data reference of a shortened copy, so that the reference
// names the highest position still held. A record without levels gives 0.
uint64_t GetMaxOffset(const LLD *lld) {
    uint64_t highest = 0;
    FindEachLevel(lld, [&](const LLDObject *, const LLDLevel *level) {
        if (level->dwPos > highest) highest = level->dwPos;
    });
    return highest;
}

// Equal positions count separately: 5, 9, 9 gives 9, while 9, 5, 7 gives 7. With fewer than two
// levels the answer is 0.
uint64_t GetSecondHighestPos(const LLD *lld) {
    uint64_t highest = 0;
    uint64_t second = 0;
    FindEachLevel(lld, [&](const LLDObject *, const LLDLevel *level) {
        if (level->dwPos > highest) {
            second = highest;
            highest = level->dwPos;
        } else if (level->dwPos > second) {
            second = level->dwPos;
        }
    });
    return second;
}

// The limit is exclusive and 0 means no limit. On equal positions the level stored first wins.
// Passing the last result's dwPos as the next limit steps downwards, but such a loop must stop at
// position 0, which would lift the limit again.
LLDLevel *FindHighestLevel(const LLD *lld, uint64_t limit, LLDObject **object) {
    LLDLevel *best = nullptr;
    LLDObject *bestObject = nullptr;
    FindEachLevel(lld, [&](LLDObject *obj, LLDLevel *level) {
        if (limit != 0 && level->dwPos >= limit) return;
        if (best == nullptr || level->dwPos > best->dwPos) {
            best = level;
            bestObject = obj;
        }
    });
    if (object != nullptr) *object = bestObject;
    return best;
}

// Changes nothing in the record: it returns entry flags for the caller to apply. One level
// carrying a leaf flag is enough to set the matching entry flag.
uint64_t SetAdsFlags(const LLD *lld) {
    uint64_t flags = 0;
    FindEachLevel(lld, [&](const LLDObject *, const LLDLevel *level) {
        if ((level->wAdsFlags & kFindAddressLeafLevel) != 0) flags |= KT_UF_ITEM_ADDRESS_LEAF;
        if ((level->wAdsFlags & kFindStoreLeafLevel) != 0) flags |= KT_UF_ITEM_NO_STREET_LEAF;
    });
    return flags;
}

// A record whose ancillary data can't be decoded counts as no phantom point.
int IsPhantomPrimaryPoint(CountryData *country, const LLD *lld) {
    if (country == nullptr || lld == nullptr) return 0;
    char text[kFindPhantomTextSize] = {};
    if (KTCDF_DecodeAncillaryData(country, lld, text, sizeof text, 0, 0) != KT_OK) return 0;
    return text[0] == 'P' ? 1 : 0;
}

int RangeHasMatchText(const RangeObject *range) {
    if (range == nullptr) return 0;
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        if (FindHasText(item->psMatch)) return 1;
    }
    return 0;
}

bool RangeResolved(const LLD *lld) {
    bool resolved = false;
    FindEachLevel(lld, [&](const LLDObject *object, const LLDLevel *level) {
        if (object->wObjectCode == KT_OBJ_RANGE && RangeHasMatchText(level->ptRange) != 0) resolved = true;
    });
    return resolved;
}

namespace {

// The value of a text made of decimal digits only; false for any other
// text and for values beyond 64 bits.
bool FindDecimalValue(const char *text, uint64_t *value) {
    // An empty text would pass as 0, so the caller has to rule it out first.
    uint64_t v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        const auto digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. With v at
        // 1844674407370955161 a next digit of 5 still fits, and 6 is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

}  // namespace

// The member the match text names, computed rather than searched for: a
// numeric member by value (the member must read back as the same text with
// the range's digit count), a letter member by at most one round of the
// byte its letters wrap around in. 0 when no member below memberCount fits.
uint64_t CalcRangeOffset(const RangeItem *item, uint64_t memberCount) {
    // 0 is also the offset of the first member, so the result alone doesn't tell a match on the
    // start from no match.
    if (item == nullptr || !FindHasText(item->psMatch)) return 0;
    if (item->bIsNumeric == 0) {
        const uint64_t rounds = memberCount < kFindLetterRound ? memberCount : kFindLetterRound;
        for (uint64_t i = 0; i < rounds; ++i) {
            // The cast wraps the sum into a byte, which also keeps the table index in bounds.
            // Starting at 'A' with step 1, the text "C" is met at i = 2. Only the member goes
            // through the table; the text's first character is compared as it stands.
            const auto letter = static_cast<unsigned char>((item->dwNum & 0xffu) + item->dwStep * i);
            if (static_cast<char>(gachAnsiUpperCase[letter]) == item->psMatch[0]) return i;
        }
        return 0;
    }
    uint64_t value = 0;
    // The zero step must be caught before the division below, and a value under the start before
    // the unsigned subtraction, which would wrap to a huge distance.
    if (item->dwStep == 0 || !FindDecimalValue(item->psMatch, &value) || value < item->dwNum) return 0;
    const uint64_t distance = value - item->dwNum;
    const uint64_t offset = distance / item->dwStep;
    // With start 1, step 2 and 50 members, "7" lies 6 from the start and gives offset 3; "8" lies
    // 7 away, falls between two members and gives 0.
    if (distance % item->dwStep != 0 || offset >= memberCount) return 0;
    char number[kFindNumberRoom];
    // The width is a minimum: with a digit count of 3, "007" reads back unchanged and is accepted,
    // "7" reads back as "007" and is refused, and "1000" is not cut.
    std::snprintf(number, sizeof number, "%0*llu", static_cast<int>(item->bySize),
                  static_cast<unsigned long long>(value));
    return std::strcmp(number, item->psMatch) == 0 ? offset : 0;
}

// A step of 0 makes the range its start alone, and a match text below the
// start names no member after it: both answer the start (0).
uint64_t CalculateRangeOffset(const RangeItem *item) {
    // Unlike CalcRangeOffset this knows no member count, so the offset may lie past the range's
    // end and the caller has to check it.
    if (item == nullptr || !FindHasText(item->psMatch)) return 0;
    if (item->bIsNumeric == 0) {
        // Worked out as a signed int, so that a letter before the start gives a negative
        // difference and not a wrapped one. 'D' against a start of 'A' gives 3.
        const int difference = static_cast<unsigned char>(item->psMatch[0]) - static_cast<int>(item->dwNum & 0xffu);
        return difference > 0 ? static_cast<uint64_t>(difference) : 0;
    }
    if (item->dwStep == 0) return 0;
    const int64_t value = KTStrVal(item->psMatch, nullptr);
    // The sign is tested before the cast, which would turn a negative value into a very large one.
    if (value < 0 || static_cast<uint64_t>(value) < item->dwNum) return 0;
    return (static_cast<uint64_t>(value) - item->dwNum) / item->dwStep;
}

void PublicOrPrivateAliasMatch(const LLDTag *tag, int *isPublic, int *isPrivate) {
    int pub = 0;
    int priv = 0;
    if (tag != nullptr && FindHasText(tag->sTagData) && tag->wMatchNum != 0) {
        // wMatchNum numbers the words from 0, so the matched word follows separator number
        // wMatchNum, and match 0, the word before them all, is neither kind. A public byte
        // anywhere up to that word sets pub; a private byte counts only directly before it. With a
        // public and then a private separator, match 1 gives public alone and match 2 gives both.
        uint32_t separators = 0;
        for (const char *p = tag->sTagData; *p != '\0' && separators < tag->wMatchNum; ++p) {
            if (*p != kFindPublicAlias && *p != kFindPrivateAlias) continue;
            ++separators;
            if (*p == kFindPublicAlias) pub = 1;
            if (separators == tag->wMatchNum && *p == kFindPrivateAlias) priv = 1;
        }
    }
    if (isPublic != nullptr) *isPublic = pub;
    if (isPrivate != nullptr) *isPrivate = priv;
}

// n counts characters without the terminator, so out needs room for n + 1 bytes. A null text gives
// an empty string.
void CopyItem(char *out, const char *tagText, size_t n) {
    const char *p = tagText != nullptr ? tagText : "";
    // tagText may point at the separator in front of the wanted word. Only one such byte is
    // skipped; a second one directly after it ends the copy at once and leaves out empty.
    if (*p == kFindPublicAlias || *p == kFindPrivateAlias) ++p;
    while (*p == ' ' || *p == kFindSubItem) ++p;
    size_t written = 0;
    for (; written < n && *p != '\0' && *p != kFindPublicAlias && *p != kFindPrivateAlias; ++p) {
        out[written++] = *p == kFindSubItem ? ' ' : *p;
    }
    out[written] = '\0';
}

}  // namespace kt::capture
