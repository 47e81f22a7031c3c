// The detail text of a request refused for a count or value beyond what
// the engine holds, by the section where the decoder stopped.
#pragma once

#include <cstdint>

namespace kt::engine {

// beyond: kt::vrc::kInitBeyondCount or kInitBeyondValue.
const char *InitialiseLimitText(uint32_t failedSection, uint32_t beyond);

}  // namespace kt::engine
