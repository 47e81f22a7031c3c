// The session's connection to its server: the in-process server started
// once per process (and stopped when the process's last session closes),
// connections to it or to a remote server, the framework's messages and
// the session's housekeeping client with the server configuration.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"
#include "kt_comms.h"

namespace kt::capture {

// Connects the session (hComms), starting the in-process server when the
// address names it; every session, local or remote, counts as a user of
// the process. On failure the session is released again.
StatusCode UFSetupComms(const char *address, uint64_t connectTimeout, uint64_t transactTimeout, UFInstance *session);
// Closes a connection and releases the session's use of the process's
// server; none: 0 and nothing else.
StatusCode UFCancelComms(CommsConnection *connection);
// One framework message (ids 2000-2054, message version 2) on the
// connection; any other id is refused (-2465) and nothing is sent. With a
// reply callback, it is called with datum for each message that arrives
// for the transaction.
StatusCode UFTransaction(UFRequest *request, CommsConnection *connection, uint32_t messageId, const void *body,
                         uint64_t length, uint32_t flags, CommsReplyCallback replyCallback = nullptr,
                         void *datum = nullptr);
// Reads the body of the message being handled; without a buffer gives the
// body's length.
StatusCode ReceiveUFData(UFRequest *request, CommsConnection *connection, void *buffer, uint64_t size);
StatusCode UFOpenHousekeepingAPI(UFInstance *session, uint32_t flags);
void UFCloseHousekeepingAPI(UFInstance *session);

// The process's session count and whether the in-process server runs
// (tests).
uint64_t ProcessSessionUsers();
bool InProcessServerRunning();

}  // namespace kt::capture
