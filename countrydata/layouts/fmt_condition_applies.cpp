// Which conditionals a layout enables, and the element that an enabled
// conditional replaces by a given one.
#include <cstring>

#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_condition.h"

namespace kt::cdf {

// ConditionApplies calls this before comparing elements, so a conditional rejected here can never
// supply a replacement.
bool ConditionalEnabled(const FormatSpec *spec, const Conditional &conditional) {
    if (conditional.tA.dwObject == kNone) return false;
    if (conditional.psCondition == nullptr) return true;
    // The match is a case-sensitive substring search: a conditional named "AB" is enabled by the
    // text "XABY" but not by "ab". Without a format text only nameless conditionals are enabled.
    return spec->psConditionalFormat != nullptr && std::strstr(spec->psConditionalFormat, conditional.psCondition) != nullptr;
}

int ConditionApplies(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item, uint32_t *outObject,
                     uint32_t *outLevel, uint32_t *outItem) {
    const CountryData *cd = spec->ptCountry;
    // The current variation must be a valid index into atVariations, because it is used here
    // directly.
    const Variation &variation = cd->atVariations[cd->dwCurrentVariation];
    for (uint32_t n = 0; n < variation.dwConditionalCount; ++n) {
        const Conditional &conditional = variation.ptConditionals[n];
        if (!ConditionalEnabled(spec, conditional)) continue;
        const ConditionElement &replacement = conditional.tB;
        // Items compare exactly, so kNone matches only a replacement whose item is also kNone.
        if (replacement.dwObject == object && replacement.dwLevel == level && replacement.dwItem == item) {
            *outObject = conditional.tA.dwObject;
            *outLevel = conditional.tA.dwLevel;
            *outItem = conditional.tA.dwItem;
            // The first match ends the search, so the order of ptConditionals decides between
            // several candidates.
            return 1;
        }
    }
    *outObject = kNone;
    *outLevel = kNone;
    *outItem = kNone;
    return 0;
}

}  // namespace kt::cdf
