// Accessors of the single-valued verification settings, their two short
// texts and the result-rule slots. The verification client reads them
// while it builds its engine buffers and overrides some of them from its
// own configuration.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Turns the caller's flag into the index of the two-element arrays: nonzero gives 0, zero gives 1.
// The setters below depend on it to write the side that KTCDF_GetBatchSettings later reads for the
// same flag.
kt::cdf::CertSide SettingsSideOf(int certified) {
    return certified != 0 ? kt::cdf::kSideCertified : kt::cdf::kSideNonCertified;
}

}  // namespace

// The numbers are not interchangeable with those of the street association: the setting F reads as
// 2 here but as 1 there, and P as 1 here but as 2 there.
extern "C" KT_API uint32_t KTCDF_GetNumberAssociation(CountryData *ptCountry) {
    return ptCountry->tSettings.dwNumberAssociation;
}
extern "C" KT_API uint32_t KTCDF_GetStreetAssociation(CountryData *ptCountry) {
    return ptCountry->tSettings.dwStreetAssociation;
}
extern "C" KT_API uint32_t KTCDF_NonCertifiedMode(CountryData *ptCountry) {
    return ptCountry->tSettings.bNonCertifiedMode;
}
// Takes the number, not the letter form of the setting, and stores it unchecked.
// KTCDF_GetBatchSettings hands it out, so a change counts for the calls made after it.
extern "C" KT_API void KTCDF_SetPlaceScan(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.dwPlaceScan = dwValue;
}
extern "C" KT_API void KTCDF_SetTokenScore(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.dwTokenScore = dwValue;
}

extern "C" KT_API int64_t KTCDF_GetCloseSupp(CountryData *ptCountry) {
    return ptCountry->tSettings.iSuppressCloseMatches;
}
// Writes this one field. The premise, street and place values take it as their default at load
// time, but they are fields of their own: if all were loaded as 5 and this is set to 8, the three
// still read 5 until their own setters are called.
extern "C" KT_API void KTCDF_SetCloseSupp(CountryData *ptCountry, int64_t iValue) {
    ptCountry->tSettings.iSuppressCloseMatches = iValue;
}
extern "C" KT_API int64_t KTCDF_GetExtCloseSupp(CountryData *ptCountry) {
    return ptCountry->tSettings.iExtSuppressCloseMatches;
}
extern "C" KT_API void KTCDF_SetExtCloseSupp(CountryData *ptCountry, int64_t iValue) {
    ptCountry->tSettings.iExtSuppressCloseMatches = iValue;
}
extern "C" KT_API int64_t KTCDF_GetExt2CloseSupp(CountryData *ptCountry) {
    return ptCountry->tSettings.iExt2SuppressCloseMatches;
}
extern "C" KT_API void KTCDF_SetExt2CloseSupp(CountryData *ptCountry, int64_t iValue) {
    ptCountry->tSettings.iExt2SuppressCloseMatches = iValue;
}
extern "C" KT_API int64_t KTCDF_GetPremPartCloseSupp(CountryData *ptCountry) {
    return ptCountry->tSettings.iPremPartSuppressCloseMatches;
}
// Overrides the premise part alone, whether its value came from its own setting or from the
// general default; the street and place parts below work the same way.
extern "C" KT_API void KTCDF_SetPremPartCloseSupp(CountryData *ptCountry, int64_t iValue) {
    ptCountry->tSettings.iPremPartSuppressCloseMatches = iValue;
}
extern "C" KT_API int64_t KTCDF_GetStreetPartCloseSupp(CountryData *ptCountry) {
    return ptCountry->tSettings.iStreetPartSuppressCloseMatches;
}
extern "C" KT_API void KTCDF_SetStreetPartCloseSupp(CountryData *ptCountry, int64_t iValue) {
    ptCountry->tSettings.iStreetPartSuppressCloseMatches = iValue;
}
extern "C" KT_API int64_t KTCDF_GetPlacePartCloseSupp(CountryData *ptCountry) {
    return ptCountry->tSettings.iPlacePartSuppressCloseMatches;
}
extern "C" KT_API void KTCDF_SetPlacePartCloseSupp(CountryData *ptCountry, int64_t iValue) {
    ptCountry->tSettings.iPlacePartSuppressCloseMatches = iValue;
}

