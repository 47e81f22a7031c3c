// The server side of the engine log: a RemoteLogBuffer collects the trace
// text of one connection and sends it to the client as send-only messages
// through the messaging layer.
#include <cstring>

#include "kt_comms.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_string.h"

// Wraps the first qwLength bytes of the buffer's own text in one transact request and returns the
// status of KTComms unchanged. A length equal to the size of sText is still accepted.
extern "C" KT_API StatusCode LogTransaction(RemoteLogBuffer *ptBuffer, uint64_t qwLength, uint32_t dwFlags) {
    if (ptBuffer == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    if (qwLength > sizeof ptBuffer->sText) return KT_ERR_COMMS_TOO_LARGE;
    CommsRequest request;
    // Slots 1 and 2 are not set below, so they go out as zero.
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwVersion = 1;
    request.dwFunction = KT_COMMS_TRANSACT;
    request.aSlot[0] = reinterpret_cast<uint64_t>(ptBuffer->ptConnection);
    request.aSlot[3] = ptBuffer->dwMessageId;
    request.aSlot[4] = qwLength;
    request.aSlot[5] = reinterpret_cast<uint64_t>(ptBuffer->sText);
    request.aSlot[6] = dwFlags;
    request.aSlot[7] = ptBuffer->qwMessageVersion;
    return KTComms(&request);
}

extern "C" KT_API StatusCode SendLogging(RemoteLogBuffer *ptBuffer) {
    if (ptBuffer == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    // The search stops one byte short of the array, so the terminator always fits; text without
    // one loses its last byte to it. Five characters go out as six bytes, empty text as one.
    const size_t length = strnlen(ptBuffer->sText, sizeof ptBuffer->sText - 1);
    ptBuffer->sText[length] = '\0';
    return LogTransaction(ptBuffer, length + 1, KT_COMMS_SEND_ONLY);
}

extern "C" KT_API StatusCode WriteLogging(RemoteLogBuffer *ptBuffer, const char *psText) {
    if (ptBuffer == nullptr || psText == nullptr) return KT_OK;
    if (BufferLogs(ptBuffer->sText, psText) != 0) return KT_OK;
    StatusCode status = KT_OK;
    // A failed send does not keep the old text: it is replaced below all the same, and the caller
    // gets what _ErrorSignal returned.
    if (SendLogging(ptBuffer) != KT_OK) status = _ErrorSignal(KT_ERR_ELG_COMMS, "ELG: Communications Error", 0);
    KTStrCpyMax(ptBuffer->sText, psText, sizeof ptBuffer->sText);
    return status;
}
