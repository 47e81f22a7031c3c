// The street candidates of a stage: every data position the tree scoring
// scored as a street (or organisation, PO box) candidate, with its map.
// The instance owns the array; each entry owns its map, which is allocated
// when the entry is first reserved and reused by every later search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/engine/engine_match.h"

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
};

// The step matches of the instance.
struct StepMatchArray {
    StepMatch *entries;            // owned
    uint64_t count;
    uint64_t capacity;             // entries that hold a map
    uint64_t cursor;               // the step match being processed
};

}  // namespace kt::engine
