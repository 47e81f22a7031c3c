// Accessors of a finished handle: identity, data description, variations,
// levels, the default order, the search prompts and the single-line
// settings.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace {

// Reads the index KTCDF_SetVariation maintains. That setter accepts only indexes below the
// variation count, so the lookup here needs no check of its own. The reference points into the
// handle itself, and what it names changes with the next switch of variation.
const kt::cdf::Variation &Current(const CountryData *cd) { return cd->atVariations[cd->dwCurrentVariation]; }

// A null buffer means the caller does not want this text, which lets one call serve several
// optional outputs. The size counts the whole buffer, terminator included.
void CopyOut(char *buffer, size_t size, const char *text) {
    if (buffer != nullptr) KTStrCpyMax(buffer, text, size);
}

}  // namespace

using kt::cdf::kNone;

extern "C" KT_API int KTCDF_GetDataTitle(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    CopyOut(psBuffer, nSize, ptCountry->sCountryName);
    return 0;
}

// The text comes from the caller's language setting on the handle; the language number of the data
// is the result of KTCDF_DataInfo instead.
extern "C" KT_API int KTCDF_GetDataLanguage(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    CopyOut(psBuffer, nSize, ptCountry->sCallerLanguage);
    return 0;
}

extern "C" KT_API int KTCDF_GetBaseDataID(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    CopyOut(psBuffer, nSize, ptCountry->sCountryCode);
    return 0;
}

// The address element belongs to the current variation, so it can differ after KTCDF_SetVariation,
// while the two ISO codes belong to the handle. The code buffers have no size parameter: psIso3
// must hold 4 bytes and psIso2 3, each the code plus its terminator.
extern "C" KT_API int KTCDF_GetCountryAddressElements(CountryData *ptCountry, char *psBuffer, size_t nSize,
                                                      char *psIso3, char *psIso2) {
    CopyOut(psBuffer, nSize, Current(ptCountry).sCountryAddressElement);
    CopyOut(psIso3, 4, ptCountry->sLongISOCode);
    CopyOut(psIso2, 3, ptCountry->sShortISOCode);
    return 0;
}

extern "C" KT_API uint32_t KTCDF_Version(CountryData *ptCountry) { return ptCountry->dwCDFVersion; }

// The result is the data language number, not a status; the two flags go out through pointers that
// may each be null.
extern "C" KT_API uint32_t KTCDF_DataInfo(CountryData *ptCountry, int *pbAbbreviated, int *pbExpandable) {
    if (pbAbbreviated != nullptr) *pbAbbreviated = static_cast<int>(ptCountry->bDataAbbreviated);
    if (pbExpandable != nullptr) *pbExpandable = static_cast<int>(ptCountry->bExpandableRanges);
    return ptCountry->dwDataLanguage;
}

extern "C" KT_API uint32_t KTCDF_ExpandableRanges(CountryData *ptCountry) { return ptCountry->bExpandableRanges; }

extern "C" KT_API uint32_t KTCDF_OutOfOrderScoring(CountryData *ptCountry) {
    return ptCountry->bMorvaneOutOfOrderScoring;
}

extern "C" KT_API int KTCDF_GetVariations(CountryData *ptCountry, int *piCount) {
    *piCount = static_cast<int>(ptCountry->dwVariationCount);
    return 0;
}

// An index at or above the count is ignored and the result is still 0, so with two variations a
// call with 2 leaves the current one in place. The choice is stored on the handle and steers the
// order accessors below for everyone who uses that handle.
extern "C" KT_API int KTCDF_SetVariation(CountryData *ptCountry, uint32_t dwVariation) {
    // Written only when it changes: sessions of several threads that share
    // one country data and format with the same variation then only read it.
    if (dwVariation < ptCountry->dwVariationCount && ptCountry->dwCurrentVariation != dwVariation)
        ptCountry->dwCurrentVariation = dwVariation;
    return 0;
}