// Sets one side only; the other keeps its value, 500 by default. It is read back through
// KTCDF_GetBatchSettings, which returns it as an unsigned number, so a negative value would come
// out as a very large one.
extern "C" KT_API void KTCDF_SetMorvaneThreshold(CountryData *ptCountry, int iCertified, int64_t iValue) {
    ptCountry->tSettings.aiMorvaneThreshold[SettingsSideOf(iCertified)] = iValue;
}
extern "C" KT_API void KTCDF_SetMorvaneConsiderAll(CountryData *ptCountry, int iCertified, uint32_t dwValue) {
    ptCountry->tSettings.abMorvaneConsiderAll[SettingsSideOf(iCertified)] = dwValue;
}
// The defaults differ by side, 0 for certified and 2 for non-certified, so a caller that wants the
// same number on both sides has to set both.
extern "C" KT_API void KTCDF_SetMorvaneMinProcess(CountryData *ptCountry, int iCertified, uint32_t dwValue) {
    ptCountry->tSettings.adwMorvaneMinProcess[SettingsSideOf(iCertified)] = dwValue;
}
extern "C" KT_API uint32_t KTCDF_GetMorvanePostcodeAsPlace(CountryData *ptCountry) {
    return ptCountry->tSettings.bMorvanePostcodeAsPlace;
}
extern "C" KT_API uint32_t KTCDF_AllowInputRangeRetention(CountryData *ptCountry) {
    return ptCountry->tSettings.bAllowInputRangeRetention;
}

// The status is a constant KT_OK and the value comes back through the pointer, which is written
// without a null check; the other getters of this form below do the same.
extern "C" KT_API StatusCode KTCDF_GetPostcodeScanning(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.bPostcodeScanning;
    return KT_OK;
}
extern "C" KT_API StatusCode KTCDF_GetPostcodeFindMultiples(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.bPostcodeFindMultiples;
    return KT_OK;
}
extern "C" KT_API StatusCode KTCDF_GetAllowNullMatches(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.bAllowNullMatches;
    return KT_OK;
}
// Stores the number as given. A caller that sets 5 reads 5 back, not 1, so readers should test for
// nonzero rather than compare with 1.
extern "C" KT_API void KTCDF_SetAllowNullMatches(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.bAllowNullMatches = dwValue;
}
extern "C" KT_API StatusCode KTCDF_GetForcePartialEval(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.bForcePartialEval;
    return KT_OK;
}
extern "C" KT_API void KTCDF_SetForcePartialEval(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.bForcePartialEval = dwValue;
}
extern "C" KT_API StatusCode KTCDF_GetGenMismatchLevel(CountryData *ptCountry, uint64_t *pqwValue) {
    *pqwValue = ptCountry->tSettings.qwGenericMismatchLevel;
    return KT_OK;
}
extern "C" KT_API uint32_t KTCDF_SmallStringLength(CountryData *ptCountry) {
    return ptCountry->tSettings.dwScoreExactSmallStringLength;
}
// Replaces the loaded length, 3 by default, without a range check; 0 is stored like any other
// number.
extern "C" KT_API void KTCDF_SetSmallStringLength(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.dwScoreExactSmallStringLength = dwValue;
}
extern "C" KT_API uint32_t KTCDF_GetScoreUnfiltered(CountryData *ptCountry) {
    return ptCountry->tSettings.bScoreUnfiltered;
}
extern "C" KT_API void KTCDF_SetScoreUnfiltered(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.bScoreUnfiltered = dwValue;
}
extern "C" KT_API uint32_t KTCDF_GetRemovePunctuation(CountryData *ptCountry) {
    return ptCountry->tSettings.bRemovePunctuation;
}
extern "C" KT_API void KTCDF_SetRemovePunctuation(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.bRemovePunctuation = dwValue;
}

