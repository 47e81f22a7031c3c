// The TCP transport's handler: the transport operations of a client, a
// server handle, and the server-side and raw stream connections of a
// server, each handed to the file that does the work.
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

// Every client and server handle counts one start of the socket layer.
StatusCode Initialise(CommsConnection *connection) {
    connection->pvTransportDatum = nullptr;
    const StatusCode status = KTTCPStartup(0);
    if (status != KT_OK) KTTCPShutdown();
    return status;
}

StatusCode Close(CommsConnection *connection) {
    if (IsServer(connection)) {
        auto *listener = static_cast<TcpListener *>(connection->pvTransportDatum);
        if (listener != nullptr) StopListener(listener);
        return KT_OK;
    }
    if (IsClient(connection)) return ClientClose(connection);
    return LinkClose(connection);
}

StatusCode Release(CommsConnection *connection) {
    if (IsServer(connection)) {
        ReleaseListener(connection);
        KTTCPShutdown();
    } else if (IsClient(connection)) {
        ClientRelease(connection);
        KTTCPShutdown();
    } else {
        LinkRelease(connection);
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::comms::tcp

namespace kt::comms {

using namespace tcp;

StatusCode TcpTransport(uint32_t op, CommsConnection *connection) {
    const bool client = IsClient(connection);
    const bool served = IsServerSide(connection);
    switch (op) {
    case kOpInitialise: return Initialise(connection);
    case kOpStartServer: return StartListener(connection);
    case kOpConnect: return ClientConnect(connection);
    case kOpClose: return Close(connection);
    case kOpSend:
        if (client) return ClientSend(connection);
        return served ? SessionSend(connection) : KT_ERR_COMMS_UNSUPPORTED;
    case kOpWait:
        if (client) return ClientWait(connection);
        return served ? SessionSendHeld(connection) : KT_OK;
    case kOpFlush: return served ? SessionSendHeld(connection) : KT_OK;
    case kOpFinalStatus: return served ? SessionFinalStatus(connection) : KT_ERR_COMMS_UNSUPPORTED;
    case kOpRelease: return Release(connection);
    case kOpDropRaw: return served ? LinkDropRaw(connection) : KT_ERR_COMMS_UNSUPPORTED;
    default: return KT_ERR_COMMS_UNSUPPORTED;
    }
}

}  // namespace kt::comms

namespace kt::comms::tcp {

StatusCode TcpServerPort(CommsConnection *server, uint32_t *port) {
    *port = 0;
    if (server == nullptr || !IsServer(server)) return KT_ERR_COMMS_NEED_SERVER;
    auto *listener = static_cast<TcpListener *>(server->pvTransportDatum);
    if (listener == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    return KTTCPGetLocalAddress(listener->iSocket, nullptr, nullptr, nullptr, port);
}

}  // namespace kt::comms::tcp
