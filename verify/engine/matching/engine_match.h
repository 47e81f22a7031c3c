// The engine's record of one scored candidate (MatchRecord), the map that
// assigns spans of the input to the candidate's elements (MapEntry), and
// the operations over both: life cycle, map look-ups, the item-order check,
// the unresolved-range test and the country rules that may keep a
// candidate despite its score.
//
// Ownership: a record owns its LLD, its map and its second map (kernel
// allocator). A record copied with sharing shares the source's LLD and map;
// only one of the two may later be reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;

// An instance number above this stands for any instance of the element in
// map look-ups and in the rules (instances are 0-4).
inline constexpr uint32_t kLastInstance = 4;
inline constexpr bool IsAnyInstance(uint32_t instance) { return instance > kLastInstance; }

// One assignment of an input span to a data element. A map is an array of
// them ordered by token and character position.
struct MapEntry {
    uint32_t token;                // index of the input token
    int32_t first;                 // first character of the span in the token's text
    int32_t last;                  // last character of the span (inclusive)
    uint32_t objectCode;           // the element (OLT) ...
    uint32_t level;
    uint32_t tag;
    uint32_t instance;             // ... and its sub-item (0-4); IsAnyInstance: any
    uint32_t alias;                // alias number used (0 = main text)
    uint32_t matchMode;            // 0 plain, 1 abbreviated score, 2 word skip
    uint32_t score;                // item score 0-100 of the comparison
    uint32_t quality;              // quality mark 1, 2 or 3
    int32_t firstWord, lastWord;   // span in the token's words
    int32_t firstItem, lastItem;   // matched span of the data text's items
    int32_t variant;               // 1: matched a data form to an input of another second class
    int32_t unmatchedNumber;       // 1: the data text holds a number outside the matched part
};

// Sorts the first count entries in place by token and then, mode 1, by
// first character or, mode 2, by ObjectCode (mode 0: by token only). A
// stable exchange sort: neighbours swap only when strictly out of order.
void SortMap(MapEntry *map, uint32_t count, uint32_t mode);

// ---- The category record --------------------------------------------------

// Categories of the scoring, in the record's order.
enum MatchCategory : uint32_t {
    kCategoryStreet = 0,           // ObjectCode 3
    kCategoryPremise,              // 0
    kCategoryPostcode,             // 4
    kCategoryPlace,                // 6
    kCategoryPoBox,                // 5
    kCategoryOrganisation,         // 2
    kCategoryCount
};
inline constexpr size_t kCategoryElements = 52;  // index level * 13 + tag

struct CategoryBlock {
    uint32_t elementScores[kCategoryElements];
    uint32_t score;                // the category's score
};

// The candidate scoring's per-category results.
struct CategoryRecord {
    CategoryBlock blocks[kCategoryCount];
    uint32_t streetAdded;          // 1 when street and premise scores were added to the total
    uint32_t frxPlaceMapped;       // place (6,1,0) mapped
    uint32_t frxPlaceAliasNotDigit;  // place (6,1,0) mapped through an alias, its last mapped character no digit
    uint32_t frxPlaceSecondAlias;  // place (6,1,1) mapped through an alias
    uint32_t frxStreetScore2;      // FRX score of street (3,0,0) instance 2
    uint32_t frxStreetScore0;      // FRX score of street (3,0,0) instance 0
};

// ---- The match record ------------------------------------------------------

inline constexpr uint32_t kMatchSuffixEntries = 52;
inline constexpr uint32_t kSecondMapEntries = 4;
inline constexpr size_t kAusPremiseTextSize = 32;
inline constexpr uint32_t kNoConfidenceCeiling = 9;

// A premise-number suffix found in the input.
struct MatchSuffix {
    uint8_t letter;
    uint32_t premiseNumber;
    uint32_t level;
    uint32_t tag;
    uint32_t component;            // input component id
};

// An element of the French comparison block's list: a field above 12
// (object), 4 (level), 13 (tag) or 5 (instance) stands for any.
struct FrenchListElement {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance;
};
inline constexpr uint32_t kFrenchListElements = 16;

