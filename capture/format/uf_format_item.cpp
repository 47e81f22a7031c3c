// FormatPicklistItem: VODIZED Item, the answer for one entry of the
// current list (text, score, flags, moniker and the engine's three lists),
// from the framework's own list or from the engine while it holds the
// results.
#include <cstring>

#include "capture/format/uf_format.h"
#include "capture/format/uf_format_parts.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/format/ufdump.h"
#include "kt_general.h"
#include "kt_moniker.h"

namespace kt::capture {

namespace {

constexpr uint32_t kItemDumpLevel = 3;

bool ItemCountSucceeded(StatusCode status) {
    switch (status) {
    case KT_OK:
    case KT_ERR_UF_SOME_HELD:
    case KT_ERR_UF_NONE_HELD:
    case KT_ERR_UF_SOME_HELD_STAGE2:
    case KT_ERR_UF_NONE_HELD_LARGE:
    case KT_ERR_UF_SOME_HELD_LARGE:
    case KT_ERR_UF_SOME_HELD_LARGE_STAGE2:
    case KT_ERR_UF_CANCELLED:
    case KT_ERR_UF_TIME_LIMIT:
    case KT_ERR_UF_NO_MATCH:
    case KT_ERR_UF_TOO_MANY: return true;
    default: return false;
    }
}

StatusCode ItemFinish(UFItemRequest *request, StatusCode status) {
    request->tHeader.iStatus = status;
    return status;
}

// The answer from the framework's own list.
StatusCode ItemFromFramework(UFInstance *session, UFItemRequest *request, const LLD **lld) {
    Picklist *list = session->ptCurrent;
    const uint64_t i = request->qwIndex;
    if (list == nullptr || list->ptItems == nullptr || i >= list->dwExactMatches)
        return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "Get Address", 1);
    PicklistItem *entry = &list->ptItems[i];
    uint64_t flags = entry->dwFlags;
    request->ptMatchInfo = entry->ptMatchInfo;
    request->dwMatchInfoCount = entry->dwMatchInfo;
    request->pvUnmatched = entry->ptUnmatched;
    request->dwUnmatchedCount = entry->dwUnmatched;
    request->pvOverlayDetails = entry->ptOverlayDetails;
    request->dwOverlayDetailCount = entry->dwOverlayDetails;
    request->dwScore = entry->wScore;
    if ((flags & KT_UF_ITEM_BOTTOM) == 0) flags &= ~KT_UF_ITEM_PERSON;
    if ((flags & KT_UF_ITEM_DUMMY) != 0) {
        const bool noPremise = (session->dwSearchFlags & KT_UF_SEARCH_NO_PREMISE) != 0;
        const bool hasExtra = entry->sExtraText[0] != '\0';
        if (!noPremise || hasExtra) CreateDummyPicklistText(session, entry);
        if (noPremise && hasExtra) flags &= ~KT_UF_ITEM_DUMMY;
    }
    FormatCopyCut(request->psText, request->dwTextSize, entry->sPicklist);
    if (RangeResolved(entry->ptData)) flags &= ~KT_UF_ITEM_RANGE;
    request->qwFlags = flags;
    *lld = entry->ptData;
    return KT_OK;
}

// Control characters of a text become blanks.
void ItemBlankControls(char *text) {
    for (char *c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) *c = ' ';
}

// The answer from the engine, which holds count results; *text tells
// whether it gave a text, and *engineText is that text (the engine's).
StatusCode ItemFromEngine(UFInstance *session, UFItemRequest *request, uint64_t count, const LLD **lld, bool *text,
                          const char **engineText) {
    const uint64_t i = request->qwIndex;
    if (i >= count) return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "PickItem", 1);

    UFEngineResultReply result{};
    InitEngineRequest(&result.tHeader, KT_UFE_RESULT_SIZE, KT_UFE_GET_RESULT);
    result.qwIndex = i;
    const StatusCode status = SendEngineRequest(session, &result.tHeader);
    if (status != KT_OK && KTErrLvl(status) == 0) return status;
    uint64_t flags = result.qwItemFlags;
    request->dwScore = result.dwScore;
    request->ptMatchInfo = result.ptMatchInfo;
    request->dwMatchInfoCount = result.dwMatchInfoCount;
    request->pvUnmatched = result.pvUnmatched;
    request->dwUnmatchedCount = result.dwUnmatchedCount;
    request->pvOverlayDetails = result.pvOverlayDetails;
    request->dwOverlayDetailCount = result.dwOverlayDetailCount;
    *lld = result.ptLLD;
    if (result.psPicklistText != nullptr && result.psPicklistText[0] != '\0') {
        *text = true;
        *engineText = result.psPicklistText;
        // Only a buffer of the caller's with room is written.
        if (request->psText != nullptr && request->dwTextSize > 0) {
            FormatCopyCut(request->psText, request->dwTextSize, result.psPicklistText);
            ItemBlankControls(request->psText);
        }
        if (result.ptLLD != nullptr && PostcodeRecoded(session, result.ptLLD)) {
            flags |= KT_UF_ITEM_POSTCODE_RECODE;
            Picklist *list = session->ptCurrent;
            if (session->bHandling != 0 && list != nullptr && list->ptItems != nullptr && i < list->dwExactMatches)
                list->ptItems[i].dwFlags |= KT_UF_ITEM_POSTCODE_RECODE;
        }
    }
    request->qwFlags = flags;
    return status;
}

