// Per-search words of the scoring that the French and Australian rules
// share with the generic engine: the French commune state, and the
// Australian street tie-break state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::engine {

// The best commune seen in a French search (for the Town Checked purposes
// of the French rules); cleared when the search starts and written only by
// the commune check of the accreditation comparison.
struct FrenchCommuneState {
    uint32_t placeScore;
    uint32_t postcodeScore;
    uint32_t communeScore;
    uint32_t communeAlias;         // the commune was mapped through an alias
    uint64_t token;                // token of the commune's map entry
    uint32_t span;                 // data-item span of that entry
    uint32_t townChecked;
};

inline constexpr size_t kAusTieBreakTextSize = 96;

// The Australian street tie-break of certified stage 4; cleared at the
// start of every Australian search.
struct AUSTieBreakState {
    uint32_t ExactStreetSeen;      // decided: an exact street was seen
    uint32_t CloseStreetSeen;
    uint32_t OtherTypeSeen;
    uint32_t OtherLocalitySeen;
    uint32_t OneNearMiss;          // the second-chance flag of the tree scoring
    int32_t NearMissBestScore;     // the second-chance score
    uint32_t RivalFound;           // an unresolved tie: no further positions are scored
    char StreetName[kAusTieBreakTextSize];
    char StreetType[kAusTieBreakTextSize];
    char StreetThird[kAusTieBreakTextSize];
    char Locality[kAusTieBreakTextSize];
    char Postcode[kAusTieBreakTextSize];
};

// "Best match" reads the state by these offsets.
static_assert(offsetof(AUSTieBreakState, ExactStreetSeen) == 0);
static_assert(offsetof(AUSTieBreakState, CloseStreetSeen) == 4);
static_assert(offsetof(AUSTieBreakState, OtherTypeSeen) == 8);
static_assert(offsetof(AUSTieBreakState, OtherLocalitySeen) == 12);
static_assert(offsetof(AUSTieBreakState, OneNearMiss) == 16);
static_assert(offsetof(AUSTieBreakState, NearMissBestScore) == 20);
static_assert(offsetof(AUSTieBreakState, RivalFound) == 24);
static_assert(offsetof(AUSTieBreakState, StreetName) == 28);
static_assert(offsetof(AUSTieBreakState, StreetType) == 124);
static_assert(offsetof(AUSTieBreakState, StreetThird) == 220);
static_assert(offsetof(AUSTieBreakState, Locality) == 316);
static_assert(offsetof(AUSTieBreakState, Postcode) == 412);
static_assert(sizeof(AUSTieBreakState) == 508);

}  // namespace kt::engine