// One input text a French match retains: an element's text (its
// instances joined by byte 17) or a plain text with its keyword class.
inline constexpr size_t kRetainTextSize = 96;
struct RetainItem {
    char text[kRetainTextSize];
    uint32_t retainAsText;         // 1 plain text, 0 the text of element
    uint32_t keywordFound;
    uint32_t keywordIndex;
    FrenchListElement element;     // instance 255 once the element's texts are joined
    uint32_t tokenIndex;
    uint32_t inputLine;
    uint32_t unusedFlags;          // 1 whole component, 2 part, 0x400 after, 0x800 before the street
    uint32_t afnorLine;            // keyword line of a text item, 0 for an element item
};

// The French match information of a match: filled after the search,
// read by the post-processing and the reply writer. The two lists are
// owned (kernel allocator) and freed by ResetMatch.
struct FRXMatchInfo {
    uint32_t ambiguous;
    RetainItem *retainItems;
    uint32_t retainCount;
    uint32_t retainCapacity;
    FrenchListElement *incorrectElements;  // data elements the input names as something else
    uint32_t incorrectCount;
    uint32_t incorrectCapacity;    // grown by 10
    uint32_t reliableAddress;
    uint32_t specialPostcode;
    uint32_t townChecked;
    uint32_t classifiedUnmapped;
    uint32_t unplacedText;
    uint32_t communeChanged;
    uint32_t downgraded;           // the street value was downgraded by the street-score thresholds
    uint32_t hasL22;               // the candidate's data holds the second commune form (L22)
};

// Results of the FRX best-match comparisons.
struct FrenchComparisonBlock {
    uint32_t equivalent;           // neither better nor worse than the best
    uint32_t slightlyWorse;        // worse than the best interim record, but close
    uint32_t interimCompared;      // the record was compared with the best interim record
    uint32_t elementCount;         // the French rules' element list
    FrenchListElement elements[kFrenchListElements];
};

struct MatchRecord {
    uint64_t objectsPresent;       // bit ObjectCode for every object of the LLD
    uint32_t score;
    CategoryRecord categories;
    uint32_t nameScore;
    uint32_t confidence;           // 0-9
    uint32_t elementDeficit;
    uint32_t mismatch;
    uint32_t inputCoverage;
    int32_t frxPartialChars;
    uint32_t dataCoverage;
    uint32_t subItemDistance;
    uint32_t alias;
    uint32_t exactMappings;
    uint32_t endPoints;
    uint32_t orderOverride;
    uint64_t genericInfo;
    uint64_t countryInfo;
    uint64_t extraInfo;
    uint64_t nameInfo;
    uint64_t matchFlags;
    uint32_t weightedScore;
    uint64_t scoreSum;
    uint32_t wordTotal;
    uint64_t matchedObjects;
    uint32_t poBoxFlag;
    // How near the candidate's postcode lies to the input's well-formed one:
    // 1 + the characters to change, insert or delete. A whole address is
    // measured when the input's postcode matched none of its own; a premise
    // or street partial, by the postcodes below it, when it may tie with
    // the best. 0: not measured (no such input postcode, no postcode).
    uint32_t postcodeDistance;
    uint32_t suffixCount;
    MatchSuffix suffixes[kMatchSuffixEntries];
    MapEntry *map;                 // owned; maximum map size entries once allocated
    uint32_t mapCount;
    // 1 once the map's spans were taken back to the input as typed, so that
    // no later post-processing call moves them again; follows the map when
    // the record is copied with sharing, 0 when a map is stored afresh.
    uint32_t mapTranslated;
    MapEntry *secondMap;           // owned; kSecondMapEntries entries once allocated
    uint32_t secondMapCount;
    LLD *lld;                      // owned
    uint32_t ausCheck[2];
    uint32_t confidenceCeiling;    // kNoConfidenceCeiling: none
    char ausPremiseText[kAusPremiseTextSize];
    uint32_t USASubPremiseExpected;
    uint32_t USARangeHoldsPremise;
    uint32_t USAPremiseExact;
    uint32_t USASubPremiseExact;
    uint32_t USAOrganisationExact;
    uint32_t ambiguous;
    FrenchComparisonBlock frxComparison;
    uint32_t DEUPremiseExact;
    uint32_t leaf;                 // FRX: the best partial match stands at a tree leaf
    FRXMatchInfo frx;              // French match information (lists owned)
};

