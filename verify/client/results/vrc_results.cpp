// The results side of the verification engine plugin: result count,
// one result for the framework's pick list, a result's formatted address,
// a change of layout (the matches rebuilt from the kept reply) and the end
// of a search.
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "verify/client/vrc_entry.h"
#include "verify/client/results/vrc_prepare.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {
namespace {

VRCMatch *MatchAt(VRCInstance *instance, uint64_t index) {
    if (index >= instance->tSearch.qwMatchCount) return nullptr;
    return &instance->tSearch.ptMatches[index];
}

StatusCode NoSuchResult() { return _ErrorSignal(KT_ERR_INDEX_PAST_END, "VRC: No such result", 1); }

uint64_t ItemFlags(const VRCInstance &instance, const VRCMatch &match) {
    const bool bottom = (match.qwMatchFlags & kVrcMatchPartial) == 0;
    uint64_t flags = 0;
    if (instance.tSearch.bPicklistMode != 0) {
        if (bottom) flags |= KT_UF_ITEM_BOTTOM;
        if (IsPublicAliasMatch(&match) != 0) flags |= KT_UF_ITEM_ALIAS_MATCH;
    } else {
        flags = KT_UF_ITEM_ALTERED_DATA | KT_UF_ITEM_DONT_FORMAT;
        if (bottom) flags |= KT_UF_ITEM_BOTTOM;
    }
    return flags;
}

}  // namespace

StatusCode EndSearch(VRCInstance *ptInstance) {
    DestroyMatches(ptInstance);
    ptInstance->tSearch = VrcSearchState{};
    ptInstance->qwChunkLength = 0;
    ptInstance->aqwDataPositions[0] = 0;
    return KT_OK;
}

StatusCode ResultCount(VRCInstance *ptInstance, UFEngineCountReply *ptReply) {
    ptReply->qwCount = ptInstance->tSearch.qwMatchCount;
    ptReply->qwTotal = ptInstance->tSearch.qwMatchCount;
    ptReply->dwBusy = 0;
    ptReply->dwTakeOver = 1;
    ptReply->ptMatchedElements = nullptr;
    ptReply->dwMatchedElementCount = 0;
    ptReply->iWarningStatus = 0;
    return KT_OK;
}

StatusCode GetResult(VRCInstance *ptInstance, UFEngineResultReply *ptReply) {
    const VRCMatch *match = MatchAt(ptInstance, ptReply->qwIndex);
    if (match == nullptr) return NoSuchResult();
    ptReply->qwItemFlags = ItemFlags(*ptInstance, *match);
    ptReply->qwDataRefCount = 0;
    ptReply->pqwDataRefs = nullptr;
    ptReply->ptLLD = match->ptData;
    ptReply->psPicklistText = match->sPicklistText;
    ptReply->psRangeText = nullptr;
    ptReply->dwScore = match->dwWeightedScore;
    ptReply->dwUnmatchedCount = match->dwUnusedCount;
    ptReply->pvUnmatched = match->ptUnusedLines;
    ptReply->dwMatchInfoCount = match->dwMatchInfoCount;
    ptReply->ptMatchInfo = match->ptMatchInfo;
    ptReply->pvOverlayDetails = match->ptOverlayDetails;
    ptReply->dwOverlayDetailCount = match->dwOverlayDetailCount;
    return KT_OK;
}

// The address stays the match's: the framework does not free an address
// that an engine formatted.
StatusCode GetFormattedResult(VRCInstance *ptInstance, UFEngineFormattedRequest *ptRequest) {
    const VRCMatch *match = MatchAt(ptInstance, ptRequest->qwIndex);
    if (match == nullptr) return NoSuchResult();
    ptRequest->ptAddress = match->ptFormatted;
    return KT_OK;
}

StatusCode SetLayout(VRCInstance *ptInstance, UFEngineLayoutRequest *ptRequest) {
    if (ptRequest->ptLayout == ptInstance->ptLayout) return KT_OK;
    ptInstance->ptLayout = ptRequest->ptLayout;
    // Placeholder matches of a batch search come from no reply: they stay.
    if (ptInstance->tSearch.qwMatchCount == 0 || ptInstance->qwChunkLength == 0) return KT_OK;
    DestroyMatches(ptInstance);
    const StatusCode status = RebuildReturnableAddress(ptInstance, ptInstance->pbyChunks, ptInstance->qwChunkLength);
    if (status != KT_OK) return status;
    // The same matches as the search kept: an interactive search dropped
    // the ones the validity check rejects.
    if (ptInstance->bInteractive != 0) DropRejectedMatches(ptInstance, false);
    return PrepareMatches(ptInstance);
}

}  // namespace kt::vrc
