// The body of the initialise request (message 2802): one record holding
// every section the client sends once per engine open, the encoder that
// writes it into a send buffer, the decoder that reads it back as the
// engine does, and a field dump (one line per field) for golden files and
// diagnostics.
//
// Byte layout. Numbers are little-endian; u16 and u32 are the low 16 and 32
// bits of the value. A text is its characters and one NUL. An element is
// three u16 (object, level, item; 0xffff any or none). An element list is a
// u16 count n and n elements. A compiled rule is a u16 length L and L bytes
// of rule code. A text list is a u32 count n and n texts. A fuzzy list is a
// u32 count n and n times {text, u16 form number}. Sections follow one
// another without padding or tags; the conditional ones are present only
// when the values already read say so.
//
//   1  country code                 text
//   2  engine country               u16
//   3  cleaning action              u16
//   4  EnhancePartSpent             u16
//   5  interactive flag             u16
//   6  S, searched set count        u16
//   7  SuppressAllow                u32                          S > 0
//   8  S sets: AdsName text, SubsetFile text, u16 first Overlay item,
//      u16 R, R compiled rules                                    S > 0
//   9  mailing day, month, year, bereavement days, months, years:
//      6 u16                                                      S > 0
//  10  N, items of objects 0-11     u16 (at most 624)
//  11  M, items and sub-items       u16 (at most 3120)
//  12  rule evaluation mode         u16
//  13  result rules                 14 compiled rules; 19 when FRX
//  14  data range items             text
//  15  range items                  text
//  16-31 one block of 42 bytes: u32 search flags, u32 threshold, u32 T
//      (stages, at most 20), u32 V (script variables), u16 Certification,
//      u16 AMASTest, u16 NumberAssociation, u16 StreetAssociation,
//      u16 FormatCareOf, u16 preferred address, u32 adjust score,
//      u16 PrioritisePostcode, u16 HighResPostcode, u16 PlaceScan,
//      u16 TokenScore, u16 NamesTolerance
//  32  range retention              u16
//  33  SieveScoreGeneric            u16
//  34  item constraints             u16 Q, Q records of 10 bytes
//  35  mistake checks               u16 K, K records of 9 bytes
//  36  range matching               u32
//  37  item order                   u16 count, per entry u16 object, level,
//                                   item, sub-item and u32 flags
//  38  out-of-order constructs      u16 count, per entry element, element,
//                                   u16 NotSec, text (at most 12 characters)
//  39-44 postcode, organisation, premise, place, PO box, street elements:
//      six element lists
//  45  V texts (script variables); eight runs of T texts (engines, terms,
//      term filters, edit distances, necessary terms, terms not present,
//      minimum terms, stopping confidences); T compiled rules (stop at)
//  46  textual elements, 47 no-partial-scan elements: sorted element lists
//  48  scan stopwords               u16 count, per entry element, u16, text
//  49-55 don't score, at street, at partial premise, street and place,
//      premise mismatch, generic mismatch: seven sorted element lists
//  56  generic mismatch level       u32
//  57  unmatched numerics           sorted element list
//  58  private aliases              u16 count, per entry element, u16 flags
//  59  exact small strings          u16 length, sorted element list
//  60  preferred order              u16 count, per entry two elements
//  61  combined score bitmap        u32
//  62  score weights                u32 count, per entry element, u16
//                                   weight, u16 m, m u16 values
//  63  combined tags                u32 count, per entry element, u32 n,
//                                   n elements
//  64  characters to skip           text
//  65  abbreviations, 66 skip words: sorted element lists
//  67  object scoring order         u16 count, u16 each
//  68-71 numeric always, mapped and unmapped characters, input-based
//      equivalences: sorted element lists (generic elements expanded)
//  72  PO box descriptors           u16 count, texts
//  73  cache: u16 data store, levels, drill-down index, dictionary index,
//      dictionary data area, u16 D, D u16 dictionary levels
//  74-82 street descriptors (search, post-match, fuzzy), clean street
//      resources, premise forms (search, post-match, fuzzy), premise
//      suffixes (post-match, fuzzy): text lists, the fuzzy ones fuzzy lists
//  83-97 (FRX) lieu-dit, industrial area, non-PAF, line-2 and line-3
//      keywords (each post-match then fuzzy), keywords to expand,
//      preposition forms, retention exclusion words, sub-premise ordinals,
//      ordinal suffix mappings
//  98  secondary information: text list (full list), text list (complete
//      list, sorted)
//  99  care-of prefixes, 100 street prepositions, 101 titles: text lists
// 102  genders: as many texts as section 101 counts
// 103  name postfixes, 104 surname prefixes: text lists
// 105  score unfiltered             u16
// 106  street filters               text list
// 107  equivalence rules            u16 count, per rule u16 type, u16 n,
//                                   n times {u16 element index, u16 value}
// 108  strict sub-item alias, 109 don't mask: element lists
// 110  restricted positions         u16 count, per entry element, element,
//                                   three u16 switches, u16 number
// 111  restricted position order    u16 count (at most 12), u16 each (< 12)
// 112  sub-item order               element list
// 113  strict single equivalences   u16 count, per entry element, u16 value
// 114  special organisation, 115 sub-item distance, 116 poor leaf:
//      element lists
// 117  unused text insertions       u16 count, per entry three elements,
//                                   two u16
// 118  conflict overrides           u16 count, per entry u16, two elements
// 119  unused retention             u16 count, per entry i16 side, element,
//                                   element, u16, u16, element, u32
// 120  continue scoring             element list
// 121  reversed sort pairs          u16 count, per entry two elements
// 122  postcode as place, 123 allow null matches, 124 force partial
//      evaluation: u16 each
// 125-127 (FRX) town checked threshold, minimum street score close and
//      exact: u16 each
// 128  (USA with Certification) nine u16 (cache level code, DPV, LLK,
//      CompatibilityFormatting, CASSTest, GenericInfo, AbbreviateCity,
//      HandleExceptions, DPVCheck), then the text DPVLibName
// 129  equivalence texts, last entry of the country data first, up to the
//      end of the body (no count)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace kt::vrc {

