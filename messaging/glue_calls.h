// What every server glue does with its connection beside its own messages:
// its per-connection value (KTComms code 6 keyed by the value's destroy
// function), the whole body of the opened message, the describe message
// (id 1) and sending a message back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/log/kt_no_memory.h"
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

// GlueReadBodyInto a byte vector of any allocator (the glue's kt::Vector or
// a std::vector), cleared first and sized to the body.
template <typename Allocator>
StatusCode GlueReadBody(CommsConnection *connection, uint64_t length, std::vector<uint8_t, Allocator> *body,
                        const char *memoryText) {
    body->clear();
    const auto hold = [](void *owner, uint64_t size) -> void * {
        auto *vector = static_cast<std::vector<uint8_t, Allocator> *>(owner);
        // Without room GlueReadBodyInto reads the body and drops it, so that
        // nothing is left for the next message.
        if (kt::NoMemoryStatus([&] { vector->resize(static_cast<size_t>(size)); }) != KT_OK) return nullptr;
        return vector->data();
    };
    return GlueReadBodyInto(connection, length, hold, body, memoryText);
}

// Message 1: the body is the 8-byte address of the descriptor to fill with
// the glue's group number and name and no value descriptors.
StatusCode GlueDescribe(std::span<const uint8_t> body, uint64_t group, const char *name);

// Sends a message of the given id and message version on the connection
// (send only).
StatusCode GlueSend(CommsConnection *connection, uint32_t id, const void *body, uint64_t length, uint32_t version);

}  // namespace kt::comms
