// The pick-list sort order by object type ("%sSortOrder"), its reload and
// its accessor.
#include <cstdio>
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {
constexpr const char *kDefaultSortOrder = "N,P,B,O,S,L,C";
}  // namespace

// Replaces the handle's sort order with the codes parsed from the looked-up value, kept in text
// order with duplicates retained. A null prefix reads plain "SortOrder".
StatusCode LoadSortOrder(CountryData *cd, HINI cdf, const char *section, const char *prefix) {
    PromptBlock *prompts = &cd->tPrompts;
    char key[64];
    char value[256];
    std::snprintf(key, sizeof key, "%sSortOrder", prefix != nullptr ? prefix : "");
    const bool found = GetCDFStr(cd, cdf, section, key, kDefaultSortOrder, value, sizeof value, 0) != 0;
    // A missing key leaves an already loaded list in place; the default serves only a handle that
    // has none yet.
    if (!found && prompts->pdwSortOrder != nullptr) return KT_OK;
    if (value[0] == '\0') KTStrCpyMax(value, kDefaultSortOrder, sizeof value);

    // Pointer and count are cleared along with the free, so a failed allocation below leaves an
    // empty list instead of a dangling pointer.
    KTFreeFixed(prompts->pdwSortOrder);
    prompts->pdwSortOrder = nullptr;
    prompts->dwSortOrderCount = 0;
    // One code at most per character of the value.
    auto *codes = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, (std::strlen(value) + 1) * sizeof(uint32_t)));
    if (codes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "LoadSortOrder", 1);
    uint32_t count = 0;
    // Parsing is tried at every character, so commas need no handling of their own: whatever
    // yields kNone is skipped. "N,P" reserves four slots and fills at most three.
    for (const char *p = value; *p != '\0'; ++p) {
        const uint32_t object = ParseObjectCode(p);
        if (object != kNone) codes[count++] = object;
    }
    prompts->pdwSortOrder = codes;
    prompts->dwSortOrderCount = count;
    return KT_OK;
}

}  // namespace kt::cdf

// Lends out the handle's own array, which a later reload frees.
extern "C" KT_API uint32_t KTCDF_GetSortOrder(CountryData *ptCountry, const uint32_t **ppdwCodes) {
    *ppdwCodes = ptCountry->tPrompts.pdwSortOrder;
    return ptCountry->tPrompts.dwSortOrderCount;
}

extern "C" KT_API StatusCode KTCDF_SetSortOrder(CountryData *ptCountry, HINI hIni, const char *psSection,
                                                const char *psPrefix) {
    return kt::cdf::LoadSortOrder(ptCountry, hIni, psSection, psPrefix);
}
