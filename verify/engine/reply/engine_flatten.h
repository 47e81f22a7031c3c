// Flattening of the search's matches: the best match and the list of
// equivalent ones become a list of single addresses. A partial match gives
// one match per leaf below it, a match whose range was left unresolved one
// match per value of the range (with ExpandableRanges).
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Flag-word bit: ranges are expanded into their values.
inline constexpr uint32_t kFlagExpandableRanges = 0x20000;
// Flat matches are grown this many records at a time.
inline constexpr uint32_t kFlatMatchGrowth = 10;

// Replaces instance->matches.best and the match list by their flat matches.
// Nothing is done when the best match has no LLD. When more flat matches
// arise than search.maxMatches allows (0: no limit), every match is dropped
// and search.maxMatchesReached is set; expanding a partial match sets
// search.partialBestExpanded. Each flat match owns its LLD and a copy of its
// source's second map; it has no map and no premise-number suffixes.
// Status 0, -1001 ("VOV: Unable to allocate more flat matches", "VOV:
// Unable to allocate flat matches", "VOV: Unable to allocate range match in
// flattening") or the status of a store scan or combination. After a
// failure the source matches are released and the flat matches made before
// it are in place; nothing is leaked.
StatusCode FlattenMatches(EngineInstance *instance);

// The member count of the range of the first range object whose first level
// has range data; 0 when there is none.
uint64_t RangeValueCount(const LLD *lld);
// 1 when the first range object has range data on its first level and the
// first item of that range has no match text (none or empty).
uint32_t HasUnresolvedRange(const LLD *lld);
// Writes the text of range value i (start + i * step, zero-padded to the
// item's digit count, or a single letter; a fraction range's first value
// with the start fraction, its last with the end fraction; a suffix range's
// first value with the start suffix) as the match text of the first item of
// the first range with data, its match limit 0xffff. 0 (nothing done
// without a range) or -1001 "VOV: Unable to allocate range match in
// flattening" with the item unchanged.
StatusCode SetRangeValue(LLD *lld, uint64_t i);
// 1 when source or leaf (either may be null) holds a null object
// (ObjectCode 9) and neither holds a premise object (ObjectCode 0).
uint32_t IsNullLeafWithoutPremise(const LLD *source, const LLD *leaf);

}  // namespace kt::engine
