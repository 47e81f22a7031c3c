// The word lists and name resources of the initialise request.
#include "verify/engine/engine_settings_words.h"

namespace kt::engine {

StatusCode ApplyWordLists(EngineInstance *, const kt::vrc::InitialiseRecord &) { return KT_OK; }
void ReleaseWordSettings(EngineWordSettings *) {}

}  // namespace kt::engine