// Unlike KTCDF_SetVariation, this reports an index out of range as an error, and leaves the buffer
// untouched then.
extern "C" KT_API StatusCode KTCDF_GetVariationName(CountryData *ptCountry, uint32_t dwVariation, char *psBuffer,
                                                    size_t nSize) {
    if (dwVariation >= ptCountry->dwVariationCount) {
        return _ErrorSignal(KT_ERR_CDF_VARIATION, "KTCDF_GetVariationName", 1);
    }
    CopyOut(psBuffer, nSize, ptCountry->atVariations[dwVariation].sName);
    return KT_OK;
}

// Works on the variation passed in, not the current one, and uses the index as given, so it must
// be below the count from KTCDF_GetVariations. The abbreviation text is one per handle and is the
// same for each variation.
extern "C" KT_API int KTCDF_GetCachedValues(CountryData *ptCountry, uint32_t dwVariation, char *psSeparator,
                                            size_t nSeparatorSize, char *psTerminator, size_t nTerminatorSize,
                                            char *psAbbreviate, size_t nAbbreviateSize) {
    const kt::cdf::Variation &variation = ptCountry->atVariations[dwVariation];
    CopyOut(psSeparator, nSeparatorSize, variation.sElementSeparator);
    CopyOut(psTerminator, nTerminatorSize, variation.sLineTerminator);
    CopyOut(psAbbreviate, nAbbreviateSize, ptCountry->sAbbreviateItem);
    return 0;
}

extern "C" KT_API uint32_t KTCDF_GetLevels(CountryData *ptCountry, uint32_t dwObject) {
    return ptCountry->tModel.adwLevelCount[dwObject];
}

// Counts only the counted items: a level with two of them and a whole-level item gives 2, although
// its array has three filled slots. Object and level are used as given, so take the level from
// below KTCDF_GetLevels.
extern "C" KT_API uint32_t KTCDF_GetItemCount(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel) {
    return static_cast<uint32_t>(ptCountry->tModel.aptLevels[dwObject][dwLevel].iItemCount);
}

extern "C" KT_API uint32_t KTCDF_GetOrderCount(CountryData *ptCountry) { return Current(ptCountry).dwOrderCount; }

// The index must be below KTCDF_GetOrderCount for the same current variation. Object, level and
// item pointers are required; sub-item and flags may be null.
extern "C" KT_API int KTCDF_GetOrderItem(CountryData *ptCountry, uint32_t dwIndex, uint32_t *pdwObject,
                                         uint32_t *pdwLevel, uint32_t *pdwItem, uint32_t *pdwSubItem,
                                         uint64_t *pqwFlags) {
    const kt::cdf::OrderEntry &entry = Current(ptCountry).ptOrder[dwIndex];
    *pdwObject = entry.dwObject;
    *pdwLevel = entry.dwLevel;
    *pdwItem = entry.dwItem;
    if (pdwSubItem != nullptr) *pdwSubItem = entry.dwSubItem;
    if (pqwFlags != nullptr) *pqwFlags = entry.qwFlags;
    return 0;
}

// Gives the index of the first entry of the current order that equals all four numbers, or kNone.
// An entry without sub-item holds kNone there, so pass kNone to find it: in the generic order,
// object 3, level 0, item 1 gives index 4. Overlay objects are turned away before the search.
extern "C" KT_API uint32_t KTCDF_FindOrderItem(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel,
                                               uint32_t dwItem, uint32_t dwSubItem) {
    if (dwObject >= kt::cdf::kOverlayObject) return kNone;
    const kt::cdf::Variation &variation = Current(ptCountry);
    for (uint32_t n = 0; n < variation.dwOrderCount; ++n) {
        const kt::cdf::OrderEntry &entry = variation.ptOrder[n];
        if (entry.dwObject == dwObject && entry.dwLevel == dwLevel && entry.dwItem == dwItem &&
            entry.dwSubItem == dwSubItem) {
            return n;
        }
    }
    return kNone;
}

