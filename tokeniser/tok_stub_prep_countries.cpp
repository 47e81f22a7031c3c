// The GBR, DNK, SGP and USA pre-processing is not built yet: each code is
// refused rather than pretending to have done the work.
#include "tokeniser/tok_internal.h"

StatusCode GBRPreProcess(TokeniserInstance *, void *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode DNKPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode SGPPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode USAPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
