// PLACEHOLDER until the drill-down reader lands: exported functions of
// kt_sieve.h that no other file of this folder defines yet, so that the
// library exports what its headers declare. They do nothing and answer
// KT_ERR_SIEVE_BAD_FUNCTION (or 0, NULL).
#include "kt_sieve.h"

extern "C" {

KT_API StatusCode KTSVIAccess(void *pvRequest) {
    if (pvRequest != nullptr) static_cast<RequestBlock *>(pvRequest)->iStatus = KT_ERR_SIEVE_BAD_FUNCTION;
    return KT_ERR_SIEVE_BAD_FUNCTION;
}

KT_API StatusCode Sieve_Search(SieveReader *, SviSearchRequest *) { return KT_ERR_SIEVE_BAD_FUNCTION; }
KT_API StatusCode BuildStageOneResults(SieveReader *, const StageLinkInfo *, uint32_t) {
    return KT_ERR_SIEVE_BAD_FUNCTION;
}
KT_API void ClearMatchReferences(SieveReader *) {}
KT_API StatusCode CheckThreshold(SieveReader *, uint32_t) { return KT_ERR_SIEVE_BAD_FUNCTION; }
KT_API SieveIndexContext *FindIndexFromOffset(SieveReader *, uint32_t) { return nullptr; }
KT_API uint32_t FindOffsetFromIndex(const SieveReader *, const SieveIndexContext *) { return 0; }
KT_API StatusCode ReadLinkInfo(SieveReader *, const StageOneKey *, StageLinkInfo **, uint32_t *, uint32_t *) {
    return KT_ERR_SIEVE_BAD_FUNCTION;
}
KT_API StatusCode SearchStageLinkExtensionIndex(SieveReader *) { return KT_ERR_SIEVE_BAD_FUNCTION; }

}  // extern "C"
