// Session records of a TCP server: taking one (free list, unused records of
// the blocks, a new block of 512 with its own server loop), accepting a
// socket into it, taking and releasing a session for work, and closing it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint32_t kSessionSocketFlags = KT_TCP_OPEN_NONBLOCK | KT_TCP_OPEN_NODELAY;
// A sender waits for a session that another thread has at most this long
// before it looks again (it is woken at every release).
constexpr uint32_t kSessionWaitMs = 5;

// The next unused record, a new block when the blocks are used up. The
// caller holds the listener's lock; *newBlock tells that a block was added.
TcpSession *NextUnusedRecord(TcpListener *listener, bool *newBlock) {
    const uint32_t used = listener->dwRecordsUsed;
    if (used < listener->dwBlockCount * kBlockRecords) {
        listener->dwRecordsUsed = used + 1;
        return &listener->pptBlocks[used / kBlockRecords][used % kBlockRecords];
    }
    if (listener->dwBlockCount == listener->dwBlockCapacity) {
        const uint32_t capacity = listener->dwBlockCapacity + kBlockArrayStep;
        auto *blocks = static_cast<TcpSession **>(
            _ReAllocFixed(listener->pptBlocks, KT_ALLOC_ZERO, uint64_t{capacity} * sizeof(TcpSession *)));
        if (blocks == nullptr) return nullptr;
        listener->pptBlocks = blocks;
        listener->dwBlockCapacity = capacity;
    }
    auto *block = static_cast<TcpSession *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{kBlockRecords} * sizeof(TcpSession)));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, uint64_t{kBlockRecords} * sizeof(TcpSession));
    listener->pptBlocks[listener->dwBlockCount++] = block;
    listener->dwRecordsUsed = used + 1;
    *newBlock = true;
    return block;
}

void PushFree(TcpListener *listener, TcpSession *session) {
    session->ptNext = nullptr;
    if (listener->ptFreeLast != nullptr) {
        listener->ptFreeLast->ptNext = session;
    } else {
        listener->ptFreeFirst = session;
    }
    listener->ptFreeLast = session;
}

TcpSession *PopFree(TcpListener *listener) {
    TcpSession *session = listener->ptFreeFirst;
    if (session == nullptr) return nullptr;
    listener->ptFreeFirst = session->ptNext;
    if (listener->ptFreeFirst == nullptr) listener->ptFreeLast = nullptr;
    session->ptNext = nullptr;
    return session;
}

// A record as it is taken: no socket, no link, empty ring, host text
// "****" (no lookup wanted yet), raw stream counter 1.
void ResetRecord(TcpListener *listener, TcpSession *session, uint32_t kind) {
    session->dwKind = kind;
    Store(&session->dwState, kSessionFree);
    session->iSocket = KT_SOCKET_NONE;
    session->tPeer = KTIPAddress{};
    session->dwPort = 0;
    std::snprintf(session->sHost, sizeof session->sHost, "****");
    session->sNumeric[0] = '\0';
    session->dwBusy = 0;
    Store64(&session->qwLastActivity, Load64(&listener->qwClock));
    Store64(&session->qwFrameStarted, 0);
    Store64(&session->qwHeldSince, 0);
    session->dwHeldBytes = 0;
    Store64(&session->qwQuietSince, KTTickCount());
    Store(&session->dwWritable, 0);
    Store(&session->dwReadable, 0);
    Store(&session->dwReadMore, 0);
    Store(&session->dwReadPaused, 0);
    Store(&session->dwSendWaiting, 0);
    Store64(&session->qwSendStalledSince, 0);
    Store(&session->dwRawBusy, 0);
    session->qwRawSendCount = 0;
    session->qwRawCounter = 1;
    session->dwHoldsPlace = 0;
    session->dwLookup = kLookupNone;
    ++session->qwGeneration;
    FrameRingReset(&session->tRing);
    session->ptLink = nullptr;
    session->ptListener = listener;
    session->ptNext = nullptr;
}

// Refuses a client that was accepted: the refusal frame, what it sent
// already read and dropped (so that the close is orderly where it can be),
// and its socket closed.
void RefuseAccepted(int32_t *socket) {
    const uint8_t refusal = kFrameRefusal;
    uint64_t sent = 0;
    SendBytesNow(*socket, &refusal, 1, &sent);
    uint8_t drop[4096];
    for (int i = 0; i < 16 && recv(*socket, drop, sizeof drop, MSG_DONTWAIT) > 0; ++i) {
    }
    KTTCPCloseSocket(KT_TCP_CLOSE_NO_LINGER, socket);
}

