// Shared parts of the engine log: its cipher key setting and the
// component's registry key.
#ifndef KT_ENGINE_LOG_INTERNAL_H
#define KT_ENGINE_LOG_INTERNAL_H

#include <cstdint>
#include <string_view>

#include "kt_engine_log.h"

namespace kt::elg {

// The key used when the settings name none. Changing it makes files
// written before unreadable.
extern const uint32_t kDefaultKey[4];

// Reads a key of 32 hexadecimal digits (blanks around them ignored), the
// first 8 digits giving word 0; an empty text gives the default key. False,
// and key unchanged, for any other text.
bool ParseKey(std::string_view text, uint32_t key[4]);

}  // namespace kt::elg

#endif
