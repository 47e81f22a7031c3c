// The street candidates of a stage: every data position the tree scoring
// scored as a street (or organisation, PO box) candidate, with its map.
// The instance owns the array; each entry owns its map, which is allocated
// when the entry is first reserved and reused by every later search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

inline constexpr uint32_t kStepMatchGrowth = 8;

struct StepMatch {
    uint64_t position;             // the data position, bit 31 cleared
    MapEntry *map;                 // owned; the instance's maximum map size entries
    uint32_t mapCount;
    uint32_t objectCode;           // ObjectCode of the candidate's first object
    int32_t score;
    int32_t rejected;              // 1 when the StreetFail rule rejected the street
    int32_t ambiguity;             // street ambiguity mark
    int32_t leaf;                  // the position has no child object
    int32_t callerMark;            // the tree scoring caller's mark (the result mark)
    int32_t scanned;               // the records below it were scanned for results to the end
};

// The step matches of the instance, with an index of their positions so
// that the "already scored" check costs the same at any count: an
// open-addressed table of entry index + 1 (0 an empty slot), hashed by the
// entry's position, holding the first entry of each position among
// entries [0, indexed). Entries are added to it when a lookup needs them;
// an entry written below `indexed` (the array cut back and filled again)
// empties it.
struct StepMatchArray {
    StepMatch *entries;            // owned
    uint64_t count;
    uint64_t capacity;             // entries that hold a map
    uint64_t cursor;               // the step match being processed
    uint64_t *positionIndex;       // owned; indexCapacity slots
    uint64_t indexCapacity;        // a power of two, or 0
    uint64_t indexed;              // entries in the index
};

// Forgets the index (its slots are kept for reuse); called before an entry
// below `indexed` is written again.
void ForgetStepIndex(StepMatchArray &steps);
// Frees the index's slots.
void ReleaseStepIndex(StepMatchArray &steps);

}  // namespace kt::engine
