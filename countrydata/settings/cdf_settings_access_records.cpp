// Accessors of the verification settings held as records: the input
// element restrictions looked up by their head name, the single-line
// elements, the punctuation substitutes and the postcode patterns.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// The member list of the head with exactly this name (cut to 255
// characters); null when no head has it.
HLIST FindRestrictionMembers(CountryData *cd, const char *name) {
    char wanted[sizeof(kt::cdf::InputRestrictionEntry::sName)];
    KTStrCpyMax(wanted, name != nullptr ? name : "", sizeof wanted);
    HLIST restrictions = cd->tSettings.hInputRestrictions;
    // Starts at 0 because the status of the count is not looked at: if counting fails, the loop
    // does not run and the name is reported as not found.
    uint64_t count = 0;
    KTListEntries(restrictions, &count);
    for (uint64_t i = 0; i < count; ++i) {
        const auto *entry = static_cast<const kt::cdf::InputRestrictionEntry *>(KTListLock(restrictions, i));
        if (entry == nullptr) continue;
        // The comparison and the member handle are taken while the entry is locked, since the
        // entry pointer is not to be used after the unlock. The match is case-sensitive, and of
        // two heads with the same name the first wins.
        const bool found = std::strcmp(entry->sName, wanted) == 0;
        HLIST members = entry->hMembers;
        KTListUnLock(restrictions, i);
        // The handle still belongs to the restriction entry: callers read from it and must not
        // free it.
        if (found) return members;
    }
    return nullptr;
}

}  // namespace

extern "C" KT_API StatusCode KTCDF_GetInputRestrictionCount(CountryData *ptCountry, const char *psName,
                                                            uint64_t *pqwCount) {
    *pqwCount = 0;
    HLIST members = FindRestrictionMembers(ptCountry, psName);
    // An unknown head and a head without members both read as 0 with KT_OK.
    if (members != nullptr) KTListEntries(members, pqwCount);
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetInputRestriction(CountryData *ptCountry, const char *psName, uint64_t qwIndex,
                                                       char *psBuffer) {
    // The buffer is passed without a size, so it must have room for the longest member text.
    psBuffer[0] = '\0';
    uint64_t heads = 0;
    KTListEntries(ptCountry->tSettings.hInputRestrictions, &heads);
    // Without a single restriction on the handle, any name and index succeed with an empty text;
    // once one head exists, the list's own status decides.
    if (heads == 0) return KT_OK;
    // An unknown head reads as a list without members: -1040, empty buffer.
    return KTListGet(FindRestrictionMembers(ptCountry, psName), qwIndex, psBuffer);
}

extern "C" KT_API int KTCDF_IsSingleInputLineElement(CountryData *ptCountry, const char *psText) {
    HLIST elements = ptCountry->tSettings.hSingleInputLineElements;
    if (elements == nullptr || psText == nullptr) return 0;
    uint64_t index = 0;
    int found = 0;
    // A failed search answers the same as a text that is not in the list; the position found is
    // not used.
    if (KTListFind(elements, psText, &index, &found) != KT_OK) return 0;
    return found != 0 ? 1 : 0;
}

extern "C" KT_API StatusCode KTCDF_AddSubstitute(CountryData *ptCountry, int iCharacter, const char *psText) {
    return kt::cdf::AddSubstitute(ptCountry, iCharacter, psText);
}

extern "C" KT_API StatusCode KTCDF_YGrepRegexCount(CountryData *ptCountry, uint64_t *pqwCount) {
    return KTListEntries(ptCountry->tSettings.hPostcodeRegex, pqwCount);
}

extern "C" KT_API StatusCode KTCDF_GetYGrepRegex(CountryData *ptCountry, uint64_t qwIndex, char *psPattern,
                                                 size_t nPatternSize, char *psElement, size_t nElementSize) {
    HLIST patterns = ptCountry->tSettings.hPostcodeRegex;
    const auto *entry = static_cast<const kt::cdf::PostcodePatternEntry *>(KTListLock(patterns, qwIndex));
    // A null lock is reported with this one status, whatever made the lock fail, and neither
    // buffer has been written by then.
    if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Unable to lock YGrep list", 1);
    if (psPattern != nullptr) KTStrCpyMax(psPattern, entry->sPattern, nPatternSize);
    if (psElement != nullptr) KTStrCpyMax(psElement, entry->sElement, nElementSize);
    // Unlocked after both copies, because they read straight from the locked entry. Either text
    // can be left out by passing null for its buffer.
    KTListUnLock(patterns, qwIndex);
    return KT_OK;
}
