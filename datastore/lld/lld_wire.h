// The bounded reader of the LLDString wire form, for every reader of wire
// and file data inside the library (the exported KTLL2_UnpackStringToLLD has
// no length and trusts its string).
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

struct BlockRecycler;

// Reads one LLDString at *offset of buffer (length bytes in all); never reads
// at or past length. On success advances *offset past the string and
// replaces the LLD in *holder (freeing the old one). A string cut short or
// damaged (a count of elements that the bytes left cannot hold, a flag byte
// other than 0 or 1) gives KT_ERR_LL2_INCONSISTENT before anything is
// allocated for those elements; memory exhaustion gives KT_ERR_NO_MEMORY.
// On failure the partly built record is freed, *holder is left alone and
// *offset stands where reading stopped. A none buffer, offset or holder, or
// an offset past length, gives KT_ERR_LL2_INCONSISTENT. Range items read
// have "wPsMatchMax" 0xffff: the match text arrives already cut.
StatusCode UnpackLLDString(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder);
// The same, with every block of the new record taken from kept and the
// record it replaces given back there (see store_block_recycler.h; none:
// _AllocFixed and KTFreeFixed), so that a reader that gives its records back
// unpacks the next one without allocating. The record is made of ordinary
// blocks: KTLL2_DestroyData frees it as any other.
StatusCode UnpackLLDString(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder,
                           BlockRecycler *kept);

// Bytes that PackLLDToString appends for lld under mask (a none lld counts
// as an empty record).
uint64_t PackedLLDSize(const LLD *lld, uint64_t mask);

}  // namespace kt::store
