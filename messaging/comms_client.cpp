// Clients: connecting (code 1), transactions (codes 5 and 17: one request,
// any number of replies handed to the reply callback, one final status),
// sends inside a transaction, and replies arriving at a client.
// kt-build: own-unit
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

enum ConnectField : size_t {
    kFieldHandleOut = 0,
    kFieldAddress = 1,
    kFieldReplyTimeout = 3,
    kFieldConnectTimeout = 4,  // version 4
};

enum TransactField : size_t {
    kFieldHandle = 0,
    kFieldCallback = 1,
    kFieldDatum = 2,
    kFieldId = 3,
    kFieldLength = 4,
    kFieldBody = 5,
    kFieldFlags = 6,
    kFieldVersion = 7,
    kFieldExpectedId = 8,  // code 17
};

constexpr uint64_t kDefaultConnectTimeoutMs = 10000;
constexpr uint32_t kTransactionWaitMs = 50;

struct Message {
    uint32_t dwId;
    uint32_t dwVersion;
    const void *pvBody;
    uint64_t qwLength;
};

void SetOutgoing(CommsConnection *connection, const Message &message) {
    connection->dwOutId = message.dwId;
    connection->dwOutVersion = message.dwVersion;
    connection->pvOutBody = message.pvBody;
    connection->qwOutLength = message.qwLength;
}

// A transaction is open on the client for this code: state busy and, for
// code 5, any reply id expected; for code 17, the one given.
bool InsideTransaction(const CommsConnection *client, bool expectsId, uint64_t expectedId) {
    if (LoadState(client) != kBusy) return false;
    return expectsId ? client->qwExpectedReplyId == expectedId : client->qwExpectedReplyId == kNoExpectedId;
}

// Runs one transaction: sends the request, hands every reply to the reply
// callback until the final status arrives (or the connection is lost, or a
// transport step fails) and gives the final status, the loss status or the
// transport's error.
StatusCode ClientTransaction(CommsConnection *client, const Message &message, CommsReplyCallback callback,
                             void *datum, uint32_t flags, uint64_t expectedId) {
    _LockGrab(&client->tLock);
    // Another thread's transaction on the connection: wait, without the lock,
    // until it ends.
    while (LoadState(client) == kBusy) SleepUnlocked(&client->tLock, kTransactionWaitMs);
    client->qwExpectedReplyId = expectedId;
    RingDiscardAll(&client->tRing);
    SetOutgoing(client, message);
    client->pfnReply = callback;
    client->pvReplyDatum = datum;
    StoreState(client, kBusy);
    SetFlags(client, KT_COMMS_FLAG_TRANSACTION);
    // A lost connection keeps its loss status: the send that follows answers
    // with it.
    if ((LoadFlags(client) & KT_COMMS_FLAG_LOST) == 0) client->iLastStatus = KT_OK;
    _LockRelease(&client->tLock);

    const bool tick = (flags & KT_COMMS_TICK) != 0;
    StatusCode status = CallTransport(client, kOpSend);
    _LockGrab(&client->tLock);
    while (status == KT_OK) {
        if (!tick && client->ptReplyEvent != nullptr) _EventReset(client->ptReplyEvent);
        while (RingHasMessage(&client->tRing)) DispatchReplyMessage(client);
        const uint64_t state = LoadFlags(client);
        if ((state & KT_COMMS_FLAG_TRANSACTION) == 0 || (state & KT_COMMS_FLAG_CONNECTED) == 0 ||
            (state & KT_COMMS_FLAG_LOST) != 0) {
            break;
        }
        _LockRelease(&client->tLock);
        if (tick && callback != nullptr) callback(nullptr, datum);
        status = CallTransport(client, kOpWait);
        _LockGrab(&client->tLock);
    }
    // The transaction is over however it ended.
    ClearFlags(client, KT_COMMS_FLAG_TRANSACTION);
    StoreState(client, kIdle);
    if (status == KT_OK || (LoadFlags(client) & KT_COMMS_FLAG_LOST) != 0) {
        status = static_cast<StatusCode>(client->iLastStatus);
    }
    _LockRelease(&client->tLock);
    return status;
}

// A send inside the open transaction: the body goes out at once with id 0,
// seen only by the handler working on the request.
StatusCode SendInTransaction(CommsConnection *client, Message message) {
    message.dwId = 0;
    _LockGrab(&client->tLock);
    SetOutgoing(client, message);
    _LockRelease(&client->tLock);
    return CallTransport(client, kOpSend);
}

}  // namespace

