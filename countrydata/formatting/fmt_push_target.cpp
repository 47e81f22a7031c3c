// Where a pushed premise would go: whether the address holds the target
// element, with a text, and where PopulateItem would add what is missing.
#include "countrydata/formatting/fmt_push.h"
#include "kt_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

bool Matches(uint32_t wanted, uint32_t value) { return wanted == KT_CDF_NONE || wanted == value; }

// Only the first character counts: "12-" takes the tag, "-12" leaves it free.
bool BeginsWithLetterOrDigit(const char *text) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(text[0])];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// Whether a range item stands for the element.
bool ItemStandsFor(const RangeItem &item, uint32_t object, uint32_t level, uint32_t tag) {
    if (item.wObjType != object || !Matches(level, item.wLevelNum)) return false;
    // Without tags the item's own number is the element's; with tags that number is a base to
    // which each tag's number is added, so base 2 and tag 1 stand for element 3.
    if (item.wTagCount == 0) return Matches(tag, item.wTagNumber);
    for (uint32_t t = 0; t < item.wTagCount; ++t) {
        if (Matches(tag, item.wTagNumber + item.ptTag[t].wTagNum)) return true;
    }
    return false;
}

bool RangeStandsFor(const LLDObject &obj, uint32_t object, uint32_t level, uint32_t tag) {
    // A range is looked for on the object's first level only; an object without levels has none.
    if (obj.wLevelCount == 0 || obj.pptLevel[0]->ptRange == nullptr) return false;
    for (const RangeItem *item = &obj.pptLevel[0]->ptRange->tFirst; item != nullptr; item = item->ptNext) {
        if (ItemStandsFor(*item, object, level, tag)) return true;
    }
    return false;
}

}  // namespace

// Walks the objects in address order and stops at the first decisive hit, so a plain tag that
// comes before a range object settles the answer and the range is not looked at.
PushTarget FindPushTarget(const LLD *address, uint32_t object, uint32_t level, uint32_t item, PushedPremise *where) {
    where->dwObjectIndex = address->wObjCount;
    where->dwLevelIndex = 0;
    where->dwTagIndex = 0;
    for (uint32_t o = 0; o < address->wObjCount; ++o) {
        const LLDObject *obj = address->pptObj[o];
        if (obj->wObjectCode == KT_OBJ_RANGE && object != KT_OBJ_RANGE) {
            // This return leaves the indexes as found so far, so they need not point at an
            // existing tag.
            if (RangeStandsFor(*obj, object, level, item)) return PushTarget::kTaken;
            continue;
        }
        if (obj->wObjectCode != object) continue;
        // Only the first object of the code is remembered as the place to append. Its level index
        // starts at the level count, meaning "no level matched yet".
        if (where->dwObjectIndex == address->wObjCount) {
            where->dwObjectIndex = o;
            where->dwLevelIndex = obj->wLevelCount;
        }
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            if (!Matches(level, lvl->wLevelNum)) continue;
            // True once at most, for the first matching level of that object. With three levels
            // where the second matches and holds two tags, the indexes go from level 3 to level 1,
            // tag 2.
            if (where->dwObjectIndex == o && where->dwLevelIndex == obj->wLevelCount) {
                where->dwLevelIndex = l;
                where->dwTagIndex = lvl->wTagCount;
            }
            for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
                if (!Matches(item, lvl->ptTag[t].wTagNum)) continue;
                where->dwObjectIndex = o;
                where->dwLevelIndex = l;
                where->dwTagIndex = t;
                const char *text = lvl->ptTag[t].sTagData;
                // The first matching tag ends the search even when it is free; a tag without text
                // counts as free.
                return text != nullptr && BeginsWithLetterOrDigit(text) ? PushTarget::kTaken : PushTarget::kFree;
            }
        }
    }
    return PushTarget::kMissing;
}

}  // namespace kt::cdf
