// UFItemText: VODIZED ItemText, the single-line text of an entry: its
// address formatted on one line, else its pick-list text; an entry that
// stands for no address falls back to the entry stepped into.
#include <cstring>

#include "capture/format/uf_format.h"
#include "capture/format/uf_format_parts.h"
#include "capture/records/uf_records.h"
#include "capture/uf_session.h"
#include "kt_general.h"

namespace kt::capture {

namespace {

constexpr uint32_t kItemTextRequestVersion = 6;

StatusCode ItemTextFinish(UFItemTextRequest *request, StatusCode status) {
    request->tHeader.iStatus = status;
    return status;
}

// The address of the entry formatted on one line, when that gives exactly
// one line that is not empty. Answers the Address status.
StatusCode ItemTextFromAddress(UFInstance *session, UFItemTextRequest *request, bool *done) {
    // The record the host picked stays its own: this Address is ItemText's.
    const KeptAddressAside aside(session);
    UFAddressRequest address{};
    address.tHeader.qwSize = KT_UF_ADDRESS_SIZE;
    address.tHeader.dwVersion = kItemTextRequestVersion;
    address.tHeader.dwFunction = KT_UF_FN_ADDRESS;
    address.tHeader.pvInstance = session;
    address.iIndex = request->iIndex;
    address.dwFinal = 0;
    const StatusCode status = UFAddress(session, &address);

    UFFormatRequest format{};
    format.tHeader.qwSize = KT_UF_FORMAT_SIZE;
    format.tHeader.dwVersion = kItemTextRequestVersion;
    format.tHeader.dwFunction = KT_UF_FN_FORMAT;
    format.tHeader.pvInstance = session;
    format.ptAddress = address.ptAddress;
    format.dwMode = KT_UF_FORMAT_ONE_LINE;
    format.psPremise = "";
    FormatAddress(session, &format.tHeader);
    if (format.dwLineCount == 1 && format.ppsLines != nullptr && format.ppsLines[0] != nullptr &&
        format.ppsLines[0][0] != '\0') {
        FormatCopyCut(request->psText, request->dwTextSize, format.ppsLines[0]);
        *done = true;
    }
    return status;
}

// The pick-list text of entry i; *noAddress tells that the entry stands for
// no address (its text is then empty).
StatusCode ItemTextFromList(UFInstance *session, UFItemTextRequest *request, bool *noAddress) {
    const uint64_t i = static_cast<uint64_t>(request->iIndex);
    if (session->bHandling != 0) {
        const Picklist *list = session->ptCurrent;
        if (list == nullptr || list->ptItems == nullptr || i >= list->dwExactMatches) return KT_OK;
        const PicklistItem &entry = list->ptItems[i];
        *noAddress = (entry.dwFlags & kFormatNoAddressText) != 0;
        FormatCopyCut(request->psText, request->dwTextSize, *noAddress ? "" : entry.sPicklist);
        return KT_OK;
    }
    UFItemRequest item{};
    item.tHeader.qwSize = KT_UF_ITEM_SIZE;
    item.tHeader.dwVersion = 1;
    item.tHeader.dwFunction = KT_UF_FN_ITEM;
    item.tHeader.pvInstance = session;
    item.qwIndex = i;
    item.psText = request->psText;
    item.dwTextSize = request->dwTextSize;
    const StatusCode status = FormatPicklistItem(session, &item.tHeader);
    *noAddress = (item.qwFlags & kFormatNoAddressText) != 0;
    if (*noAddress) FormatCopyCut(request->psText, request->dwTextSize, "");
    return status;
}

}  // namespace

StatusCode UFItemText(UFInstance *session, UFRequest *header) {
    auto *request = reinterpret_cast<UFItemTextRequest *>(header);
    FormatCopyCut(request->psText, request->dwTextSize, "");
    bool done = false;
    StatusCode status = ItemTextFromAddress(session, request, &done);
    if (done) return ItemTextFinish(request, status);

    bool noAddress = false;
    if (request->iIndex < 0) {
        if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE)
            FormatCopyCut(request->psText, request->dwTextSize, session->sTopStepText);
    } else {
        const StatusCode listed = ItemTextFromList(session, request, &noAddress);
        if (status == KT_OK && listed != KT_OK && KTErrLvl(listed) == 0) status = listed;
    }
    if (noAddress && session->tStepLevelHead.swLevel >= 0) {
        // The entry stepped into stands for this one.
        const int64_t index = request->iIndex;
        request->iIndex = -1;
        status = UFItemText(session, header);
        request->iIndex = index;
        if (status == KT_ERR_UF_BAD_INDEX) {
            FormatCopyCut(request->psText, request->dwTextSize, "");
            status = KT_OK;
        }
    }
    return ItemTextFinish(request, status);
}

}  // namespace kt::capture
