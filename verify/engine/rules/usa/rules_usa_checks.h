// What the USA per-candidate checks share: the look-ups of the premise
// number and plus-four of an LLD, whether a range stands for the premise
// number, the sub-premise search below a candidate and the collection of
// plus-four retentions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Room of a premise number key and of a plus-four text (with the NUL), as
// the plus-four retention entries hold them.
inline constexpr size_t kUsaPremiseRoom = 20;
inline constexpr size_t kUsaPlusFourRoom = 12;

// 1 when a range object of the LLD has, on its first level, an item that
// stands for the premise number (premise, level 0, tag number 0).
uint32_t USARangeHoldsPremise(const LLD *lld);

// The premise number of the LLD (a premise tag, or else a range item
// standing for it, joined with its matched text) into text (room
// kUsaPremiseRoom). true when it is not empty and fits whole; a longer
// number is refused rather than cut, so that two different numbers never
// give one key.
bool UsaPremiseNumber(const LLD *lld, char (&text)[kUsaPremiseRoom]);
// The plus-four (postcode, level 1, tag 0) into text; true when not empty
// and it fits whole.
bool UsaPlusFour(const LLD *lld, char (&text)[kUsaPlusFourRoom]);

// Searches for a sub-premise near the candidate at position: from the
// candidate the store moves up until it reaches a premise or organisation
// or no longer lies below the scan's root, then walks that subtree depth
// first, reading every premise and range record, and stops at the first
// one holding a sub-premise (range items included). *found 1 then, else 0.
// The walk ends without failure where the store has no further position;
// the store is left where the walk began. 0 or the store's status.
StatusCode UsaSubPremiseNearby(EngineInstance *instance, uint64_t position, uint32_t *found);

// Adds {postcode position, street position, premise number, plus-four} of
// the candidate to the instance's plus-four retention list when the
// candidate has a plus-four, no sub-premise (range items included), is a
// leaf at position, has a range standing for its premise number
// (rangeHoldsPremise), a premise number and postcode and street positions
// on level 0. An entry whose key is listed already is not added. 0 or the
// list's status.
StatusCode UsaCollectPlusFour(EngineInstance *instance, const LLD *lld, uint64_t position, uint32_t rangeHoldsPremise);

}  // namespace kt::engine
