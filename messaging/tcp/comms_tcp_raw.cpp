// Raw streams on a TCP server: bytes that start no frame are offered to the
// server's raw-stream handlers (ids inside 2601-2700), each probed with its
// own state block; a handler that claims the stream serves it through a raw
// stream connection in a worker thread.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

// The datum of a probe's send callback: the session being read.
struct ProbeSend {
    TcpSession *ptSession;
};

// The send callback of a probe: queues the data as bare bytes and sends
// them. Runs in the thread that has the session (the probe's caller).
StatusCode SendOnSession(void *datum, const void *data, uint64_t length) {
    TcpSession *session = static_cast<ProbeSend *>(datum)->ptSession;
    const StatusCode status = QueueRawMessage(&session->tRing, data, length);
    if (status == KT_OK) SendSessionRing(session, false);
    return status;
}

bool IsRawHandler(const CommsHandlerNode *node) {
    return node->qwLowest >= kFirstRawId && node->qwHighest <= kLastRawId && node->pfnHandler != nullptr;
}

// The handler's state on the link, made on first use with its registered
// raw state size; nullptr without memory.
RawHandlerState *StateFor(TcpLink *link, CommsHandlerNode *node) {
    for (RawHandlerState *state = link->ptRawStates; state != nullptr; state = state->ptNext) {
        if (state->ptNode == node) return state;
    }
    auto *state = static_cast<RawHandlerState *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RawHandlerState)));
    if (state == nullptr) return nullptr;
    std::memset(state, 0, sizeof *state);
    if (node->qwRawStateSize != 0) {
        state->pvState = _AllocFixed(KT_ALLOC_ZERO, node->qwRawStateSize);
        if (state->pvState == nullptr) {
            KTFreeFixed(state);
            return nullptr;
        }
        std::memset(state->pvState, 0, node->qwRawStateSize);
    }
    state->ptNode = node;
    state->ptNext = link->ptRawStates;
    link->ptRawStates = state;
    return state;
}

// The connection the handlers are probed with (its raw fields only mean
// something during a probe); made on first use.
CommsConnection *ProbeConnection(TcpLink *link, CommsConnection *server) {
    if (link->ptProbe == nullptr) {
        CommsConnection *probe = CreateConnection();
        if (probe == nullptr) return nullptr;
        probe->ptServer = server;
        StoreFlags(probe, kFlagsServerSide);
        _LockRelease(&probe->tLock);
        link->ptProbe = probe;
    }
    return link->ptProbe;
}

StatusCode Probe(CommsConnection *probe, RawHandlerState *state, uint32_t id, const uint8_t *data, uint32_t length,
                 ProbeSend *send) {
    _LockGrab(&probe->tLock);
    probe->tRaw = CommsRawStream{state->ptNode, const_cast<uint8_t *>(data), state->pvState, length, id, nullptr,
                                 reinterpret_cast<void *>(&SendOnSession), send};
    _LockRelease(&probe->tLock);
    const StatusCode answer = state->ptNode->pfnHandler(probe);
    _LockGrab(&probe->tLock);
    probe->tRaw = CommsRawStream{};
    _LockRelease(&probe->tLock);
    return answer;
}

// What a raw stream connection owns, freed with it (an attached value):
// its owner slot, which the server threads test and clear when the stream
// ends, and the copy of the collected bytes. The slot is the stream's own,
// so a session's next stream never shares it.
struct RawStreamBlock {
    CommsConnection *ptSlot;
    uint8_t abyData[1];
};

void FreeRawStreamBlock(void *block) { KTFreeFixed(block); }

// The block of a new raw stream connection (its lock held), attached to it.
RawStreamBlock *AttachRawStreamBlock(CommsConnection *connection, const uint8_t *data, uint32_t length) {
    auto *block = static_cast<RawStreamBlock *>(_AllocFixed(0, sizeof(RawStreamBlock) + length));
    auto *node = static_cast<CommsAttachedValue *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsAttachedValue)));
    if (block == nullptr || node == nullptr) {
        KTFreeFixed(block);
        KTFreeFixed(node);
        return nullptr;
    }
    block->ptSlot = connection;
    if (length != 0) std::memcpy(block->abyData, data, length);
    *node = CommsAttachedValue{&FreeRawStreamBlock, block, connection->ptAttached};
    connection->ptAttached = node;
    return block;
}

