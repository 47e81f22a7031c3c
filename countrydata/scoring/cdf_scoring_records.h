// The records of the scoring and recognition settings of a CountryData
// handle and the block that holds them (ScoringBlock). Element records are
// OLTs {object, level, item}, KT_CDF_NONE where a part is absent. Every
// array and list of the block is owned by the handle and freed by
// DeleteScoringBlock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_list.h"
#include "kt_lld.h"

namespace kt::cdf {

// A growing array of elements (grown 10 records at a time).
struct ElementArray {
    OLT *ptElements;
    uint32_t dwCount;
    uint32_t dwCapacity;
};

// The element arrays of the handle, in this order.
enum ElementTable : uint32_t {
    kTableScanTextual = 0,          // ScanTextualElements
    kTableScanNoPartial,            // ScanNoPartialElements
    kTableCheckUnmatchedNumerics,   // CheckUnmatchedNumerics
    kTableScoreNumericalMatchAlways,
    kTableScoreCountMappedChars,
    kTableScoreCountUnmappedChars,
    kTableScoreInputBasedPafEquivs,
    kTableScoreStrictSubitemAlias,
    kTableScoreDontMask,
    kTableCheckSubItemOrder,
    kTableScoreOrgSpecial,
    kTableSubItemDistanceCount,
    kTableDontScorePoorLeaf,
    kTableGenderMatch,
    kTableScoreInputAbbreviations,
    kTableScorePAFAbbreviations,
    kTableScoreContinue,
    kElementTableCount  // 17
};

// A ScanStopwords entry.
struct ScanStopword {
    char *psText;  // owned copy of the rest of the line after the second comma
    int32_t iNumber;
    OLT tElement;
};

// The cache modes of CacheOptions, in block order.
enum CacheMode : uint32_t { kCacheN = 0, kCacheD, kCacheR, kCacheA, kCacheModeCount };

constexpr uint32_t kAllLevels = 0xffff;  // a dictionary cached with all its levels

// One CacheOptions block.
struct CacheOptionsBlock {
    uint32_t bWholeDatastore;      // "dts" A
    uint32_t dwDatastoreLevels;    // "dts" number
    uint32_t dwSieveIndex;         // "tpx", 0 to 2
    uint32_t bWholeMorvaneIndex;   // "mvx" 1
    uint32_t dwDictionaryCount;
    uint32_t *pdwDictionaryLevels; // owned, one per dictionary; kAllLevels for "A"
    uint32_t dwDataArea;           // bit n for object code n
};

// The lists of unique elements of the DontScore family and the other
// one-line element lists, in this order.
enum ElementList : uint32_t {
    kListDontScore = 0,
    kListDontScoreStreet,
    kListDontScorePartPrem,
    kListDontScorePartStreet,
    kListDontScorePartPlace,
    kListPremMismatchDontHitScore,
    kListGenericMismatchDontCount,
    kListScoreExactSmallStrings,
    kListScoreAbbreviations,
    kListScoreSkipWords,
    kElementListCount  // 10
};

// The French (FRX) word lists and the premise patterns: unique string
// lists (FrenchPrepositionForms sorted by WordCmp), in this order.
enum WordList : uint32_t {
    kWordsNonDepartement = 0,
    kWordsKeywordsToExpand,
    kWordsSubPremOrdinals,
    kWordsOrdinalSuffixMappings,
    kWordsFrenchPrepositionForms,
    kWordsRetentionExclusion,
    kWordsPremisePatterns,
    kWordListCount  // 7
};

constexpr size_t kSettingTextSize = 256;  // texts of at most 255 characters

// A ScoreWeighting entry.
struct ScoreWeightingEntry {
    char sElement[kSettingTextSize];  // without diacritics
    int32_t iWeight;
    uint32_t dwValueCount;            // commas of the value list plus one
    char sValues[kSettingTextSize];   // the text between the parentheses
};

// A ScoreCombinedTags entry.
struct CombinedTagEntry {
    char sElement[kSettingTextSize];
    HLIST hMembers;  // owned list of strings, in line order
};

// A ScorePrivateAliases or NonCertScorePrivateAliases entry.
struct PrivateAlias {
    OLT tElement;
    int32_t iFlags;
};

// A ScorePreferredOrder entry.
struct ElementPair {
    OLT tFirst;
    OLT tSecond;
};

// A PostcodeFormat%lu entry.
struct PostcodeFormatEntry {
    char sPattern[256];    // PAT
    char sLength[64];      // LEN
    uint32_t dwSubstitutions;  // SUB
    uint32_t dwMistakes;   // MIS
    uint32_t dwMarkerLength;   // LOC
    char sElement[256];    // OLT
    char sOutput[64];      // OUT
    uint32_t bCertified;   // CER
    uint32_t bNonCertified;    // CER
    uint32_t bMerge;       // MRG
};

// A SearchPartialPostcodes entry.
struct PartialPostcodeSearch {
    OLT tElement;
    int32_t iStart;
    int32_t iEnd;
};

// A POBoxFormat%lu entry.
struct POBoxFormatEntry {
    char sDescriptor[1024];  // DES
    char sPattern[256];      // PAT
    char sElement[256];      // OLT
    uint32_t bAll;           // ALL
    uint32_t bCTS;           // CTS
    uint32_t bOptionalNumber;  // OPT
};

constexpr size_t kRuleTextSize = 64;  // premise retention texts: at most 63 characters

// A PremiseRetention%d rule.
struct PremiseRetentionRule {
    char sPattern[kRuleTextSize];  // PAT:
    char sOutput[kRuleTextSize];   // OUT: or SPL:
    uint32_t bSplit;               // an SPL: line was seen
    char sCapture[kRuleTextSize];  // CAP:
    OLT tElement;                  // OLT:, all 0 without such a line
    uint32_t bAddLeft;             // ADD: Left
};

constexpr uint32_t kEquivRuleSlots = 16;

// The kinds of an equivalence rule slot.
enum EquivRuleKind : uint32_t { kEquivUndefined = 0, kEquivOlt = 1, kEquivOltExclusive = 2 };

// One equivalence rule slot; its list holds KTCDFEquivEntry records.
struct EquivRuleSlot {
    uint32_t dwKind;
    HLIST hEntries;
};

// A ScoreRestrictPos rule.
struct ScoreRestriction {
    OLT tFirst;
    OLT tSecond;
    uint32_t dwSide;          // 1 Left, 0 Right
    uint32_t dwFirstAnswer;   // 1 Yes, 0 No
    uint32_t dwSecondAnswer;  // 1 Yes, 0 No or absent
    int32_t iNumber;
};

constexpr uint32_t kRestrictOrderSize = 12;

// A BGXExcludeItem entry.
struct ElementExclusion {
    uint32_t dwTarget;  // object code, or KT_CDF_NONE for ALL
    OLT tElement;
    char sText[4];      // the first three characters of the written element
};

// A ScoreStrictSingleEquivs entry.
struct SingleEquiv {
    OLT tElement;
    int32_t iValue;
};

// An UnusedTextInsertion rule.
struct UnusedTextInsertionRule {
    OLT tA;
    OLT tB;
    OLT tC;
    int32_t iFirst;
    int32_t iSecond;
};

constexpr uint32_t kConflictOverrideSlots = 16;

// A ConflictOverrides entry.
struct ConflictOverride {
    uint32_t dwFlag;  // 1
    OLT tFirst;
    OLT tSecond;
};

// A RetainUnused rule.
struct RetainUnusedRule {
    int32_t iSide;  // -1 L, 1 R, else 0
    OLT tA;         // zero when the side is not 0
    OLT tB;
    OLT tC;
    int32_t iFirst;
    int32_t iSecond;
    int64_t iThird;
};

// A growing array of records reallocated one record at a time.
template <class Record>
struct RuleArray {
    Record *ptRecords;
    uint32_t dwCount;
};

// The block's part of the CountryData record (zeroed at creation).
struct ScoringBlock {
    // Element arrays, scan stop words and cache options.
    ElementArray atElements[kElementTableCount];
    ScanStopword *ptStopwords;
    uint32_t dwStopwordCount;
    uint32_t dwStopwordCapacity;
    CacheOptionsBlock atCache[kCacheModeCount];

