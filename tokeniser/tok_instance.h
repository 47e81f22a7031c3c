// The instance operations behind function codes 1, 2 and 4.
#pragma once

#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {

// Code 1. On success the new instance is in the header; on any failure
// everything made is freed and the slot is NULL.
StatusCode OpenInstance(TokOpenRequest *ptRequest);
// Code 2. A NULL instance gives 0. A failed release of the country list
// leaves the instance untouched; otherwise it is freed and the slot NULL.
StatusCode CloseInstance(TokRequest *ptRequest);
// Code 4. Buffers are written only on success.
StatusCode Tokenise(TokeniserInstance *inst, TokTokeniseRequest *ptRequest);

}  // namespace kt::tokeniser
