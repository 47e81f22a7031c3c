// The French match information: what GetFRXMatchInfo settles for a chosen
// match after the search (ambiguity, town-checked flag, street-score
// downgrade, the SpecialPostcode, ReliableAddress, Preferred and Close
// rules, the input texts to retain) and the operations it is made of.
// The per-candidate checks (FRXMatchChecks), the street comparison
// (FRXDifferentStreets), GetTownCheckedFlag and IsNToken are declared
// with the engine's hooks.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

struct EngineInstance;

// Separator of the instance parts of a retained element text.
inline constexpr char kRetainPartMark = 17;
// Instance parts a retained element text is grouped from (instances 0-4).
inline constexpr uint32_t kRetainGroupParts = 5;

// Settles match->frx for one chosen match: isBest is 1 for the instance's
// best match, 0 for each further equivalent match. *swapFlag and
// *streetGroupAmbiguous start at 0 and are set by the classifier. 0, or
// -1001 when a list cannot grow (the step stops there).
StatusCode GetFRXMatchInfo(EngineInstance *instance, MatchRecord *match, uint32_t isBest, int32_t *swapFlag,
                           int32_t *streetGroupAmbiguous);

// Builds match->frx.retainItems from the instance's classified text
// blocks: one item per retained block, text items first, the texts of one
// element's instances joined into one item (instance 255). 0, or -1001.
StatusCode FRXGroupRetainItems(EngineInstance *instance, MatchRecord *match);

// Joins the element texts of items [0, count) as the grouping does and
// removes the items it consumed; with dropElements every element item goes
// too. items are sorted (element items grouped by element). Returns the
// new count, or -1001 when the scratch marks cannot be allocated.
int64_t FRXJoinElementItems(RetainItem *items, uint32_t count, bool dropElements);

// The retained text of block (at most 95 characters) into text (96 bytes);
// the block's lastChar, the token's later blocks and replacement positions
// follow a replacement of another length.
void FRXBuildRetainedText(EngineInstance *instance, uint32_t block, char *text);

// Adds {token, first, last} to the instance's commune conflicts unless
// listed already. 0, or -1001 when the list cannot grow.
StatusCode FRXAddCommuneConflict(EngineInstance *instance, uint32_t token, uint32_t first, uint32_t last);

// The street value of the stored match blocks downgraded by the street
// score thresholds (no match below MinStreetScoreClose, close below
// MinStreetScoreExact); 1 when it was downgraded.
uint32_t FRXDowngradeStreetMatch(EngineInstance *instance, const MatchRecord *match);

}  // namespace kt::engine
