// Routing: registering a handler for a range of message ids (code 7, with
// service message 1 asking the handler for its description), finding the
// handler for a connection's next request, and handing service messages to
// a handler on the server handle.
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

enum RegisterField : size_t {
    kFieldServer = 0,
    kFieldHandler = 1,
    kFieldLowest = 2,
    kFieldHighest = 3,
    kFieldRawStateSize = 4,
    kFieldDeInit = 5,       // version 5
    kFieldDeInitDatum = 6,  // version 5
};

constexpr uint64_t kRawFirst = 2601;
constexpr uint64_t kRawLast = 2700;
constexpr uint32_t kRegistrationWaitMs = 1000;

// The ids that only the layer sends, to a handler on the server handle.
bool IsServiceMessage(uint32_t id) {
    return id == KT_COMMS_MSG_DESCRIBE || id == KT_COMMS_MSG_GET_VALUES || id == KT_COMMS_MSG_SET_VALUE ||
           id == KT_COMMS_MSG_SET_VALUE_EX || id == KT_COMMS_MSG_QUERY_RESET || id == KT_COMMS_MSG_RESET;
}

// CallServiceHandler, telling whether the handler was called (it is not
// when the message cannot be put into the ring).
StatusCode ServeOnServerHandle(CommsConnection *server, CommsHandler handler, uint32_t id, const void *body,
                               uint64_t length, uint32_t waitMs, bool *called) {
    *called = false;
    _LockGrab(&server->tLock);
    while (LoadState(server) != kIdle) SleepUnlocked(&server->tLock, waitMs);
    StatusCode status = RingPut(&server->tRing, id, 0, body, length);
    if (status != KT_OK) {
        _LockRelease(&server->tLock);
        return status;
    }
    StoreState(server, kBusy);
    const int32_t depth = UnlockAll(&server->tLock);
    status = handler(server);
    *called = true;
    Relock(&server->tLock, depth);
    // Only the one service message is ever in the server handle's ring.
    RingDiscardAll(&server->tRing);
    StoreState(server, kIdle);
    _LockRelease(&server->tLock);
    return status;
}

}  // namespace

StatusCode CallServiceHandler(CommsConnection *server, CommsHandler handler, uint32_t id, const void *body,
                              uint64_t length, uint32_t waitMs) {
    bool called = false;
    return ServeOnServerHandle(server, handler, id, body, length, waitMs, &called);
}

RoutedMessage FindHandlerForNext(CommsConnection *server, CommsConnection *connection) {
    RoutedMessage routed{nullptr, 0, 0, false};
    _LockGrab(&connection->tLock);
    RingRead(&connection->tRing, &routed.dwId, &routed.dwVersion, nullptr, 0);
    while (routed.dwId == 0 && RingHasMessage(&connection->tRing)) {
        SkipMessage(&connection->tRing);
        RingRead(&connection->tRing, &routed.dwId, &routed.dwVersion, nullptr, 0);
    }
    // A stand-in has an empty body, which opening leaves in place.
    routed.bRefused = RingNextRefused(&connection->tRing);
    _LockRelease(&connection->tLock);
    // Service messages carry record addresses: the layer alone sends them,
    // on the server handle. From a peer they are never served.
    if (routed.dwId == 0 || IsServiceMessage(routed.dwId)) return routed;
    // Walked without the server's lock, which every session's request would
    // otherwise take: the list only ever grows at its head, a node is whole
    // before RegisterHandler publishes it (release, paired with this
    // acquire) and never changes after, and the nodes are freed only with
    // the server, which outlives a request it serves.
    for (CommsHandlerNode *node = __atomic_load_n(&server->ptHandlers, __ATOMIC_ACQUIRE); node != nullptr;
         node = node->ptNext) {
        if (node->qwLowest <= routed.dwId && routed.dwId <= node->qwHighest) {
            routed.ptNode = node;
            break;
        }
    }
    return routed;
}

StatusCode MapHandlerStatus(StatusCode status) {
    return status == KT_ERR_NO_MEMORY ? KT_ERR_COMMS_HANDLER_MEMORY : status;
}

CommsHandlerNode *FindHandlerByKey(CommsConnection *server, uint64_t key) {
    _LockGrab(&server->tLock);
    CommsHandlerNode *node = server->ptHandlers;
    while (node != nullptr && node->tService.qwKey != key) node = node->ptNext;
    _LockRelease(&server->tLock);
    return node;
}

StatusCode RegisterHandler(CommsRequest *request) {
    auto handler = reinterpret_cast<CommsHandler>(static_cast<uintptr_t>(request->aSlot[kFieldHandler]));
    if (handler == nullptr) return KT_ERR_COMMS_NO_HANDLER;
    auto *server = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(request->aSlot[kFieldServer]));
    if (server == nullptr || !IsServer(server)) return KT_ERR_COMMS_NEED_SERVER;
    auto *node = static_cast<CommsHandlerNode *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsHandlerNode)));
    if (node == nullptr) return KT_ERR_NO_MEMORY;
    *node = CommsHandlerNode{};
    node->qwLowest = request->aSlot[kFieldLowest];
    node->qwHighest = request->aSlot[kFieldHighest];
    if (node->qwLowest >= kRawFirst && node->qwHighest <= kRawLast) {
        node->qwRawStateSize = request->aSlot[kFieldRawStateSize];
    }
    node->pfnHandler = handler;
    if (request->dwVersion >= 5) {
        node->pfnDeInit = reinterpret_cast<CommsDeInitFn>(static_cast<uintptr_t>(request->aSlot[kFieldDeInit]));
        node->pvDeInitDatum = reinterpret_cast<void *>(static_cast<uintptr_t>(request->aSlot[kFieldDeInitDatum]));
    }

    // Message 1: the body is the address of the descriptor to fill.
    const uint64_t descriptor = reinterpret_cast<uintptr_t>(&node->tService);
    bool called = false;
    StatusCode answer = ServeOnServerHandle(server, handler, KT_COMMS_MSG_DESCRIBE, &descriptor, sizeof descriptor,
                                            kRegistrationWaitMs, &called);
    if (!called) {
        KTFreeFixed(node);
        return answer;
    }
    if (answer == KT_ERR_COMMS_NOT_SERVED) node->tService.qwKey = 0;
    _LockGrab(&server->tLock);
    node->ptNext = server->ptHandlers;
    // Published whole: FindHandlerForNext walks the list without the lock.
    __atomic_store_n(&server->ptHandlers, node, __ATOMIC_RELEASE);
    if (node->qwLowest >= kRawFirst && node->qwHighest <= kRawLast) {
        __atomic_add_fetch(&server->dwRawHandlers, 1, __ATOMIC_SEQ_CST);
    }
    _LockRelease(&server->tLock);
    return answer == KT_ERR_COMMS_NOT_SERVED ? KT_OK : answer;
}

}  // namespace kt::comms