// A claimed stream: a raw stream connection with a copy of the collected
// bytes, in the link's connection slot, dispatched after the session's
// release. The session is raw-busy until the stream is dropped.
StatusCode MakeRawStream(TcpSession *session, TcpLink *link, RawHandlerState *state, const uint8_t *data,
                         uint32_t length, ArrivedList *arrived) {
    TcpListener *listener = session->ptListener;
    CommsConnection *server = listener->ptServer;
    CommsConnection *connection = nullptr;
    StatusCode status = AcceptConnection(server, &connection, nullptr);
    if (status != KT_OK) return status;
    RawStreamBlock *block = AttachRawStreamBlock(connection, data, length);
    if (block == nullptr) {
        // Nothing of the transport to release: the connection is freed by
        // the reaping.
        _LockGrab(&server->tLock);
        connection->ptTransport = nullptr;
        StoreState(connection, kClosing);
        _LockRelease(&server->tLock);
        _LockRelease(&connection->tLock);
        ReapConnections(connection);
        return KT_ERR_NO_MEMORY;
    }
    connection->tRaw = CommsRawStream{state->ptNode, block->abyData, state->pvState, length, kRawStreamId,
                                      &block->ptSlot, nullptr, nullptr};
    connection->qwRawOrder = session->qwRawCounter++;
    _LockGrab(&server->tLock);
    _LockGrab(&listener->tLock);
    link->ptConnection = connection;
    connection->pvTransportDatum = link;
    SetConnectionAddress(connection, session->sHost);
    _LockRelease(&listener->tLock);
    _LockRelease(&server->tLock);
    StorePending(connection, 1);
    _LockRelease(&connection->tLock);
    Store(&session->dwRawBusy, 1);
    AddArrived(arrived, connection);
    return KT_OK;
}

}  // namespace

RawOffer OfferRawStream(TcpSession *session, TcpLink *link, const uint8_t *data, uint32_t length, bool further,
                        ArrivedList *arrived) {
    CommsConnection *server = session->ptListener->ptServer;
    // Handlers are only ever added at the head of the list: the nodes seen
    // from the head taken under the lock stay as they are.
    _LockGrab(&server->tLock);
    CommsHandlerNode *first = server->ptHandlers;
    _LockRelease(&server->tLock);
    CommsConnection *probe = ProbeConnection(link, server);
    if (probe == nullptr) return kOfferNobody;
    ProbeSend send{session};
    RawHandlerState *claimed = nullptr;
    bool wantMore = false;
    // A further chunk goes first to the handlers that asked for it.
    for (RawHandlerState *state = link->ptRawStates; state != nullptr && claimed == nullptr; state = state->ptNext) {
        state->dwAsked = 0;
        if (!further || state->dwPending == 0) {
            state->dwPending = 0;
            continue;
        }
        const StatusCode answer = Probe(probe, state, kRawFurtherChunk, data, length, &send);
        state->dwAsked = 1;
        if (answer == kProbeClaim) {
            claimed = state;
        } else if (answer == kProbeMorePending) {
            wantMore = true;
        } else {
            state->dwPending = 0;
        }
    }
    for (CommsHandlerNode *node = first; node != nullptr && claimed == nullptr; node = node->ptNext) {
        if (!IsRawHandler(node)) continue;
        RawHandlerState *state = StateFor(link, node);
        if (state == nullptr || state->dwAsked != 0) continue;
        const StatusCode answer = Probe(probe, state, further ? kRawFurtherChunk : kRawFirstChunk, data, length, &send);
        if (answer == kProbeClaim) {
            claimed = state;
        } else if (answer == kProbeMore || answer == kProbeMorePending) {
            wantMore = true;
            if (answer == kProbeMorePending) state->dwPending = 1;
        }
    }
    if (claimed != nullptr) {
        return MakeRawStream(session, link, claimed, data, length, arrived) == KT_OK ? kOfferStarted : kOfferNobody;
    }
    return wantMore ? kOfferKeep : kOfferNobody;
}

void FreeRawStates(TcpLink *link) {
    for (RawHandlerState *state = link->ptRawStates; state != nullptr;) {
        RawHandlerState *next = state->ptNext;
        KTFreeFixed(state->pvState);
        KTFreeFixed(state);
        state = next;
    }
    link->ptRawStates = nullptr;
    if (link->ptProbe != nullptr) DestroyConnection(link->ptProbe);
    link->ptProbe = nullptr;
}

}  // namespace kt::comms::tcp
