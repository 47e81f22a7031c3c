// The word-form lists of the verification settings (ResourceLists): the
// country data's street descriptors, premise and suffix forms, French place
// and area words, sub-premise keywords, care-of prefixes, street
// prepositions, titles with their genders, name postfixes and surname
// prefixes, split by the processing stage that looks them up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_list.h"
#include "verify/client/settings/vrc_settings.h"

// Size of the form text of a fuzzy entry (95 characters).
constexpr size_t kVrcFuzzyFormSize = 96;
// Number of a word form given without one.
constexpr uint32_t kVrcNoFormNumber = 65535;

// One entry of a fuzzy list. Forms order case-sensitively by byte value;
// equal forms by number, larger first.
struct FuzzyForm {
    char sForm[kVrcFuzzyFormSize];
    uint32_t dwNumber;
};

// Each list with its entry count, as stored after its family was read.
// Text lists are sorted case-insensitively and unique unless noted; fuzzy
// lists hold FuzzyForm entries, unique.
struct ResourceLists {
    HLIST hPreStreetDesc;             // street descriptors marked P
    uint64_t qwPreStreetDescCount;
    HLIST hSearchStreetDesc;          // street descriptors marked S
    uint64_t qwSearchStreetDescCount;
    HLIST hPostStreetDesc;            // marked M without a number
    uint64_t qwPostStreetDescCount;
    HLIST hFuzzyStreetDesc;           // marked M with a number
    uint64_t qwFuzzyStreetDescCount;
    HLIST hSearchPremise;
    uint64_t qwSearchPremiseCount;
    HLIST hPostPremise;
    uint64_t qwPostPremiseCount;
    HLIST hFuzzyPremise;
    uint64_t qwFuzzyPremiseCount;
    HLIST hPostPremiseSuffix;
    uint64_t qwPostPremiseSuffixCount;
    HLIST hFuzzyPremiseSuffix;
    uint64_t qwFuzzyPremiseSuffixCount;
    HLIST hPostLieuDit;
    uint64_t qwPostLieuDitCount;
    HLIST hFuzzyLieuDit;
    uint64_t qwFuzzyLieuDitCount;
    HLIST hPostIndustrialArea;
    uint64_t qwPostIndustrialAreaCount;
    HLIST hFuzzyIndustrialArea;
    uint64_t qwFuzzyIndustrialAreaCount;
    HLIST hPostNonPAF;
    uint64_t qwPostNonPAFCount;
    HLIST hFuzzyNonPAF;
    uint64_t qwFuzzyNonPAFCount;
    HLIST hLine2SubPremKeywords;      // the country data's order, duplicates kept
    uint64_t qwLine2SubPremKeywordsCount;
    HLIST hFuzzyLine2SubPremKeywords;
    uint64_t qwFuzzyLine2SubPremKeywordsCount;
    HLIST hLine3SubPremKeywords;      // the country data's order, duplicates kept
    uint64_t qwLine3SubPremKeywordsCount;
    HLIST hFuzzyLine3SubPremKeywords;
    uint64_t qwFuzzyLine3SubPremKeywordsCount;
    HLIST hCareOfPrefixes;
    uint64_t qwCareOfPrefixesCount;
    HLIST hStreetPrepositions;
    uint64_t qwStreetPrepositionsCount;
    HLIST hTitles;                    // by position: the non-empty titles in order
    HLIST hGenders;                   // one-letter texts parallel to hTitles
    uint64_t qwTitlesCount;
    HLIST hNamePostfixes;
    uint64_t qwNamePostfixesCount;
    HLIST hSurnamePrefixes;
    uint64_t qwSurnamePrefixesCount;
};

namespace kt::vrc {

// Builds ptSettings->ptResourceLists from the country data's word lists.
// Word-form entries are "marks,form[,number]": S adds the form to the
// family's search list, P to its pre-processing list, M to its fuzzy list
// (with a number) or post-match list (without); an entry without a mark
// or with an empty form is skipped. 0, -1001 (a list or the record could
// not be created) or the first failing list or country data status; what
// was built stays in the record for DestroySettings.
StatusCode StoreResources(VerifySettings *ptSettings, CountryData *ptCountry);

// Deletes the lists and the record; *pptLists becomes NULL. Nothing for NULL.
void DestroyResourceLists(ResourceLists **pptLists);

}  // namespace kt::vrc
