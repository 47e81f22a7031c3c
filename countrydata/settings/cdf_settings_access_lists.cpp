// Accessors of the verification settings held as text lists: the parsing
// word lists (count, reset, get with copy, add), the read-only lists, the
// equivalence texts and the titles.
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_settings.h"
#include "kt_string.h"

namespace {

using kt::cdf::SettingsBlock;

// One size for the work buffers of both the get and the add, so a text that fits the one fits the
// other; the terminator takes the last of the 256 bytes.
constexpr size_t kSettingsTextEntrySize = 256;  // an entry of these lists: at most 255 characters

// The status is the list library's own, so a failed count reaches the caller, who should look at
// it before using the number.
StatusCode CountSettingsTextList(HLIST list, uint64_t *count) { return KTListEntries(list, count); }

// The KT_OK is fixed and not taken from the list call: a caller learns nothing from it about what
// was cleared.
StatusCode ResetSettingsTextList(HLIST list) {
    KTListReset(list);
    return KT_OK;
}

// Past the end the caller's buffer keeps its text.
StatusCode GetSettingsTextEntry(HLIST list, uint64_t index, char *buffer, size_t size) {
    // The entry goes through a local buffer because KTListGet is not told how large the caller's
    // buffer is; the bounded copy afterwards applies the caller's size.
    char entry[kSettingsTextEntrySize];
    const StatusCode status = KTListGet(list, index, entry);
    // A text longer than the caller's buffer is cut and the status is still KT_OK. With size 8, a
    // 20-character entry arrives as its first 7 characters and the terminator.
    if (status == KT_OK) KTStrCpyMax(buffer, entry, size);
    return status;
}

// Entries are held to 255 characters so that every get fits its work
// buffer.
StatusCode AddSettingsTextEntry(HLIST list, const char *text) {
    char entry[kSettingsTextEntrySize];
    // A null text is added as an empty entry rather than refused, and a 300-character text is
    // stored as its first 255 characters without an error. The caller's text itself is not
    // changed.
    KTStrCpyMax(entry, text != nullptr ? text : "", sizeof entry);
    return _ListAdd(list, entry, nullptr);
}

// Returns a reference so that the list expressions below reach the handle's own block; returning
// by value would copy the whole block on each call.
SettingsBlock &SettingsOf(CountryData *cd) { return cd->tSettings; }

// The flag and the index run opposite ways: a nonzero flag picks index 0 and zero picks index 1.
// Using the flag itself as the index would swap the two sides, and a flag such as 2 would leave
// the array.
HLIST EquivalenceListOf(CountryData *cd, int certified) {
    return cd->tSettings.ahEquivalences[certified != 0 ? kt::cdf::kSideCertified : kt::cdf::kSideNonCertified];
}

}  // namespace

// The four accessors of one word list.
#define KT_SETTINGS_TEXT_LIST(Count, Reset, Get, Add, list)                                              \
    extern "C" KT_API StatusCode Count(CountryData *ptCountry, uint64_t *pqwCount) {                     \
        return CountSettingsTextList(list, pqwCount);                                                            \
    }                                                                                                    \
    extern "C" KT_API StatusCode Reset(CountryData *ptCountry) { return ResetSettingsTextList(list); }           \
    extern "C" KT_API StatusCode Get(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize) { \
        return GetSettingsTextEntry(list, qwIndex, psBuffer, nSize);                                             \
    }                                                                                                    \
    extern "C" KT_API StatusCode Add(CountryData *ptCountry, const char *psText) { return AddSettingsTextEntry(list, psText); }

// The last macro argument is pasted into the four function bodies and evaluated there, so it must
// call the handle ptCountry, as the generated parameter is called. The list handle is therefore
// read from the CountryData on each call and not remembered between calls. Lists of the settings
// block go through SettingsOf; those of the resources block are named directly.
KT_SETTINGS_TEXT_LIST(KTCDF_StreetDescCount, KTCDF_StreetDescReset, KTCDF_GetStreetDesc, KTCDF_AddStreetDesc,
                      SettingsOf(ptCountry).hStreetDesc)
