// Count: the counts of the current pick list. While the engine holds the
// results they are taken into the framework first (the batch road's first
// call); once the framework holds them the list's own counts and its status
// entry answer. The list statuses that only warn go back as the warning
// status with the request status 0.
#include <cstddef>

#include "capture/client/uf_names.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/uf_session.h"
#include "kt_general.h"
#include "kt_moniker.h"
#include "kt_status_kernel.h"

namespace kt::capture {

static_assert(offsetof(UFCountRequest, qwResultCount) == 32);
static_assert(offsetof(UFCountRequest, qwTotal) == 40);
static_assert(offsetof(UFCountRequest, dwGrowing) == 48);
static_assert(offsetof(UFCountRequest, psMoniker) == 56);
static_assert(offsetof(UFCountRequest, dwMonikerSize) == 64);
static_assert(offsetof(UFCountRequest, iWarningStatus) == 68);
static_assert(offsetof(UFCountRequest, qwCountFlags) == 72);
static_assert(sizeof(UFCountRequest) == kCountRequestSize);

namespace {

// The interactive verification engine's match information that the Count
// flags 8 to 0x80 mirror, and its highest value.
constexpr uint64_t kCountMatchInfoId = 21;
constexpr uint64_t kCountMatchInfoMax = 5;

bool CountIsWarning(const UFInstance *session, StatusCode status) {
    switch (status) {
    case KT_ERR_UF_NONE_HELD:
    case KT_ERR_UF_SOME_HELD_STAGE2:
    case KT_ERR_UF_NO_MATCH:
    case KT_ERR_UF_NO_MATCH_PARTIAL:
    case KT_ERR_UF_CANCELLED:
    case KT_ERR_UF_TIME_LIMIT:
    case KT_ERR_UF_TOO_MANY: return true;
    case KT_ERR_UF_NONE_HELD_LARGE: return session->bShowAll == 0;
    default: return false;
    }
}

// The flag of match information 21 of the list's first entry, looked up by
// its id wherever it sits among the entry's records.
uint64_t CountMatchInfoFlag(const Picklist *list) {
    if (list == nullptr || list->ptItems == nullptr || list->dwExactMatches == 0) return 0;
    const PicklistItem &first = list->ptItems[0];
    if (first.ptMatchInfo == nullptr) return 0;
    for (uint32_t n = 0; n < first.dwMatchInfo; ++n) {
        const MatchInfoValue &info = first.ptMatchInfo[n];
        if (info.qwId != kCountMatchInfoId) continue;
        if (info.qwValue >= 1 && info.qwValue <= kCountMatchInfoMax) return kCountMatchInfoFirst << (info.qwValue - 1);
        return 0;
    }
    return 0;
}

// The moniker of the whole current list into the caller's buffer; *size
// goes in as the buffer's size and comes out as the moniker's length: 0
// when no moniker was written (an engine whose lists have none).
StatusCode CountWriteMoniker(UFInstance *session, char *buffer, uint32_t *size) {
    if (*size != 0) buffer[0] = '\0';
    uint64_t length = *size;
    const StatusCode status = MonikerFromAddress(buffer, &length, session, -1);
    const bool written = *size != 0 && buffer[0] != '\0';
    *size = written ? static_cast<uint32_t>(length <= *size ? length : *size) : 0;
    return status;
}

}  // namespace

StatusCode UFGetResultCount(UFInstance *session, UFRequest *request) {
    auto *count = reinterpret_cast<UFCountRequest *>(request);
    count->iWarningStatus = 0;
    count->qwCountFlags = 0;
    if (session->ptCurrent == nullptr) session->ptCurrent = &session->tBase;

    StatusCode status;
    if (session->bHandling == 0) {
        status = BringToUF(session, &count->qwTotal, &count->qwResultCount, &count->dwGrowing, &count->iWarningStatus);
    } else {
        count->qwResultCount = session->ptCurrent->dwExactMatches;
        count->qwTotal = session->ptCurrent->dwMatches;
        count->dwGrowing = session->bGrowing;
        status = AddInformationToPicklist(session, &count->qwTotal, &count->qwResultCount, session->bCancelled != 0,
                                          session->bTooManyMatches != 0);
        count->iWarningStatus = status;
    }
    if (CountIsWarning(session, status)) status = KT_OK;

    uint64_t flags = 0;
    if (GetCurrentStepLevel(&session->tStepLevelHead) != nullptr) flags |= kCountBelowRoot;
    if (status == KT_OK) {
        flags |= GetAutoStepInFlags(session, count->iWarningStatus);
        if (session->dwCurrentEngineID == KT_UF_ENGINE_VERIFY) flags |= CountMatchInfoFlag(session->ptCurrent);
    }
    count->qwCountFlags = flags;

    if ((status == KT_OK || KTErrLvl(status) != 0) && count->psMoniker != nullptr) {
        status = CountWriteMoniker(session, count->psMoniker, &count->dwMonikerSize);
    }
    session->bCancelled = 0;

    const int32_t level = session->tStepLevelHead.swLevel;
    if (session->bHandling == 0 && (level == -1 || level == 0)) {
        const uint32_t record = level == -1 ? 0 : 1;
        if (SetInitialPicklistSize(session, record, count->qwResultCount) == KT_OK) {
            session->atInitialPicklist[record].dwFlags = flags;
        }
    }
    return FinishRequest(request, status);
}

}  // namespace kt::capture
