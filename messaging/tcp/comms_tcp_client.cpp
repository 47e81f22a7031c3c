// A TCP client connection: one non-blocking socket, connected with a
// time-out, on which the owning thread sends its requests and, one wait
// step at a time, receives the replies and the final status of its
// transactions.
#include <sys/socket.h>

#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "messaging/socket/socket_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint32_t kClientSocketFlags = KT_TCP_OPEN_NONBLOCK | KT_TCP_OPEN_NODELAY;
constexpr uint64_t kDefaultReplyTimeoutMs = 120000;
constexpr int32_t kWaitStepMs = 250;
// A reply and the final status behind it usually arrive together: one
// read takes them both.
constexpr uint64_t kClientReadChunk = 8192;
// The acknowledgements of at most this many received bytes wait for the
// client's next send; beyond it they leave before the client sleeps. Far
// below the server's limit of unacknowledged data, so that a server that
// streams replies never waits for them.
constexpr uint64_t kAckHoldBytes = 64u << 10;

TcpClient *ClientOf(const CommsConnection *connection) {
    return static_cast<TcpClient *>(connection->pvTransportDatum);
}

uint64_t ReplyTimeout(const CommsConnection *connection) {
    return connection->qwReplyTimeoutMs != 0 ? connection->qwReplyTimeoutMs : kDefaultReplyTimeoutMs;
}

// The connection is lost: the transaction ends with the status given.
void MarkLost(CommsConnection *connection, StatusCode status) {
    _LockGrab(&connection->tLock);
    // A close that ends an open transaction keeps its own status.
    if (connection->iLastStatus != KT_ERR_COMMS_BUSY_CLOSE) connection->iLastStatus = status;
    ClearFlags(connection, KT_COMMS_FLAG_CONNECTED);
    SetFlags(connection, KT_COMMS_FLAG_LOST);
    _LockRelease(&connection->tLock);
}

// What a client does with the frames it receives.
class ClientFrames final : public FrameHandler {
public:
    explicit ClientFrames(TcpClient *client) : client_(client) {}

    // Replies go into the connection's ring; the transaction hands them to
    // the reply callback when the wait step returns. Ids above 99999 and
    // the service ids are not replies.
    StatusCode Data(uint32_t id, uint32_t version, const uint8_t *payload, uint32_t length) override {
        if (id > kMaxClientMessageId || IsServiceId(id)) return KT_OK;
        CommsConnection *connection = client_->ptConnection;
        _LockGrab(&connection->tLock);
        const StatusCode status = DeliverMessage(connection, payload, length, id, version);
        _LockRelease(&connection->tLock);
        return status;
    }

    StatusCode Status(int32_t status) override {
        CommsConnection *connection = client_->ptConnection;
        _LockGrab(&connection->tLock);
        connection->iLastStatus = status;
        ClearFlags(connection, KT_COMMS_FLAG_TRANSACTION);
        _LockRelease(&connection->tLock);
        client_->dwStatusArrived = 1;
        return KT_OK;
    }

    StatusCode Refusal() override {
        CommsConnection *connection = client_->ptConnection;
        _LockGrab(&connection->tLock);
        ClearFlags(connection, KT_COMMS_FLAG_TRANSACTION);
        _LockRelease(&connection->tLock);
        client_->dwRefused = 1;
        return KT_OK;
    }

    // A server never sends bytes that start no frame; the stream cannot be
    // followed after them.
    RawOutcome RawText(const uint8_t *, uint32_t, bool, StatusCode *status) override {
        *status = KT_ERR_COMMS_LOST;
        return kRawFail;
    }

private:
    TcpClient *client_;
};

