// The detail texts of the initialise request's limits.
#include "verify/engine/glue/engine_init_limits.h"

#include "verify/client/codecs/init_buffer_codec.h"

namespace kt::engine {

// Picks the refusal text for the section where decoding stopped. Only section 111 and the default
// look at beyond: 111 with kInitBeyondCount reports too many items, and with another value an item
// out of range. The other cases have one fixed text. The texts are literals, so the caller never
// frees them.
const char *InitialiseLimitText(uint32_t failedSection, uint32_t beyond) {
    switch (failedSection) {
        case 6: return "VOV: Too many suppression sets";
        case 8: return "VOV: Too many suppression rules";
        case 10: return "VOV: Too many items";
        case 11: return "VOV: Too many map entries";
        case 18: return "VOV: Too many stages";
        case 107: return "VOV: Equivalence rule entry out of range";
        case 111:
            return beyond == kt::vrc::kInitBeyondCount ? "VOV: Too many ScoreRestrictPosOrder items supplied."
                                                       : "VOV: ScoreRestrictPosOrder item out of range.";
        default:
            return beyond == kt::vrc::kInitBeyondCount ? "VOV: Too many entries in an initialise request list"
                                                       : "VOV: Initialise request value out of range";
    }
}

}  // namespace kt::engine
