// The Overlay client's set list of a handle and its open sets: List (code
// 4), Open set (5), Close set (6) and Is set open (9). A set that the
// server serves (no client plugin, or fields of both kinds) is opened and
// closed at the server too; one that a client plugin alone computes is not.
// kt-build: own-unit
#include <cstring>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/client/dcp_client.h"
#include "overlay/dcp_messages.h"

namespace kt::overlay::dcp {
namespace {

constexpr size_t kDetailSize = 256;

OverlayHandle *HandleOf(const OverlayRequest *request) { return static_cast<OverlayHandle *>(request->pvHandle); }

const char *TextSlot(const OverlayRequest *request, size_t slot) {
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(request->aSlot[slot]));
}

// 1605 or 1606 for the set code.
StatusCode SendSetMessage(OverlayHandle *handle, uint32_t id, const char *code) {
    kt::Vector<uint8_t> body;
    WriteHandleBody(static_cast<uint32_t>(handle->qwServerHandle), code, &body);
    Exchange exchange;
    exchange.dwId = id;
    exchange.dwVersion = kRequestVersion;
    exchange.pvBody = body.data();
    exchange.nLength = body.size();
    return Transact(handle->ptClient->ptConnection, exchange, nullptr);
}

// The code checks of Open and Close: at most 9 characters.
StatusCode CheckCode(const char *code) {
    if (std::strlen(code) > KT_DCP_SET_CODE_MAX) {
        return _ErrorSignal(KT_ERR_DCP_BAD_SET, "DC2: Overlay set code too large", 1);
    }
    return KT_OK;
}

StatusCode UnknownSet(const char *code) {
    kt::String detail = kt::String("DC2: Unable to locate Overlay set '") + code + "'";
    if (detail.size() > kDetailSize - 1) detail.resize(kDetailSize - 1);
    return _ErrorSignal(KT_ERR_DCP_BAD_SET, detail.c_str(), 1);
}

// The index of the open set with the code (any case), or the open count.
uint64_t FindOpen(const OverlayHandle *handle, const char *code) {
    uint64_t i = 0;
    while (i < handle->qwOpenCount && !SameCodeAnyCase(handle->ptOpen[i].ptSet->psCode, code)) ++i;
    return i;
}

// Closes every open set before the set list they point into is replaced:
// 1606 for each set the server serves. A failure is reported and the close
// goes on: the sets cannot stay open on a list that is gone.
void CloseAllOpenSets(OverlayHandle *handle) {
    for (uint64_t i = 0; i < handle->qwOpenCount; ++i) {
        const OverlaySetInfo *set = handle->ptOpen[i].ptSet;
        if (!ServedByServer(set)) continue;
        const StatusCode status = SendSetMessage(handle, kMsgCloseSet, set->psCode);
        if (status != KT_OK) ReportTransaction("DC2: Error in CLOSE transaction", status);
    }
    handle->qwOpenCount = 0;
}

StatusCode ListInto(OverlayHandle *handle) {
    kt::Vector<uint8_t> body;
    WriteHandleBody(static_cast<uint32_t>(handle->qwServerHandle), nullptr, &body);
    Exchange exchange;
    exchange.dwId = kMsgList;
    exchange.dwVersion = kRequestVersion;
    exchange.pvBody = body.data();
    exchange.nLength = body.size();
    exchange.dwReplyId = kReplyList;
    exchange.psReplyMemory = "DC2: Unable to allocate list callback buffer";
    ReplyBody reply;
    StatusCode status = Transact(handle->ptClient->ptConnection, exchange, &reply);
    if (status == KT_OK) status = ReadSetList(handle, reply.Data(), reply.Size());
    if (status == KT_OK) status = AddClientPluginSets(handle);
    if (status != KT_OK) {
        FreeSetList(handle);
        return ReportTransaction("DC2: Error during LIST transaction", status);
    }
    if (handle->qwSetCount == 0) return KT_OK;
    handle->ptOpen =
        static_cast<OverlayOpenSet *>(_AllocFixed(KT_ALLOC_ZERO, handle->qwSetCount * sizeof(OverlayOpenSet)));
    if (handle->ptOpen == nullptr) {
        FreeSetList(handle);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate Overlay active sets", 1);
    }
    return KT_OK;
}

// The handle and set code of an open or close request: the code must be
// short enough to open.
StatusCode SetCodeRequest(OverlayRequest *request, OverlayHandle **handle, const char **code) {
    *handle = HandleOf(request);
    if (*handle == nullptr) return KT_ERR_DCP_NO_HANDLE;
    *code = TextSlot(request, 0);
    if (*code == nullptr) *code = "";
    return CheckCode(*code);
}

}  // namespace

