#include "verify/engine/engine_country_reply_hooks.h"

namespace kt::engine {

StatusCode FRXReturnCertifiedValue(EngineInstance *, MatchRecord *, ReplySink &out) { return out.U16(0); }

StatusCode SgpFloorUnitProcess(EngineInstance *, MatchRecord *, std::string &) { return KT_OK; }

}  // namespace kt::engine
