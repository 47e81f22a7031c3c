// Combining two LLD records, deep copies of their levels, the range member
// that a set of tags names, and the counters of the LLD dumps.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

struct BlockRecycler;

// Joins two records object by object into a new record stored in *result
// (whatever *result held is not freed) and merges it with the keep-range
// flag 0. Either record may be none. The object array has one slot per
// object code present; a record with two objects of one code does not fit it
// and gives KT_ERR_LL2_TOO_MANY_POS, an object code above 63
// KT_ERR_LL2_INCONSISTENT. When the record itself cannot be allocated
// *result is none and the status -1001; after any later failure *result
// holds the partial record for the caller to free.
StatusCode CombineLLD(const LLD *first, const LLD *second, LLD **result);
// The same, with every block of the new record taken from kept (see
// store_block_recycler.h; none: _AllocFixed), so that a caller that gives
// its records back to kept combines again without allocating. The record is
// made of ordinary blocks: KTLL2_DestroyData frees it as any other.
StatusCode CombineLLD(const LLD *first, const LLD *second, LLD **result, BlockRecycler *kept);

// *out = a new deep copy of level: every field, the ancillary bytes, the
// tags with their match numbers and texts, the range object with every item
// and its texts. On failure *out holds what was copied so far (freeable with
// KTLL2_DestroyLevel) and the failure is signalled. 0 or -1001.
StatusCode CopyLevel(const LLDLevel *level, LLDLevel **out);
// The same, with every block taken from kept (none: _AllocFixed).
StatusCode CopyLevel(const LLDLevel *level, LLDLevel **out, BlockRecycler *kept);

// The index (from 0) of the member of range that one of the tags names, or
// 0xffffffff when none does (also for none as range). The items are tried in
// chain order and the lowest member of the first item that fits is taken.
uint64_t ComputeRangeOffset(const LLDTag *tags, uint32_t tagCount, const RangeObject *range);

// How many LLD dumps and match-item dumps were begun in this process.
uint32_t LLDDumpCount();
uint32_t MatchItemsDumpCount();

// The letter of an object code in the dumps ('?' for a code without one).
char ObjectLetter(uint32_t code);

}  // namespace kt::store
