// PLACEHOLDER until the drill-down reader lands: exported functions of
// kt_sieve.h that no other file of this folder defines yet, so that the
// library exports what its headers declare. They do nothing and answer
// KT_ERR_SIEVE_BAD_FUNCTION (or 0, NULL).
#include "kt_sieve.h"

extern "C" {

KT_API StatusCode Sieve_Step(SieveReader *, SviStepRequest *) { return KT_ERR_SIEVE_BAD_FUNCTION; }
KT_API void ClearStepReferences(SieveReader *) {}
KT_API StatusCode ReadBitmaps(SieveReader *, const SieveResult *, uint32_t) { return KT_ERR_SIEVE_BAD_FUNCTION; }

}  // extern "C"