// An accept that failed for want of descriptors (the process's or the
// system's limit). The reserve descriptor
// makes room for one accept, whose client is refused; the reserve is then
// taken again. When no client could be taken off the queue that way, the
// listening socket rests a moment, so that the loop does not poll it
// readable again and again. True when a client was refused.
bool RefuseWithReserve(TcpListener *listener) {
    bool refused = false;
    // A reserve lost to another thread of the process is taken again as
    // soon as a descriptor is free.
    if (listener->iReserveFd == KT_SOCKET_NONE) OpenReserve(listener);
    if (listener->iReserveFd != KT_SOCKET_NONE) {
        CloseReserve(listener);
        int32_t socket = accept4(listener->iSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0) {
            RefuseAccepted(&socket);
            refused = true;
        }
        OpenReserve(listener);
    }
    if (!refused) Store64(&listener->qwAcceptResume, KTTickCount() + kAcceptRestMs);
    return refused;
}

}  // namespace

TcpSession *TakeRecord(TcpListener *listener, uint32_t kind, StatusCode *status) {
    *status = KT_OK;
    bool newBlock = false;
    _LockGrab(&listener->tLock);
    TcpSession *session = PopFree(listener);
    if (session == nullptr) session = NextUnusedRecord(listener, &newBlock);
    if (session != nullptr && session->dwHasRing == 0) {
        if (FrameRingInit(&session->tRing) == KT_OK) {
            session->dwHasRing = 1;
        } else {
            session->ptListener = listener;
            PushFree(listener, session);
            session = nullptr;
        }
    }
    if (session != nullptr) ResetRecord(listener, session, kind);
    const uint32_t blocks = listener->dwBlockCount;
    _LockRelease(&listener->tLock);
    if (session == nullptr) {
        *status = KT_ERR_NO_MEMORY;
        return nullptr;
    }
    if (newBlock) {
        // The first block's loop is the server's only one: without it the
        // server cannot run. Later blocks are served by the running loops
        // meanwhile (the poll queue is shared).
        const StatusCode started = StartLoopThread(listener);
        if (started != KT_OK && blocks == 1) {
            FreeRecord(listener, session);
            *status = started;
            return nullptr;
        }
    }
    return session;
}

void FreeRecord(TcpListener *listener, TcpSession *session) {
    _LockGrab(&listener->tLock);
    Store(&session->dwState, kSessionFree);
    session->iSocket = KT_SOCKET_NONE;
    session->dwBusy = 0;
    if (session->dwHasRing != 0) FrameRingRelease(&session->tRing);
    PushFree(listener, session);
    _LockRelease(&listener->tLock);
}

void AppendToQueue(TcpListener *listener, TcpSession *session) {
    _LockGrab(&listener->tQueueLock);
    session->ptNext = nullptr;
    if (listener->ptQueueLast != nullptr) {
        listener->ptQueueLast->ptNext = session;
    } else {
        listener->ptQueueFirst = session;
    }
    listener->ptQueueLast = session;
    _LockRelease(&listener->tQueueLock);
}

void OpenReserve(TcpListener *listener) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    listener->iReserveFd = fd >= 0 ? fd : KT_SOCKET_NONE;
}

void CloseReserve(TcpListener *listener) {
    if (listener->iReserveFd != KT_SOCKET_NONE) close(listener->iReserveFd);
    listener->iReserveFd = KT_SOCKET_NONE;
}

namespace {

// Accepts one waiting client (see AcceptSession); false when none was
// taken off the queue.
bool AcceptOne(TcpListener *listener) {
    StatusCode status = KT_OK;
    TcpSession *session = TakeRecord(listener, kKindSession, &status);
    if (session == nullptr) return false;
    char numeric[KT_TCP_NUMERIC_SIZE] = "";
    uint32_t port = 0;
    status = KTTCPAccept(listener->iSocket, kSessionSocketFlags, &session->iSocket, &session->tPeer, nullptr, numeric,
                         &port);
    if (status != KT_OK) {
        FreeRecord(listener, session);
        if (status == KT_ERR_SOCKET_CREATE) return RefuseWithReserve(listener);
        // Another failure (a client gone before its accept, memory short):
        // the listening socket rests a little, in case it lasts.
        if (status != KT_ERR_SOCKET_WOULD_BLOCK) Store64(&listener->qwAcceptResume, KTTickCount() + kAcceptPauseMs);
        return false;
    }
    __atomic_add_fetch(&listener->dwSessionsWaiting, 1, __ATOMIC_ACQ_REL);
    session->dwHoldsPlace = 1;
    if (listener->iReserveFd == KT_SOCKET_NONE) OpenReserve(listener);
    session->dwPort = port;
    std::snprintf(session->sNumeric, sizeof session->sNumeric, "%s:%u", numeric, port);
    const uint64_t now = KTTickCount();
    Store64(&session->qwQuietSince, now);
    // Until its first frame is whole the client is inside a frame: one
    // that sends nothing is dropped after the frame time-out like one that
    // stalls in the middle of a frame.
    Store64(&session->qwFrameStarted, now > 0 ? now : 1);
    Store(&session->dwState, kSessionActive);
    AppendToQueue(listener, session);
    _EventSet(&listener->tWork);
    return true;
}

}  // namespace

