/* The country data of a data set: the CountryData handle, the lookup of its
 * country data keys by section, variation, language prefix and version tag,
 * and the element specifiers (object letter, level, item) that the country
 * data, the layouts and the settings write. Status codes are in
 * kt_status_countrydata.h; the object letters "PROSCBLXIUTNADZE" are the
 * exported table gacObjectCodes (kt_store.h).
 *
 * The KTCDF_ functions check neither the handle nor array indexes unless
 * they say so. */
#ifndef KT_COUNTRYDATA_H
#define KT_COUNTRYDATA_H

#include "kt_base.h"
#include "kt_ini.h"

KT_BEGIN_DECLS

/* The handle of one data set's country data (opaque). */
typedef struct CountryData CountryData;

/* Creation flags kept in the handle. */
#define KT_CDF_CREATE_NO_CALLER_LANGUAGE 0x1u /* the caller's language prefix is never tried */
#define KT_CDF_CREATE_LAYOUT_OPTION      0x2u /* kept for the layout line parser */

/* Lookup flags of KTCDF_GetCDFStr. */
#define KT_CDF_LOOKUP_LANGUAGES      0x1u /* try the language prefixes first */
#define KT_CDF_LOOKUP_VERSIONS       0x2u /* try the version-tagged names first */
#define KT_CDF_LOOKUP_VARIATION_ONLY 0x4u /* in a variation other than 0 only its own section;
                                             never the base country's section */

/* "None" for an object, level, item or sub-item. */
#define KT_CDF_NONE 0xffffu

/* Frees the handle and everything hung on it; gives NULL. NULL is accepted. */
KT_API CountryData *KTCDF_Delete(CountryData *ptCountry);

/* Looks a country data key up in the ini environment. A section that is
 * given and not empty is read exactly as KTIniGetStrEx reads it. Otherwise
 * the sections are tried in this order, the first hit ending the lookup:
 * the data id followed by the current variation, when that is not 0; the
 * data id (not with KT_CDF_LOOKUP_VARIATION_ONLY in a variation other
 * than 0); the base country, when it differs from the data id (not with
 * KT_CDF_LOOKUP_VARIATION_ONLY). In each section, with
 * KT_CDF_LOOKUP_LANGUAGES, the name with the caller's three-digit language
 * (unless the handle dropped it) and then with the country data's own
 * language in front; last the name without prefix. For each prefix, with
 * KT_CDF_LOOKUP_VERSIONS, the name with the version tags V470, V435, V5,
 * V420, V450, V410, V403, V401, V4, V3 between prefix and key comes before
 * the untagged one. Names are cut to 39 characters.
 * Found: 1, the value (up to its line end, at most nSize - 1 characters,
 * trailing blanks removed) in the buffer, and KTIniGetNextEx then walks the
 * key's continuation lines. Not found: 0 and the default (NULL: empty)
 * copied, cut to nSize - 1 characters; the default may be the buffer
 * itself. A NULL handle finds nothing outside an explicit section. */
KT_API int KTCDF_GetCDFStr(CountryData *ptCountry, HINI hIni, const char *psSection, const char *psKey,
                           const char *psDefault, char *psBuffer, size_t nSize, uint32_t dwFlags);

/* The value of one specifier digit: '1' to '9' give 0 to 8, 'A' to 'F' give
 * 9 to 14; '0', any other letter (small letters included) and any other
 * character give KT_CDF_NONE. */
KT_API uint32_t KTCDF_ParseSpecifierDigit(char chDigit);
/* The object code of the first character of the text: A, B, C, H, L, N, O,
 * P, S and X in either case (H and N both give the person, 11); anything
 * else, and a NULL text, gives KT_CDF_NONE. */
KT_API uint32_t KTCDF_ParseObjectCode(const char *psText);
/* Parses an element specifier (object letter, level digit, item digit) into
 * the object, level and item, each KT_CDF_NONE where the text does not give
 * it. A level or item position ends the specifier unless it holds a letter
 * or a decimal digit. */
KT_API void KTCDF_ParseSpecifier(const char *psText, uint32_t *pdwObject, uint32_t *pdwLevel, uint32_t *pdwItem);

KT_END_DECLS

#endif
