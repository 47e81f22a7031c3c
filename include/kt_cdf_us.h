/* US capitalisation and US state and county names; suppression sets; the
 * resources block and the AFNOR layout accessors.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. */
#ifndef KT_CDF_US_H
#define KT_CDF_US_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* ---- US capitalisation and names ------------------------------------------
 * The lists come from the US country data (USUpperAfter, USLowerAfter,
 * USFirstAfter, USLowerInMiddle, USLowerAfterDigits, USDependantCap,
 * USStateList, USCountyList); without them every lookup finds nothing. */

/* Writes the letter case of psInput into psOutput, which may be psInput
 * itself and holds as many characters as psInput plus the terminator.
 * Words (runs of letters and digits) are capitalised by the case lists and
 * the rules of the language's table: "044" selects the English table (two
 * letter words between white space keep their case, "CO-OP" gives "Co-op",
 * "AND" after a number gives "and", trailing commas are dropped), any other
 * language or NULL the plain one. dwObject, dwLevel and dwItem name the
 * element the text belongs to; they select the USDependantCap entries.
 * 0, or the status of a list, reported with "Unable to carry out US case
 * processing"; the output then holds what was written so far. */
KT_API StatusCode KTCDF_USCaseSet(CountryData *ptCountry, const char *psLanguage, const char *psInput,
                                  char *psOutput, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem);

/* Copies the name of the first USStateList entry ("code,name") whose code
 * (at most 2 characters) equals psCode ignoring case into psBuffer, cut to
 * nSize - 1 characters; the buffer is left as it was when none does.
 * Gives 0. */
KT_API StatusCode KTCDF_GetUSStateName(CountryData *ptCountry, const char *psCode, char *psBuffer, size_t nSize);

/* Copies the name of the first USCountyList entry ("state,number,name")
 * whose state (at most 2 characters) equals psState exactly and whose
 * number (at most 3 decimal digits) equals dwNumber; the buffer is left as
 * it was when none does. Gives 0. */
KT_API StatusCode KTCDF_GetUSCountyName(CountryData *ptCountry, const char *psState, uint32_t dwNumber,
                                        char *psBuffer, size_t nSize);

/* Writes the address of the handle's resources block (the fourteen handles
 * of KTCDFResources, read in place; valid until KTCDF_Delete). */
KT_API void KTCDF_GetHandleToResources(CountryData *ptCountry, KTCDFResources **pptResources);

/* ---- Suppression sets -----------------------------------------------------
 * Overlay sets with suppression rules, kept apart from the Overlay levels
 * (object D) until they are activated. Set, rule, subset and item numbers
 * are not checked: the caller keeps them below the counts it has read.
 * Texts are copied cut to the buffer's size - 1 characters. */

KT_API uint64_t KTCDF_GetSuppressionSetCount(CountryData *ptCountry);
/* Copies the set's name, code and data store name. Gives 0. */
KT_API StatusCode KTCDF_GetSuppressionSetName(CountryData *ptCountry, uint64_t qwSet, char *psName, size_t nNameSize,
                                              char *psCode, size_t nCodeSize, char *psDataStore,
                                              size_t nDataStoreSize);
/* Writes the subset count, the length + 1 of the longest subset code (0
 * without subsets), the rule count, the length + 1 of the longest rule (0
 * without rules) and the set's position in the Overlay client's list, and
 * copies the subset file name (empty when the set has none). Gives 0. */
KT_API StatusCode KTCDF_GetSuppressionSetInfo(CountryData *ptCountry, uint64_t qwSet, uint64_t *pqwSubsetCount,
                                              uint64_t *pqwLongestSubsetCode, uint64_t *pqwRuleCount,
                                              uint64_t *pqwLongestRule, uint64_t *pqwSetPosition,
                                              char *psFileName, size_t nFileNameSize);
/* Copies rule number qwRule of the set. Gives 0. */
KT_API StatusCode KTCDF_GetSuppressionSetRule(CountryData *ptCountry, uint64_t qwSet, uint64_t qwRule,
                                              char *psBuffer, size_t nSize);
/* Copies the code of subset number qwSubset of the set. Gives 0. */
KT_API StatusCode KTCDF_GetSuppressionSetSubset(CountryData *ptCountry, uint64_t qwSet, uint64_t qwSubset,
                                                char *psBuffer, size_t nSize);
/* The number of the set's Overlay items; *pqwLongest (when given) gets the
 * length + 1 of the longest item code (0 without items). */
KT_API uint32_t KTCDF_GetSupprOVCodeCount(CountryData *ptCountry, uint64_t qwSet, uint64_t *pqwLongest);
/* Copies the Overlay item code (set code, '.', field code) of item dwItem
 * of the set. Gives 0. */
KT_API StatusCode KTCDF_GetSupprOVCode(CountryData *ptCountry, uint64_t qwSet, uint32_t dwItem, char *psBuffer,
                                       size_t nSize);
/* Adds copies of the set's items as a further (last) Overlay level of
 * object D named after the set, and marks the set active; activating a set
 * twice adds a second level. 0, or -1001 ("CDF: Unable to reallocate
 * Overlay levels", "CDF: Unable to allocate Overlay set name", "CDF:
 * Storing list of Overlay items", "CDF: Unable to allocate tag name", "...
 * tag code", "... tag format code"): what was copied before the failure
 * stays, and the set stays marked active. */
KT_API StatusCode KTCDF_ActivateSuppressionSet(CountryData *ptCountry, uint64_t qwSet);

/* ---- Layout accessors ------------------------------------------------------ */

/* Writes the country data's AFNOR layout (AFNORLineCount, AFNORLine<n>),
 * or NULL when it has none; owned by the handle. Gives 0. */
KT_API StatusCode KTCDF_GetAFNORFormattingSpec(CountryData *ptCountry, FormatSpec **pptSpec);
/* Brings the AFNOR layout in line with ptSpec: its two special
 * abbreviation switches, its separator definition (as
 * KTCDF_SetElementSeparators applies it) and, when its special
 * abbreviation width is not 0, that width as the nominal and current width
 * of every AFNOR line. Without an AFNOR layout nothing happens. Gives 0,
 * or the failure of applying the separator definition (the caller's layout
 * already accepted it, so in practice 0). */
KT_API StatusCode KTCDF_UpdateAFNORFormattingSpec(CountryData *ptCountry, FormatSpec *ptSpec);
/* Clears the separators of every element of the layout and applies the
 * ElementSeparator definition psText; gives its status. */
KT_API StatusCode KTCDF_SetElementSeparators(FormatSpec *ptSpec, const char *psText);
/* Clears the prefixes and suffixes of every element of the layout and
 * applies the ElementExtras definition psText; gives its status. */
KT_API StatusCode KTCDF_SetElementAdditions(FormatSpec *ptSpec, const char *psText);
/* Pushes the unknown premise text into the address through the country's
 * push rules or push lists; the address keeps it (it is not restored).
 * 0 (also when no element can take it), or -1001. */
KT_API StatusCode KTCDF_AddMissingPremise(CountryData *ptCountry, LLD *ptAddress, const char *psText);

KT_END_DECLS

#endif
