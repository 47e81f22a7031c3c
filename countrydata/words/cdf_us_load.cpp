// The US lists of the resources block: the six capitalisation lists
// (KTCDFCasePattern entries) and the state and county name lists, read
// from the US country data, freed with the handle; and the address of the
// block for the readers that use it in place.
#include <cstddef>
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/words/cdf_us.h"
#include "kt_cdf_us.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

static_assert(offsetof(KTCDFCasePattern, dwObject) == 0);
static_assert(offsetof(KTCDFCasePattern, dwLevel) == 4);
static_assert(offsetof(KTCDFCasePattern, dwItem) == 8);
static_assert(offsetof(KTCDFCasePattern, sPattern) == 12);
static_assert(sizeof(KTCDFCasePattern) == 20);
static_assert(offsetof(KTCDFResources, hUSCounties) == 0);
static_assert(offsetof(KTCDFResources, hUSStates) == 8);
static_assert(offsetof(KTCDFResources, ptAFNORLayout) == 56);
static_assert(offsetof(KTCDFResources, hUSUpperAfter) == 64);
static_assert(offsetof(KTCDFResources, hUSDependantCap) == 104);
static_assert(sizeof(KTCDFResources) == 112);

namespace kt::cdf {
namespace {

constexpr size_t kUsLineSize = 256;   // a line of a US key: at most 255 characters

struct UsPatternKey {
    const char *key;
    HLIST KTCDFResources::*list;
    const char *failure;
};

// The lists of one pattern per line, in the order they are read.
constexpr UsPatternKey kUsPatternKeys[] = {
    {"USUpperAfter", &KTCDFResources::hUSUpperAfter, "Couldn't locate USUpperAfter resource list"},
    {"USLowerAfter", &KTCDFResources::hUSLowerAfter, "Couldn't locate USLowerAfter resource list"},
    {"USFirstAfter", &KTCDFResources::hUSFirstAfter, "Couldn't locate USFirstAfter resource list"},
    {"USLowerInMiddle", &KTCDFResources::hUSLowerInMiddle, "Couldn't locate USLowerInMiddle resource list"},
    {"USLowerAfterDigits", &KTCDFResources::hUSLowerAfterDigits, "Couldn't locate USLowerAfterDigits resource list"},
};

// The list in the slot, created when the slot is empty; null when memory
// runs out (the failure is signalled with its text).
HLIST UsEnsureList(HLIST *slot, uint32_t entrySize, const char *failure) {
    if (*slot == nullptr) *slot = _ListCreate(KT_LIST_UNSORTED, nullptr, entrySize, nullptr);
    if (*slot == nullptr) _ErrorSignal(KT_ERR_NO_MEMORY, failure, 1);
    return *slot;
}

// An entry for any element with the pattern cut to 7 characters.
KTCDFCasePattern UsAnyElementPattern(const char *text) {
    KTCDFCasePattern entry{};
    entry.dwObject = entry.dwLevel = entry.dwItem = kNone;
    KTStrCpyMax(entry.sPattern, text, sizeof entry.sPattern);
    return entry;
}

// A key of patterns: the value, when not empty, and its continuation lines.
StatusCode UsLoadPatterns(CountryData *cd, HINI cdf, const char *section, const UsPatternKey &key) {
    HLIST list = UsEnsureList(&(cd->tResources.*key.list), sizeof(KTCDFCasePattern), key.failure);
    if (list == nullptr) return KT_ERR_NO_MEMORY;
    char line[kUsLineSize];
    if (GetCDFStr(cd, cdf, section, key.key, "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) == 0 || line[0] == '\0') {
        return KT_OK;
    }
    do {
        const KTCDFCasePattern entry = UsAnyElementPattern(line);
        const StatusCode status = _ListAdd(list, &entry, nullptr);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return KT_OK;
}

// USDependantCap: lines "specifier,pattern"; the element is the
// specifier's object, level and item (kNone where it gives none).
StatusCode UsLoadDependantCap(CountryData *cd, HINI cdf, const char *section) {
    HLIST list = UsEnsureList(&cd->tResources.hUSDependantCap, sizeof(KTCDFCasePattern),
                              "Couldn't locate hUSDependantCap resource list");
    if (list == nullptr) return KT_ERR_NO_MEMORY;
    char line[kUsLineSize];
    // An empty value, like an absent key, leaves the list empty.
    if (GetCDFStr(cd, cdf, section, "USDependantCap", "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) == 0 ||
        line[0] == '\0') {
        return KT_OK;
    }
    do {
        char *comma = std::strchr(line, ',');
        if (comma == nullptr) {
            return _ErrorSignal(KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Invalid US dependant capitalisation", 1);
        }
        *comma = '\0';
        KTCDFCasePattern entry = UsAnyElementPattern(comma + 1);
        ParseSpecifier(line, &entry.dwObject, &entry.dwLevel, &entry.dwItem, nullptr, nullptr);
        const StatusCode status = _ListAdd(list, &entry, nullptr);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return KT_OK;
}

// A text list: the value and each continuation line, as they stand.
StatusCode UsLoadNames(CountryData *cd, HINI cdf, const char *section, const char *key, HLIST *slot,
                       const char *failure) {
    HLIST list = UsEnsureList(slot, KT_LIST_STRINGS, failure);
    if (list == nullptr) return KT_ERR_NO_MEMORY;
    char line[kUsLineSize];
    if (GetCDFStr(cd, cdf, section, key, "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) == 0) return KT_OK;
    do {
        const StatusCode status = _ListAdd(list, line, nullptr);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return KT_OK;
}

}  // namespace

StatusCode CreateUSResources(CountryData *cd, HINI cdf, const char *section) {
    for (const UsPatternKey &key : kUsPatternKeys) {
        const StatusCode status = UsLoadPatterns(cd, cdf, section, key);
        if (status != KT_OK) return status;
    }
    StatusCode status = UsLoadDependantCap(cd, cdf, section);
    if (status == KT_OK) {
        status = UsLoadNames(cd, cdf, section, "USCountyList", &cd->tResources.hUSCounties,
                             "Couldn't allocate US county list");
    }
    if (status == KT_OK) {
        status = UsLoadNames(cd, cdf, section, "USStateList", &cd->tResources.hUSStates,
                             "Couldn't allocate US state list");
    }
    return status;
}

void DeleteUSResources(CountryData *cd) {
    KTCDFResources &resources = cd->tResources;
    HLIST *lists[] = {&resources.hUSCounties,      &resources.hUSStates,       &resources.hUSUpperAfter,
                      &resources.hUSLowerAfter,    &resources.hUSFirstAfter,   &resources.hUSLowerInMiddle,
                      &resources.hUSLowerAfterDigits, &resources.hUSDependantCap};
    for (HLIST *list : lists) {
        KTListDelete(*list);
        *list = nullptr;
    }
}

}  // namespace kt::cdf

extern "C" KT_API void KTCDF_GetHandleToResources(CountryData *ptCountry, KTCDFResources **pptResources) {
    *pptResources = &ptCountry->tResources;
}
