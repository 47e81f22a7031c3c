// Whether a scored candidate beats the best match held so far: total
// scores with the country's PreferredAddress and AdjustScore settings, the
// country rules that let a lower score win or keep a higher one out,
// tie-breaks on the records' counters, the name confirmation and, for
// France, the accreditation comparison, equivalence and ambiguity marks
// and the best premise records with and without a suffix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// AdjustScore bits.
inline constexpr uint64_t kAdjustConfidence = 0x1;   // P
inline constexpr uint64_t kAdjustHigherConfidence = 0x2;  // H
inline constexpr uint64_t kAdjustFewerAliases = 0x4; // A
inline constexpr uint64_t kAdjustCountryRules = 0x8; // C

// Compares candidate with best. maybeBetter: CountryMaybeBetter as the
// caller computed it; suppressionUsed: the candidate is scored for a
// suppression set; partialLevel: 0 full, 1 premise, 2 street, 3 place.
// *better receives 1 when the candidate wins. 0, or the status of storing
// a French best premise record.
StatusCode BetterMatch(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                       const MapEntry *map, uint32_t mapCount, uint32_t preferredAddress, uint64_t adjustScore,
                       uint32_t maybeBetter, uint32_t suppressionUsed, uint32_t partialLevel, uint32_t *better);

// A postcode at most this many characters from the input's counts as near.
inline constexpr uint32_t kNearPostcodeEdits = 2;

// Whether x's postcode lies nearer the input's than y's while the two are
// equal in every counter that tells matches apart (score, name score,
// mismatches, element deficit, aliases, input and data coverage, exact
// mappings, sub-item distance, end points, order override): both
// distances measured (MatchRecord::postcodeDistance), x's postcode at most
// kNearPostcodeEdits characters from the input's and fewer than y's. Two
// such addresses are otherwise one as good as the other, and the input's
// postcode, though mistyped, says which was meant.
bool NearerPostcode(const MatchRecord &x, const MatchRecord &y);

// Takes the premise (objectCode 0) or street (3) contribution out of the
// record; the map is not changed. The number of map entries walked.
uint32_t RemoveFromMatch(const EngineInstance *instance, MatchRecord *record, const MapEntry *map,
                         uint32_t mapCount, uint32_t objectCode);

}  // namespace kt::engine
