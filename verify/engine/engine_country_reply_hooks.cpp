// The neutral answer of the French certified value of the reply.
#include "verify/engine/engine_country_reply_hooks.h"

namespace kt::engine {

StatusCode FRXReturnCertifiedValue(EngineInstance *, MatchRecord *, ReplySink &out) { return out.U16(0); }

}  // namespace kt::engine