    // Lists of unique elements (OLT), word lists.
    HLIST ahElements[kElementListCount];
    HLIST ahWords[kWordListCount];

    // Scoring lists and values.
    uint64_t qwScoreCombined;       // bit n for object code n
    HLIST hScoreWeighting;          // ScoreWeightingEntry, in line order
    int32_t aiNameTolerance[3];     // R, S, E
    HLIST hCombinedTags;            // CombinedTagEntry, in line order
    HLIST ahPrivateAliases[2];      // PrivateAlias, unique; [1] certified, [0] non-certified
    HLIST hPreferredOrder;          // ElementPair, unique
    HLIST hScoreObjectOrder;        // u32 object codes, unique, in written order

    // Postcode and PO box recognition.
    char sPostcodeSpacing[32];
    HLIST hPostcodeAlphaSubs;       // strings of at most 1023 characters
    HLIST hPostcodeNumericSubs;
    HLIST hPostcodeFormats;         // PostcodeFormatEntry, in format order
    HLIST hPartialPostcodes;        // PartialPostcodeSearch, unique
    HLIST hPOBoxFormats;            // POBoxFormatEntry, in format order

    // Scoring rules.
    uint32_t bPostcodeScanAllTokensExact;
    uint32_t bSieveScoreGeneric;
    HLIST hPremiseRetention;        // PremiseRetentionRule
    EquivRuleSlot atEquivRules[kEquivRuleSlots];
    uint32_t dwEquivRuleCount;
    RuleArray<ScoreRestriction> tRestrictions;
    uint32_t adwRestrictOrder[kRestrictOrderSize];
    uint32_t dwRestrictOrderCount;
    HLIST hExclusions;              // ElementExclusion
    RuleArray<SingleEquiv> tSingleEquivs;
    RuleArray<UnusedTextInsertionRule> tUnusedTextInsertions;
    ConflictOverride atConflictOverrides[kConflictOverrideSlots];
    uint32_t dwConflictOverrideCount;
    RuleArray<RetainUnusedRule> tRetainUnused;
    RuleArray<ElementPair> tSortReverse;
};

}  // namespace kt::cdf
