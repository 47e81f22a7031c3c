// What the result scanning and the partial matching keep in the instance:
// the premise stack, the visited data positions, the scan context of one
// ScanForResults call, the partial-match arrays and the copies of the last
// stored candidate's match blocks. Arrays keep their room for the life of
// the instance; a search empties them by setting the counts to 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

inline constexpr size_t kPremiseTextSize = 96;
inline constexpr uint32_t kPremiseStackGrowth = 10;
inline constexpr uint32_t kVisitedGrowth = 8;
inline constexpr uint32_t kPartialArrayGrowth = 100;

// One entry of the premise stack: input text the street candidate left.
struct PremiseStackEntry {
    char text[kPremiseTextSize];   // at most 95 characters, trimmed
    uint64_t pattern;              // object pattern of its token
    uint32_t textual;              // 1 when the text holds no digit
    uint32_t afterStreet;          // 1 when the text lies after the street
};

struct PremiseStack {
    PremiseStackEntry *entries;    // owned
    uint32_t count;
    uint32_t capacity;
    uint32_t hasDigit;             // some entry's text holds a digit
};

// Data positions already scored, with their street-ambiguity marks, and an
// index of the positions so that the "scored already" check costs the same
// at any count: an open-addressed table of entry index + 1 (0 an empty
// slot), hashed by position, holding entries [0, indexed). Callers that
// empty the list set count to 0 (the index notices and is emptied on the
// next check); callers that write positions in place call
// ForgetVisitedIndex.
struct VisitedList {
    uint64_t *positions;           // owned
    int32_t *ambiguity;            // owned; parallel to positions
    uint64_t count;
    uint64_t capacity;
    uint64_t *index;               // owned; indexCapacity slots
    uint64_t indexCapacity;        // a power of two, or 0
    uint64_t indexed;              // entries in the index
};

// What every ScoreResult call of one ScanForResults call needs.
struct ScanContext {
    MapEntry *map;
    uint32_t mapCount;
    int32_t stepValue;
    int32_t stepObject;
    LLD *candidate;                // the candidate position's merged LLD, owned while scanning
    uint64_t position;             // the position being scanned
};

// Candidate positions for partial matching, in descending order, no duplicates.
struct PartialMatchArray {
    uint64_t *positions;           // owned
    uint64_t count;
    uint64_t capacity;
};
enum PartialLevelIndex : uint32_t { kPartialPremise = 0, kPartialStreet = 1, kPartialPlace = 2, kPartialLevels = 3 };

inline constexpr size_t kStandardBlockCopySize = 3120;
inline constexpr size_t kWeightedBlockCopySize = 624;

struct ScanState {
    PremiseStack premises;
    VisitedList visited[2];        // [0] postcode step without SieveScoreGeneric, [1] otherwise
    ScanContext context;
    uint32_t stop;                 // set by the Australian scoring: end the scan
    PartialMatchArray partial[kPartialLevels];
    PartialMatchArray secondStreets;  // FRX: positions scored as second streets
    uint8_t *standardCopy;         // owned; kStandardBlockCopySize bytes once allocated
    uint8_t *weightedCopy;         // owned; kWeightedBlockCopySize bytes once allocated
    MatchRecord frxFirstStreet;    // FRX second-street mode: the first street's match
    uint8_t *scanInput;            // owned; the term scan's terms, stopwords and texts
    uint64_t scanInputBytes;       // room of scanInput
    OLT *elementPool;              // owned; the elements the term scan's terms point into
    uint64_t elementPoolCount;     // room of elementPool in elements
    // Running counts, compared before and after a piece of work: scans
    // below a candidate whose premise stack holds a number, and the leaf
    // records those scans matched.
    uint64_t numberScans;
    uint64_t numberLeaves;
};

// Frees everything the scan state owns and empties it.
void ReleaseScanState(ScanState *state);
void ReleaseVisitedList(VisitedList *list);
// Empties the index (its slots are kept); the next check indexes the
// entries again.
void ForgetVisitedIndex(VisitedList *list);

}  // namespace kt::engine
