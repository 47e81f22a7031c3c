// The drill-down glue's send of a reply or progress message on its
// connection.
#include "drilldown/sig_flows.h"
#include "kt_sieve_glue.h"
#include "messaging/glue_calls.h"

namespace kt::sig {

StatusCode SendToClient(CommsConnection *connection, uint32_t id, const void *body, uint64_t length) {
    return kt::comms::GlueSend(connection, id, body, length, KT_SIG_MSG_VERSION);
}

}  // namespace kt::sig
