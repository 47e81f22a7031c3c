// A stand-in for the framework's server glue, registered on the in-process
// server where the framework's glue belongs: it answers message 2000 (open
// a data set) with status 0 and serves no other message of the family. The
// framework's server glue replaces it.
#include <vector>

#include "kt_comms.h"
#include "kt_status_comms.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::capture {

namespace {

constexpr uint32_t kStandInLowestId = 2000;
constexpr uint32_t kStandInHighestId = 2054;
constexpr uint32_t kStandInOpenData = 2000;

StatusCode StandInHandler(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    if (id < kStandInLowestId || id > kStandInHighestId) return KT_ERR_COMMS_NOT_SERVED;
    std::vector<uint8_t> body;
    status = kt::comms::GlueReadBody(connection, length, &body, "Unable to allocate message buffer");
    if (status != KT_OK) return status;
    return id == kStandInOpenData ? KT_OK : KT_ERR_COMMS_NOT_SERVED;
}

}  // namespace

StatusCode KTUFServerGlue(CommsConnection *server) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER);
    request.aSlot[0] = kt::comms::Slot(server);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&StandInHandler);
    request.aSlot[2] = kStandInLowestId;
    request.aSlot[3] = kStandInHighestId;
    return KTComms(&request);
}

}  // namespace kt::capture
