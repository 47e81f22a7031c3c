// The lookup of country data keys through a CountryData handle: sections
// (variation, data id, base country), language prefixes and version tags,
// and the typed readers built on it. Every lookup reads through
// KTIniGetStrEx, so the environment's own key prefix and mode apply too.
// While the handle carries the key index of that very environment (during
// creation), names the text does not hold are passed over without a scan;
// results, copied texts and the position that KTIniGetNextEx continues
// from are those of probing every name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/cdf_record.h"
#include "kt_ini.h"

namespace kt::cdf {

// KTCDF_GetCDFStr (kt_countrydata.h): 1 and the value, or 0 and the
// default.
int GetCDFStr(const CountryData *cd, HINI ini, const char *section, const char *key, const char *defaultText,
              char *buffer, size_t size, uint32_t flags);

// The same lookup; when the key is not found, the default is copied into
// the buffer cut to its size. Text is ANSI on this platform, so the value
// needs no conversion.
int GetCDFStrAnsi(const CountryData *cd, HINI ini, const char *section, const char *key, const char *defaultText,
                  char *buffer, size_t size, uint32_t flags);

// KTStrBool of at most 15 characters of the value (an empty value gives 0),
// or the default when the key is not found.
int GetCDFBool(const CountryData *cd, HINI ini, const char *section, const char *key, int defaultValue,
               uint32_t flags);

// KTStrVal of at most 15 characters of the value (an empty value gives 0),
// or the default when the key is not found.
long GetCDFLong(const CountryData *cd, HINI ini, const char *section, const char *key, long defaultValue,
                uint32_t flags);

// The language step for one section: with KT_CDF_LOOKUP_LANGUAGES the
// caller's language prefix (when the handle keeps one) and then the
// DataLanguage prefix ("%03d"), last no prefix; each through
// GetCDFStrVersioned. 1 and the value, or 0 with an empty buffer.
int GetCDFStrMultilingual(const CountryData *cd, HINI ini, const char *section, const char *key, char *buffer,
                          size_t size, uint32_t flags);

// The version step for one section and prefix: with KT_CDF_LOOKUP_VERSIONS
// prefix + tag + key for each version tag in turn, then prefix + key (names
// cut to 39 characters). 1 and the value, or 0 with an empty buffer.
int GetCDFStrVersioned(const CountryData *cd, HINI ini, const char *section, const char *prefix, const char *key,
                       char *buffer, size_t size, uint32_t flags);

}  // namespace kt::cdf
