// The verification engine's per-connection state: one EngineInstance per
// client connection, attached to the connection (the messaging layer's
// attached value keyed by DestroyEngineInstance) and so living exactly as
// long as it. The initialise request (2802) fills its settings and opens
// its data sources; each search request (2803) fills its input and search
// state and leaves the reply in its ReturnBlock.
//
// Memory: every pointer member is owned by the instance and allocated with
// the kernel's allocator (_AllocFixed and friends); ReleaseEngineInstance
// closes the sources, frees all of it and zeroes the instance, so a zeroed
// instance is an empty one. One connection's messages are served one at a
// time, so an instance is never used by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datastore/store_block_recycler.h"
#include "kt_base.h"
#include "kt_comms.h"
#include "kt_list.h"
#include "kt_engine_log.h"
#include "kt_lld.h"
#include "kt_vru.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/engine_element_array.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/settings/engine_rules.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/stages/engine_search_words.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/matching/engine_scan_state.h"
#include "verify/engine/scoring/engine_step_match.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/engine_country_driver_hooks.h"

namespace kt::vrc {
struct SearchRecord;
}  // namespace kt::vrc

namespace kt::engine {

// Text fields of the engine keep at most 95 characters.
inline constexpr size_t kEngineTextSize = 96;
// Elements of one component's batch or user item list.
inline constexpr uint32_t kEngineTokenItems = 624;

// One sub-item of a received component (read by the country post-processing).
struct EngineSubItem {
    uint32_t a, b, c;
    char text[kEngineTextSize];
};

// Words of one component: its text holds at most 95 characters and every
// word covers at least one.
inline constexpr size_t kEngineWords = 96;

// A run of the class sequence between word-separating characters.
struct EngineClassRun {
    int32_t first;
    int32_t last;
};

// One entry of the base table (in the instance's letter position pool):
// an input word (or sub-form) where a class occurs.
struct BaseEntry {
    uint32_t word;
    uint32_t subForm;              // 0 for a whole word
    uint64_t secondClass;
    uint64_t ruleNumber;           // the form's equivalence rule (from the equivalence result)
    uint32_t reserved;
    uint32_t formIndex;            // the form's index among the word's recorded forms
    uint64_t formNumber;           // the form's number in the store
};

// What the place lookup found for a token: its flags and the data groups
// (ObjectCode, level and the data positions) it found.
struct PlaceLookupGroup {
    uint32_t objectCode;
    uint32_t level;
    uint32_t count;
    uint64_t *positions;       // owned
};
struct PlaceLookupInfo {
    uint64_t flags;            // kPlaceLookup* bits
    uint32_t groupCount;
    PlaceLookupGroup *groups;  // owned
    uint32_t dataGroupCount;       // data groups the place lookup found
    MVSPlaceList **dataGroups;     // owned: each group with its entries {start, end}
    uint32_t selectedCount;        // groups the resolution chose (a place-position term searches them)
    MVSPlaceList **selected;       // owned array; points at groups of dataGroups
};

// One received input component, address or name.
// Character positions of a token's character-use table.
inline constexpr uint32_t kCharacterUsePositions = 96;

// One pre-processing replacement of an input token: the typed span
// [inputPosition, inputPosition + inputLength) became text, which starts at
// processedPosition of the token's working text.
struct TextReplacement {
    uint32_t inputPosition;
    uint32_t processedPosition;
    uint32_t inputLength;
    char text[kEngineTextSize];
};

struct EngineToken {
    uint32_t componentNumber;  // the client's index of the component
    uint32_t inputLine;
    uint32_t lineMark;         // 0 none, 1 valid postcode, 2 badly formed postcode
    uint32_t secondLineMark;
    uint64_t objectBits;       // batch OR user pattern
    uint64_t batchBits;
    uint32_t batchCount;
    OLT batchItems[kEngineTokenItems];
    uint64_t userBits;
    uint32_t userCount;
    OLT userItems[kEngineTokenItems];
    char text[kEngineTextSize];
    char searchText[kEngineTextSize];
    char thirdText[kEngineTextSize];
    char fourthText[kEngineTextSize];
    char typedText[kEngineTextSize];  // the text as typed, before the pre-processing replacements
    uint32_t replacementCount;
    TextReplacement *replacements;    // owned; replacementCount records in the order received
    uint32_t unfilteredValue;
    uint32_t subItemCount;
    uint32_t subItemCapacity;
    EngineSubItem *subItems;   // owned
    char dictSearchText[kEngineTextSize];  // the search text as a dictionary stage searches it
    uint64_t wordUse;          // word-use bits set by the script markers (kWordUse*)
    PlaceLookupInfo placeLookup;
    // The base table's class arrays (one u64 per equivalence class each),
    // grown by the equivalence store as classes are handed out.
    uint64_t classCount;
    uint64_t *classCounts;     // owned
    uint64_t *classSizes;      // owned
    uint64_t *classStarts;     // owned
    // The base table of the component text: its words (forms of the
    // equivalence store), their positions, flags and weights, the class
    // sequence with its runs, and the classes that received entries.
    int32_t wordPositions[kEngineWords][kEngineWords];  // [w][0] first character, [w][k] sub-form k
    uint32_t wordFlags[kEngineWords];
    uint8_t formCount[kEngineWords];
    uint8_t inputWeight[kEngineWords];
    int32_t wordCount;
    int32_t wordWeightSum;
    uint64_t classSequence[kEngineWords];
    uint32_t classSequenceCount;
    EngineClassRun classRuns[kEngineWords];
    uint32_t classRunCount;
    uint64_t *touchedClasses;  // owned; every class given entries since the last build
    uint32_t touchedCount;
    uint32_t touchedCapacity;
    // Texts and marks of the search: the clean street text, the stage
    // masks (bit s for stage s) and the dictionary stage's marks.
    char cleanStreet[kEngineTextSize];
    uint32_t cleanStreetMade;
    uint32_t stageIn;
    uint32_t stageFirstWord;
    uint32_t stageLastWord;
    uint32_t stageLastWordPunct;
    uint32_t stageRightOfNumber;
    uint32_t stagePlaceLookup;
    uint32_t stageCleanStreet;
    uint32_t dictionaryMarkCount;
    uint32_t dictionaryMarkFlag;
    uint32_t searchCounters[3];  // per-search counters, zeroed when the token is read
    // Bit ObjectCode of every matrix cell that matched the whole token with
    // score 100 (set by the match matrix per candidate).
    uint64_t searchObjectMask;
    // Which element claimed each character of the component text in the
    // candidate being scored: ObjectCode + 1, level + 1, tag + 1; 0 free.
    uint32_t characterUse[kCharacterUsePositions][3];
    // Every position from here on is free in characterUse (the scoring
    // clears only the positions below it for the next candidate).
    uint32_t characterUseEnd;
    // The per-candidate fields of the tokenising and the base table follow
    // here as those are built.
};

// A counted array of tokens; records owned, zeroed when allocated.
struct EngineTokenArray {
    EngineToken *records;
    uint32_t count;
    uint32_t capacity;
};

// The growable request and reply block: it receives each request body and
// afterwards holds the reply. It only grows.
struct ReturnBlock {
    uint8_t *data;
    uint64_t capacity;
    uint64_t used;
};

// The per-search state, cleared by ResetSearchState before a search
// request is read.
struct SearchState {
    int64_t startTick;             // KTTickCount when the search started
    uint32_t timedOut;             // the time limit ran out, or the search ended with -8713
    uint32_t terminated;           // the client asked to stop, or the time limit ran out
    uint64_t resultsScored;        // match results scored at the current stage
    uint64_t stepsScored;          // step matches scored at the current stage
    uint32_t flatten;              // from the request header
    uint64_t maxMatches;           // from the request header
    uint32_t verifyLevel;
    uint32_t maxMatchesReached;
    uint32_t partialBestExpanded;
    uint32_t stage;
    uint32_t stagePhase;           // 0 none ... 6 scripted single-term drill-down
    uint32_t nameRecord;
    uint32_t tryPartial;
    // USA: a poor leaf match matched its premise number but missed a
    // sub-premise, so premise-level partial matching may follow.
    uint32_t usaPoorLeafPartial;
    uint32_t stopAtLatch;
    uint32_t streetExactHeld;
    int32_t bestStepScore;
    uint32_t lastWordUsed;         // a dictionary stage searched a token's last word
    uint32_t unresolvedRangeTagCount;
    // The best step candidate of the search (the tree scoring's interim
    // record) and, for FRX, its French partial characters and whether the
    // accreditation rules chose it.
    CategoryRecord interimBest;
    int32_t interimFrxPartialChars;
    uint32_t frxInterimBest;
    FrenchCommuneState frxCommune;
    uint32_t frxUniquePostcode;    // the input's postcode has a single address
    uint32_t frxSecondStreet;      // the French rules are searching a second street
    AUSTieBreakState ausTieBreak;
};

// The cache choices of the initialise request.
struct EngineCacheOptions {
    uint32_t storeInMemory;        // read the tree file whole into memory
    uint32_t storeObjectCache;     // object-cache depth of the store
    uint32_t sieveCacheMode;       // 0 to 2; the store's cache mode when 1 or 2
    uint32_t dictionaryWholeFile;
    uint32_t dictionaryAreaMask;   // bit n: cache the data area of ObjectCode n
    uint32_t dictionaryCount;
    uint32_t *dictionaryLevels;    // owned; dictionaryCount entries, 0xffff all levels
};

// One entry of the item order (the country's default order of elements).
struct ItemOrderRecord {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance;
    uint64_t flags;
};

// One suppression set of the initialise request. code names the set as
// the data set declares it; the set's file is <data directory>/<subsetFile>.sdp.
struct SuppressionSetInfo {
    char code[256];
    uint32_t ruleCount;
    PriorityRule *rules;           // owned: ruleCount compiled rules
    char subsetFile[256];
    void *setHandle;               // the opened set, none until the sources open
    uint32_t overlayItem;          // Overlay item index of the set's results
};

// What a search found for one suppression set; result i refers to set i.
// The cache and the result data are kept and freed by engine_suppression.cpp.
struct OVResultCacheEntry;
inline constexpr uint32_t kSuppressionMaxRules = 32;
struct SuppressionResult {
    SuppressionSetInfo *set;
    MatchRecord best;              // the set's own best match
    VisitedList visited;           // positions scored against the set
    LLD *resultData;               // owned; none until built
    uint32_t ruleResults[kSuppressionMaxRules];  // 1 held, 0 not
    uint32_t value;                // the number taken from the Overlay data
    OVResultCacheEntry *cacheEntries;  // owned; the Overlay lookups of the candidate
    uint32_t cacheCount;
    uint32_t cacheCapacity;
};

// The priority rule slots of an instance, in the request's order. The
// last five are sent for FRX only.
enum RuleSlot : uint32_t {
    kRuleEssential = 0,
    kRulePreferred,
    kRuleClose,
    kRuleStreetFailure,
    kRuleAcceptance,
    kRuleStreetExact,
    kRuleStreetCheck,
    kRulePoBoxCheck,
    kRuleRangeScan,
    kRuleAveConfTryPartial,
    kRuleLowConfTryPartial,
    kRulePartialPremise,
    kRulePartialStreet,
    kRulePartialPlace,
    kRuleReliableAddress,
    kRuleReliableTownChecked,
    kRuleReliableCodeUnique,
    kRuleSpecialPostcode,
    kRulePreferredCodeUnique,
    kRuleSlotCount
};
inline constexpr uint32_t kRuleSlotsSent = 14;  // slots every country sends

// The mailing and bereavement dates of the suppression settings.
enum SuppressionDate : uint32_t {
    kMailingDay = 0,
    kMailingMonth,
    kMailingYear,
    kBereavementDays,
    kBereavementMonths,
    kBereavementYears,
    kSuppressionDateCount
};

// An item constraint (used by the item-constraint check of the rules).
struct ItemConstraintRecord {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance;
    uint32_t editDistance;         // allowed edit distance
    uint64_t flags;
    uint32_t ceiling;              // confidence ceiling
};

// A mistake check: the MatchInfoBits to set when the element matched
// within the edit distance.
struct MistakeCheckRecord {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance;
    uint32_t editDistance;
    uint64_t infoBits;
};

// An element as (ObjectCode, level, tag).
struct ElementCode {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
};

// Two elements that may appear in the other order: the second element,
// the construct's text, the first element, and the flag.
struct OutOfOrderRecord {
    ElementCode second;
    char text[13];                 // at most 12 characters
    ElementCode first;
    uint32_t flag;                 // 0 or 1
};

// The country's element arrays, in the request's order.
enum CountryElementKind : uint32_t {
    kCountryPostcode = 0,
    kCountryOrganisation,
    kCountryPremise,
    kCountryPlace,
    kCountryPoBox,
    kCountryStreet,
    kCountryElementKinds
};

struct ExprNode;
struct DataForm;
struct AlignScratch;

// Engines of a stage.
inline constexpr uint32_t kStageEngineDictionary = 1;  // "MVS"
inline constexpr uint32_t kStageEngineSieve = 2;       // "SV"
inline constexpr uint32_t kStageEngineSieveScript = 3; // "SVS"

// The engine a stage asks and its options.
struct SearchStage {
    uint32_t engine;
    uint32_t oneTerm;              // "mvsoneterm"
    uint32_t resultsNotCounted;    // "ca"
    uint32_t immediate;            // mode 'i'
    uint32_t minStepMatches;       // "min:"
    uint32_t scoreParents;         // "sp"
    uint32_t scanTree;             // "st"
};

// One TermFilters entry: the filter elements of the terms whose token the
// expression holds for.
struct TermFilter {
    OLT *filters;                  // owned
    uint32_t count;
    ExprNode *expr;                // owned
};

struct EditDistanceRule {
    uint32_t distance;
    ExprNode *expr;                // owned
};

// Everything the stage scripts say about one stage.
struct StageScripts {
    SearchStage stage;
    ExprNode *terms;               // owned
    uint32_t filterCount;          // entries of the text (0: none)
    TermFilter *filters;           // owned; once parsed at least one record (an empty one for 0)
    uint32_t edCount;
    EditDistanceRule *edRules;     // owned
    uint32_t edDefault;
    uint32_t necessaryCount;
    ExprNode **necessary;          // owned
    uint32_t notPresentCount;
    ExprNode **notPresent;         // owned
    uint32_t minTerms;
    uint16_t stopAtLength;
    uint8_t *stopAt;               // owned: the compiled StopAt rule
    uint32_t stoppingConfidence;
};

inline constexpr uint32_t kMaxStages = 20;

// One ScriptVar entry.
struct ScriptVariable {
    char name[128];
    char value[256];
};

struct EngineStages {
    uint64_t count;                // stages in use (at most kMaxStages)
    StageScripts stages[kMaxStages];
    uint64_t variableCount;
    ScriptVariable *variables;     // owned
    uint32_t filtersFallback;      // 1 after a TermFilters text with "BF"
    uint32_t firstPlaceLookup[3];  // first stage of each PlaceLookupKind, 0xffff none
};

// What the initialise request (2802) sets in its first group of sections
// (the cache choices are set with the second group).
struct EngineSettings {
    // Header.
    char countryCode[4];           // upper case
    uint32_t country;              // EngineCountry
    uint32_t wholeStepText;        // drill-down steps compare whole texts (ESP, FRA, FRP)
    uint32_t stepLetters;          // letters of a drill-down step (5 AUS, GBR, USA, FRX; else 3)
    uint32_t searchMode;           // 0 N, 1 C/P, 2 U, 3 other, 4 E, 5 D, 6 S
    uint32_t enhancePartSpent;
    uint32_t interactive;
    // Suppression sets (search mode 6 only).
    uint32_t suppressionCount;
    uint64_t suppressAllow;        // bits whose deficits do not count for a suppression set
    SuppressionSetInfo *suppressionSets;     // owned
    SuppressionResult *suppressionResults;   // owned; one per set
    uint32_t suppressionDates[kSuppressionDateCount];
    // Work arrays and rules.
    uint32_t itemCount;            // N, at most 624
    OLT *unresolvedRangeTags;      // owned; N entries, not initialised
    OLT *identifiedElements;       // owned; N entries, not initialised
    uint32_t identifiedCount;      // entries of identifiedElements in use; 0 when a search starts
    uint32_t maxMapEntries;        // at most 3120
    uint32_t ruleEvalMode;
    PriorityRule rules[kRuleSlotCount];
    HLIST streetPermutations;      // owned; texts, case-insensitive order
    char *streetPermStorage;       // owned
    uint32_t streetPermCapacity;
    uint32_t streetPermUsed;
    uint64_t streetPermCount;      // entries of the street permutations list
    // General settings.
    char baseRangeChars[kEngineTextSize];  // the data set's range characters
    char userRangeChars[kEngineTextSize];  // ... as the caller changed them
    uint32_t flagWord;
    uint64_t morvaneThreshold;     // ms for one dictionary search, 0 none
    uint32_t certified;
    uint32_t amasTest;
    uint32_t numberAssociation;
    uint32_t streetAssociation;
    uint32_t formatCareOf;
    uint32_t preferredAddress;
    uint64_t adjustScore;
    uint32_t prioritisePostcode;
    uint32_t highResPostcode;
    uint32_t placeScan;
    uint32_t tokenScore;
    uint32_t namesTolerance;
    uint32_t rangeRetention;
    // UnusedTextInsertion may also take the text in the tokens of its two
    // elements. The initialise request carries no such switch, so it stays 0.
    uint32_t insertAroundElements;
    uint32_t sieveScoreGeneric;
    uint32_t numericPremise;       // 0: premise texts without a digit are not taken
    uint32_t itemConstraintCount;
    ItemConstraintRecord *itemConstraints;  // owned
    uint32_t mistakeCheckCount;
    MistakeCheckRecord *mistakeChecks;      // owned
    uint32_t rangeMatching;        // RangeMatching bits
    uint32_t itemOrderCount;
    ItemOrderRecord *itemOrder;    // owned
    uint32_t orgBeforeStreet;      // the item order has an organisation before the street
    uint32_t placeBeforeStreet;    // ... a place before the street
    uint32_t outOfOrderCount;
    OutOfOrderRecord *outOfOrder;  // owned
    ElementArray countryElements[kCountryElementKinds];
    // Stage scripts (count T, variables V).
    EngineStages stages;
    uint32_t stagesUseDictionary;  // some stage script names the dictionary engine
    // Set by later groups.
    ResourceWordList streetDescSearch;     // street descriptors for searching (sorted)
    ResourceWordList premSearchForms;      // premise forms for searching (sorted)
    EngineCacheOptions cache;
    VRUCertifiedSettings usaCertified;
};

// The data sources the instance opened; none while closed.
struct EngineSources {
    void *store;                   // data-store instance (the indexes are held by their stages)
    void *overlay;                 // Overlay access for the suppression sets
    uint32_t uspsOpened;           // this instance opened the USPS component
};

// The ignore masks of a search request, in its order.
enum EngineIgnoreMask : uint32_t {
    kIgnoreGeneric = 0,
    kIgnoreCountry,
    kIgnoreExtraCountry,
    kIgnorePartialPremise,
    kIgnorePartialStreet,
    kIgnorePartialPlace,
    kIgnoreMaskCount
};

// What the search request (2803) sets.
struct EngineInput {
    EngineTokenArray address;      // capacity 32 when initialised
    EngineTokenArray names;        // capacity 4 when initialised
    uint32_t namesPresent;
    uint32_t timeLimit;            // overall time limit in ms, 0 none
    uint64_t ignore[kIgnoreMaskCount];
    uint32_t poBoxFormatMask;      // the PO box forms of the input (u16 after the masks)
    uint32_t franceInput;
    // Pre-processing text replacements came with the search (the tokens'
    // replacements and typed texts are set). The search request carries
    // none, so the reader leaves it 0.
    uint32_t textReplacementsUsed;
    // Extra tokenised strings: count texts of kEngineTextSize bytes.
    uint32_t extraCount;
    uint32_t extraCapacity;
    char (*extraStrings)[kEngineTextSize];  // owned
    // USA certified lines for the USPS component (an opaque output setting,
    // six lines and a flag).
    char standardizedOutput[256];
    char usaLines[6][1025];
    uint32_t usaFlag;
    // The letter position pool of the base tables of this search.
    BaseEntry *letterPositions;    // owned
    uint64_t letterCapacity;
    uint64_t letterUsed;
};

inline constexpr uint32_t kMatrixDisplacements = 16;
inline constexpr uint32_t kMatrixDuplicateSwaps = 16;

// A cell that lost input words [start, end) to another in the matrix.
struct MatrixDisplacement {
    uint64_t winner;
    uint64_t displaced;
    int32_t start;
    int32_t end;
};

// Two duplicate-word cells whose order the conflict ordering exchanged.
struct DuplicateSwap {
    uint64_t listed;
    uint64_t listing;
};

// The match matrix's work arrays, kept between candidates and grown on
// demand (kernel allocator); freed by ReleaseEngineInstance.
struct MatrixWork {
    DataItem *scoreItems;          // owned: the candidate's element instances
    uint64_t scoreItemCapacity;    // grows by 16, new entries zeroed
    uint64_t scoreItemCount;       // items built for the current candidate
    MatrixCell *cells;             // owned: item * tokenCount + token
    int32_t capacity;              // cells (and order entries) allocated
    uint64_t *order;               // owned: the cells' sorted order
    uint64_t tokenCount;           // tokens of the current candidate
    int32_t *scoreTracing;         // owned
    uint64_t scoreTracingCapacity;
    ConflictEntry *conflictArray;  // owned; allocated once on first use
    MatrixDisplacement displacements[kMatrixDisplacements];
    uint32_t displacementCount;
    DuplicateSwap duplicateSwaps[kMatrixDuplicateSwaps];
    uint32_t duplicateSwapCount;
    ElementArray stageDontScore;   // the stage's elements not to score; items owned
};

// The matches of a search: the best record and the list of equivalent ones.
struct EngineMatches {
    MatchRecord best;
    MatchRecord *list;             // owned; each record owns its LLD and maps
    uint32_t count;
    uint32_t capacity;
    // FRX: the best premise matches with and without a premise suffix.
    MatchRecord frxBestWithSuffix;
    MatchRecord frxBestWithoutSuffix;
};

// The state the country rules keep for an instance, opaque to the engine:
// each part is defined, made when first needed and reached under
// verify/engine/rules/ (one accessor per part there); none while null. The
// engine meets it only through engine_country_state_hooks.h: the rules'
// per-search words are cleared with the search state, and every part is
// freed (and the pointer cleared) when the instance is released.
struct NameState;
struct FrxRuleState;
struct AusSearchState;
struct CountryRuleStates {
    NameState *names;              // name elements and the parsed names of the search
    FrxRuleState *frx;             // French classifier blocks and commune conflicts
    AusSearchState *aus;           // the Australian strategy's backups, DID and scoring arrays
};

struct EngineInstance {
    // Identity: the country from the initialise request, the rest from the
    // connection's current data set.
    char dataId[4];
    char additionalSets[256];      // comma-separated names of the additional data sets
    char dataDirectory[256];
    char indexBaseName[65];        // the data set's file name, kept whole
    char declaredSets[64];         // comma-separated additional data sets the data set declares
    void *dataSetRecord;           // the housekeeping header record (not owned)