// Engine countries whose sections differ.
inline constexpr uint16_t kInitCountryFRX = 8;
inline constexpr uint16_t kInitCountryUSA = 14;

// What the engine holds: items, items with sub-items, stages, elements of
// one list, restricted-position order entries, characters of a section 38
// text, searched sets and the rules of one set.
inline constexpr uint32_t kInitMaxItems = 624;
inline constexpr uint32_t kInitMaxSubItems = 3120;
inline constexpr uint32_t kInitMaxStages = 20;
inline constexpr uint32_t kInitMaxElements = 624;
inline constexpr uint32_t kInitMaxRestrictOrder = 12;
// Searched suppression sets (section 6) and the rule results of one set
// that the engine's reply carries (section 8).
inline constexpr uint32_t kInitMaxSearchedSets = 1;
inline constexpr uint32_t kInitMaxSetRules = 32;
inline constexpr size_t kInitMaxConstructText = 12;
// Why the decoder refused a body that was long enough (beyond): a count
// above what the engine holds, or a value outside its range.
inline constexpr uint32_t kInitBeyondNone = 0;
inline constexpr uint32_t kInitBeyondCount = 1;
inline constexpr uint32_t kInitBeyondValue = 2;
// Result rules of section 13.
inline constexpr size_t kInitResultRules = 14;
inline constexpr size_t kInitResultRulesFRX = 19;

struct InitElement {
    uint16_t object = 0;
    uint16_t level = 0;
    uint16_t item = 0;
    bool operator==(const InitElement &) const = default;
};
using InitElementList = std::vector<InitElement>;

// The byte code of one compiled rule (empty for an unset rule).
using InitRule = std::vector<uint8_t>;

struct InitSuppressionSet {
    std::string adsName;
    std::string subsetFile;
    uint16_t overlayItem = 0;
    std::vector<InitRule> rules;
};

struct InitOrderItem {
    uint16_t object = 0, level = 0, item = 0, subItem = 0;
    uint32_t flags = 0;
};

struct InitOutOfOrder {
    InitElement first, second;
    uint16_t notSec = 0;
    std::string text;  // at most 12 characters
};

// One selected stage of section 45.
struct InitStage {
    std::string engine, terms, termFilter, editDistance, necessaryTerms, termsNotPresent, minTerms,
        stoppingConfidence;
    InitRule stopAt;
};

struct InitStopword {
    InitElement element;
    uint16_t number = 0;
    std::string text;
};

struct InitFlaggedElement {  // sections 58 and 113
    InitElement element;
    uint16_t value = 0;
};

struct InitElementPair {  // sections 60 and 121
    InitElement first, second;
};

