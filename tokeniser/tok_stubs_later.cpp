// Operations of the tokeniser's function codes that are not built yet:
// postcode splitting and the country pre-processing. Each
// refuses its code rather than pretending to have done the work.
#include "tokeniser/tok_internal.h"

StatusCode SplitPostcode(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode GBRPreProcess(TokeniserInstance *, void *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode DNKPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode SGPPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode USAPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode FRAPreProcess(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
StatusCode FRXPremSplit(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