bool ServedByServer(const OverlaySetInfo *set) { return set->qwPlugin == 0 || set->bMixed != 0; }

StatusCode List(OverlayRequest *request) {
    OverlayHandle *handle = HandleOf(request);
    if (handle == nullptr) return KT_ERR_DCP_NO_HANDLE;
    CloseAllOpenSets(handle);
    FreeSetList(handle);
    const StatusCode status = ListInto(handle);
    request->aSlot[0] = handle->qwSetCount;
    request->aSlot[1] = reinterpret_cast<uintptr_t>(handle->ptSets);
    return status;
}

StatusCode OpenSet(OverlayRequest *request) {
    OverlayHandle *handle = nullptr;
    const char *code = nullptr;
    StatusCode status = SetCodeRequest(request, &handle, &code);
    if (status != KT_OK) return status;
    OverlaySetInfo *set = nullptr;
    for (uint64_t i = 0; i < handle->qwSetCount && set == nullptr; ++i) {
        if (SameCodeAnyCase(handle->ptSets[i].psCode, code)) set = &handle->ptSets[i];
    }
    if (set == nullptr) return UnknownSet(code);
    for (uint64_t i = 0; i < handle->qwOpenCount; ++i) {
        if (handle->ptOpen[i].ptSet == set) return KT_OK;
    }
    // The server compares set codes exactly: it is sent the code as listed,
    // whatever case the caller wrote.
    if (ServedByServer(set)) {
        status = SendSetMessage(handle, kMsgOpenSet, set->psCode);
        if (status != KT_OK) return ReportTransaction("DC2: Error in OPEN transaction", status);
    }
    // Each set is open at most once: the table has room for every set.
    handle->ptOpen[handle->qwOpenCount++] = OverlayOpenSet{set, ClientPluginOf(set->qwPlugin)};
    return KT_OK;
}

StatusCode CloseSet(OverlayRequest *request) {
    OverlayHandle *handle = nullptr;
    const char *code = nullptr;
    StatusCode status = SetCodeRequest(request, &handle, &code);
    if (status != KT_OK) return status;
    const uint64_t at = FindOpen(handle, code);
    if (at == handle->qwOpenCount) return UnknownSet(code);
    if (ServedByServer(handle->ptOpen[at].ptSet)) {
        status = SendSetMessage(handle, kMsgCloseSet, handle->ptOpen[at].ptSet->psCode);
        if (status != KT_OK) return ReportTransaction("DC2: Error in CLOSE transaction", status);
    }
    std::memmove(&handle->ptOpen[at], &handle->ptOpen[at + 1],
                 (handle->qwOpenCount - at - 1) * sizeof(OverlayOpenSet));
    --handle->qwOpenCount;
    return KT_OK;
}

StatusCode IsSetOpen(OverlayRequest *request) {
    OverlayHandle *handle = HandleOf(request);
    if (handle == nullptr) return KT_ERR_DCP_NO_HANDLE;
    const char *code = TextSlot(request, 0);
    const bool open = code != nullptr && FindOpen(handle, code) < handle->qwOpenCount;
    request->aSlot[1] = static_cast<uint32_t>(open ? 1 : 0);
    return KT_OK;
}

}  // namespace kt::overlay::dcp
