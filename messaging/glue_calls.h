// What every server glue does with its connection beside its own messages:
// its per-connection value (KTComms code 6 keyed by the value's destroy
// function), the whole body of the opened message, the describe message
// (id 1) and sending a message back.
#pragma once

#include <cstdint>
#include <vector>

#include "kt_base.h"
#include "kt_comms.h"

namespace kt::comms {

// The glue's value on the connection: with value none reads it into
// *current (none when nothing is attached), else attaches value. The
// messaging layer calls destroy with the value when the connection closes.
StatusCode GlueAttachedValue(CommsConnection *connection, void (*destroy)(void *), void *value, void **current);

// Takes the body of the opened message of length bytes (as code 4 reported
// it) unread, so that nothing of it is left for the next message. Its own
// status is of no use to a glue refusing the message, and is not given.
void GlueSkipBody(CommsConnection *connection, uint64_t length);

// Reads the whole body of the opened message of length bytes into the block
// hold(owner, length) gives (nullptr: it cannot be had). A body the layer
// could not have carried, or one that cannot be held (-1001 with
// memoryText), is consumed unread and refused. An empty body asks for no
// block.
StatusCode GlueReadBodyInto(CommsConnection *connection, uint64_t length, void *(*hold)(void *owner, uint64_t size),
                            void *owner, const char *memoryText);

// GlueReadBodyInto a vector (cleared first; sized to the body).
StatusCode GlueReadBody(CommsConnection *connection, uint64_t length, std::vector<uint8_t> *body,
                        const char *memoryText);

// Message 1: the body is the 8-byte address of the descriptor to fill with
// the glue's group number and name and no value descriptors.
StatusCode GlueDescribe(const std::vector<uint8_t> &body, uint64_t group, const char *name);

// Sends a message of the given id and message version on the connection
// (send only).
StatusCode GlueSend(CommsConnection *connection, uint32_t id, const void *body, uint64_t length, uint32_t version);

}  // namespace kt::comms