// Has no status to return. The field belongs to the FRX settings; it is zero from the creation of
// the handle until the loader or the setter writes it, so 0 can also mean that nothing was set.
extern "C" KT_API void KTCDF_GetTownCheckedThreshold(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.dwTownCheckedThreshold;
}
extern "C" KT_API void KTCDF_SetTownCheckedThreshold(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.dwTownCheckedThreshold = dwValue;
}
extern "C" KT_API void KTCDF_GetMinStreetScoreClose(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.dwMinStreetScoreClose;
}
extern "C" KT_API void KTCDF_SetMinStreetScoreClose(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.dwMinStreetScoreClose = dwValue;
}
extern "C" KT_API void KTCDF_GetMinStreetScoreExact(CountryData *ptCountry, uint32_t *pdwValue) {
    *pdwValue = ptCountry->tSettings.dwMinStreetScoreExact;
}
extern "C" KT_API void KTCDF_SetMinStreetScoreExact(CountryData *ptCountry, uint32_t dwValue) {
    ptCountry->tSettings.dwMinStreetScoreExact = dwValue;
}

// The stored text has at most 7 characters, so a buffer of 8 bytes takes it whole; a smaller one
// gets a cut text without notice.
extern "C" KT_API void KTCDF_GetRangeItems(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    KTStrCpyMax(psBuffer, ptCountry->tSettings.sRangeItems, nSize);
}
extern "C" KT_API void KTCDF_GetScoreSkipChars(CountryData *ptCountry, char *psBuffer, size_t nSize) {
    KTStrCpyMax(psBuffer, ptCountry->tSettings.sScoreSkipChars, nSize);
}
extern "C" KT_API void KTCDF_SetScoreSkipChars(CountryData *ptCountry, const char *psText) {
    kt::cdf::SettingsBlock &s = ptCountry->tSettings;
    // The field keeps 7 characters and the terminator: "abcdefghij" is stored as "abcdefg", and
    // the caller is not told. Null clears the text. The previous text is replaced, not added to.
    KTStrCpyMax(s.sScoreSkipChars, psText != nullptr ? psText : "", sizeof s.sScoreSkipChars);
}

// The slot index comes from the caller: a slot above 20 is refused rather
// than written past the 21 slots.
extern "C" KT_API StatusCode KTCDF_SetPriorities(CountryData *ptCountry, const char *psText, uint32_t dwSlot) {
    // The slot is unsigned, so this one comparison also refuses a negative number passed by a
    // caller: -1 arrives as 4294967295.
    if (dwSlot >= kt::cdf::kPriorityRuleSlotCount) {
        return _ErrorSignal(KT_ERR_INDEX_PAST_END, "Priority rule slot out of range", 1);
    }
    // Null is stored as an owned empty text, not as an unset slot; KTCDF_GetPriorityRule returns
    // an empty text for both.
    const char *text = psText != nullptr ? psText : "";
    // Counts the terminator, which the copy below must include: a 5-character rule takes 6 bytes.
    const size_t size = std::strlen(text) + 1;
    // A reference to the handle's slot, so that the assignment at the end changes the handle and
    // not a local pointer.
    char *&slot = ptCountry->tSettings.apsPriorityRules[dwSlot];
    // The slot's present block is passed in for reuse, which avoids leaking the previous rule; for
    // an unset slot it is null. The result goes into a separate variable so that a failed
    // allocation does not overwrite the slot with null.
    auto *copy = static_cast<char *>(_ReAllocFixed(slot, 0, size));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating priorities", 1);
    std::memcpy(copy, text, size);
    // The old pointer may no longer be valid after the reallocation, so the slot must take the new
    // one before anything else reads it. From here the handle owns the text.
    slot = copy;
    return KT_OK;
}

extern "C" KT_API void KTCDF_GetPriorityRule(CountryData *ptCountry, uint32_t dwSlot, char *psBuffer, size_t nSize) {
    // An out-of-range slot is answered like an unset one, with an empty text, since this getter
    // has no status to report it with. The range check comes first because it guards the array
    // access.
    const char *text = dwSlot < kt::cdf::kPriorityRuleSlotCount ? ptCountry->tSettings.apsPriorityRules[dwSlot] : nullptr;
    KTStrCpyMax(psBuffer, text != nullptr ? text : "", nSize);
}
