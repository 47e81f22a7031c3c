// Links between a TCP session and the connection that stands for its client
// (or for one of its raw streams): taking and freeing them, and the
// transport operations on such connections that only touch the link and
// its session (close, release, drop of a raw stream).
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

TcpLink *LinkOf(const CommsConnection *connection) { return static_cast<TcpLink *>(connection->pvTransportDatum); }

}  // namespace

TcpLink *TakeLink(TcpListener *listener) {
    TcpLink *link = listener->ptFreeLinks;
    if (link != nullptr) {
        listener->ptFreeLinks = link->ptNextFree;
    } else {
        link = static_cast<TcpLink *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(TcpLink)));
        if (link == nullptr) return nullptr;
        std::memset(link, 0, sizeof *link);
        ++listener->dwLinksAllocated;
    }
    link->dwKind = kKindLink;
    Store(&link->dwDispatched, 0);
    link->ptSession = nullptr;
    link->ptListener = listener;
    link->ptConnection = nullptr;
    link->ptNextFree = nullptr;
    link->dwOrphaned = 0;
    return link;
}

void BeginServing(TcpLink *link) {
    Store(&link->dwDispatched, 1);
    __atomic_add_fetch(&link->ptListener->dwServing, 1, __ATOMIC_SEQ_CST);
}

void EndServing(TcpLink *link) {
    if (__atomic_exchange_n(&link->dwDispatched, 0, __ATOMIC_SEQ_CST) != 0) {
        __atomic_sub_fetch(&link->ptListener->dwServing, 1, __ATOMIC_SEQ_CST);
    }
}

void PutLinkFree(TcpListener *listener, TcpLink *link) {
    // A request still counted as served (its connection went while its
    // handler ran) is served no more.
    EndServing(link);
    // A raw handler's state belongs to its session's streams: another
    // client's session never sees it.
    for (RawHandlerState *state = link->ptRawStates; state != nullptr;) {
        RawHandlerState *next = state->ptNext;
        KTFreeFixed(state->pvState);
        KTFreeFixed(state);
        state = next;
    }
    link->ptRawStates = nullptr;
    link->ptSession = nullptr;
    link->ptConnection = nullptr;
    link->ptNextFree = listener->ptFreeLinks;
    listener->ptFreeLinks = link;
}

uint32_t FreeIdleLinks(TcpListener *listener) {
    _LockGrab(&listener->ptServer->tLock);
    _LockGrab(&listener->tLock);
    TcpLink *links = listener->ptFreeLinks;
    listener->ptFreeLinks = nullptr;
    for (TcpLink *link = links; link != nullptr; link = link->ptNextFree) --listener->dwLinksAllocated;
    const uint32_t remaining = listener->dwLinksAllocated;
    _LockRelease(&listener->tLock);
    _LockRelease(&listener->ptServer->tLock);
    // Freed without locks: the probe connection's attached values run their
    // destroy functions.
    while (links != nullptr) {
        TcpLink *next = links->ptNextFree;
        FreeRawStates(links);
        KTFreeFixed(links);
        links = next;
    }
    return remaining;
}

StatusCode LinkClose(CommsConnection *connection) {
    TcpLink *link = LinkOf(connection);
    if (link == nullptr) return KT_OK;
    TcpListener *listener = link->ptListener;
    _LockGrab(&connection->ptServer->tLock);
    _LockGrab(&listener->tLock);
    if (link->ptSession != nullptr) MarkClosing(link->ptSession);
    _LockRelease(&listener->tLock);
    _LockRelease(&connection->ptServer->tLock);
    return KT_OK;
}

void LinkRelease(CommsConnection *connection) {
    TcpLink *link = LinkOf(connection);
    connection->pvTransportDatum = nullptr;
    if (link == nullptr) return;
    TcpListener *listener = link->ptListener;
    CommsConnection *server = connection->ptServer;
    _LockGrab(&server->tLock);
    _LockGrab(&listener->tLock);
    if (TcpSession *session = link->ptSession) {
        if (session->ptLink == link) session->ptLink = nullptr;
        if (connection->iLastStatus == kRawCloseSession) MarkClosing(session);
    }
    if (link->dwOrphaned != 0) __atomic_sub_fetch(&listener->dwToReap, 1, __ATOMIC_ACQ_REL);
    PutLinkFree(listener, link);
    _LockRelease(&listener->tLock);
    _LockRelease(&server->tLock);
}

// The end of a raw stream (its connection is freed without a release
// after it): the link's slot is emptied and the session is read again; a
// link whose session has closed meanwhile comes back to the free list.
StatusCode LinkDropRaw(CommsConnection *connection) {
    TcpLink *link = LinkOf(connection);
    connection->pvTransportDatum = nullptr;
    if (link == nullptr) return KT_OK;
    TcpListener *listener = link->ptListener;
    CommsConnection *server = connection->ptServer;
    _LockGrab(&server->tLock);
    _LockGrab(&listener->tLock);
    if (link->ptConnection == connection) link->ptConnection = nullptr;
    if (TcpSession *session = link->ptSession) {
        // Streams after it may send even when it sent nothing.
        if (session->qwRawSendCount < connection->qwRawOrder) session->qwRawSendCount = connection->qwRawOrder;
        Store(&session->dwRawBusy, 0);
        if (connection->iLastStatus == kRawCloseSession) MarkClosing(session);
        _EventSet(&listener->tWork);
    } else if (link->dwOrphaned != 0) {
        __atomic_sub_fetch(&listener->dwToReap, 1, __ATOMIC_ACQ_REL);
        PutLinkFree(listener, link);
    }
    _LockRelease(&listener->tLock);
    _LockRelease(&server->tLock);
    // What arrived while the stream was served can be read now.
    WakeMarkedPolls(listener);
    return KT_OK;
}

}  // namespace kt::comms::tcp
