// The element exclusions (BGXExcludeItem): rules selected by a mask of
// object codes remove elements from an address or from a layout, or are
// listed as specifier texts.
#include <cstddef>
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"
#include "kt_cdf_scoring.h"
#include "kt_format.h"

static_assert(sizeof(kt::cdf::ElementExclusion) == 20);
static_assert(offsetof(kt::cdf::ElementExclusion, sText) == 16);

namespace {

using namespace kt::cdf;
using namespace kt::cdf::scoring;

bool Selected(const ElementExclusion &rule, uint64_t mask) {
    return rule.dwTarget == kNone || (rule.dwTarget < 64 && (mask & (uint64_t{1} << rule.dwTarget)) != 0);
}

// A layout element that the rule names and that its line does not name
// explicitly.
bool Excludes(const ElementExclusion &rule, const FormatElement &element) {
    return (element.qwFlags & KT_FMT_ELEM_EXPLICIT) == 0 && element.dwObject == rule.tElement.wObjectCode &&
           element.dwLevel == rule.tElement.wLevel && element.dwItem == rule.tElement.wTag;
}

// Calls action(rule) for each selected rule, in list order; a rule that
// cannot be locked is reported and passed over.
template <class Action>
void ForEachSelected(CountryData *cd, uint64_t mask, Action &&action) {
    HLIST list = cd->tScoring.hExclusions;
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t i = 0; i < count; ++i) {
        const auto *rule = static_cast<const ElementExclusion *>(KTListLock(list, i));
        if (rule == nullptr) {
            SettingNoMemory("Retrieving element exclusion");
            continue;
        }
        const ElementExclusion copy = *rule;
        KTListUnLock(list, i);
        if (Selected(copy, mask) && !action(copy)) break;
    }
}

}  // namespace

extern "C" KT_API StatusCode KTCDF_ApplyExclusions(CountryData *cd, FormatSpec *spec, LLD *address, uint64_t mask) {
    ForEachSelected(cd, mask, [&](const ElementExclusion &rule) {
        for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
            if (Excludes(rule, spec->ptElements[e])) KTLL2_RemoveElement(address, &rule.tElement);
        }
        return true;
    });
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_ApplyBatchExclusions(CountryData *cd, FormatSpec *spec, uint64_t mask) {
    ForEachSelected(cd, mask, [&](const ElementExclusion &rule) {
        uint32_t e = 0;
        while (e < spec->dwElementCount) {
            FormatElement &element = spec->ptElements[e];
            if (!Excludes(rule, element)) {
                ++e;
                continue;
            }
            // A layout owns the texts of its elements unless it is derived.
            if (spec->bDerived == 0) KTFreeFixed(element.psText);
            std::memmove(&spec->ptElements[e], &spec->ptElements[e + 1],
                         (spec->dwElementCount - e - 1) * sizeof(FormatElement));
            --spec->dwElementCount;
        }
        return true;
    });
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetBatchExclusionString(CountryData *cd, uint64_t mask, char *buffer,
                                                           size_t size) {
    if (buffer == nullptr || size == 0) return KT_OK;
    buffer[0] = '\0';
    size_t used = 0;
    ForEachSelected(cd, mask, [&](const ElementExclusion &rule) {
        const size_t length = strnlen(rule.sText, sizeof rule.sText);
        // Only whole specifiers with their blank are written, within size - 1.
        if (used + length + 1 > size - 1) return false;
        std::memcpy(buffer + used, rule.sText, length);
        buffer[used + length] = ' ';
        used += length + 1;
        buffer[used] = '\0';
        return true;
    });
    return KT_OK;
}
