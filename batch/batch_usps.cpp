// The USPS questions of the batch component: whether the server's USPS
// component holds data (message 2905, reply 2953) and its data version and
// date (message 2906, reply 2954), with the reader of the reply bodies.
#include <algorithm>
#include <cstring>
#include <vector>

#include "batch/batch_instance.h"
#include "batch/batch_startup.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::batch {
namespace {

constexpr uint32_t kUspsMessageVersion = 0;  // the USPS messages carry version 0

// Copies the NUL-terminated text at the start of `rest` into `out` (cut to
// its size) and gives the bytes the whole text and its terminator take;
// 0 when the text has no terminator inside `rest`.
size_t UspsTakeText(std::span<const uint8_t> rest, char *out, size_t outSize) {
    const auto end = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (end == rest.end()) return 0;
    const size_t length = static_cast<size_t>(end - rest.begin());
    const size_t kept = std::min(length, outSize - 1);
    std::memcpy(out, rest.data(), kept);
    out[kept] = '\0';
    return length + 1;
}

}  // namespace

StatusCode ReadUspsReply(uint32_t messageId, std::span<const uint8_t> body, UspsReply &reply) {
    if (messageId == kUspsPresenceReply) {
        if (body.size() < 2) return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "VRC: USPS presence reply too short", 1);
        reply.present = (body[0] | body[1]) != 0 ? 1u : 0u;
        return KT_OK;
    }
    if (messageId == kUspsDataInfoReply) {
        const size_t versionBytes = UspsTakeText(body, reply.version, sizeof reply.version);
        if (versionBytes == 0 || UspsTakeText(body.subspan(versionBytes), reply.date, sizeof reply.date) == 0) {
            reply.version[0] = reply.date[0] = '\0';
            return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "VRC: USPS data information reply unterminated", 1);
        }
        return KT_OK;
    }
    return KT_OK;
}

void CallbackVRU(CommsConnection *connection, void *datum) {
    auto &reply = *static_cast<UspsReply *>(datum);
    if (connection == nullptr) return;
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) {
        reply.status = _ErrorSignal(status, "VRC: Error in client callback", 1);
        return;
    }
    if (length == 0) {
        reply.status = KT_OK;
        return;
    }
    // The body whole; an empty one reads as no bytes (too short for either
    // reply) and one no message could carry is drained and refused.
    kt::Vector<uint8_t> body;
    status = kt::comms::GlueReadBody(connection, length, &body, "BAT: Error allocating client receive buffer");
    if (status == KT_OK) status = ReadUspsReply(id, std::span<const uint8_t>(body.data(), body.size()), reply);
    if (status != KT_OK) _ErrorSignal(status, "VRC: Error in client callback", 1);
    reply.status = status;
}

StatusCode UspsTransact(CommsConnection *connection, uint32_t messageId, UspsReply &reply) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = kt::comms::Slot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&CallbackVRU);
    request.aSlot[2] = kt::comms::Slot(&reply);
    request.aSlot[3] = messageId;
    request.aSlot[4] = 0;
    request.aSlot[5] = 0;
    request.aSlot[6] = 0;
    request.aSlot[7] = kUspsMessageVersion;
    const StatusCode status = KTComms(&request);
    return status != KT_OK ? status : reply.status;
}

StatusCode GetUSPSDataInfo(const char *serverAddress, char *text, int length) {
    if (text == nullptr || length <= 0) return KT_OK;
    CommsConnection *connection = nullptr;
    CommsRequest connect = kt::comms::CommsBlock(KT_COMMS_CONNECT);
    connect.aSlot[0] = kt::comms::Slot(&connection);
    connect.aSlot[1] = kt::comms::Slot(serverAddress);
    StatusCode status = KTComms(&connect);
    if (status != KT_OK) return status;
    UspsReply reply;
    status = UspsTransact(connection, kUspsDataInfoMessage, reply);
    CommsRequest close = kt::comms::CommsBlock(KT_COMMS_CLOSE);
    close.aSlot[0] = kt::comms::Slot(connection);
    const StatusCode closed = KTComms(&close);
    if (status == KT_OK) status = closed;
    if (status != KT_OK) return status;
    char joined[kUspsVersionSize + 3 + kUspsDateSize] = {};
    KTStrCpyMax(joined, reply.version, sizeof joined);
    KTStrCatMax(joined, " - ", sizeof joined);
    KTStrCatMax(joined, reply.date, sizeof joined);
    KTStrCpyMax(text, joined, static_cast<size_t>(length));
    return KT_OK;
}

}  // namespace kt::batch