StatusCode Connect(CommsRequest *request) {
    StatusCode status = RegisterComms();
    if (status != KT_OK) return status;
    CommsConnection *client = CreateConnection();
    if (client == nullptr) return KT_ERR_NO_MEMORY;
    StoreFlags(client, kFlagsSettingUp);
    const auto *address = reinterpret_cast<const char *>(static_cast<uintptr_t>(request->aSlot[kFieldAddress]));
    status = SelectTransport(client, address);
    if (status != KT_OK) {
        DestroyConnection(client);
        return status;
    }
    StoreFlags(client, kFlagsNewClient);
    client->qwReplyTimeoutMs = request->aSlot[kFieldReplyTimeout];
    const uint64_t connectTimeout = request->dwVersion >= 4 ? request->aSlot[kFieldConnectTimeout] : 0;
    client->qwConnectTimeoutMs = connectTimeout != 0 ? connectTimeout : kDefaultConnectTimeoutMs;
    _EventCreate(&client->tEventA);
    client->ptReplyEvent = &client->tEventA;
    _LockRelease(&client->tLock);
    status = CallTransport(client, kOpConnect);
    if (status != KT_OK) {
        _EventDelete(&client->tEventA);
        DestroyConnection(client);
        return status;
    }
    *reinterpret_cast<CommsConnection **>(static_cast<uintptr_t>(request->aSlot[kFieldHandleOut])) = client;
    return KT_OK;
}

StatusCode Transact(CommsRequest *request) {
    auto *connection = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(request->aSlot[kFieldHandle]));
    if (connection == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    const Message message{static_cast<uint32_t>(request->aSlot[kFieldId]),
                          static_cast<uint32_t>(request->aSlot[kFieldVersion]),
                          reinterpret_cast<const void *>(static_cast<uintptr_t>(request->aSlot[kFieldBody])),
                          request->aSlot[kFieldLength]};
    if (message.qwLength >= KT_COMMS_MAX_BODY) return KT_ERR_COMMS_TOO_LARGE;
    const uint32_t flags = static_cast<uint32_t>(request->aSlot[kFieldFlags]);
    if (!IsClient(connection)) {
        return ServerSend(connection, message.dwId, message.dwVersion, message.pvBody, message.qwLength, flags);
    }
    const bool expectsId = request->dwFunction == KT_COMMS_TRANSACT_EXPECT;
    const uint64_t expectedId = expectsId ? request->aSlot[kFieldExpectedId] : kNoExpectedId;
    _LockGrab(&connection->tLock);
    const bool inside = InsideTransaction(connection, expectsId, expectedId);
    _LockRelease(&connection->tLock);
    if (inside) return SendInTransaction(connection, message);
    if (message.dwId == 0) return KT_ERR_COMMS_ID_ZERO;
    auto callback = reinterpret_cast<CommsReplyCallback>(static_cast<uintptr_t>(request->aSlot[kFieldCallback]));
    void *datum = reinterpret_cast<void *>(static_cast<uintptr_t>(request->aSlot[kFieldDatum]));
    return ClientTransaction(connection, message, callback, datum, flags, expectedId);
}

void DispatchReplyMessage(CommsConnection *client) {
    const uint64_t readsBefore = client->qwReadCount;
    CommsReplyCallback callback = client->pfnReply;
    void *datum = client->pvReplyDatum;
    const int32_t depth = UnlockAll(&client->tLock);
    if (callback != nullptr) callback(client, datum);
    Relock(&client->tLock, depth);
    // What the callback left of the message is not a reply of its own.
    if (client->qwReadCount == readsBefore || client->tRing.qwOpenLeft != 0) SkipMessage(&client->tRing);
}

void ClientMessageArrived(CommsConnection *client) {
    _LockGrab(&client->tLock);
    if (LoadState(client) == kBusy) {
        if (client->ptReplyEvent != nullptr) {
            _EventSet(client->ptReplyEvent);
        } else {
            while (RingHasMessage(&client->tRing)) DispatchReplyMessage(client);
        }
    }
    _LockRelease(&client->tLock);
}

void MessageArrived(CommsConnection *connection) {
    if (IsServerSide(connection)) {
        ServerMessageArrived(connection);
    } else if (IsClient(connection)) {
        ClientMessageArrived(connection);
    }
}

}  // namespace kt::comms