// Waits for a connect in progress: writable within the time-out, and no
// error pending on the socket.
StatusCode WaitConnected(int32_t socket, uint64_t timeoutMs) {
    KTSocketSetEntry entry{};
    KTSocketSet set{&entry, 1, 0, 0};
    KTTCPSetSocket(&set, socket);
    KTTCPSetWrite(&set);
    KTTCPNextSocket(&set);
    const int32_t wait = timeoutMs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(timeoutMs);
    const int ready = KTTCPWaitSocketSet(&set, wait);
    if (ready < 0) return ready;
    if (ready == 0) return KT_ERR_SOCKET_CONNECT;
    if (!KTTCPIsWrite(&set)) return KT_ERR_SOCKET_REFUSED;
    // A refused connect also shows as writable.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return kt::sock::MapErrno(errno);
    return error != 0 ? kt::sock::MapErrno(error) : KT_OK;
}

void FreeClient(TcpClient *client) {
    if (client == nullptr) return;
    KTTCPCloseSocket(KT_TCP_CLOSE_NO_LINGER, &client->iSocket);
    if (client->tLock.dwCreated != 0) _LowLockDelete(&client->tLock);
    FrameRingFree(&client->tRing);
    KTFreeFixed(client);
}

// Opens and connects the socket of a new client record.
StatusCode OpenClient(CommsConnection *connection, const KTIPAddress &address, uint32_t port, TcpClient **out) {
    auto *client = static_cast<TcpClient *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(TcpClient)));
    if (client == nullptr) return KT_ERR_NO_MEMORY;
    std::memset(client, 0, sizeof *client);
    client->dwKind = kKindClient;
    client->iSocket = KT_SOCKET_NONE;
    client->ptConnection = connection;
    *out = client;
    StatusCode status = KTTCPOpenSocket(kClientSocketFlags, nullptr, 0, &client->iSocket);
    if (status != KT_OK) return status;
    _LowLockCreate(&client->tLock);
    status = FrameRingInit(&client->tRing);
    if (status != KT_OK) return status;
    status = KTTCPConnect(client->iSocket, &address, port);
    if (status == KT_ERR_SOCKET_WOULD_BLOCK) status = WaitConnected(client->iSocket, connection->qwConnectTimeoutMs);
    return status;
}

// Sends the ring; a failure loses the connection. The caller holds the
// client's lock.
StatusCode SendRing(TcpClient *client) {
    const StatusCode status = SendFrameRingToSocket(&client->tRing, client->iSocket);
    if (status == KT_OK) {
        client->qwReceivedUnsent = 0;
        return KT_OK;
    }
    MarkLost(client->ptConnection, KT_ERR_COMMS_LOST);
    return KT_ERR_COMMS_LOST;
}

// The peer is gone. When the final status of the transaction came in the
// same step, the transaction still ends with it, and the loss status waits
// for the next send.
void PeerGone(TcpClient *client) {
    CommsConnection *connection = client->ptConnection;
    if (client->dwStatusArrived == 0) {
        MarkLost(connection, KT_ERR_COMMS_LOST);
        return;
    }
    client->iPendingLoss = KT_ERR_COMMS_LOST;
    ClearFlags(connection, KT_COMMS_FLAG_CONNECTED);
    SetFlags(connection, KT_COMMS_FLAG_LOST);
}

// Before the client sleeps: sends what is queued, unless it is only
// acknowledgements that cover fewer than kAckHoldBytes: those wait for the
// next request, which takes them along in its send. A frame that the
// server reported (queued again) and the client's own bad-checksum reports
// (the server resends on them) always go at once. Nothing goes while a
// frame is partly sent (the wait step finishes that first). The caller
// holds the client's lock.
void SendControlFrames(TcpClient *client) {
    const FrameRing &ring = client->tRing;
    if (FrameRingPartlySent(&ring) || !FrameRingHasQueued(&ring)) return;
    const bool holdable = ring.dwResendAwaited == 0 && client->qwReceivedUnsent < kAckHoldBytes &&
                          FrameRingQueuesOnlyReports(&ring);
    if (!holdable) SendRing(client);
}