// The initial record of the step level the caller sees, or none.
InitialPicklist *ItemInitialRecord(UFInstance *session) {
    const int32_t level = session->tStepLevelHead.swLevel;
    if (level == -1) return &session->atInitialPicklist[0];
    if (level == 0) return &session->atInitialPicklist[1];
    return nullptr;
}

}  // namespace

StatusCode FormatPicklistItem(UFInstance *session, UFRequest *header) {
    auto *request = reinterpret_cast<UFItemRequest *>(header);
    const bool wantMoniker = header->dwVersion >= 2 && request->qwMonikerSize != 0;
    if (wantMoniker && request->psMoniker != nullptr) request->psMoniker[0] = '\0';
    if (request->psText != nullptr && request->dwTextSize > 0) request->psText[0] = '\0';

    // While the engine holds the results its counts come first, as Count
    // asks for them: an engine that hands its results over does so here,
    // and the entry is then the framework's, whether or not the host
    // counted before.
    uint64_t engineCount = 0;
    if (session->bHandling == 0) {
        uint64_t total = 0;
        uint32_t busy = 0;
        const StatusCode counted = BringToUF(session, &total, &engineCount, &busy, nullptr);
        if (!ItemCountSucceeded(counted)) return ItemFinish(request, counted);
    }
    const bool handling = session->bHandling != 0;
    const LLD *lld = nullptr;
    bool engineText = false;
    const char *answerText = "";
    StatusCode status = handling ? ItemFromFramework(session, request, &lld)
                                 : ItemFromEngine(session, request, engineCount, &lld, &engineText, &answerText);
    if (status != KT_OK && KTErrLvl(status) == 0) return ItemFinish(request, status);
    const uint64_t i = request->qwIndex;

    if (wantMoniker) {
        // The size is the low 32 bits; a moniker is written only into a
        // buffer, and its status does not change Item's answer. When nothing
        // is written the length given back is 0, never the buffer's size.
        uint64_t length = request->qwMonikerSize & 0xffffffffull;
        uint64_t written = 0;
        if (request->psMoniker != nullptr && i <= static_cast<uint64_t>(INT32_MAX)) {
            MonikerFromAddress(request->psMoniker, &length, session, static_cast<int>(i));
            if (length != 0 && request->psMoniker[0] != '\0') written = length;
        }
        request->qwMonikerSize = (request->qwMonikerSize & ~0xffffffffull) | written;
    }
    Picklist *list = session->ptCurrent;
    if (!engineText && list != nullptr && list->ptItems != nullptr && i < list->dwExactMatches &&
        list->ptItems[i].ptData != nullptr && PostcodeRecoded(session, list->ptItems[i].ptData)) {
        request->qwFlags |= KT_UF_ITEM_POSTCODE_RECODE;
        list->ptItems[i].dwFlags |= KT_UF_ITEM_POSTCODE_RECODE;
    }
    uint64_t listCount = list != nullptr ? list->dwExactMatches : 0;
    if (!handling) {
        InitialPicklist *record = ItemInitialRecord(session);
        if (record != nullptr && record->dwCount != 0 && record->ptEntries != nullptr && i < record->dwCount) {
            InitialPicklistEntry &kept = record->ptEntries[i];
            kept.dwFlags = request->qwFlags;
            kept.wScore = request->dwScore;
            // Kept from the engine's answer: the caller's buffer may be
            // too small to hold it, or have no room at all.
            FormatCopyCut(kept.psPicklist, sizeof kept.psPicklist, answerText);
            ItemBlankControls(kept.psPicklist);
        }
        if (record != nullptr && record->dwCount != 0) listCount = record->dwCount;
    }
    if (listCount != 0 && i + 1 == listCount) DumpSession(session, "ufout_FormatPicklistItem", kItemDumpLevel);
    return ItemFinish(request, status);
}

}  // namespace kt::capture
