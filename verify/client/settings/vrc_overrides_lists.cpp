// The list overrides read replace-else-add: filters, equivalences and the
// word lists, with the user word entries checked before they are added;
// then the cache options.
#include <cstring>

#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_cdf_words.h"
#include "verify/client/settings/vrc_overrides.h"
#include "verify/client/settings/vrc_overrides_steps.h"

namespace kt::vrc {
namespace {

// How the entries of a list are checked.
enum class EntryKind {
    kAny,       // added as given
    kWordForm,  // "word,form": the text after the first comma is checked, digits allowed
    kNameWord,  // the whole entry is checked, no digits and so no comma
};

using ResetList = StatusCode (*)(CountryData *);
using AddEntry = StatusCode (*)(CountryData *, const char *);

// One row drives ApplyWordList for one list. A row without a replaceKey may leave reset null as
// well, since reset is called only after a Replace key was found.
struct WordList {
    const char *replaceKey;  // nullptr: the list has only an Add key
    const char *addKey;
    ResetList reset;
    AddEntry add;
    EntryKind kind;
    // True limits the row to scopes with bFrench set, which ScopeOf does for the data id "FRX" in
    // either case. For other data sets the row's keys are not even read.
    bool french;
};

// Rows run from top to bottom and the first failing status ends the run. Row order also decides
// the order in which punctuation from accepted entries is noted in the user characters.
constexpr WordList kWordListsBeforeFrenchNumbers[] = {
    {"ReplaceStreetDesc", "AddStreetDesc", KTCDF_StreetDescReset, KTCDF_AddStreetDesc, EntryKind::kWordForm, false},
    {"ReplacePremise", "AddPremise", KTCDF_PremiseReset, KTCDF_AddPremise, EntryKind::kWordForm, false},
    {"ReplacePremiseSuffix", "AddPremiseSuffix", KTCDF_PremiseSuffixReset, KTCDF_AddPremiseSuffix,
     EntryKind::kWordForm, false},
    {"ReplaceLieuDitDesc", "AddLieuDitDesc", KTCDF_LieuDitDescReset, KTCDF_AddLieuDitDesc, EntryKind::kWordForm, true},
    {"ReplaceIndustrialArea", "AddIndustrialArea", KTCDF_IndustrialAreaReset, KTCDF_AddIndustrialArea,
     EntryKind::kWordForm, true},
    {"ReplaceNonPAFDesc", "AddNonPAFDesc", KTCDF_NonPAFDescReset, KTCDF_AddNonPAFDesc, EntryKind::kWordForm, true},
    {"ReplaceLine2SubPremKeywords", "AddLine2SubPremKeywords", KTCDF_Line2SubPremKeywordReset,
     KTCDF_AddLine2SubPremKeyword, EntryKind::kWordForm, true},
    {"ReplaceLine3SubPremKeywords", "AddLine3SubPremKeywords", KTCDF_Line3SubPremKeywordReset,
     KTCDF_AddLine3SubPremKeyword, EntryKind::kWordForm, true},
    {"ReplacePremisePatterns", "AddPremisePatterns", KTCDF_PremPatternReset, KTCDF_AddPremPattern, EntryKind::kAny,
     false},
    {"ReplaceNonDepartementWords", "AddNonDepartementWords", KTCDF_NonDeptWordReset, KTCDF_AddNonDeptWord,
     EntryKind::kAny, true},
    {"ReplaceKeywordsToExpand", "AddKeywordsToExpand", KTCDF_KeywordsToExpandReset, KTCDF_AddKeywordToExpand,
     EntryKind::kAny, true},
    {"ReplaceFrenchPrepositionForms", "AddFrenchPrepositionForms", KTCDF_FrenchPrepositionFormsReset,
     KTCDF_AddFrenchPrepositionForms, EntryKind::kAny, true},
    {"ReplaceRetentionExclusionWords", "AddRetentionExclusionWords", KTCDF_RetentionExclusionWordsReset,
     KTCDF_AddRetentionExclusionWords, EntryKind::kAny, true},
    {"ReplaceSubPremOrdinals", "AddSubPremOrdinals", KTCDF_SubPremOrdinalsReset, KTCDF_AddSubPremOrdinal,
     EntryKind::kAny, true},
    {"ReplaceOrdinalSuffixMappings", "AddOrdinalSuffixMappings", KTCDF_OrdinalSuffixMappingsReset,
     KTCDF_AddOrdinalSuffixMapping, EntryKind::kAny, true},
};

// Applied after the French number overrides. Titles and postfixes have no Replace key, so a
// configuration can extend those two lists but not empty them through this table.
constexpr WordList kNameWordLists[] = {
    {"ReplaceCareOf", "AddCareOf", KTCDF_CareOfReset, KTCDF_AddCareOf, EntryKind::kNameWord, false},
    {nullptr, "AddTitle", nullptr, KTCDF_AddTitle, EntryKind::kNameWord, false},
    {nullptr, "AddPostfix", nullptr, KTCDF_AddNamePostfix, EntryKind::kNameWord, false},
    {"ReplaceSurnamePrefix", "AddSurnamePrefix", KTCDF_SurnamePrefixReset, KTCDF_AddSurnamePrefix,
     EntryKind::kNameWord, false},
};

// A null key counts as absent, which sends rows without a Replace key on to their Add key. A key
// with an empty value counts as absent too, so an empty "ReplaceCareOf" leaves the list as it is.
// The buffer must hold kOverrideLineSize bytes, as the pointer does not carry its size.
bool PresentNonEmpty(const OverrideScope &scope, const char *key, char *line) {
    return key != nullptr && scope.source.Text(key, nullptr, line, kOverrideLineSize) != 0 && line[0] != '\0';
}

// Adds the entry when it passes its check; a refused entry is skipped.
template <typename Add>
StatusCode AddCheckedEntry(const OverrideScope &scope, EntryKind kind, char *entry, Add add) {
    if (kind == EntryKind::kWordForm) {
        // For "RD,ROAD" the comma is at offset 2 and "ROAD" is what gets checked; "RD" goes to the
        // setter unchecked. A line without a comma has no form and is skipped without an error.
        // Only the first comma splits, so "A,B,C" has the form "B,C".
        char *comma = std::strchr(entry, ',');
        if (comma == nullptr) return KT_OK;
        char *form = comma + 1;
        // The form starts inside the line buffer, so its room is what remains after it: for
        // "RD,ROAD" that is kOverrideLineSize - 3. Passing the full size would let the in-place
        // edit run beyond the buffer. This relies on entry having kOverrideLineSize bytes from its
        // start.
        const size_t room = kOverrideLineSize - static_cast<size_t>(form - entry);
        if (ProcessUserString(scope.psUserChars, scope.nUserCharsSize, form, room, true) == 0) return KT_OK;
    } else if (kind == EntryKind::kNameWord) {
        if (ProcessUserString(scope.psUserChars, scope.nUserCharsSize, entry, kOverrideLineSize, false) == 0) {
            return KT_OK;
        }
    }
    // The whole entry is passed on, including the word before the comma. Since the check edits in
    // place, the setter sees the form with its diacritics already removed.
    return add(entry);
}

// The non-empty lines of the value in line, each checked and added.
template <typename Add>
StatusCode AddLines(const OverrideScope &scope, char *line, EntryKind kind, Add add) {
    return ForEachOverrideLine(scope.source, line, true,
                               [&](char *entry) { return AddCheckedEntry(scope, kind, entry, add); });
}

StatusCode ApplyWordList(const OverrideScope &scope, const WordList &list) {
    if (list.french && !scope.bFrench) return KT_OK;
    CountryData *cd = scope.ptCountry;
    const auto add = [cd, &list](const char *entry) { return list.add(cd, entry); };
    char line[kOverrideLineSize];
    if (PresentNonEmpty(scope, list.replaceKey, line)) {
        // The reset comes before any entry is checked. If the check then refuses them all, such as
        // "3RD" for "ReplaceCareOf", the reset still stands and nothing is added in its place. A
        // failing reset adds nothing.
        const StatusCode status = list.reset(cd);
        return status != KT_OK ? status : AddLines(scope, line, list.kind, add);
    }
    // Reached only when the Replace key is absent or empty; otherwise the Add key is not read at
    // all.
    return PresentNonEmpty(scope, list.addKey, line) ? AddLines(scope, line, list.kind, add) : KT_OK;
}

// The filter lines are read by the country data itself, by key name.
StatusCode ApplyFilterList(const OverrideScope &scope, const char *replaceKey, const char *addKey,
                           const char *plainKey, int certified, int search) {
    CountryData *cd = scope.ptCountry;
    HINI ini = scope.source.Ini();
    const char *section = scope.source.Section();
    char line[kOverrideLineSize];
    // The text in line serves only to see whether the key has a value; KTCDF_AddFilters gets the
    // key name instead. With a Replace key in force, neither the Add nor the plain key is used.
    if (PresentNonEmpty(scope, replaceKey, line)) {
        const StatusCode status = KTCDF_FilterReset(cd, certified, search);
        return status != KT_OK ? status : KTCDF_AddFilters(cd, certified, search, ini, section, replaceKey);
    }
    // Both the Add key and the plain key are handed over, so their filters can combine.
    // Equivalences differ: there the plain key is a fallback.
    StatusCode status = KTCDF_AddFilters(cd, certified, search, ini, section, addKey);
    if (status == KT_OK && plainKey != nullptr) {
        status = KTCDF_AddFilters(cd, certified, search, ini, section, plainKey);
    }
    return status;
}

StatusCode ApplyEquivalenceList(const OverrideScope &scope, const char *replaceKey, const char *addKey,
                                const char *plainKey, int certified) {
    CountryData *cd = scope.ptCountry;
    const auto add = [cd, certified](const char *entry) { return KTCDF_AddEquivalence(cd, certified, entry); };
    char line[kOverrideLineSize];
    if (PresentNonEmpty(scope, replaceKey, line)) {
        const StatusCode status = KTCDF_EquivalenceReset(cd, certified);
        return status != KT_OK ? status : AddLines(scope, line, EntryKind::kAny, add);
    }
    // The order matters: the plain key is read only if the Add key has no value, and the short
    // circuit keeps the Add key's text in line for AddLines. With both set, the plain key has no
    // effect.
    if (PresentNonEmpty(scope, addKey, line) || PresentNonEmpty(scope, plainKey, line)) {
        return AddLines(scope, line, EntryKind::kAny, add);
    }
    return KT_OK;
}

}  // namespace

StatusCode ApplyFilterOverrides(const OverrideScope &scope) {
    // If a non-certified mode exists, the plain keys go to set 0 and the Cert keys to set 1. If
    // not, the plain keys go to set 1 and the Cert keys are not read.
    const int plainCertified = scope.NonCertifiedModeExists() ? 0 : 1;
    StatusCode status = ApplyFilterList(scope, "ReplaceFilters", "AddFilters", "Filters", plainCertified, 0);
    if (status == KT_OK && scope.NonCertifiedModeExists()) {
        status = ApplyFilterList(scope, "ReplaceCertFilters", "AddCertFilters", nullptr, 1, 0);
    }
    // Search filters are handled in either case, under certified 0 and search 1.
    if (status == KT_OK) status = ApplyFilterList(scope, "ReplaceSearchFilters", "AddSearchFilters", nullptr, 0, 1);
    return status;
}

StatusCode ApplyWordListOverrides(const OverrideScope &scope) {
    const int plainCertified = scope.NonCertifiedModeExists() ? 0 : 1;
    StatusCode status =
        ApplyEquivalenceList(scope, "ReplaceEquivalences", "AddEquivalences", "Equivalences", plainCertified);
    if (status == KT_OK && scope.NonCertifiedModeExists()) {
        status = ApplyEquivalenceList(scope, "ReplaceCertEquivalences", "AddCertEquivalences", nullptr, 1);
    }
    for (const WordList &list : kWordListsBeforeFrenchNumbers) {
        // Tested at the top so that a failure of the equivalences above keeps even the first list
        // from being applied. The test after the loop catches a failure of the last list.
        if (status != KT_OK) return status;
        status = ApplyWordList(scope, list);
    }
    if (status != KT_OK) return status;
    ApplyFrenchNumberOverrides(scope);
    for (const WordList &list : kNameWordLists) {
        status = ApplyWordList(scope, list);
        if (status != KT_OK) return status;
    }
    // Reached only when each step before it succeeded, and its status becomes the result of the
    // function.
    return KTCDF_LoadCacheOptions(scope.ptCountry, scope.source.Ini(), scope.source.Section());
}

}  // namespace kt::vrc
