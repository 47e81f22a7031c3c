// The first group of the initialise request's sections taken into an
// engine instance: the header, the suppression sets, the rule slots, the
// general settings, item constraints, mistake checks, item order,
// out-of-order constructs, the country element arrays and the stage
// scripts with their stop records.
#pragma once

#include "kt_base.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Takes the group's sections of the decoded request into an empty
// instance, in the request's order; the first failure ends it (what was
// set stays for the release). -1001 with the text of the allocation that
// failed; a stage parser's own status (-8707, -1001).
StatusCode ApplyGeneralSettings(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);

}  // namespace kt::engine
