// The drill-down glue's send of a reply or progress message on its
// connection.
#include "drilldown/sig_flows.h"
#include "kt_sieve_glue.h"
#include "messaging/comms_calls.h"

namespace kt::sig {

StatusCode SendToClient(CommsConnection *connection, uint32_t id, const void *body, uint64_t length) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = kt::comms::Slot(connection);
    request.aSlot[3] = id;
    request.aSlot[4] = length;
    request.aSlot[5] = kt::comms::Slot(body);
    request.aSlot[6] = KT_COMMS_SEND_ONLY;
    request.aSlot[7] = KT_SIG_MSG_VERSION;
    return KTComms(&request);
}

}  // namespace kt::sig
