// Placeholders of the single-line search while its parts are being built;
// each is removed from here when its real definition lands.
#include "dictionary/slg_glue.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"

namespace kt::slg {

// ---- glue ----
int CheckAbortCallback(void *) { return 0; }
StatusCode PollIfDue(MorvaneGlueInstance &) { return KT_OK; }
StatusCode CacheMakeRoom(MorvaneGlueInstance &, uint64_t) { return KT_OK; }
StatusCode CacheAdd(MorvaneGlueInstance &, SingleLineResult &, bool) { return KT_OK; }
void CacheReset(MorvaneGlueInstance &, uint32_t, uint32_t) {}
StatusCode ShareUnmatchedBlock(MorvaneGlueInstance &, const uint8_t *block, uint32_t, const uint8_t **shared) {
    *shared = block;
    return KT_OK;
}
StatusCode SendResults(MorvaneGlueInstance &, const SingleLineResult *const *, uint32_t, uint32_t, uint32_t) {
    return KT_OK;
}

// ---- match scoring ----
int ProcessMatchReport(MVSMatchReport *) { return 0; }
StatusCode SetRangeMemberText(LLD *, uint64_t, char **text) {
    if (text != nullptr) *text = nullptr;
    return KT_OK;
}

// ---- premise numbers ----
StatusCode SearchDatastoreForNumber(SlgMatchContext &, bool, const OLT *, uint32_t) { return KT_OK; }

}  // namespace kt::slg

// ---- entries ----
extern "C" KT_API StatusCode KTMorvaneServerGlue(CommsConnection *) { return KT_OK; }
extern "C" KT_API StatusCode KTUFMorvaneAPI(UFEngineRequest *ptRequest) {
    if (ptRequest != nullptr) ptRequest->iStatus = KT_ERR_UF_UNKNOWN_FUNCTION;
    return KT_ERR_UF_UNKNOWN_FUNCTION;
}
