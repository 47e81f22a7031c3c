// The French pre-processing is not built yet: its code is refused rather
// than pretending to have done the work.
#include "tokeniser/tok_internal.h"

StatusCode FRAPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
