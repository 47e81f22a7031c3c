// The bounded reader of the LLDString wire form, for every reader of wire
// and file data inside the library (the exported KTLL2_UnpackStringToLLD has
// no length and trusts its string).
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

// Reads one LLDString at *offset of buffer (length bytes in all); never reads
// at or past length. On success advances *offset past the string and
// replaces the LLD in *holder (freeing the old one). A string cut short gives
// KT_ERR_LL2_INCONSISTENT; memory exhaustion -1001. On failure the partly
// built record is freed, *holder is left alone, *offset lies somewhere
// inside the string.
StatusCode UnpackLLDString(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder);

// Bytes that PackLLDToString appends for lld under mask.
uint64_t PackedLLDSize(const LLD *lld, uint64_t mask);

}  // namespace kt::store
