// Whether a layout, or a variation's "Partial" template, places an element
// of the address model: directly, or through a conditional that the layout
// enables and that puts the element in place of one the layout holds.
#include <cstdint>

#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_condition.h"
#include "countrydata/layouts/fmt_derived.h"

namespace kt::cdf {
namespace {

// The index of the first element equal in object and level whose item
// equals the one asked for, or where either item is "any"; kNone when none.
uint32_t FindElement(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item, bool anyItem) {
    for (uint32_t n = 0; n < spec->dwElementCount; ++n) {
        const FormatElement &element = spec->ptElements[n];
        if (element.dwObject != object || element.dwLevel != level) continue;
        if (element.dwItem == item || (anyItem && (element.dwItem == kNone || item == kNone))) return n;
    }
    return kNone;
}

}  // namespace
}  // namespace kt::cdf

extern "C" KT_API int KTFormat_IsInDefaultItemOrder(FormatSpec *ptSpec, uint32_t dwObject, uint32_t dwLevel,
                                                    uint32_t dwItem, uint32_t *pdwPosition) {
    using namespace kt::cdf;
    uint32_t position = FindElement(ptSpec, dwObject, dwLevel, dwItem, true);
    if (position == kNone) {
        uint32_t object = kNone, level = kNone, item = kNone;
        if (ConditionApplies(ptSpec, dwObject, dwLevel, dwItem, &object, &level, &item) != 0) {
            position = FindElement(ptSpec, object, level, item, false);
        }
    }
    *pdwPosition = position;
    return position != kNone ? 1 : 0;
}

extern "C" KT_API int KTCDF_IsInDefaultItemOrder(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel,
                                                 uint32_t dwItem, uint32_t *pdwPosition, int bAllVariations) {
    using namespace kt::cdf;
    *pdwPosition = kNone;
    const uint32_t first = bAllVariations != 0 ? 0 : ptCountry->dwCurrentVariation;
    const uint32_t end = bAllVariations != 0 ? ptCountry->dwVariationCount : first + 1;
    for (uint32_t variation = first; variation < end; ++variation) {
        FormatSpec *partial = FindTemplate(ptCountry, variation, TemplateKind::kPartial);
        if (partial != nullptr && KTFormat_IsInDefaultItemOrder(partial, dwObject, dwLevel, dwItem, pdwPosition) != 0) {
            return 1;
        }
    }
    *pdwPosition = kNone;
    return 0;
}
