// Postcode splitting is not built yet: its code is refused rather than
// pretending to have located a postcode.
#include "tokeniser/tok_internal.h"

StatusCode SplitPostcode(TokeniserInstance *) { return KT_ERR_TOK_BAD_FUNCTION; }
