// The one skeleton every server glue is served by: one message served by a
// glue's table, and the glue's registration on a server.
#include "messaging/glue_skeleton.h"

#include "kernel/log/kt_data_corrupt.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/glue_calls.h"

namespace kt::comms {

namespace {

// The route of the id (nullptr: none). Tables hold a few ids each.
const GlueRoute *GlueFindRoute(const GlueTable &table, uint32_t id) {
    for (const GlueRoute &route : table.routes) {
        if (route.id == id) return &route;
    }
    return nullptr;
}

// The message is refused with status; its body is taken first unless it was.
StatusCode GlueRefuse(CommsConnection *connection, const GlueMessage &message, bool bodyTaken, StatusCode status) {
    if (!bodyTaken) GlueSkipBody(connection, message.length);
    return status;
}

StatusCode GlueServeMessage(CommsConnection *connection, const GlueTable &table) {
    GlueMessage message;
    StatusCode status = ReceiveBody(connection, nullptr, 0, &message.length, &message.id, &message.version);
    if (table.opened != nullptr) status = table.opened(status);
    if (status != KT_OK) return status;

    const bool describe = table.serviceName != nullptr && message.id == KT_COMMS_MSG_DESCRIBE;
    const GlueRoute *route = describe ? nullptr : GlueFindRoute(table, message.id);
    GlueBodyRead body = table.refusedBody;
    if (describe) {
        body = GlueBodyRead::kWhole;
    } else if (route != nullptr) {
        body = route->body;
    } else if (table.unknown != nullptr) {
        body = GlueBodyRead::kByFunction;
    }
    const bool bodyTaken = body == GlueBodyRead::kWhole;
    if (bodyTaken) {
        status = GlueReadBody(connection, message.length, &message.body, table.memoryText);
        if (status != KT_OK) return status;
    }

    const bool refused = table.versionRefused != nullptr ? table.versionRefused(message)
                                                         : message.version > table.newestVersion;
    if (refused) {
        return GlueRefuse(connection, message, bodyTaken, kt::DataCorrupt(KT_ERR_COMMS_BAD_VERSION, "message version"));
    }
    if (describe) return GlueDescribe(message.body, table.serviceGroup, table.serviceName);
    if (route == nullptr) {
        if (table.unknown != nullptr) return table.unknown(connection, message);
        return GlueRefuse(connection, message, bodyTaken, KT_ERR_COMMS_NOT_SERVED);
    }
    if (route->needsInstance) {
        status = table.findInstance(connection, &message.instance);
        if (status != KT_OK) return GlueRefuse(connection, message, bodyTaken, status);
    }
    return route->function(connection, message);
}

}  // namespace

StatusCode GlueServe(CommsConnection *connection, const GlueTable &table) {
    // No exception leaves a messaging handler: a failed allocation (or any
    // other exception) is -1001, signalled with the table's text when it has
    // one.
    return kt::NoExceptionStatus([&] { return GlueServeMessage(connection, table); }, [&table]() -> StatusCode {
        if (table.failureText == nullptr) return KT_ERR_NO_MEMORY;
        return _ErrorSignal(KT_ERR_NO_MEMORY, table.failureText, 1);
    });
}

StatusCode GlueRegister(CommsConnection *server, const GlueTable &table, CommsHandler handler,
                        void (*deInit)(void *), void *datum) {
    CommsRequest request = CommsBlock(KT_COMMS_REGISTER, table.registerVersion);
    request.aSlot[0] = Slot(server);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    request.aSlot[2] = table.firstId;
    request.aSlot[3] = table.lastId;
    request.aSlot[5] = reinterpret_cast<uintptr_t>(deInit);
    request.aSlot[6] = Slot(datum);
    return KTComms(&request);
}

}  // namespace kt::comms
