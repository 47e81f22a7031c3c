// The engine log's trace of one received search component.
#pragma once

#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Writes the component into the instance's engine log: the compact form
// when the trace mask is exactly 8, the long form with the search-flow bit;
// nothing otherwise or when the instance has no log.
void TraceReceivedComponent(EngineInstance *instance, const kt::vrc::SearchComponent &component);

}  // namespace kt::engine
