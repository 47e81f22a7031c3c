// The glue's message handlers and the connection calls they share. Each
// handler is called with the connection whose message is open and the
// length of its body.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_comms.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Message 2802: (re)initialises the connection's instance and opens its
// data sources.
StatusCode HandleInitialise(CommsConnection *connection, uint64_t length);
// Message 2803: one search; the reply goes out as 2857 ... 2851.
StatusCode HandleSearch(CommsConnection *connection, uint64_t length);
// Message 2804: ZIP and plus-four to data positions, answered by 2855.
StatusCode HandleZipToDTS(CommsConnection *connection, uint64_t length);

// Receives up to length bytes of the open message's body into buffer (none:
// nothing is copied).
StatusCode ReceiveMessageBody(CommsConnection *connection, void *buffer, uint64_t length);
// One send on the connection with no reply callback: with flag
// KT_COMMS_SEND_ONLY the body goes out without waiting; other flags send
// nothing. A client's stop is polled with kt::comms::TakeStop.
StatusCode CommsTransaction(CommsConnection *connection, uint32_t messageId, const void *body, uint64_t length,
                            uint32_t flags);
// Sends the reply's used part: pieces of 262,143 bytes as 2857, the rest
// as 2851; nothing for an empty reply.
StatusCode SendReturnBlock(CommsConnection *connection, EngineInstance *instance);

// Closes the instance's data sources, frees what it owns and zeroes it.
void ReleaseEngineInstance(EngineInstance *instance);
// Frees the address and name tokens of the last search and empties the
// arrays, each only when it has room for more than keep records: an array
// within the bound is kept for the next search request, so that a run of
// searches takes no token memory from the heap after its first; a larger
// one (a search of many components) is not held while the connection waits.
void ReleaseInputTokens(EngineInstance *instance, uint32_t keep);
// The attached value's destructor: releases the instance and frees it.
void DestroyEngineInstance(void *instance);

}  // namespace kt::engine
