// The drill-down glue's message flows: the search (1201, answered by 1250)
// and the step (1204, answered by 1254) over a body the handler has already
// received whole, the send of a reply on the connection, and the lookup of
// the connection's instance.
#ifndef KT_SIG_FLOWS_H
#define KT_SIG_FLOWS_H

#include <cstddef>
#include <cstdint>

#include "drilldown/sig_glue.h"
#include "kt_base.h"
#include "kt_comms.h"

namespace kt::sig {

// The clock of the progress checks in milliseconds: KTTickCount, or the
// source a test puts in g_sigTickSource.
using SigTickSource = uint64_t (*)();
extern SigTickSource g_sigTickSource;
uint64_t SigNow();

// The connection's attached glue instance, or null before its first 1200.
SieveGlueInstance *FindInstance(CommsConnection *connection);

// Sends one message on the connection (KTComms code 5, flags 0x80000000,
// message version 4). The send's status.
StatusCode SendToClient(CommsConnection *connection, uint32_t id, const void *body, uint64_t length);

// Message 1201: searches the connection's database and sends 1250.
// -8400 (nothing sent) before any 1200, -8409 without an open database,
// -2475 for a body that does not hold a search; -8408 when the client sent
// a message meanwhile (an empty 1250 was sent); else the reader's, the
// store's or the send's status.
StatusCode SearchMessage(CommsConnection *connection, const uint8_t *body, size_t size);

// Message 1204: steps into a result of the connection's last search and
// sends 1254 (on success, or empty on -8408). -8400, -8409, -2475 as for
// the search; a step failing otherwise sends nothing and gives its status.
StatusCode StepMessage(CommsConnection *connection, const uint8_t *body, size_t size);

}  // namespace kt::sig

#endif