struct InitScoreWeight {
    InitElement element;
    uint16_t weight = 0;
    std::vector<uint16_t> values;
};

struct InitCombinedTag {
    InitElement target;
    InitElementList sources;  // u32 count on the wire
};

struct InitCacheSettings {
    uint16_t datastore = 0, datastoreLevels = 0, sieveIndex = 0, morvaneIndex = 0, morvaneDataArea = 0;
    std::vector<uint16_t> dictionaryLevels;  // D entries
};

struct InitFuzzyWord {
    std::string text;
    uint16_t form = 0;
};
using InitTextList = std::vector<std::string>;
using InitFuzzyList = std::vector<InitFuzzyWord>;

struct InitTitle {  // sections 101 and 102
    std::string title;
    std::string gender;
};

struct InitEquivRule {
    uint16_t type = 0;
    std::vector<std::array<uint16_t, 2>> entries;  // element index, value
};

struct InitRestrictPos {
    InitElement first, second;
    std::array<uint16_t, 3> switches{};
    uint16_t number = 0;
};

struct InitTextInsertion {
    std::array<InitElement, 3> elements;
    std::array<uint16_t, 2> numbers{};
};

struct InitConflictOverride {
    uint16_t number = 0;
    InitElement first, second;
};

struct InitRetainRule {
    int16_t side = 0;
    InitElement first, second;
    uint16_t number1 = 0, number2 = 0;
    InitElement third;
    uint32_t number3 = 0;
};

struct InitUsaBlock {
    std::array<uint16_t, 9> values{};  // cache level code, DPV, ..., DPVCheck
    std::string dpvLibName;
};

