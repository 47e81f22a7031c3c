// Where an address holds the tag of a layout element: a range object whose
// range items stand for the element, or a level of the element's object.
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/formatting/fmt_element_text.h"

namespace kt::cdf {
namespace {

// A range item stands for the item when it has the element's object and
// level and its tag number (plus a tag's own number when it has tags)
// equals the item.
bool RangeStandsFor(const RangeObject &range, uint32_t object, uint32_t level, uint32_t item) {
    for (const RangeItem *ri = &range.tFirst; ri != nullptr; ri = ri->ptNext) {
        if (ri->wObjType != object || ri->wLevelNum != level) continue;
        if (ri->wTagCount == 0 || ri->ptTag == nullptr) {
            if (ri->wTagNumber == item) return true;
            continue;
        }
        for (uint32_t t = 0; t < ri->wTagCount; ++t) {
            if (static_cast<uint64_t>(ri->wTagNumber) + ri->ptTag[t].wTagNum == item) return true;
        }
    }
    return false;
}

}  // namespace

int FindItem(const LLD *lld, uint32_t object, uint32_t level, uint32_t item, uint32_t *objectIndex,
             uint32_t *levelIndex, uint32_t *tagIndex) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *obj = lld->pptObj[o];
        if (obj == nullptr || obj->pptLevel == nullptr) continue;
        if (obj->wObjectCode == KT_OBJ_RANGE && obj->wLevelCount > 0 && obj->pptLevel[0] != nullptr &&
            obj->pptLevel[0]->ptRange != nullptr && RangeStandsFor(*obj->pptLevel[0]->ptRange, object, level, item)) {
            *objectIndex = o;
            *levelIndex = 0;
            *tagIndex = 0;
            return 1;
        }
        if (obj->wObjectCode != object) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            if (lvl == nullptr || lvl->wLevelNum != level || lvl->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
                if (item == kNone || lvl->ptTag[t].wTagNum == item) {
                    *objectIndex = o;
                    *levelIndex = l;
                    *tagIndex = t;
                    return 1;
                }
            }
        }
    }
    return 0;
}

}  // namespace kt::cdf