// Receives what the socket holds, chunk by chunk, into the parser; gives
// false when nothing was waiting (the first read would block). The
// acknowledgements and reports that the frames call for stay queued (see
// SendControlFrames). The caller holds the client's lock.
bool ReceiveReplies(TcpClient *client) {
    ClientFrames frames(client);
    uint8_t chunk[kClientReadChunk];
    for (bool first = true;; first = false) {
        uint64_t received = 0;
        const StatusCode status = KTTCPReceiveAvail(client->iSocket, chunk, sizeof chunk, &received);
        if (status == KT_ERR_SOCKET_WOULD_BLOCK) return !first;
        client->qwReceivedUnsent += received;
        if (status != KT_OK || received == 0 || FeedFrames(&client->tRing, chunk, received, frames) != KT_OK) {
            PeerGone(client);
            return true;
        }
        if (received < sizeof chunk) return true;
    }
}

// The end of a wait step: releases the client's lock (held once by the
// caller) and gives KT_ERR_COMMS_REFUSED when a refusal arrived in it.
StatusCode EndWaitStep(TcpClient *client) {
    const bool refused = client->dwRefused != 0;
    client->dwRefused = 0;
    _LockRelease(&client->tLock);
    return refused ? KT_ERR_COMMS_REFUSED : KT_OK;
}

}  // namespace

StatusCode ClientConnect(CommsConnection *connection) {
    FreeClient(ClientOf(connection));
    connection->pvTransportDatum = nullptr;
    KTIPAddress address{};
    uint32_t port = 0;
    StatusCode status = KTTCPBuildAddressEx(connection->psAddress, &address, nullptr, nullptr, &port);
    if (status != KT_OK) return status;
    TcpClient *client = nullptr;
    status = OpenClient(connection, address, port, &client);
    if (status != KT_OK) {
        FreeClient(client);
        if (status == KT_ERR_NO_MEMORY) return status;
        _ErrorSignal(status, "In TCPIPTalk", 0);
        return KT_ERR_COMMS_LOST;
    }
    _LockGrab(&connection->tLock);
    connection->pvTransportDatum = client;
    // Replies are handed to the reply callback by the transaction after
    // each wait step; a TCP client never sleeps on its reply event.
    connection->ptReplyEvent = nullptr;
    ClearFlags(connection, KT_COMMS_FLAG_LOST | KT_COMMS_FLAG_UNJOINED);
    SetFlags(connection, KT_COMMS_FLAG_CONNECTED);
    _LockRelease(&connection->tLock);
    return KT_OK;
}

StatusCode ClientSend(CommsConnection *connection) {
    TcpClient *client = ClientOf(connection);
    if (client == nullptr) return KT_ERR_COMMS_LOST;
    _LockGrab(&client->tLock);
    if (client->dwClosed != 0 || (LoadFlags(connection) & KT_COMMS_FLAG_CONNECTED) == 0) {
        if (client->iPendingLoss != 0) {
            _LockGrab(&connection->tLock);
            connection->iLastStatus = client->iPendingLoss;
            _LockRelease(&connection->tLock);
            client->iPendingLoss = 0;
        }
        _LockRelease(&client->tLock);
        return KT_ERR_COMMS_LOST;
    }
    client->qwReplyDeadline = KTTickCount() + ReplyTimeout(connection);
    uint32_t id = 0;
    uint32_t version = 0;
    const void *body = nullptr;
    uint64_t length = 0;
    _LockGrab(&connection->tLock);
    TakeOutgoingMessage(connection, &id, &version, &body, &length);
    _LockRelease(&connection->tLock);
    StatusCode status = IsRawId(id) ? QueueRawMessage(&client->tRing, body, length)
                                    : QueueDataFrame(&client->tRing, id, version, body, length);
    if (status == KT_OK) status = SendRing(client);
    client->dwPollFirst = 1;
    _LockRelease(&client->tLock);
    return status;
}

