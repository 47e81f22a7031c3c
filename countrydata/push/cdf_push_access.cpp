// Accessors of a CountryData handle over its push settings: whether an
// address lacks the premise the country highlights, and the data details.
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_lld.h"

namespace {

constexpr uint64_t kDetailAbbreviated = 0x1;
constexpr uint64_t kDetailExpandableRanges = 0x2;
constexpr uint64_t kDetailHighlightPremise = 0x4;
constexpr uint64_t kDetailPartialCoverage = 0x8;
constexpr uint32_t kStreetObject = 3;

constexpr uint32_t kAnyItem = 0xffffffffu;

// Whether the address has a tag numbered item (kAnyItem: any tag) on a
// level numbered level of an object of the code.
bool HasElement(const LLD *address, uint32_t object, uint32_t level, uint32_t item) {
    for (uint32_t o = 0; o < address->wObjCount; ++o) {
        const LLDObject *obj = address->pptObj[o];
        if (obj->wObjectCode != object) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            if (lvl->wLevelNum != level) continue;
            for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
                if (item == kAnyItem || lvl->ptTag[t].wTagNum == item) return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" KT_API int KTCDF_DataMissing(CountryData *ptCountry, const LLD *ptAddress) {
    const kt::cdf::PushBlock &block = ptCountry->tPush;
    if (block.dwHighlightCount == 0) return 0;
    for (uint32_t i = 0; i < block.dwHighlightCount; ++i) {
        const kt::cdf::PushElement &element = block.atHighlight[i];
        if (HasElement(ptAddress, element.dwObject, element.dwLevel, element.dwItem)) return 0;
    }
    return HasElement(ptAddress, kStreetObject, 0, kAnyItem) ? 1 : 0;
}

extern "C" KT_API uint32_t KTCDF_DataDetails(CountryData *ptCountry, uint64_t *pqwDetails) {
    uint64_t details = 0;
    if (ptCountry->bDataAbbreviated != 0) details |= kDetailAbbreviated;
    if (ptCountry->bExpandableRanges != 0) details |= kDetailExpandableRanges;
    if (ptCountry->tPush.dwHighlightCount != 0) details |= kDetailHighlightPremise;
    if (ptCountry->bPartialCoverage != 0) details |= kDetailPartialCoverage;
    *pqwDetails = details;
    return ptCountry->dwDataLanguage;
}
