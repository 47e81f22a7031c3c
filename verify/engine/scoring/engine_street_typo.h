// How near a candidate's street lies to the street as typed, counted in
// edits, for telling apart candidates that score alike when the typed
// street holds a typo the item scoring does not see (THE CRQSCENT against
// THE CRESCENT and THE CLOSE, both of which match THE alone).
#pragma once

#include <cstdint>
#include <string>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;

// Edits beyond which two texts count as far apart.
inline constexpr uint32_t kStreetTypoMost = 2;
// The distance given for texts farther apart, or when either is missing.
inline constexpr uint32_t kStreetTypoFar = kStreetTypoMost + 1;

// The edits (a letter replaced, left out, put in, or two neighbouring
// letters swapped: one each) between first and second, or kStreetTypoFar
// when more than kStreetTypoMost.
uint32_t StreetTypoEdits(const char *first, const char *second);

// The street name of the LLD (its street object's first level, tags in
// order, joining characters read as blanks), in upper case; empty when it
// holds none.
std::string StreetTypoName(const LLD *lld);

// The edits between the street the map's street entry was matched in (the
// words of that input token holding no digit, in order) and the street
// name of the LLD (its street object's first level, tags in order);
// kStreetTypoFar when the map maps no street or the LLD holds none.
// *token (when given) receives the input token the street was matched in,
// kStreetTypoNoToken when none.
uint32_t StreetTypoDistance(const EngineInstance *instance, const LLD *lld, const MapEntry *map, uint32_t mapCount,
                            uint32_t *token = nullptr);

// Whether the input holds a postcode (a line marked as one, well formed or
// not): the postcode then tells the streets apart, and the typed street's
// edits are not weighed.
bool StreetTypoPostcodeTyped(const EngineInstance *instance);

// The token given when a map maps no street.
inline constexpr uint32_t kStreetTypoNoToken = UINT32_MAX;

// The edits of the two candidates' streets from the typed street, each
// matched in the same input token (a street matched in a building line, as
// BEECH HILL in BEECH HALL, is not measured against one matched in the
// street line); both kStreetTypoFar when the tokens differ.
struct StreetTypoPair {
    uint32_t candidate;
    uint32_t best;
};
StreetTypoPair StreetTypoCompare(const EngineInstance *instance, const LLD *candidateLld, const MapEntry *candidateMap,
                                 uint32_t candidateMapCount, const LLD *bestLld, const MapEntry *bestMap,
                                 uint32_t bestMapCount);

}  // namespace kt::engine
