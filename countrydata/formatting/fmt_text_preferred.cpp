// The item that a variation's "Picklist" template prefers for a level:
// what the conditional formatting puts in place of the template's element
// for an address that holds only that level.
#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_derived.h"
#include "countrydata/formatting/fmt_element_text.h"

extern "C" KT_API uint32_t KTCDF_GetPreferredTag(CountryData *ptCountry, uint32_t *pdwLevel, uint32_t dwObject) {
    using namespace kt::cdf;
    const uint32_t levelNumber = *pdwLevel;
    const FormatSpec *picklist = FindTemplate(ptCountry, ptCountry->dwCurrentVariation, TemplateKind::kPicklist);
    if (picklist == nullptr) return kNone;
    const FormatElement *element = nullptr;
    for (uint32_t n = 0; n < picklist->dwElementCount && element == nullptr; ++n) {
        const FormatElement &candidate = picklist->ptElements[n];
        if (candidate.dwObject == dwObject && candidate.dwLevel == levelNumber) element = &candidate;
    }
    if (element == nullptr) return kNone;

    // The address: that object with that one level and no tags. The
    // conditionals only read it, so it lives here.
    LLDLevel level{};
    level.wLevelNum = levelNumber;
    level.dwMergedOvlPos = KT_LLD_NONE;
    level.dwMergedRangeOffset = KT_LLD_NONE;
    level.dwMergedOvlPos2 = KT_LLD_NONE;
    LLDLevel *levels[1] = {&level};
    LLDObject object{dwObject, 1, levels, 1};
    LLDObject *objects[1] = {&object};
    LLD address{};
    address.wObjCount = 1;
    address.pptObj = objects;
    address.wObjRoom = 1;

    const Conditional *conditional = nullptr;
    if (EvaluateCondition(picklist, &address, *element, &conditional) == 0) return kNone;
    const ConditionElement &replacement = conditional->tB;
    if (replacement.dwObject != dwObject || replacement.dwLevel != levelNumber) return kNone;
    return replacement.dwItem;
}
