// The comparison rules of an engine instance (the initialise request's
// fourth group of sections), the closing switches, the USA certified block,
// and the work lists that the scoring and the search use.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "verify/engine/engine_element_array.h"
#include "verify/engine/matrix/engine_retention_store.h"

namespace kt::vrc {
struct InitialiseRecord;
}

namespace kt::engine {

struct EngineInstance;
struct EngineToken;
class CompareMemo;

// Entries of a position order: one per ObjectCode 0-11.
inline constexpr uint32_t kPositionOrderEntries = 12;
// The position of an ObjectCode that no order names.
inline constexpr uint32_t kPositionUnordered = 99;

// A restriction on where element B may stand relative to element A.
struct RestrictPosRule {
    OLT first;                     // element A
    OLT second;                    // element B
    uint32_t left;                 // 1 B on A's left, 0 on its right
    uint32_t sameTokenExempt;      // 1: B on A's own token is exempt
    uint32_t scoreZero;            // 1: a breach scores the element 0
    uint32_t distance;
};

// Single-letter equivalence rules: parallel element and value arrays.
struct SingleEquivRules {
    uint32_t count;
    OLT *items;                    // owned; count entries
    uint32_t *values;              // owned; count entries
    uint64_t mask;                 // bit (ObjectCode mod 64) of each element
};

// Insertion of unmatched text: eleven u32 in the order sent.
struct UnusedTextRule {
    OLT elements[3];
    uint32_t values[2];
};

// A fixed outcome of a conflict between two elements: seven u32 in the
// order sent.
struct ConflictOverride {
    uint32_t value;
    OLT first;
    OLT second;
};

// Retention of unmatched text, read by the country post-processing.
struct RetainUnusedRule {
    int32_t number;                // sign-extended from the wire
    OLT first;
    OLT second;
    OLT third;
    uint32_t values[2];
    uint64_t value;
};

// A pair of elements whose sort order is reversed.
struct SortReversePair {
    OLT first;
    OLT second;
};

// ---- Entries of the work lists -------------------------------------------

// One competitor for the characters of a token while the match matrix is
// built; the list holds copies, its entry 0 the winner.
struct ConflictEntry {
    uint32_t resolved;
    uint32_t held;
    uint64_t cell;
    uint64_t dataItem;
    uint64_t ownIndex;
    uint64_t following[5];         // cells of the same street element after this one
    uint32_t followingCount;
    uint64_t preceding[5];         // ... and before it
    uint32_t precedingCount;
    uint32_t keepScoring;
    EngineToken *tokens;
    uint64_t tokenCount;
};

// Classes of one input word held by the input word list.
inline constexpr uint32_t kInputWordClasses = 96;
struct InputWordEntry {
    uint64_t token;
    uint64_t word;
    uint64_t classCount;
    uint64_t classes[kInputWordClasses];
};

// An input word whose classes equal those of another input word.
struct InputDuplicateEntry {
    uint64_t token;
    uint64_t wordPosition;
    uint64_t sameToken;            // 1 when the twin lies in the same token
};

// A plus-four code remembered for a USA street and postcode.
struct PlusFourEntry {
    uint64_t postcodePosition;
    uint64_t streetPosition;
    char premise[20];
    char plusFour[12];
};

struct EngineCompareSettings {
    ElementArray strictSubitemAlias;   // with mask
    ElementArray dontMask;             // with mask
    uint32_t restrictPosCount;
    RestrictPosRule *restrictPos;      // owned
    uint64_t restrictPosMask;          // bits of the A elements
    uint32_t defaultPosOrder[kPositionOrderEntries];     // indexed by ObjectCode
    uint32_t configuredPosOrder[kPositionOrderEntries];  // indexed by ObjectCode
    ElementArray checkSubItemOrder;    // with mask
    SingleEquivRules singleEquivs;
    ElementArray orgSpecial;           // no mask
    ElementArray subItemDistance;      // with mask
    ElementArray dontScorePoorLeaf;    // with mask
    uint32_t unusedTextCount;
    UnusedTextRule *unusedText;        // owned
    uint32_t conflictOverrideCount;
    ConflictOverride *conflictOverrides;  // owned
    uint32_t retainUnusedCount;
    RetainUnusedRule *retainUnused;    // owned
    ElementArray scoreContinue;        // with mask
    uint32_t sortReverseCount;
    SortReversePair *sortReverse;      // owned
    uint32_t postcodeAsPlace;
    uint32_t allowNullMatches;
    uint32_t forcePartialEval;
    // FRX only.
    uint32_t townCheckedThreshold;
    uint32_t minStreetScoreClose;
    uint32_t minStreetScoreExact;
    // Work lists, made once the request has been read.
    HLIST scoreRetention;              // ScoreRetentionEntry (engine_scoring.h), unique; kept by pointer,
                                       // the blocks owned by retentionStore
    RetentionStore retentionStore;     // the blocks of scoreRetention's entries, reused by every search
    CompareMemo *compareMemo;          // owned; comparisons by text while scoreRetention holds its entries
    HLIST conflicts;                   // ConflictEntry copies; user value the instance
    HLIST inputWords;                  // InputWordEntry, unsorted
    HLIST inputDuplicates;             // InputDuplicateEntry, unique
    HLIST plusFourRetention;           // PlusFourEntry, unique; USA only
};

// Takes the group's sections of the decoded request into the instance (the
// USA certified block into settings.usaCertified), builds the equivalence
// store from the equivalence texts and creates the work lists. Runs after
// the first three groups: the country and certified flag come from the
// instance's settings. On failure the instance holds consistent counts for
// ReleaseEngineInstance.
StatusCode ApplyComparisonRules(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);
// Frees what the group holds (the work lists too) and empties it.
void ReleaseCompareSettings(EngineCompareSettings *settings);

// Creates the work lists of the instance (the plus-four list for the USA
// only); -1001 with the list's text when one cannot be made.
StatusCode CreateCompareWorkLists(EngineInstance *instance);

// Comparators of the work lists (negative, 0 or positive).
// Score retention: SortScoreRetention of engine_scoring.h.
// Conflicts: the contest order of competing match-matrix cells
// (engine_conflict.cpp; the user value is the instance).
int CompareConflict(const void *a, const void *b, void *user);
// Input duplicates: descending by token, then by word position.
int CompareDuplicate(const void *a, const void *b, void *user);
// Plus-four retention: the USA rules' order (rules/rules_usa_plusfour.cpp).
int ComparePlusFour(const void *a, const void *b, void *user);

}  // namespace kt::engine