    CommsConnection *connection;   // the connection that created the instance
    RemoteLogBuffer *log;          // engine log block (message 2856), owned
    uint32_t initialised;          // a 2802 succeeded since the last release

    EngineSettings settings;       // the initialise request's first group
    EngineScoringSettings scoring; // ... second group
    EngineWordSettings words;      // ... third group
    EngineCompareSettings compare; // ... fourth group and the work lists
    EngineEquivalences equiv;
    // The score threshold tables in force (kThresholdObjects entries each,
    // constant data; none until SetScoringThreshold chose them: the
    // defaults apply).
    const uint32_t *minThresholds;
    const uint32_t *highThresholds;
    // Scratch of the item comparison, grown on demand and kept for the
    // connection (kernel allocator): the data forms of the text compared,
    // and the form alignment's work records.
    DataForm *itemForms;
    uint32_t itemFormCapacity;
    AlignScratch *alignScratch;
    // Which texts of a tag the item comparison compares for the elements of
    // the mask's ObjectCodes (set per stage by the country rules): bit 0x1
    // only the aliases, bit 0x2 only the main text; 0 every text.
    uint32_t aliasMode;
    uint64_t aliasModeMask;
    EngineSources sources;
    EngineInput input;
    SearchState search;
    MatrixWork matrix;
    EngineMatches matches;
    StepMatchArray steps;
    DrillDownState drill;          // the drill-down index and its stages' state
    ScanState scan;
    ReturnBlock reply;
    PlaceLookupState placeLookupState;  // the running place lookup
    DictionaryState dictionary;    // the dictionary stage: indexes, terms, filters
    UspsSearchResult usps;         // what the last certified USA search left for the reply
    CountryRuleStates countryRules;  // the country rules' own state (owned by the rules)
    // The blocks of the LLD records the engine copies and drops on every
    // search, kept for the next copies (MergeKeptLLData, GiveBackLLData);
    // active from the instance's initialise on, drained on its release.
    store::BlockRecycler recordBlocks;
    // The last search request decoded (owned, made with new on the first
    // search): each search decodes into its storage.
    vrc::SearchRecord *searchRecord;
};

// ---- The glue's services to the rest of the engine -----------------------

// The instance attached to the connection; -8704 "VOV: Instance not
// created" when there is none or its last initialise request failed.
StatusCode GetEngineInstance(CommsConnection *connection, EngineInstance **instance);

// Makes room for n more bytes behind the reply's used length; -1001
// "Failed to extend data block" with the block unchanged.
StatusCode CheckReturnBlock(EngineInstance *instance, uint64_t n);

// Sends the text with its NUL under the message id (2852 progress, 2853
// start) without waiting, then polls the client: a waiting message ends
// the search (terminated flag). Nothing when already terminated. The
// status of the send.
StatusCode ReportProgress(EngineInstance *instance, const char *text, uint32_t messageId);

// Clears the search state.
void ResetSearchState(SearchState *state);

}  // namespace kt::engine
