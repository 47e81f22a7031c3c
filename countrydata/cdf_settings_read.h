// Shared pieces of the verification settings loaders: the lookup flags
// every settings key is read with, the walk over a key's value line and
// continuation lines, and list creation with the loader's failure text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"

namespace kt::cdf {

// Settings keys try the version-tagged names, no language prefix.
constexpr uint32_t kSettingsLookup = KT_CDF_LOOKUP_VERSIONS;
// A list line: at most 255 characters, the size of a text list entry.
constexpr size_t kSettingsLineSize = 256;

// Calls visit(line) with the key's value line and then each continuation
// line, while visit returns 0. A key that is absent or present with an
// empty value calls nothing. line is the caller's buffer of size bytes.
// 0 or visit's first failing status.
template <typename Visit>
StatusCode ForEachSettingsLine(CountryData *cd, HINI cdf, const char *section, const char *key, char *line,
                               size_t size, Visit &&visit) {
    if (GetCDFStr(cd, cdf, section, key, "", line, size, kSettingsLookup) == 0 || line[0] == '\0') return KT_OK;
    StatusCode status = KT_OK;
    do {
        status = visit(static_cast<const char *>(line));
    } while (status == KT_OK && KTIniGetNextEx(cdf, line, size) != 0);
    return status;
}

// Creates *list (when it does not exist yet) with the flags, compare
// function and entry size; -1001 with failureText when memory is exhausted.
inline StatusCode CreateSettingsList(HLIST *list, uint64_t flags, KTListCompareFn compare, uint32_t entrySize,
                                     const char *failureText) {
    if (*list == nullptr) *list = _ListCreate(flags, compare, entrySize, nullptr);
    if (*list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failureText, 1);
    return KT_OK;
}

// An unsorted list of strings that keeps duplicates.
inline StatusCode CreateSettingsTextList(HLIST *list, const char *failureText) {
    return CreateSettingsList(list, KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, failureText);
}

}  // namespace kt::cdf