// ---- Life cycle ------------------------------------------------------------

// Empties the record (every value 0, confidence ceiling 9); frees nothing.
void BlankMatch(MatchRecord *record);
// Frees the record's LLD, map and second map, then blanks it.
void ResetMatch(MatchRecord *record);
// Frees what ResetMatch frees and sets those pointers to none, leaving the
// rest as it is: for a record about to go, which needs no blanking.
void FreeMatchOwned(MatchRecord *record);
// Copies source into destination (the suffix list up to its count). With
// freeFirst the destination's own LLD and maps are freed first. With share
// the destination takes the source's LLD and map (and second map); without
// it those are null and 0 (the caller stores what it keeps with StoreMap).
// The map's translated flag travels with the map.
void CopyVOVMatch(MatchRecord *destination, const MatchRecord *source, uint32_t freeFirst, uint32_t share);
// Stores count entries into the record's map (secondMap 0; capacity the
// maximum map size) or second map (1; kSecondMapEntries). The array is
// allocated on first use and kept; storing the map clears the record's
// translated flag. -1001 "VOV: Unable to allocate map"
// with the record unchanged; -1000 when count exceeds the capacity.
StatusCode StoreMap(EngineInstance *instance, MatchRecord *record, uint32_t count, const MapEntry *entries,
                    uint32_t secondMap);
// The highest data position among the LLD's levels whose ObjectCode and
// level equal some entry's; 0 when none.
uint64_t HighestMap(const LLD *lld, const MapEntry *entries, uint32_t count);
// Frees the instance's match state: the best record, every record of the
// match list and the list, and the match matrix's work arrays.
void ReleaseMatchState(EngineInstance *instance);

// ---- Map look-ups ------------------------------------------------------------

// An element instance looked up in a map; IsAnyInstance(instance): any.
struct MapElement {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance;
};
bool MapEntryMatches(const MapEntry &entry, const MapElement &element);

// 1 when some entry matches; text receives the input text of every matching
// span (extended over following significant characters, up to the next
// span in the same token, plus the byte ending the run), never more than
// size - 1 characters. component: the component code of the last matching
// entry's token; firstIndex: the first matching entry.
uint32_t FindInMap(const EngineInstance *instance, const MapEntry *entries, uint32_t count, const MapElement &element,
                   char *text, size_t size, uint32_t *component, uint32_t *firstIndex);
// 1 and the match mode of the first matching entry; 0 (mode untouched) when none.
uint32_t FindMatchModeInMap(const EngineInstance *instance, const MapEntry *entries, uint32_t count,
                            const MapElement &element, uint32_t *mode);
// 1 when some entry matches; flag: the unmatched-number mark of the first
// matching entry that has it, else 0.
uint32_t FindUnmatchedNumInMap(const EngineInstance *instance, const MapEntry *entries, uint32_t count,
                               const MapElement &element, uint32_t *flag);
// Removes every matching entry, keeping the order of the rest.
void DeleteMapEntry(MapEntry *entries, uint32_t *count, const MapElement &element);

// ---- Checks ------------------------------------------------------------------

// The number of map entries out of the item order (the caller adds it to the
// mismatch count); excused receives how many the odd-order rules excused.
// Each counted or excused-not entry sets 0x10000000 (deficit 10) through
// SetInfo of the given type on information.
uint32_t CheckOrder(const EngineInstance *instance, const MapEntry *entries, uint32_t count, uint64_t *information,
                    uint32_t *excused, uint32_t infoType);
// Whether map entries index-1 and index form one of the country's
// out-of-order constructs, which excuses their order (engine_element_checks.cpp).
uint32_t OddOrder(const EngineInstance *instance, const MapEntry *entries, uint32_t count, uint32_t index);
// 1 when some object's first level carries KT_LLD_FLAG_TO_MERGE; ORs the
// ObjectCode bits of unresolved range items into mask (see the source).
uint32_t CheckForUnresolved(LLD *lld, uint64_t *mask);
// 1 when the country rules let candidate count as possibly better than best.
uint32_t CountryMaybeBetter(const EngineInstance *instance, const MatchRecord &candidate, const MatchRecord &best);

}  // namespace kt::engine
