// French premise splitting: the country data's word lists as keyword
// lists (street descriptors, premise suffixes, ordinal endings and words,
// the two sub-premise keyword lists) and the preposition lookup. Entries
// are copied out one at a time through the list accessors, so nothing is
// allocated per address.
#include <cstring>

#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_string.h"
#include "tokeniser/prep/tok_prem_split.h"

namespace kt::tokeniser::prem {
namespace {

// The accessors fill at most 256 bytes.
constexpr size_t kPremEntrySize = 257;

struct PremListAccess {
    StatusCode (*count)(CountryData *, uint64_t *);
    StatusCode (*get)(CountryData *, uint64_t, char *);
    uint32_t column;
};

StatusCode PremGetStreetDesc(CountryData *cd, uint64_t n, char *buffer) {
    return KTCDF_GetStreetDesc(cd, n, buffer, kPremEntrySize);
}
StatusCode PremGetPremiseSuffix(CountryData *cd, uint64_t n, char *buffer) {
    return KTCDF_GetPremiseSuffix(cd, n, buffer, kPremEntrySize);
}

PremListAccess PremAccessOf(PremList which) {
    switch (which) {
    case PremList::kStreetDesc: return {KTCDF_StreetDescCount, PremGetStreetDesc, 2};
    case PremList::kPremiseSuffix: return {KTCDF_PremiseSuffixCount, PremGetPremiseSuffix, 2};
    case PremList::kOrdinalSuffix: return {KTCDF_OrdinalSuffixMappingsCount, KTCDF_GetOrdinalSuffixMapping, 1};
    case PremList::kSubPremOrdinal: return {KTCDF_SubPremOrdinalsCount, KTCDF_GetSubPremOrdinal, 1};
    }
    return {KTCDF_StreetDescCount, PremGetStreetDesc, 2};
}

// Calls fn(entry) for every entry until it returns true; false when none
// did or an accessor failed (kept in lists.status).
template <typename Fn>
bool PremForEachEntry(PremLists &lists, StatusCode (*count)(CountryData *, uint64_t *),
                      StatusCode (*get)(CountryData *, uint64_t, char *), Fn fn) {
    if (lists.country == nullptr || lists.status != KT_OK) return false;
    uint64_t entries = 0;
    StatusCode status = count(lists.country, &entries);
    char entry[kPremEntrySize];
    for (uint64_t n = 0; status == KT_OK && n < entries; ++n) {
        status = get(lists.country, n, entry);
        entry[kPremEntrySize - 1] = '\0';
        if (status == KT_OK && fn(static_cast<const char *>(entry))) return true;
    }
    lists.status = status;
    return false;
}

}  // namespace

uint32_t PremScanList(PremLists &lists, PremList which, const char *text) {
    const PremListAccess access = PremAccessOf(which);
    uint32_t found = 0;
    PremForEachEntry(lists, access.count, access.get, [&](const char *entry) {
        uint32_t length = 0;
        if (ScanKeywordEntry(entry, access.column, text, nullptr, &length, 0) == 0 || length == 0) return false;
        found = length;
        return true;
    });
    return found;
}

bool PremSubPremKeyword(const PremLists &lists, const char *text, PremKeyword *keyword) {
    if (lists.resources == nullptr) return false;
    const HLIST sources[] = {lists.resources->hLine2SubPremKeywords, lists.resources->hLine3SubPremKeywords};
    const uint32_t bits[] = {kPremList2, kPremList3};
    for (size_t n = 0; n < 2; ++n) {
        uint32_t markers = 0;
        uint32_t length = 0;
        if (ScanKeywordList(sources[n], 2, text, 0, &markers, &length, 0) == 0 || length == 0) continue;
        *keyword = PremKeyword{length, markers, bits[n]};
        return true;
    }
    return false;
}

bool PremIsPreposition(PremLists &lists, const char *text) {
    return PremForEachEntry(lists, KTCDF_FrenchPrepositionFormsCount, KTCDF_GetFrenchPrepositionForms,
                            [&](const char *entry) {
                                const size_t length = std::strlen(entry);
                                if (length == 0 || _StrNICmp(text, entry, length) != 0) return false;
                                return text[length] == '\0' || PremIsWhite(text[length]);
                            });
}

}  // namespace kt::tokeniser::prem