// The position has three outcomes: kNone when the model has no such level or counted item, the
// index when the current order holds the element, and the order count when the item exists but is
// not in the order. Only a match replaces the parsed flags with those of the order entry.
extern "C" KT_API StatusCode KTCDF_GetItemPosition(CountryData *ptCountry, const char *psSpecifier,
                                                   uint32_t *pdwPosition, uint32_t *pdwObject, uint32_t *pdwLevel,
                                                   uint32_t *pdwItem, uint32_t *pdwSubItem, uint64_t *pqwFlags) {
    *pdwPosition = kNone;
    kt::cdf::ParseSpecifier(psSpecifier, pdwObject, pdwLevel, pdwItem, pdwSubItem, pqwFlags);
    if (*pdwObject == kNone) return _ErrorSignal(KT_ERR_CDF_ELEMENT_RANGE, psSpecifier, 1);
    const kt::cdf::Level *level = kt::cdf::FindLevel(ptCountry, *pdwObject, *pdwLevel);
    // The test for a positive count comes before the cast, so a negative count cannot turn into a
    // huge unsigned limit.
    if (level == nullptr || level->iItemCount <= 0 || *pdwItem >= static_cast<uint32_t>(level->iItemCount)) {
        return KT_OK;
    }
    const kt::cdf::Variation &variation = Current(ptCountry);
    for (uint32_t n = 0; n < variation.dwOrderCount; ++n) {
        const kt::cdf::OrderEntry &entry = variation.ptOrder[n];
        if (entry.dwObject == *pdwObject && entry.dwLevel == *pdwLevel && entry.dwItem == *pdwItem &&
            entry.dwSubItem == *pdwSubItem) {
            *pdwPosition = n;
            *pqwFlags = entry.qwFlags;
            return KT_OK;
        }
    }
    *pdwPosition = variation.dwOrderCount;
    return KT_OK;
}

// ---- Search prompts and single-line settings ----------------------------

namespace {

// The values index asSearchPrompts, so their sequence must stay in step with the order in which
// that array is filled.
enum Prompt { kStage1, kStreet, kOrg, kPOBox, kMergedSV };

int CopyPrompt(CountryData *cd, Prompt prompt, char *buffer, size_t size) {
    CopyOut(buffer, size, cd->asSearchPrompts[prompt]);
    return 0;
}

}  // namespace

extern "C" KT_API int KTCDF_GetStage1Prompt(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    return CopyPrompt(ptCountry, kStage1, psBuffer, nSize);
}
extern "C" KT_API int KTCDF_GetStreetPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    return CopyPrompt(ptCountry, kStreet, psBuffer, nSize);
}
extern "C" KT_API int KTCDF_GetOrgPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    return CopyPrompt(ptCountry, kOrg, psBuffer, nSize);
}
extern "C" KT_API int KTCDF_GetPOBoxPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    return CopyPrompt(ptCountry, kPOBox, psBuffer, nSize);
}
extern "C" KT_API int KTCDF_GetMergedSVPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    return CopyPrompt(ptCountry, kMergedSV, psBuffer, nSize);
}

// The result says whether the distances were set (1) or not (0) and is no status; the four values
// are written in both cases.
extern "C" KT_API int KTCDF_GetSLDistances(CountryData *ptCountry, int *piFirst, int *piSecond, int *piThird,
                                           int *piFourth) {
    *piFirst = ptCountry->aiSingleLineDistances[0];
    *piSecond = ptCountry->aiSingleLineDistances[1];
    *piThird = ptCountry->aiSingleLineDistances[2];
    *piFourth = ptCountry->aiSingleLineDistances[3];
    return ptCountry->bSingleLineDistancesSet != 0 ? 1 : 0;
}

// Hands out the handle's own text rather than a copy, so the pointer must not be used after the
// handle is gone.
extern "C" KT_API const char *KTCDF_GetSLTermSeps(CountryData *ptCountry) {
    return ptCountry->sSingleLineTermSeparators;
}
