// Internal to the best-match comparison: the country rules that may let a
// candidate with a lower score win (candidate-wins) or keep one with a
// higher score out (best-wins), and the comparison's trace writer.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// What the country rules read, and the two flags they set. The flags are
// only ever set to 1; a rule for a flag already 1 is passed over.
struct BetterMatchRuleArgs {
    const EngineInstance *instance;
    const MatchRecord *candidate;
    const MatchRecord *best;
    const LLD *candidateLld;       // may be null: rules needing data then fail
    const LLD *bestLld;
    const CategoryRecord *interim; // the search's best interim category record
    uint32_t bestWins;
    uint32_t candidateWins;
};

// Runs the rules of the instance's country (DEU, FRP, FRX without
// certification, GBR, NLD, SGF, USA) in their order; other countries have
// none. The certified FRX comparison is not among them.
void ApplyBetterMatchCountryRules(BetterMatchRuleArgs *args);

// Writes the text into the engine log while the scoring-detail trace bit is
// set; nothing when the instance has no log.
void BetterMatchTrace(const EngineInstance *instance, const char *text);

}  // namespace kt::engine