// Every section of the body. Counts on the wire are the sizes of the
// vectors; the conditional sections are written when the values of
// sections 2, 6 and 20 say so (whatever the vectors hold otherwise).
struct InitialiseRecord {
    // 1-6
    std::string countryCode;
    uint16_t engineCountry = 0;
    uint16_t cleaningAction = 0;
    uint16_t enhancePartSpent = 0;
    uint16_t interactive = 0;
    // 7-9 (S = sets.size())
    uint32_t suppressAllow = 0;
    std::vector<InitSuppressionSet> sets;
    std::array<uint16_t, 6> dates{};  // mailing day, month, year; bereavement days, months, years
    // 10-13
    uint16_t itemCount = 0;
    uint16_t itemSubCount = 0;
    uint16_t ruleEval = 0;
    std::vector<InitRule> resultRules;  // 14, or 19 for FRX
    // 14-15
    std::string dataRangeItems;
    std::string rangeItems;
    // 16-31 (T = stages.size(), V = scriptVars.size())
    uint32_t searchFlags = 0;
    uint32_t threshold = 0;
    uint16_t certification = 0;
    uint16_t amasTest = 0;
    uint16_t numberAssociation = 0;
    uint16_t streetAssociation = 0;
    uint16_t formatCareOf = 0;
    uint16_t preferredAddress = 0;
    uint32_t adjustScore = 0;
    uint16_t prioritisePostcode = 0;
    uint16_t highResPostcode = 0;
    uint16_t placeScan = 0;
    uint16_t tokenScore = 0;
    uint16_t namesTolerance = 0;
    // 32-38
    uint16_t rangeRetention = 0;
    uint16_t sieveScoreGeneric = 0;
    std::vector<KTCDFItemConstraint> itemConstraints;
    std::vector<KTCDFMistakeCheck> mistakeChecks;
    uint32_t rangeMatching = 0;
    std::vector<InitOrderItem> itemOrder;
    std::vector<InitOutOfOrder> outOfOrder;
    // 39-44
    InitElementList postcodeElems, organisationElems, premiseElems, placeElems, poBoxElems, streetElems;
    // 45
    std::vector<std::string> scriptVars;
    std::vector<InitStage> stages;
    // 46-57
    InitElementList textualElements, noPartialScanElements;
    std::vector<InitStopword> scanStopwords;
    InitElementList dontScore, dontScoreStreet, dontScorePartialPremise, dontScorePartialStreet,
        dontScorePartialPlace, premMismatchDontHitScore, genericMismatchDontCount;
    uint32_t genericMismatchLevel = 0;
    InitElementList checkUnmatchedNumerics;
    // 58-73
    std::vector<InitFlaggedElement> privateAliases;
    uint16_t exactSmallStringLength = 0;
    InitElementList exactSmallStrings;
    std::vector<InitElementPair> preferredOrder;
    uint32_t combinedBitmap = 0;
    std::vector<InitScoreWeight> scoreWeights;
    std::vector<InitCombinedTag> combinedTags;
    std::string skipChars;
    InitElementList abbreviations, skipWords;
    std::vector<uint16_t> objectOrder;
    InitElementList numericScoreAlways, countMappedChars, countUnmappedChars, inputBasedEquivs;
    InitTextList poBoxDescriptors;  // u16 count on the wire
    InitCacheSettings cache;
    // 74-82
    InitTextList searchStreetDesc, postStreetDesc;
    InitFuzzyList fuzzyStreetDesc;
    InitTextList cleanStreetResources;
    InitTextList searchPremise, postPremise;
    InitFuzzyList fuzzyPremise;
    InitTextList postPremiseSuffix;
    InitFuzzyList fuzzyPremiseSuffix;
    // 83-97 (FRX)
    InitTextList postLieuDit;
    InitFuzzyList fuzzyLieuDit;
    InitTextList postIndustrialArea;
    InitFuzzyList fuzzyIndustrialArea;
    InitTextList postNonPAF;
    InitFuzzyList fuzzyNonPAF;
    InitTextList line2SubPremKeywords;
    InitFuzzyList fuzzyLine2SubPremKeywords;
    InitTextList line3SubPremKeywords;
    InitFuzzyList fuzzyLine3SubPremKeywords;
    InitTextList keywordsToExpand, frenchPrepositionForms, retentionExclusionWords, subPremOrdinals,
        ordinalSuffixMappings;
    // 98-104
    InitTextList secInfoFull, secInfoComplete;
    InitTextList careOfPrefixes, streetPrepositions;
    std::vector<InitTitle> titles;
    InitTextList namePostfixes, surnamePrefixes;
    // 105-127
    uint16_t scoreUnfiltered = 0;
    InitTextList streetFilters;
    std::vector<InitEquivRule> equivRules;
    InitElementList strictSubitemAlias, dontMask;
    std::vector<InitRestrictPos> restrictPos;
    std::vector<uint16_t> restrictPosOrder;
    InitElementList checkSubItemOrder;
    std::vector<InitFlaggedElement> strictSingleEquivs;
    InitElementList orgSpecial, subItemDistance, dontScorePoorLeaf;
    std::vector<InitTextInsertion> textInsertions;
    std::vector<InitConflictOverride> conflictOverrides;
    std::vector<InitRetainRule> retainUnused;
    InitElementList scoreContinue;
    std::vector<InitElementPair> sortReverse;
    uint16_t postcodeAsPlace = 0, allowNullMatches = 0, forcePartialEval = 0;
    uint16_t townCheckedThreshold = 0, minStreetScoreClose = 0, minStreetScoreExact = 0;  // FRX
    // 128 (USA with Certification)
    InitUsaBlock usa;
    // 129, in the order sent
    InitTextList equivalences;
};

// Appends the body of the record to the buffer. 0; -1001 "VRC: Couldn't
// extend send buffer" when the buffer cannot grow; -8619 with a "VRC: "
// detail naming the section when a count does not fit its field. What was
// appended before a failure stays in the buffer (the caller drops it).
StatusCode EncodeInitialiseBody(const InitialiseRecord &record, SendBuffer &buffer);

// Reads a whole body into record (cleared first) with the engine's
// conditions and limits (the counts of sections 10, 11, 18, the element
// lists, section 111, the section 38 texts). True when the body reads to
// exactly its end; false for a short body, a text without its NUL, a count
// or value beyond a limit, or bytes left over. On false, failedSection
// (when given) names the section that could not be read and beyond (when
// given) tells a count or value beyond its limit (kInitBeyond*) from a
// malformed body (kInitBeyondNone). Never reads outside the bytes and
// never allocates more than the bytes can hold.
bool DecodeInitialiseBody(const uint8_t *data, size_t size, InitialiseRecord &record,
                          uint32_t *failedSection = nullptr, uint32_t *beyond = nullptr);

// One line per field: "<section> <name> <value>\n", texts quoted with
// non-printing bytes as \xNN, rule code and records in hexadecimal.
std::string DumpInitialiseRecord(const InitialiseRecord &record);

}  // namespace kt::vrc
