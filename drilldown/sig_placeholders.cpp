// Placeholders of the drill-down glue while its parts are being built; each
// is removed from here when its real definition lands.
#include "drilldown/sig_glue.h"
#include "kt_sieve_glue.h"

namespace kt::sig {

// ---- progress ----
StatusCode CheckAbort(SieveGlueInstance &) { return KT_OK; }

// ---- search post-processing ----
bool SplitZipPlusFour(const char *, char *, char tail[5]) {
    tail[0] = '\0';
    return false;
}
StatusCode TidyReturn(SieveGlueInstance &, SviSearchRequest &) { return KT_OK; }
StatusCode CheckEncapsulation(SieveGlueInstance &, SviSearchRequest &, const char *, SieveResult **results,
                              uint32_t *count) {
    *results = nullptr;
    *count = 0;
    return KT_OK;
}
void ClearPlusFours(SieveResult *, uint32_t) {}
uint32_t MatchTags(LLD *, const char *text, bool, SigTagMatch *match) {
    *match = SigTagMatch{};
    match->formStart = text;
    return 0;
}

// ---- step post-processing ----
StatusCode HandleBitmapSearch(SieveGlueInstance &, SigReply &, SviStepRequest &, const SigParents &, const char *) {
    return KT_OK;
}
StatusCode HandlePOBoxSearch(SieveGlueInstance &, SviStepRequest &, SigReply &, const char *, const SigParents &) {
    return KT_OK;
}
void ClearMatchedElements(SieveGlueInstance &instance) { instance.matchedElements.clear(); }

}  // namespace kt::sig

// ---- entry ----
extern "C" KT_API StatusCode KTSieveServerGlue(CommsConnection *) { return KT_OK; }
