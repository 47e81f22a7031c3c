// The certified value of a French ReturnAddress.
#include "verify/engine/engine_country_reply_hooks.h"

#include <cstdint>

#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// The value is the result of the SpecialPostcode rule for the match, 0 or
// 1, which the French match information settled after the search.
StatusCode FRXReturnCertifiedValue(EngineInstance *, MatchRecord *match, ReplySink &out) {
    return out.U16(match != nullptr ? static_cast<uint16_t>(match->frx.specialPostcode) : 0);
}

}  // namespace kt::engine