StatusCode ClientWait(CommsConnection *connection) {
    TcpClient *client = ClientOf(connection);
    if (client == nullptr) {
        MarkLost(connection, KT_ERR_COMMS_LOST);
        return KT_OK;
    }
    _LockGrab(&client->tLock);
    client->dwRefused = 0;
    client->dwStatusArrived = 0;
    if (client->dwClosed == 0 && FrameRingPartlySent(&client->tRing)) SendRing(client);
    if (client->dwClosed != 0 || (LoadFlags(connection) & KT_COMMS_FLAG_CONNECTED) == 0) {
        _LockRelease(&client->tLock);
        if ((LoadFlags(connection) & KT_COMMS_FLAG_LOST) == 0) MarkLost(connection, KT_ERR_COMMS_LOST);
        return KT_OK;
    }
    // What has arrived already is taken without a poll: the poll is only
    // for a read that would block.
    const bool pollFirst = client->dwPollFirst != 0;
    client->dwPollFirst = 0;
    if (!pollFirst && !FrameRingPartlySent(&client->tRing) && ReceiveReplies(client)) {
        client->qwReplyDeadline = KTTickCount() + ReplyTimeout(connection);
        return EndWaitStep(client);
    }
    SendControlFrames(client);
    const int32_t socket = client->iSocket;
    const bool partly = FrameRingPartlySent(&client->tRing);
    _LockRelease(&client->tLock);

    // Readable, or writable while a frame waits to be finished.
    KTSocketSetEntry entry{};
    KTSocketSet set{&entry, 1, 0, 0};
    KTTCPSetSocket(&set, socket);
    KTTCPSetRead(&set);
    if (partly) KTTCPSetWrite(&set);
    KTTCPNextSocket(&set);
    const int ready = KTTCPWaitSocketSet(&set, kWaitStepMs);

    _LockGrab(&client->tLock);
    if (client->dwClosed != 0 || ready < 0) {
        _LockRelease(&client->tLock);
        MarkLost(connection, KT_ERR_COMMS_LOST);
        return KT_OK;
    }
    if (ready > 0 && KTTCPIsRead(&set)) {
        client->qwReplyDeadline = KTTickCount() + ReplyTimeout(connection);
        ReceiveReplies(client);
    } else {
        if (ready > 0 && KTTCPIsWrite(&set)) SendRing(client);
        if (KTTickCount() > client->qwReplyDeadline) {
            _LockGrab(&connection->tLock);
            connection->iLastStatus = KT_ERR_COMMS_TIMEOUT;
            ClearFlags(connection, KT_COMMS_FLAG_CONNECTED);
            SetFlags(connection, KT_COMMS_FLAG_LOST);
            _LockRelease(&connection->tLock);
        }
    }
    return EndWaitStep(client);
}

StatusCode ClientClose(CommsConnection *connection) {
    TcpClient *client = ClientOf(connection);
    if (client == nullptr) return KT_OK;
    // The record itself stays until the release: a transaction that another
    // thread still runs finds it closed.
    _LockGrab(&client->tLock);
    // Acknowledgements held back for the next request leave now, as there
    // will be none: the server's last replies are acknowledged before the
    // socket closes (a close without linger still delivers what was sent).
    if (client->dwClosed == 0 && (LoadFlags(connection) & KT_COMMS_FLAG_CONNECTED) != 0 &&
        FrameRingHasQueued(&client->tRing)) {
        SendFrameRingToSocket(&client->tRing, client->iSocket);
    }
    KTTCPCloseSocket(KT_TCP_CLOSE_NO_LINGER, &client->iSocket);
    client->dwClosed = 1;
    _LockRelease(&client->tLock);
    return KT_OK;
}

void ClientRelease(CommsConnection *connection) {
    FreeClient(ClientOf(connection));
    connection->pvTransportDatum = nullptr;
}

}  // namespace kt::comms::tcp