void AcceptSession(TcpListener *listener) {
    for (uint32_t n = 0; n < kAcceptsPerRound && AcceptOne(listener); ++n) {
    }
}

void GiveUpPlace(TcpSession *session) {
    if (session->dwHoldsPlace == 0) return;
    session->dwHoldsPlace = 0;
    __atomic_sub_fetch(&session->ptListener->dwSessionsWaiting, 1, __ATOMIC_ACQ_REL);
}

bool TryTakeSession(TcpSession *session) {
    TcpListener *listener = session->ptListener;
    _LockGrab(&listener->tLock);
    const bool taken = session->dwBusy == 0;
    if (taken) {
        session->dwBusy = 1;
        Store64(&session->qwLastActivity, Load64(&listener->qwClock));
    }
    _LockRelease(&listener->tLock);
    return taken;
}

StatusCode TakeLinkSession(TcpLink *link, TcpSession **out) {
    TcpListener *listener = link->ptListener;
    _LockGrab(&listener->tLock);
    for (;;) {
        TcpSession *session = link->ptSession;
        if (session == nullptr || Load(&session->dwState) != kSessionActive) {
            _LockRelease(&listener->tLock);
            return KT_ERR_COMMS_LOST;
        }
        if (session->dwBusy == 0) {
            session->dwBusy = 1;
            Store64(&session->qwLastActivity, Load64(&listener->qwClock));
            _LockRelease(&listener->tLock);
            *out = session;
            return KT_OK;
        }
        _EventReset(&listener->tReleased);
        _LockRelease(&listener->tLock);
        _EventTimedWait(&listener->tReleased, kSessionWaitMs);
        _LockGrab(&listener->tLock);
    }
}

void ReleaseSession(TcpSession *session) {
    TcpListener *listener = session->ptListener;
    _LockGrab(&listener->tLock);
    session->dwBusy = 0;
    _LockRelease(&listener->tLock);
    _EventSet(&listener->tReleased);
}

void MarkClosing(TcpSession *session) {
    uint32_t expected = kSessionActive;
    __atomic_compare_exchange_n(&session->dwState, &expected, kSessionClosing, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    _EventSet(&session->ptListener->tWork);
}

bool CloseSession(TcpSession *session) {
    TcpListener *listener = session->ptListener;
    CommsConnection *server = listener->ptServer;
    if (!TryTakeSession(session)) return false;
    // Replies held for a request leave before the socket closes, as they
    // would have left when they were sent (one try: the socket never waits).
    if (Load64(&session->qwHeldSince) != 0) SendSessionRing(session, false);
    KTTCPCloseSocket(KT_TCP_CLOSE_SESSION, &session->iSocket);
    GiveUpPlace(session);
    CommsConnection *lost = nullptr;
    _LockGrab(&server->tLock);
    _LockGrab(&listener->tLock);
    if (TcpLink *link = session->ptLink) {
        session->ptLink = nullptr;
        link->ptSession = nullptr;
        if (link->ptConnection != nullptr) {
            // The connection keeps the link until it is released; pinned
            // until it is marked lost below.
            lost = link->ptConnection;
            link->ptConnection = nullptr;
            link->dwOrphaned = 1;
            ++lost->dwPins;
            __atomic_add_fetch(&listener->dwToReap, 1, __ATOMIC_ACQ_REL);
        } else {
            PutLinkFree(listener, link);
        }
    }
    Store(&session->dwState, kSessionFree);
    Store(&session->dwReadable, 0);
    Store(&session->dwReadMore, 0);
    Store(&session->dwReadPaused, 0);
    Store(&session->dwSendWaiting, 0);
    Store64(&session->qwSendStalledSince, 0);
    Store(&session->dwWritable, 0);
    Store(&session->dwRawBusy, 0);
    session->dwLookup = kLookupNone;
    session->dwBusy = 0;
    if (session->dwHasRing != 0) FrameRingRelease(&session->tRing);
    PushFree(listener, session);
    _LockRelease(&listener->tLock);
    _LockRelease(&server->tLock);
    _EventSet(&listener->tReleased);
    if (lost != nullptr) {
        _LockGrab(&lost->tLock);
        lost->iLastStatus = KT_ERR_COMMS_LOST;
        SetFlags(lost, KT_COMMS_FLAG_LOST);
        _LockRelease(&lost->tLock);
        UnpinAndReap(lost);
    }
    return true;
}

}  // namespace kt::comms::tcp
