// The verification settings of a CountryData handle that steer matching:
// switches and thresholds, the result-rule texts, punctuation handling,
// locators, equivalences, element restrictions, item constraints and
// mistake checks, the word lists that parse input, and the stage scripts;
// their loader (LoadBatchSpecials, cdf_batch_specials.h) and freeing.
// The five French word lists and the AFNOR layout live in the resources
// block of the handle (KTCDFResources), which is handed out whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_list.h"

struct CountryData;

namespace kt::cdf {

// The result-rule slots, in slot order (not the order the keys are read).
enum PriorityRuleSlot : uint32_t {
    kRuleEssential = 0,
    kRulePreferred,
    kRuleFlagClose,
    kRuleStreetFail,
    kRuleMatchFail,
    kRuleTestFail,
    kRuleStreetExact,
    kRuleStreetTypeCheck,
    kRulePOBoxCheck,
    kRuleRangeScan,
    kRuleAveConfTryPartial,
    kRuleLowConfTryPartial,
    kRulePartStopAtPremise,
    kRulePartStopAtStreet,
    kRulePartStopAtPlace,
    kRuleReliableAddress,
    kRuleReliableAddressTownChecked,
    kRuleSpecialPostcode,
    kRuleNameMatch,
    kRulePreferredCodeUnique,
    kRuleReliableAddressCodeUnique,
    kPriorityRuleSlotCount  // 21
};

// A RetainPunctuation entry: the character and the text that stands for it
// (at most 15 characters). The list is sorted by the character, unique.
struct PunctuationSubstitute {
    uint8_t byCharacter;
    char sText[16];
};

// A Locators entry: " text ", " context " and the flags (E adds 4, S adds 1).
struct LocatorEntry {
    char sText[64];
    char sContext[80];
    uint64_t qwFlags;
};

// A Title entry: the title and its gender letter ('F', 'M' or 'A').
struct TitleEntry {
    char sText[256];
    char chGender;
};

// A PostcodeRegex entry: the pattern and the element text after "OLT:".
struct PostcodePatternEntry {
    char sPattern[256];
    char sElement[256];
};

// An InputElementRestriction entry: the head name and its member texts.
struct InputRestrictionEntry {
    char sName[256];
    HLIST hMembers;  // unsorted strings, owned
};

// The lists of one stage-script set, in this order.
enum StageScriptList : uint32_t {
    kScriptVar = 0,
    kScriptEngines,
    kScriptTerms,
    kScriptTermFilters,
    kScriptEditDistance,
    kScriptNecessaryTerms,
    kScriptTermsNotPresent,
    kScriptMinTerms,
    kScriptStopAt,
    kScriptStoppingConfidence,
    kScriptSearchModes,
    kStageScriptListCount  // 11
};

// Sides of the settings that have a certified and a non-certified form.
enum CertSide : uint32_t { kSideCertified = 0, kSideNonCertified = 1 };

// The block's part of the CountryData record (zeroed at creation; the
// loader sets the defaults).
struct SettingsBlock {
    // Switches, thresholds and codes.
    uint32_t dwNumberAssociation;        // F 2, P 1, else 0
    uint32_t dwStreetAssociation;        // F 1, P 2, else 0
    uint32_t dwPlaceScan;                // 0 when the value begins with R (default 1)
    uint32_t dwTokenScore;               // the same
    uint32_t bPrioritisePostcode;        // default 1
    uint32_t bHighResPostcode;
    char sRangeItems[8];
    uint32_t bAllowInputRangeRetention;
    int64_t iSuppressCloseMatches;
    int64_t iExtSuppressCloseMatches;
    int64_t iExt2SuppressCloseMatches;
    int64_t iPremPartSuppressCloseMatches;    // default: SuppressCloseMatches
    int64_t iStreetPartSuppressCloseMatches;  // default: SuppressCloseMatches
    int64_t iPlacePartSuppressCloseMatches;   // default: SuppressCloseMatches
    int64_t aiMorvaneThreshold[2];            // CertSide; default 500 each
    uint32_t abMorvaneConsiderAll[2];         // CertSide
    uint32_t adwMorvaneMinProcess[2];         // CertSide; defaults 0 and 2
    uint32_t bMorvanePostcodeAsPlace;
    char sScoreSkipChars[8];
    uint64_t qwGenericMismatchLevel;
    char *apsPriorityRules[kPriorityRuleSlotCount];  // owned texts, null when unset
    uint32_t dwPreferredAddress;         // P 1, S 2, else 0
    uint64_t qwAdjustScore;              // P 1, H 2, A 4, C 8
    uint64_t qwRangeMatching;            // P 1, I 2, N 4, A 8, 16, 32, 64
    uint32_t bNonCertifiedMode;
    uint32_t bFiltersAsEquivalences;     // default 1
    uint32_t bScoreUnfiltered;
    uint32_t bRemovePunctuation;
    int32_t iItemSeparator;              // low byte of the number, sign-extended (default ',')
    uint32_t bCapitaliseFilter;          // default 1
    HLIST hRetainPunctuation;            // PunctuationSubstitute
    uint32_t dwTownCheckedThreshold;     // FRX only
    uint32_t dwMinStreetScoreClose;      // FRX only
    uint32_t dwMinStreetScoreExact;      // FRX only
    uint32_t bPostcodeScanning;
    uint32_t bPostcodeFindMultiples;
    uint32_t bAllowNullMatches;
    uint32_t bForcePartialEval;
    uint32_t dwScoreExactSmallStringLength;  // default 3

    // Lists.
    HLIST hLocators;                     // LocatorEntry
    HLIST ahEquivalences[2];             // CertSide; strings
    HLIST hInputRestrictions;            // InputRestrictionEntry
    HLIST hSingleSelectElements;         // strings
    HLIST hSingleInputLineElements;      // strings, sorted, unique
    KTCDFItemConstraint *aptItemConstraints[2];  // CertSide; packed rows
    uint32_t adwItemConstraintCount[2];
    KTCDFMistakeCheck *ptMistakeChecks;  // packed rows
    uint32_t dwMistakeCheckCount;
    HLIST hStreetDesc;
    HLIST hCleanStreetResource;
    HLIST hPremise;
    HLIST hPremiseSuffix;
    HLIST hTowns;
    HLIST hLocalities;
    HLIST hStreetPrep;
    HLIST hTitles;                       // TitleEntry
    HLIST hSurnamePrefix;
    HLIST hPostfix;
    HLIST hSecondaryInfo;
    HLIST hPostcodeRegex;                // PostcodePatternEntry
    HLIST hCareOf;
    HLIST ahStageScripts[2][kStageScriptListCount];  // CertSide x StageScriptList; strings
    uint32_t dwGroupInCount;
    uint32_t dwSingleInCount;
    HLIST hGroupInputs;                  // strings
    HLIST hSingleInputs;                 // strings
};

// Adds {low byte of character, text cut to 15 characters} to the
// RetainPunctuation list; the list's status.
StatusCode AddSubstitute(CountryData *cd, int character, const char *text);

// Fills a Title entry from "title[,gender]": the title up to the first
// comma (at most 255 characters); the gender 'F' or 'M' when that upper-case
// letter follows the comma, else 'A'.
void FillTitleEntry(const char *text, TitleEntry *entry);

// Frees the three filter blocks and the SpotPostcode list of the word rules
// and the RetainPunctuation list; called first by KTCDF_Delete.
void DestroyFilters(CountryData *cd);

// Frees everything of the settings block and of the resources block that
// the settings loader made (the five French word lists, the AFNOR layout).
void DeleteSettingsBlock(CountryData *cd);

}  // namespace kt::cdf
