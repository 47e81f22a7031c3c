// The match information words with the deficit rule, the overall search
// time-out check and the bit utilities every scoring step uses.
#pragma once

#include <cstdint>

#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Mask types of SetInfo.
inline constexpr uint32_t kInfoGeneric = 0;         // the generic ignore mask (full matches)
inline constexpr uint32_t kInfoPartialPremise = 1;
inline constexpr uint32_t kInfoPartialStreet = 2;
inline constexpr uint32_t kInfoPartialPlace = 3;
inline constexpr uint32_t kInfoSuppression = 4;     // the generic mask OR SuppressAllow

// ORs bit into *word; the deficit, or 0 when the bit meets the ignore mask
// that type chooses (any other type: 0, the bit still set).
uint32_t SetInfo(const EngineInstance *instance, uint64_t *word, uint64_t bit, uint32_t deficit, uint32_t type);
// As SetInfo with the country ignore mask.
uint32_t SetExtInfo(const EngineInstance *instance, uint64_t *word, uint64_t bit, uint32_t deficit);

// Sets the terminated and timed-out flags when the request's time limit
// (0 none) has passed since the search started; the terminated flag.
uint32_t CheckTimeout(EngineInstance *instance);

uint32_t CountBits(uint64_t word);
// 1 when at least two bits are set.
uint32_t MultipleBits(uint64_t word);
// The number of the lowest set bit; 0 for 0.
uint32_t RightmostBitOffset(uint64_t word);

}  // namespace kt::engine
