// The USPS component's message handler (ids 2901 to 3000): the presence
// question 2905 and the data information question 2906, answered from the
// USPS data layer under the USPS lock with replies 2953 and 2954.
#include <array>
#include <cstring>
#include <vector>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_vru.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"
#include "verify/engine/usps/engine_usps_layer.h"
#include "verify/engine/usps/engine_vru_component.h"

namespace kt::engine::vru {
namespace {

// 2953: the layer's presence as a little-endian u16.
StatusCode VruReplyPresence(CommsConnection *connection) {
    VruLockGuard guard;
    const uint16_t present = usps::GetPresenceUSPS();
    const std::array<uint8_t, 2> body{static_cast<uint8_t>(present & 0xffu), static_cast<uint8_t>(present >> 8)};
    return kt::comms::GlueSend(connection, KT_VRU_REPLY_PRESENCE, body.data(), body.size(), KT_VRU_MSG_VERSION);
}

// 2954: the version (at most 31 characters) and its NUL, then the date (at
// most 8) and its NUL. The layer is given the buffers' lengths, so that it
// cuts and terminates the texts within them.
StatusCode VruReplyDataInfo(CommsConnection *connection) {
    VruLockGuard guard;
    char version[KT_VRU_REPLY_VERSION_CHARS + 1] = {};
    char date[KT_VRU_REPLY_DATE_CHARS + 1] = {};
    const StatusCode status = usps::GetDataInfoUSPS(version, sizeof version, date, sizeof date);
    if (status != KT_OK) return status;
    version[sizeof version - 1] = '\0';
    date[sizeof date - 1] = '\0';
    std::array<uint8_t, sizeof version + sizeof date> body{};
    const size_t versionBytes = std::strlen(version) + 1;
    const size_t dateBytes = std::strlen(date) + 1;
    std::memcpy(body.data(), version, versionBytes);
    std::memcpy(body.data() + versionBytes, date, dateBytes);
    return kt::comms::GlueSend(connection, KT_VRU_REPLY_DATA_INFO, body.data(), versionBytes + dateBytes,
                               KT_VRU_MSG_VERSION);
}

}  // namespace

StatusCode VruMessageHandler(CommsConnection *connection) {
    return kt::NoExceptionStatus([connection] {
        uint64_t length = 0;
        uint32_t id = 0;
        StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id);
        if (status != KT_OK) return status;
        // The questions carry no body; whatever came is read and dropped so
        // that nothing is left for the next message.
        kt::Vector<uint8_t> body;
        status = kt::comms::GlueReadBody(connection, length, &body, "VRU: Unable to allocate callback buffer");
        if (status != KT_OK) return status;
        switch (id) {
        case KT_VRU_MSG_PRESENCE: return VruReplyPresence(connection);
        case KT_VRU_MSG_DATA_INFO: return VruReplyDataInfo(connection);
        default: return KT_ERR_COMMS_NOT_SERVED;
        }
    }, "VRU: Unable to allocate callback buffer");
}

}  // namespace kt::engine::vru
