// Readers of country data keys built on GetCDFStr: ANSI text, booleans and
// numbers, and the exported form KTCDF_GetCDFStr.
#include "countrydata/cdf_lookup.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Switches and numbers are read from at most 15 characters of the value.
constexpr size_t kShortValueSize = 16;

}  // namespace

int GetCDFStrAnsi(const CountryData *cd, HINI ini, const char *section, const char *key, const char *defaultText,
                  char *buffer, size_t size, uint32_t flags) {
    return GetCDFStr(cd, ini, section, key, defaultText, buffer, size, flags);
}

int GetCDFBool(const CountryData *cd, HINI ini, const char *section, const char *key, int defaultValue,
               uint32_t flags) {
    char value[kShortValueSize];
    if (GetCDFStr(cd, ini, section, key, "", value, sizeof value, flags) == 0) return defaultValue;
    return KTStrBool(value);
}

long GetCDFLong(const CountryData *cd, HINI ini, const char *section, const char *key, long defaultValue,
                uint32_t flags) {
    char value[kShortValueSize];
    if (GetCDFStr(cd, ini, section, key, "", value, sizeof value, flags) == 0) return defaultValue;
    return static_cast<long>(KTStrVal(value, nullptr));
}

}  // namespace kt::cdf

extern "C" KT_API int KTCDF_GetCDFStr(CountryData *ptCountry, HINI hIni, const char *psSection, const char *psKey,
                                      const char *psDefault, char *psBuffer, size_t nSize, uint32_t dwFlags) {
    return kt::cdf::GetCDFStr(ptCountry, hIni, psSection, psKey, psDefault, psBuffer, nSize, dwFlags);
}
