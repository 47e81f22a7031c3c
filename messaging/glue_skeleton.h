// The one skeleton every server glue is served by. A glue describes itself
// in a GlueTable (registration, service, accepted message versions, its id
// range and the message function of each id it serves, and hooks where it
// differs from the others); GlueServe serves one message by the table and
// GlueRegister puts the glue's handler on a server.
//
// GlueServe, for each message: opens it; reads its body whole for the
// functions that want it so (GlueBodyRead::kWhole), leaving it to the others;
// refuses a message of a version the glue does not accept, then an id no
// route serves, then a route that needs the connection's instance where
// there is none; answers the describe message itself when the table names
// the service; else calls the route's function. A body the skeleton refuses
// is always taken, so that nothing of it is left for the next message; an
// allocation that fails on the way becomes -1001 through kt::NoMemoryStatus.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_comms.h"
#include "messaging/comms_calls.h"

namespace kt::comms {

// The message GlueServe opened, as a message function gets it.
struct GlueMessage {
    uint32_t id = 0;
    uint32_t version = 0;
    uint64_t length = 0;          // as code 4 reported it: KT_COMMS_EMPTY_BODY for an empty body
    kt::Vector<uint8_t> body;     // the whole body for a GlueBodyRead::kWhole route; else empty
    void *instance = nullptr;     // the connection's instance for a route that needs it
};

// Who takes the body of a message.
enum class GlueBodyRead : uint8_t {
    kWhole,       // GlueServe reads it whole before anything else (with the table's memory text)
    kByFunction,  // the message function takes it (from message.length) or leaves it to the layer
};

using GlueFunction = StatusCode (*)(CommsConnection *connection, const GlueMessage &message);

struct GlueRoute {
    uint32_t id;
    GlueFunction function;
    GlueBodyRead body = GlueBodyRead::kWhole;
    bool needsInstance = false;  // refused with findInstance's status when there is none
};

struct GlueTable {
    // Registration: the KTComms request version and the id range.
    uint32_t registerVersion = kCallVersion;
    uint32_t firstId = 0;
    uint32_t lastId = 0;
    // With a name, GlueServe answers the describe message (id 1, its body
    // read whole) with the group and name (GlueDescribe); without one the
    // id is the routes' like any other.
    uint64_t serviceGroup = 0;
    const char *serviceName = nullptr;
    // Messages of a version above this are refused (KT_ERR_COMMS_BAD_VERSION,
    // through the corruption funnel).
    uint32_t newestVersion = UINT32_MAX;
    // A body that cannot be held: -1001 signalled with this text.
    const char *memoryText = "";
    // An allocation that failed while serving: -1001 signalled with this
    // text (none: -1001 answered, not signalled).
    const char *failureText = nullptr;
    // The body of an id no route serves: read whole before the refusal
    // (kWhole: a body that cannot be read is refused with its own status),
    // or taken unread (kByFunction).
    GlueBodyRead refusedBody = GlueBodyRead::kWhole;
    std::span<const GlueRoute> routes;

    // ---- Hooks: only the glues that differ set them.
    // After the message is opened, with the opening's status: the status to
    // go on with (KT_OK) or to answer.
    StatusCode (*opened)(StatusCode status) = nullptr;
    // Instead of the check against newestVersion: whether the message's
    // version is refused.
    bool (*versionRefused)(const GlueMessage &message) = nullptr;
    // Instead of the refusal of an id no route serves (its body not taken
    // yet): the glue's own answer.
    GlueFunction unknown = nullptr;
    // The connection's instance for a route that needs it: KT_OK with
    // *instance set, or the status the message is refused with.
    StatusCode (*findInstance)(CommsConnection *connection, void **instance) = nullptr;  // needed with needsInstance
};

// Serves the message open on the connection by the table (see the top of
// this file). The result is the message's final status.
StatusCode GlueServe(CommsConnection *connection, const GlueTable &table);

// Registers handler (a function that calls GlueServe with the table) for the
// table's id range on the server, with the table's request version; deInit,
// when given, is called with datum when the handler is removed.
StatusCode GlueRegister(CommsConnection *server, const GlueTable &table, CommsHandler handler,
                        void (*deInit)(void *) = nullptr, void *datum = nullptr);

}  // namespace kt::comms
