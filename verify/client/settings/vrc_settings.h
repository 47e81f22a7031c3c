// The verification settings of one client instance: the record that
// CreateSettings fills once when the engine is opened (from the layout and
// settings ini environments and from the session's CountryData) and that
// DestroySettings releases when it is closed. The record lives inside the
// zeroed VRCInstance, so every field a country or engine kind does not read
// stays 0. Builds on the kernel (ini, lists, dates), the country data and
// the verification support library (secondary-information lists).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_date.h"
#include "kt_lld.h"
#include "kt_vrh_secinfo.h"

struct VRCInstance;
struct ResourceLists;  // word-form lists built by StoreResources

// Search modes (VerifySettings::dwCleaningAction) and the letters that
// select them in the key CleaningAction.
enum : uint32_t {
    KT_VRC_CLEAN_NONE = 0,          // N
    KT_VRC_CLEAN_CORRECT = 1,       // C, P
    KT_VRC_CLEAN_UPDATE = 2,        // U (GBR only)
    KT_VRC_CLEAN_ALL = 3,           // A and every other letter
    KT_VRC_CLEAN_RETAIN_INPUT = 4,  // E
    KT_VRC_CLEAN_DEDUPE = 5,        // D
    KT_VRC_CLEAN_SUPPRESS = 6,      // S
};

// Sizes of the record's fixed texts and of the texts of its string arrays.
constexpr size_t kVrcItemTextSize = 96;    // range items, separators, patterns, captures
constexpr size_t kVrcNameTextSize = 256;   // file and library names (255 characters)
constexpr size_t kVrcRuleTextSize = 64;    // texts of a premise retention rule
constexpr size_t kVrcSuppressionTextSize = 128;

// A copy of one of the data set's premise retention rules.
struct PremiseRetentionRule {
    char sPattern[kVrcRuleTextSize];
    char sTemplate[kVrcRuleTextSize];
    uint32_t bSplit;                       // 1 when the rule splits
    char sCaptureList[kVrcRuleTextSize];   // comma-separated split targets
    OLT tElement;
    uint32_t bAddLeft;
};

// Work buffers of premise retention and splitting. CreateSettings sizes the
// buffers; the per-search fields belong to the search pre-processing.
struct PremiseRetentionState {
    char **ppsCaptures;              // dwCaptureCount texts of dwCaptureSize bytes
    uint32_t dwCaptureCount;         // most capture groups of any rule's pattern
    uint32_t dwCaptureSize;          // 96 when there are captures
    OLT *ptSubTokenElements;         // dwSubTokenCapacity entries, zeroed
    uint32_t *pdwSubTokenKinds;      // dwSubTokenCapacity entries, zeroed
    char **ppsSubTokenTexts;         // dwSubTokenCapacity texts of dwSubTokenSize bytes
    uint32_t dwSubTokenCapacity;     // most split targets of any rule, plus 2
    // Per search.
    uint32_t dwSubTokenCount;        // sub-tokens of the last split; 0 when none
    uint32_t dwFirstToken;           // the token that matched
    uint32_t dwSubTokenSize;         // 96 when any rule splits
    char sRetainedPremise[kVrcItemTextSize];  // empty when nothing was retained
    uint32_t dwMatchedRule;          // from 0
};

// AUS: the secondary-information word lists and how they are used.
struct SecInfoResources {
    SecInfoLists tLists;             // FullList and CompleteList, owned
    uint64_t qwDefinitionCount;      // the data set's definitions
    uint32_t bFormatSecondaryInfo;
    uint32_t bSecondaryInfoOff;      // 1 when FormatSecondaryInfo is given and false
};

// One suppression set of the data set.
struct SuppressionSetEntry {
    char sName[kVrcSuppressionTextSize];       // its Overlay level name
    char sCode[kVrcSuppressionTextSize];       // the code the key Suppression names
    char sSubsetFile[kVrcSuppressionTextSize];
    char sAdsName[kVrcSuppressionTextSize];    // its additional data set
    uint64_t qwOverlayItemIndex;
    uint64_t qwSubsetCount;
    char **ppsSubsetCodes;                     // owned string array
    uint64_t qwRuleCount;
    char **ppsRules;                           // owned string array
    uint32_t dwPriority;                       // 0 not searched, else 1-100
};

