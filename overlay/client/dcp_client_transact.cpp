// The Overlay client's transactions: a request sent on the client's
// connection, its one reply read whole by the reply callback, and the
// report of a failed transaction; the bodies of the short requests.
#include <cstring>
#include <string_view>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/comms_calls.h"
#include "overlay/client/dcp_client.h"
#include "overlay/dcp_messages.h"

namespace kt::overlay::dcp {

// What the reply callback works with: the reply expected and where its
// body goes; the first failure of a reply is kept.
struct ReplyContext {
    const Exchange *ptExchange = nullptr;
    ReplyBody *ptBody = nullptr;
    uint32_t dwReplies = 0;
    StatusCode iStatus = KT_OK;

    StatusCode Take(CommsConnection *connection) {
        uint64_t length = 0;
        uint32_t id = 0;
        StatusCode status = comms::ReceiveBody(connection, nullptr, 0, &length, &id);
        if (status != KT_OK) return status;
        // Only the one reply of the request's id is read: another would be
        // parsed as something it is not.
        if (++dwReplies > 1 || id != ptExchange->dwReplyId) {
            Drain(connection, length);
            return Malformed("DC2: Unexpected reply");
        }
        if (length == KT_COMMS_EMPTY_BODY || length == 0) return Drain(connection, length);
        auto *data = static_cast<uint8_t *>(_AllocFixed(0, length));
        if (data == nullptr) {
            Drain(connection, length);
            return _ErrorSignal(KT_ERR_NO_MEMORY, ptExchange->psReplyMemory, 1);
        }
        status = comms::ReceiveBody(connection, data, length);
        if (status != KT_OK) {
            KTFreeFixed(data);
            return status;
        }
        ptBody->pbyData_ = data;
        ptBody->nSize_ = static_cast<size_t>(length);
        return KT_OK;
    }

    // Consumes a body that is not kept.
    static StatusCode Drain(CommsConnection *connection, uint64_t length) {
        if (length == KT_COMMS_EMPTY_BODY) return comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
        if (length == 0) return KT_OK;
        kt::Vector<uint8_t> sink(static_cast<size_t>(length));
        return comms::ReceiveBody(connection, sink.data(), length);
    }
};

namespace {

void OnReply(CommsConnection *connection, void *datum) {
    auto *context = static_cast<ReplyContext *>(datum);
    if (connection == nullptr || context == nullptr) return;
    StatusCode status = KT_OK;
    status = kt::NoExceptionStatus([&] { return context->Take(connection); });
    if (status != KT_OK && context->iStatus == KT_OK) context->iStatus = status;
}

}  // namespace

ReplyBody::~ReplyBody() { KTFreeFixed(pbyData_); }

StatusCode Transact(CommsConnection *connection, const Exchange &exchange, ReplyBody *body) {
    ReplyContext context;
    context.ptExchange = &exchange;
    context.ptBody = body;
    const bool withReply = exchange.dwReplyId != 0 && body != nullptr;
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(connection);
    request.aSlot[1] = withReply ? reinterpret_cast<uintptr_t>(&OnReply) : 0;
    request.aSlot[2] = withReply ? comms::Slot(&context) : 0;
    request.aSlot[3] = exchange.dwId;
    request.aSlot[4] = exchange.nLength;
    request.aSlot[5] = comms::Slot(exchange.pvBody);
    request.aSlot[6] = 0;
    request.aSlot[7] = exchange.dwVersion;
    const StatusCode status = KTComms(&request);
    if (status != KT_OK || !withReply) return status;
    if (context.iStatus != KT_OK) return context.iStatus;
    // Success without the reply that carries the answer: nothing to read.
    if (context.dwReplies == 0) return Malformed("DC2: Reply missing");
    return KT_OK;
}

StatusCode ReportTransaction(const char *text, StatusCode status) {
    _ErrorSignal(KT_ERR_DCP_TRANSACTION, text, 1);
    return _ErrorSignal(status, text, 0);
}

StatusCode Malformed(const char *what) { return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, what, 1); }

void WriteIdentityBody(const char *dataId, const char *language, kt::Vector<uint8_t> *body) {
    body->clear();
    ByteWriter writer(*body);
    const std::string_view id = dataId != nullptr ? dataId : "";
    const std::string_view lang = language != nullptr ? language : "";
    writer.PutCString(id.substr(0, kDataIdWidth - 1));
    writer.PutCString(lang.substr(0, kLanguageWidth - 1));
}

void WriteHandleBody(uint32_t handle, const char *setCode, kt::Vector<uint8_t> *body) {
    body->clear();
    ByteWriter writer(*body);
    writer.PutU32(handle);
    if (setCode != nullptr) writer.PutCString(std::string_view(setCode).substr(0, kSetCodeWidth - 1));
}

}  // namespace kt::overlay::dcp
