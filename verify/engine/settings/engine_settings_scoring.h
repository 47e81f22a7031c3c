// The scoring settings of an engine instance (the initialise request's
// second group of sections): the element arrays and tables of scoring, the
// PO box descriptors and the cache levels (the last go into the instance's
// EngineCacheOptions, which the opening of the data sources reads).
//
// Memory: every pointer is owned and allocated with the kernel allocator;
// ReleaseScoringSettings frees them. Counts always agree with what the
// arrays hold, also after a failed read, so that the release is safe.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_element_array.h"

namespace kt::vrc {
struct InitialiseRecord;
}

namespace kt::engine {

struct EngineInstance;

// A word that stops the result scan at an element.
struct ScanStopword {
    char *word;                    // owned
    uint32_t number;
    OLT element;
};

// Two elements whose scoring prefers first before second.
struct ScoreOrderPair {
    OLT first;
    OLT second;
};

// The weighting of one element and of its sub-items.
struct ScoreWeightingRecord {
    OLT element;
    uint32_t weight;
    uint32_t subItemCount;         // m; the three arrays exist only when m is not 0
    uint32_t *subItemWeights;      // owned, m entries
    uint32_t *subItemOverrides;    // owned, m entries, equal to the weights after reading
    uint32_t *subItemLengths;      // owned, m entries, zero after reading
};

// The elements whose tags merge into a target element.
struct TagMergeRecord {
    OLT target;
    OLT *sources;                  // owned
    uint64_t sourceCount;
};

// Elements per WeightedMatchBlock (one code byte each).
inline constexpr uint32_t kWeightedMatchBlockSize = 624;
// Bytes of the score-skip characters member (at most 31 characters kept).
inline constexpr uint32_t kScoreSkipCharsSize = 32;

struct EngineScoringSettings {
    ElementArray scanTextualElements;          // no mask
    ElementArray scanNoPartialElements;        // no mask
    uint32_t scanStopwordCount;
    ScanStopword *scanStopwords;               // owned
    ElementArray dontScore;
    ElementArray dontScoreStreet;
    ElementArray dontScorePartialPremise;
    ElementArray dontScorePartialStreet;
    ElementArray dontScorePartialPlace;
    ElementArray premMismatchDontHitScore;
    ElementArray genericMismatchDontCount;
    uint64_t genericMismatchLevel;             // 0x1 count mismatching elements, 0x2 per sub-item
    ElementArray checkUnmatchedNumerics;
    ElementArray scorePrivateAliases;          // mask of the elements
    uint32_t *scorePrivateAliasFlags;          // owned, parallel to scorePrivateAliases
    uint32_t scoreExactSmallStringLength;
    ElementArray scoreExactSmallStrings;
    uint32_t scorePreferredOrderCount;
    ScoreOrderPair *scorePreferredOrder;       // owned
    uint64_t scorePreferredOrderMask;          // ObjectCode bits of the first elements
    uint64_t scoreCombined;
    uint64_t scoreWeightingCount;
    ScoreWeightingRecord *scoreWeighting;      // owned
    uint8_t *weightedMatchBlock;               // owned, kWeightedMatchBlockSize bytes, none without weighting
    ScoreWeightingRecord *weightingWork;       // owned, scoreWeightingCount records filled per candidate
    uint64_t tagMergeCount;
    TagMergeRecord *tagMerges;                 // owned
    char scoreSkipChars[kScoreSkipCharsSize];  // the characters scoring skips
    uint32_t scoreSkipCharsLength;
    ElementArray scoreAbbreviations;
    ElementArray scoreSkipWords;
    uint32_t scoreObjectOrderCount;
    uint32_t *scoreObjectOrder;                // owned, ObjectCodes
    ElementArray scoreNumericalMatchAlways;
    ElementArray scoreCountMappedChars;
    ElementArray scoreCountUnmappedChars;
    ElementArray scoreInputBasedPafEquivs;
    uint32_t poBoxDescriptorCount;
    char **poBoxDescriptors;                   // owned, each owned (null after a failed read)
};

// Takes the group's sections of the decoded request into the instance, in
// the request's order, stopping at the first failure: 0, or -1001 with the
// text of the structure that could not be allocated.
StatusCode ApplyScoringSettings(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);
// Frees what the group holds and empties it.
void ReleaseScoringSettings(EngineScoringSettings *settings);

}  // namespace kt::engine
