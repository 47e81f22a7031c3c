// The lookup of layout keys: every key of a layout goes through the country
// data key lookup, in the layout's section or, without one, in the country
// data's own sections.
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_string.h"

namespace kt::cdf {

int FormatGetKey(FormatSpec *spec, HINI ini, const char *section, const char *key, const char *def, char *buf,
                 size_t size) {
    return GetCDFStr(spec->ptCountry, ini, section, key, def, buf, size, 0);
}

long FormatGetLong(FormatSpec *spec, HINI ini, const char *section, const char *key, long def) {
    return GetCDFLong(spec->ptCountry, ini, section, key, def, 0);
}

int FormatGetBool(FormatSpec *spec, HINI ini, const char *section, const char *key, int def) {
    return GetCDFBool(spec->ptCountry, ini, section, key, def, 0);
}

}  // namespace kt::cdf
