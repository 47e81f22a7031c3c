// The result scoring's and the tree scoring's calls into the country rules,
// which live with their country's rules (rules/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/stages/engine_search_words.h"

namespace kt::engine {

inline constexpr uint32_t kNameMapEntries = 4;

// Australia's scoring of one result record (every stage but 4).
StatusCode AusScoreResult(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, int32_t stepObject,
                          uint32_t *ambiguousRange, LLD *lld, uint64_t position, int32_t streetAmbiguity);
// Australia: true for a candidate unit of another building than the one
// the input names: it maps a unit element (a premise at level 3) but no
// building number or lot (a premise at level 0), while the input holds a
// number before the street on the street's own line, the building number
// as Australian addresses are written ("UNIT 48, 3 BEACH ROAD" is not unit
// 3 of building 2, nor any unit of building 2). The map is the
// candidate's, as its scoring left it.
bool AusUnitOfAnotherBuilding(const EngineInstance *instance, const MapEntry *map, uint32_t count);
// Hands an Australian position to the strategy before it is scored.
// outFlags: 0x1 a delivery point lies below (do not score), 0x2 it is the
// only child.
StatusCode AusAddDIDPosition(EngineInstance *instance, LLD *lld, uint64_t objectBits, uint64_t position,
                             uint32_t *outFlags);
inline constexpr uint32_t kAusDidBelow = 0x1;
inline constexpr uint32_t kAusDidOnlyChild = 0x2;
// The street tie-break of certified Australian stage 4.
StatusCode AUSTieBreakProcess(EngineInstance *instance, AUSTieBreakState *state, uint32_t streetCheck,
                              const uint8_t *standard, LLD *lld, const MapEntry *map, uint32_t mapCount);

// The name scoring of a candidate: its name score and name bits, the name
// map (kNameMapEntries) and a copy of the best person record (the caller
// owns it; an earlier copy is released first).
StatusCode ScoreNames(EngineInstance *instance, uint64_t position, uint8_t *standard, uint32_t *nameScore,
                      uint64_t *nameInfo, MapEntry *nameMap, uint32_t *nameMapCount, LLD **person, uint32_t include);

// Extended element information of a stored candidate, ORed into its
// country information word.
void SetAUSElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo);
void SetGBRElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo);
void SetGBRElementExtendedInfo2(LLD *lld, MatchRecord *candidate);
void SetNLDElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo);
void SetDEUElementExtendedInfo(EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                               uint64_t *countryInfo);

// 1 when the candidate lies on another street than the match (French rules).
uint32_t FRXDifferentStreets(const MatchRecord *match, const MatchRecord *candidate, const LLD *lld,
                             const MapEntry *map, uint32_t mapCount);
// The town-checked flag of a French record against the threshold.
uint32_t GetTownCheckedFlag(const LLD *lld, uint32_t threshold);
// The partial candidates of a failed USA street below the limit position.
StatusCode USAAddPartialMatches(EngineInstance *instance, LLD *lld, uint64_t limitPosition);

// Singapore (rules/rules_sgp_street_words.cpp).
// True when a word of the street phrase of an input line that holds the
// candidate's street match (or, when the map maps no street, its block's
// match) is not the candidate's: no other element took it, and it is no
// typo (at most one edit, two in a word of eight letters or more) of a
// word of the candidate's street name, nor a descriptor that the street's
// match spans and that abbreviates one of those words (AVE for AVENUE;
// AVENUE typed is not STREET). The candidate's street is then another
// street that shares some of the typed words (BEDOK NORTH AVENUE 1 typed,
// BEDOK RESERVOIR ROAD matched on BEDOK alone).
// The street phrase follows the line's first number (a building's name
// comes before the block) and, where the line holds every word of the
// street's name, ends with the last word the street's match covers or the
// last descriptor (a building's name may follow). Words holding a digit
// (block, floor-unit and the number that ends a street name, which the
// numeric check weighs), single letters (a block's suffix) and the
// country's premise forms (BLK) are not weighed. False when the LLD holds
// no street name.
bool SgpStreetLeavesTypedWords(const EngineInstance *instance, const LLD *lld, const MapEntry *map,
                               uint32_t mapCount);

}  // namespace kt::engine