// The settings with which one client instance verifies. Field order is
// the declared order of the record; texts are NUL-terminated.
struct VerifySettings {
    uint32_t bOverlayInLayout;       // set when a layout names Overlay sets
    int64_t iBatchTimeout;           // time limit of one search, ms
    int64_t iMaxMatches;             // set at each search
    uint32_t bPostcodeInPlace;
    uint32_t dwCleaningAction;       // KT_VRC_CLEAN_...
    uint32_t bHandleExceptions;
    char sDataRangeItems[kVrcItemTextSize];
    char sRangeItems[kVrcItemTextSize];
    uint32_t bRetainRanges;
    uint32_t dwRuleEval;             // 0, 1 (E) or 2 (L)
    uint32_t bCertification;
    uint32_t dwNonCertifiedMode;     // non-zero: certified mode can be switched off
    uint32_t bFormatCareOf;
    uint32_t dwRetainPremise;        // N 0, D 1, S 2, other 3
    uint32_t bEnhancedShunt;
    uint32_t bEnhancePartSpent;
    char chCacheLevel;
    char **ppsForceConversion;       // each entry: source, NUL, target, NUL
    uint32_t dwForceConversionCount;
    uint32_t bDowngradeBlankLine1;   // FRX
    uint32_t bDIDMatchesFull;        // AUS
    uint32_t bAMASTest;              // AUS
    SecInfoResources *ptSecInfoResources;  // AUS, owned
    char sFlatUnitItems[kVrcItemTextSize];          // AUS
    uint32_t bRetainBorderingLocality;              // AUS
    char sInputElementSeperators[kVrcItemTextSize]; // AUS
    // USA. StandardizedOutputFile and DPVLibName are handed to the engine
    // as opaque texts; the client never opens, loads or runs anything by them.
    char sStandardizedOutputFile[kVrcNameTextSize];
    uint32_t bDPV;
    uint32_t bLLK;
    uint32_t bCASSTest;
    uint32_t bGenericInfo;
    uint32_t bAbbreviateCity;
    uint32_t bMatchToDTSWanted;
    uint32_t bDPVCheck;
    uint32_t bCompatibilityFormatting;
    char sDPVLibName[kVrcNameTextSize];
    uint32_t bRetainPremises;
    PremiseRetentionRule *ptPremiseRetention;   // owned array
    uint64_t qwPremiseRetentionCount;
    PremiseRetentionState tRetentionState;
    uint32_t dwPremisePatternCount;
    char **ppsPremisePatterns;                  // owned string array, 96-byte texts
    int64_t iCloseSupp;
    int64_t iExtCloseSupp;
    int64_t iExt2CloseSupp;
    int64_t iPremPartCloseSupp;
    int64_t iStreetPartCloseSupp;
    int64_t iPlacePartCloseSupp;
    uint32_t dwNumberAssociation;
    uint32_t dwStreetAssociation;
    ResourceLists *ptResourceLists;             // owned
    uint32_t dwPostcodeElemCount;
    uint32_t dwOrganisationElemCount;
    uint32_t dwPremiseElemCount;
    uint32_t dwPlaceElemCount;
    uint32_t dwPOBoxElemCount;
    uint32_t dwStreetElemCount;
    uint32_t dwPersonElemCount;
    OLT *ptPostcodeElems;                       // owned sorted element sets
    OLT *ptOrganisationElems;
    OLT *ptPremiseElems;
    OLT *ptPlaceElems;
    OLT *ptPOBoxElems;
    OLT *ptStreetElems;
    OLT *ptPersonElems;
    uint32_t bSpecialOrgMatching;
    uint32_t dwNamesTolerance;
    uint32_t bPartPostcodeScan;
    uint32_t dwSearchLevel;                     // 0 (V), 1, 2 (E)
    uint64_t qwSuppressionSetCount;
    SuppressionSetEntry *ptSuppressionSets;     // owned array
    uint64_t qwSearchedSetCount;
    uint64_t *pqwSearchedSets;                  // owned: indexes into ptSuppressionSets, ascending
    uint32_t bSuppressAllow;
    CalendarDate tMailingDate;
    uint32_t dwBereavementDays;
    uint32_t dwBereavementMonths;
    uint32_t dwBereavementYears;
};

namespace kt::vrc {

// Fills the instance's settings from its CountryData and ini environments
// (read from the instance: country data, ini environment, layout
// environment, section, engine country, interactive flag, and as data id
// the code of the data set the session opened, else the base data id).
// Leaves both environments in mode 0 with the data id as key prefix. Returns 0 or
// the first failing step's status (-8619 from the item-name check, -1001
// for an allocation, -4343 for DPV with compatibility formatting in USA
// batch cleaning, the statuses of the country data and list calls); what
// was filled before a failure stays for DestroySettings.
StatusCode CreateSettings(VRCInstance *ptInstance);

// Frees everything CreateSettings and its steps hung on the record; safe on
// a partly filled or zeroed record and when called twice.
void DestroySettings(VerifySettings *ptSettings);

// count 0: *pppsArray NULL and 0. Otherwise a zeroed array of count pointers
// each to a zeroed text of size bytes; -1001 with psMessage signalled at
// level 1 when an allocation fails (texts already allocated stay in the
// array for FreeStringArray).
StatusCode AllocStringArray(char ***pppsArray, uint64_t qwCount, size_t nSize, const char *psMessage);

// Frees count texts of the array and the array; nothing for NULL.
void FreeStringArray(char **ppsArray, uint64_t qwCount);

}  // namespace kt::vrc