KT_SETTINGS_TEXT_LIST(KTCDF_StreetPrepCount, KTCDF_StreetPrepReset, KTCDF_GetStreetPrep, KTCDF_AddStreetPrep,
                      SettingsOf(ptCountry).hStreetPrep)
KT_SETTINGS_TEXT_LIST(KTCDF_CleanStreetResCount, KTCDF_CleanStreetResReset, KTCDF_GetCleanStreetRes,
                      KTCDF_AddCleanStreetRes, SettingsOf(ptCountry).hCleanStreetResource)
KT_SETTINGS_TEXT_LIST(KTCDF_PremiseCount, KTCDF_PremiseReset, KTCDF_GetPremise, KTCDF_AddPremise,
                      SettingsOf(ptCountry).hPremise)
KT_SETTINGS_TEXT_LIST(KTCDF_PremiseSuffixCount, KTCDF_PremiseSuffixReset, KTCDF_GetPremiseSuffix,
                      KTCDF_AddPremiseSuffix, SettingsOf(ptCountry).hPremiseSuffix)
KT_SETTINGS_TEXT_LIST(KTCDF_SurnamePrefixCount, KTCDF_SurnamePrefixReset, KTCDF_GetSurnamePrefix,
                      KTCDF_AddSurnamePrefix, SettingsOf(ptCountry).hSurnamePrefix)
KT_SETTINGS_TEXT_LIST(KTCDF_NamePostfixesCount, KTCDF_NamePostfixesReset, KTCDF_GetNamePostfix,
                      KTCDF_AddNamePostfix, SettingsOf(ptCountry).hPostfix)
KT_SETTINGS_TEXT_LIST(KTCDF_CareOfCount, KTCDF_CareOfReset, KTCDF_GetCareOf, KTCDF_AddCareOf,
                      SettingsOf(ptCountry).hCareOf)
KT_SETTINGS_TEXT_LIST(KTCDF_LieuDitDescCount, KTCDF_LieuDitDescReset, KTCDF_GetLieuDitDesc, KTCDF_AddLieuDitDesc,
                      ptCountry->tResources.hLieuDitDesc)
KT_SETTINGS_TEXT_LIST(KTCDF_IndustrialAreaCount, KTCDF_IndustrialAreaReset, KTCDF_GetIndustrialArea,
                      KTCDF_AddIndustrialArea, ptCountry->tResources.hIndustrialArea)
KT_SETTINGS_TEXT_LIST(KTCDF_NonPAFDescCount, KTCDF_NonPAFDescReset, KTCDF_GetNonPAFDesc, KTCDF_AddNonPAFDesc,
                      ptCountry->tResources.hNonPAFDesc)
KT_SETTINGS_TEXT_LIST(KTCDF_Line2SubPremKeywordCount, KTCDF_Line2SubPremKeywordReset, KTCDF_GetLine2SubPremKeyword,
                      KTCDF_AddLine2SubPremKeyword, ptCountry->tResources.hLine2SubPremKeywords)
KT_SETTINGS_TEXT_LIST(KTCDF_Line3SubPremKeywordCount, KTCDF_Line3SubPremKeywordReset, KTCDF_GetLine3SubPremKeyword,
                      KTCDF_AddLine3SubPremKeyword, ptCountry->tResources.hLine3SubPremKeywords)

#undef KT_SETTINGS_TEXT_LIST

// The read-only lists: count and get.
#define KT_SETTINGS_READ_LIST(Count, Get, list)                                                          \
    extern "C" KT_API StatusCode Count(CountryData *ptCountry, uint64_t *pqwCount) {                     \
        return CountSettingsTextList(list, pqwCount);                                                            \
    }                                                                                                    \
    extern "C" KT_API StatusCode Get(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize) { \
        return GetSettingsTextEntry(list, qwIndex, psBuffer, nSize);                                             \
    }

