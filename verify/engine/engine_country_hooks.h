// The engine's calls into the country rules. Until a country's rules are
// built each hook gives its neutral answer.
#pragma once

#include <cstdint>

#include "verify/engine/engine_instance.h"

namespace kt::engine {

// 1 when the country rules treat the token as an N-token (a token whose
// number belongs to no premise of its own), else 0.
uint32_t IsNToken(const EngineToken &token);

}  // namespace kt::engine
