// Reading a multi-line country data setting: the key's value and then each
// of its continuation lines, one at a time, through one buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/cdf_lookup.h"
#include "kt_base.h"
#include "kt_ini.h"

namespace kt::cdf {

// Calls visit(line) for the key's value and each continuation line (each
// at most size - 1 characters), stopping at the first status other than
// 0, which it returns. A missing key visits nothing and gives 0; *found
// (when given) tells whether the key was there. visit must not look other
// keys up: that would move the position of the continuation lines.
template <typename Visit>
StatusCode ForEachSettingLine(const CountryData *cd, HINI cdf, const char *section, const char *key, uint32_t flags,
                              char *buffer, size_t size, Visit &&visit, bool *found = nullptr) {
    const bool present = GetCDFStr(cd, cdf, section, key, "", buffer, size, flags) == 1;
    if (found != nullptr) *found = present;
    if (!present) return KT_OK;
    do {
        const StatusCode status = visit(buffer);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(cdf, buffer, size) == 1);
    return KT_OK;
}

}  // namespace kt::cdf