KT_SETTINGS_READ_LIST(KTCDF_SecondaryInfoCount, KTCDF_GetSecondaryInfo, SettingsOf(ptCountry).hSecondaryInfo)
KT_SETTINGS_READ_LIST(KTCDF_GroupInputCount, KTCDF_GetGroupInput, SettingsOf(ptCountry).hGroupInputs)
KT_SETTINGS_READ_LIST(KTCDF_SingleInputCount, KTCDF_GetSingleInput, SettingsOf(ptCountry).hSingleInputs)
KT_SETTINGS_READ_LIST(KTCDF_SingleSelectElementCount, KTCDF_GetSingleSelectElement,
                      SettingsOf(ptCountry).hSingleSelectElements)

#undef KT_SETTINGS_READ_LIST

extern "C" KT_API StatusCode KTCDF_EquivalenceCount(CountryData *ptCountry, int iCertified, uint64_t *pqwCount) {
    return CountSettingsTextList(EquivalenceListOf(ptCountry, iCertified), pqwCount);
}

// Empties the texts of the chosen side and leaves the other side's list alone.
extern "C" KT_API StatusCode KTCDF_EquivalenceReset(CountryData *ptCountry, int iCertified) {
    return ResetSettingsTextList(EquivalenceListOf(ptCountry, iCertified));
}

// The index counts within the chosen side, so the same index can give different texts for the two
// sides. As with the word lists, a failed get leaves psBuffer as it was.
extern "C" KT_API StatusCode KTCDF_GetEquivalence(CountryData *ptCountry, int iCertified, uint64_t qwIndex,
                                                  char *psBuffer, size_t nSize) {
    return GetSettingsTextEntry(EquivalenceListOf(ptCountry, iCertified), qwIndex, psBuffer, nSize);
}

// Adds to one side only: an equivalence that is to hold for both certified and non-certified
// matching takes two calls.
extern "C" KT_API StatusCode KTCDF_AddEquivalence(CountryData *ptCountry, int iCertified, const char *psText) {
    return AddSettingsTextEntry(EquivalenceListOf(ptCountry, iCertified), psText);
}

// Counting does not depend on what an entry looks like, so the text-list helper serves here
// although the list holds TitleEntry records.
extern "C" KT_API StatusCode KTCDF_TitleCount(CountryData *ptCountry, uint64_t *pqwCount) {
    return CountSettingsTextList(ptCountry->tSettings.hTitles, pqwCount);
}

extern "C" KT_API StatusCode KTCDF_TitleReset(CountryData *ptCountry) {
    return ResetSettingsTextList(ptCountry->tSettings.hTitles);
}

// Reads a whole TitleEntry instead of using the text helper: an entry is 257 bytes, the title and
// its gender letter, one more than the helper's buffer has.
extern "C" KT_API StatusCode KTCDF_GetTitle(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer,
                                            char *pchGender, size_t nSize) {
    kt::cdf::TitleEntry entry{};
    const StatusCode status = KTListGet(ptCountry->tSettings.hTitles, qwIndex, &entry);
    // Returning before the copies leaves both the text and the gender of the caller untouched when
    // the get fails.
    if (status != KT_OK) return status;
    KTStrCpyMax(psBuffer, entry.sText, nSize);
    // The gender is optional and may be passed as null; psBuffer has no such check and must point
    // to a buffer of nSize bytes.
    if (pchGender != nullptr) *pchGender = entry.chGender;
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_AddTitle(CountryData *ptCountry, const char *psText) {
    kt::cdf::TitleEntry entry{};
    // FillTitleEntry splits the text at the first comma: "MRS,F" gives the title "MRS" with 'F',
    // while "DR" without a comma and "MRS,f" with a lower-case letter both get 'A'. A null text
    // becomes an empty title with 'A'.
    kt::cdf::FillTitleEntry(psText != nullptr ? psText : "", &entry);
    return _ListAdd(ptCountry->tSettings.hTitles, &entry, nullptr);
}
