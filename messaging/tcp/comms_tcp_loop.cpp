// The server loop threads of a TCP server, one per block of 512 sessions.
// Each takes a batch of up to 512 records from the poll queue, polls their
// sockets, reads and sends the sessions that are ready, drops those whose
// peer stalls inside a frame, closes the closing ones and those quiet for
// longer than the session idle time-out, keeps idle ones alive, reaps lost
// connections, accepts new sockets, and puts the batch back at the end of
// the queue.
#include <sys/eventfd.h>
#include <unistd.h>

#include <new>

#include "kt_applog.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr int32_t kQuietWaitMs = 250;
constexpr int32_t kBusyWaitMs = 5;   // when some session is marked already
constexpr uint32_t kQuietPollErrors = 10;
constexpr uint64_t kReapTimerMs = 30000;
constexpr uint32_t kReapTimerRounds = 31;
constexpr uint32_t kLogServerStopped = 2457;

constexpr int32_t kNoEntry = -1;

struct Batch {
    TcpSession *aptRecords[kBlockRecords];
    int32_t aiEntry[kBlockRecords];  // the socket set entry of each record, kNoEntry for none
    uint32_t dwCount = 0;
};

// Takes up to 512 records from the head of the queue. The work event stays
// set while records remain, and is reset when none was taken.
void TakeBatch(TcpListener *listener, Batch *batch) {
    batch->dwCount = 0;
    _LockGrab(&listener->tQueueLock);
    while (batch->dwCount < kBlockRecords && listener->ptQueueFirst != nullptr) {
        TcpSession *record = listener->ptQueueFirst;
        listener->ptQueueFirst = record->ptNext;
        if (listener->ptQueueFirst == nullptr) listener->ptQueueLast = nullptr;
        record->ptNext = nullptr;
        batch->aptRecords[batch->dwCount++] = record;
    }
    if (listener->ptQueueFirst != nullptr) {
        _EventSet(&listener->tWork);
    } else if (batch->dwCount == 0) {
        _EventReset(&listener->tWork);
    }
    _LockRelease(&listener->tQueueLock);
}

// The batch back at the end of the queue (closed records are no longer in
// it).
void PutBatchBack(TcpListener *listener, Batch *batch) {
    for (uint32_t i = 0; i < batch->dwCount; ++i) {
        if (batch->aptRecords[i] != nullptr) AppendToQueue(listener, batch->aptRecords[i]);
    }
    batch->dwCount = 0;
}

// What the set's poll may wait for.
enum SetWait { kWaitQuiet, kWaitMarked, kWaitNone };

// Fills the set: a session's socket is watched for reading unless it is
// marked readable, has more to read already, or is paused at the receive
// limit; the listening socket unless it rests after running out of
// descriptors. Gives kWaitNone when some session has more to read (the
// poll then only looks), kWaitMarked when some is marked.
SetWait BuildSet(Batch *batch, KTSocketSet *set) {
    KTTCPResetSocketSet(set);
    bool marked = false;
    bool more = false;
    for (uint32_t i = 0; i < batch->dwCount; ++i) {
        TcpSession *record = batch->aptRecords[i];
        batch->aiEntry[i] = kNoEntry;
        if (record->dwKind == kKindListenEntry) {
            if (KTTickCount() < Load64(&record->ptListener->qwAcceptResume)) continue;
            KTTCPSetSocket(set, record->iSocket);
            KTTCPSetRead(set);
        } else {
            const bool partly = FrameRingPartlySent(&record->tRing);
            if (Load(&record->dwState) == kSessionClosing && !partly) continue;
            const bool readable = Load(&record->dwReadable) != 0;
            const bool writable = Load(&record->dwWritable) != 0;
            // More to read makes the poll only look, but only when the
            // session will be read after it: not while paused, nor while a
            // raw handler serves it (the loop would poll with no wait for
            // the handler's whole run).
            const bool readMore = Load(&record->dwReadMore) != 0 && Load(&record->dwReadPaused) == 0 &&
                                  Load(&record->dwRawBusy) == 0;
            marked = marked || readable || writable;
            more = more || readMore;
            KTTCPSetSocket(set, record->iSocket);
            if (!readable && !readMore && Load(&record->dwReadPaused) == 0) KTTCPSetRead(set);
            if (partly && !writable) KTTCPSetWrite(set);
        }
        const uint32_t entry = set->dwCount;
        KTTCPNextSocket(set);
        if (set->dwCount > entry) batch->aiEntry[i] = static_cast<int32_t>(entry);
    }
    return more ? kWaitNone : marked ? kWaitMarked : kWaitQuiet;
}

// The keep-alive of an idle session of a server with an idle time-out.
bool IsIdle(const TcpListener *listener, const TcpSession *session) {
    const uint64_t clock = Load64(&listener->qwClock);
    const uint64_t last = Load64(&session->qwLastActivity);
    return last > clock || clock - last > listener->qwIdleTimeoutMs;
}

// Sends one keep-alive byte; gives true when the session was closed.
bool KeepAlive(TcpSession *session) {
    if (!TryTakeSession(session)) return false;
    // An acknowledgement held for a request's first answer leaves ahead of
    // the keep-alive, as it would have left at once.
    SendSessionRing(session, false);
    if (!FrameRingPartlySent(&session->tRing)) {
        const uint8_t keepAlive = kKeepAlive;
        uint64_t sent = 0;
        const StatusCode status = SendBytesNow(session->iSocket, &keepAlive, 1, &sent);
        if (status != KT_OK && status != KT_ERR_SOCKET_WOULD_BLOCK) MarkClosing(session);
    }
    const bool close = Load(&session->dwState) == kSessionClosing && Load(&session->dwRawBusy) == 0;
    ReleaseSession(session);
    return close && CloseSession(session);
}

// Whether the frame that the session's parser is inside began longer than
// the server's frame time-out ago.
bool FrameOverdue(const TcpListener *listener, const TcpSession *session) {
    const uint64_t started = Load64(&session->qwFrameStarted);
    if (started == 0) return false;
    const uint64_t now = KTTickCount();
    return now > started && now - started > listener->qwFrameTimeoutMs;
}

// A peer that stalls in the middle of a frame would hold its session, and
// its connection's place under the client limit, for ever: once the frame
// is overdue the session is dropped as after bad input (its partly sent
// frame given up, marked closing). Sessions between frames are left alone.
// A session that another thread has is looked at again in a later round.
void DropStalledFrame(TcpListener *listener, TcpSession *session) {
    if (!FrameOverdue(listener, session) || !TryTakeSession(session)) return;
    if (Load(&session->dwState) == kSessionActive && FrameOverdue(listener, session)) {
        ForgetPartlySent(&session->tRing);
        MarkClosing(session);
    }
    ReleaseSession(session);
}

// Whether the session has been quiet longer than the server's session idle
// time-out.
bool QuietTooLong(const TcpListener *listener, const TcpSession *session) {
    if (listener->qwSessionIdleMs == 0) return false;
    const uint64_t since = Load64(&session->qwQuietSince);
    const uint64_t now = KTTickCount();
    return now > since && now - since > listener->qwSessionIdleMs;
}

// Whether the server is short of places: nine in ten of its client limit
// (at least all but one) are taken.
bool ShortOfPlaces(const TcpListener *listener) {
    CommsConnection *server = listener->ptServer;
    _LockGrab(&server->tLock);
    // Sessions that have sent nothing yet have no connection but a place.
    const uint64_t clients = uint64_t{server->dwClientCount} + Load(&listener->dwSessionsWaiting);
    const uint64_t limit = server->dwMaxClients;
    _LockRelease(&server->tLock);
    const uint64_t spare = limit / 10 > 1 ? limit / 10 : 1;
    return clients + spare >= limit;
}

// A client that connects, perhaps sends a request, and then stays silent
// would hold its session, and its connection's place under the client
// limit, for ever. While the server is short of places, a session quiet
// longer than the idle time-out, with no request of it running or waiting
// and nothing of its own or of the server's half sent, is closed, so that
// new clients find places. A server with places to spare keeps quiet
// sessions: a host that keeps its connection open between requests is
// not cut off. Gives true when the session was closed.
bool CloseQuietSession(TcpListener *listener, TcpSession *session) {
    if (!QuietTooLong(listener, session) || !ShortOfPlaces(listener) || !TryTakeSession(session)) return false;
    bool quiet = Load(&session->dwState) == kSessionActive && QuietTooLong(listener, session) &&
                 Load(&session->dwRawBusy) == 0 && Load64(&session->qwFrameStarted) == 0 &&
                 Load64(&session->qwHeldSince) == 0 && !FrameRingPartlySent(&session->tRing);
    if (quiet) {
        _LockGrab(&listener->tLock);
        const TcpLink *link = session->ptLink;
        quiet = link == nullptr || Load(&link->dwDispatched) == 0;
        _LockRelease(&listener->tLock);
    }
    if (quiet) MarkClosing(session);
    ReleaseSession(session);
    return quiet && CloseSession(session);
}

// Replies held for a request leave here when they have waited too long (a
// handler busy for a while after a reply) or the session is closing; a
// session that another thread has is looked at again in a later round.
void SendOverdueReplies(TcpSession *session) {
    const uint64_t since = Load64(&session->qwHeldSince);
    if (since == 0) return;
    const uint64_t now = KTTickCount();
    const bool overdue = now < since || now - since >= kHeldReplyMaxMs;
    if (!overdue && Load(&session->dwState) != kSessionClosing) return;
    if (!TryTakeSession(session)) return;
    SendSessionRing(session, false);
    ReleaseSession(session);
}

// A client that takes none of its replies (its socket has taken nothing
// of a partly sent frame for the send time-out) is dropped: its replies
// would wait for ever, and with them a handler that has more to send.
void DropStalledSend(TcpListener *listener, TcpSession *session) {
    const uint64_t since = Load64(&session->qwSendStalledSince);
    if (since == 0) return;
    const uint64_t now = KTTickCount();
    if (now <= since || now - since <= listener->qwSendTimeoutMs || !TryTakeSession(session)) return;
    // The poll reports a socket writable only once much of its buffer is
    // free, so a client that reads slowly may have taken bytes unseen: one
    // more send finds out, and any byte it takes restarts the time-out.
    if (FrameRingPartlySent(&session->tRing)) SendSessionRing(session, true);
    const uint64_t still = Load64(&session->qwSendStalledSince);
    if (still != 0 && now > still && now - still > listener->qwSendTimeoutMs) {
        ForgetPartlySent(&session->tRing);
        MarkClosing(session);
    }
    ReleaseSession(session);
}

// A session paused at the receive limit is read again once its
// connection's waiting requests have drained.
void ResumeDrained(TcpSession *session) {
    if (Load(&session->dwReadPaused) == 0 || !TryTakeSession(session)) return;
    StillPaused(session);
    ReleaseSession(session);
}

// Step of one session after the poll; false when it was closed (*quietClosed
// tells whether for being quiet too long).
bool ServeSession(TcpListener *listener, TcpSession *session, bool *quietClosed) {
    ResumeDrained(session);
    const bool partly = FrameRingPartlySent(&session->tRing);
    const bool readable = (Load(&session->dwReadable) != 0 || Load(&session->dwReadMore) != 0) &&
                          Load(&session->dwReadPaused) == 0 && Load(&session->dwRawBusy) == 0;
    const bool writable = Load(&session->dwWritable) != 0;
    if (readable || (writable && partly)) {
        if (TryTakeSession(session)) {
            ArrivedList arrived;
            if (readable) ReadSession(session, &arrived);
            if (Load(&session->dwWritable) != 0 && FrameRingPartlySent(&session->tRing)) {
                SendSessionRing(session, true);
            }
            Store(&session->dwWritable, 0);
            ReleaseSession(session);
            DispatchArrived(&arrived);
        } else if (writable && !partly) {
            Store(&session->dwWritable, 0);
        }
    }
    SendOverdueReplies(session);
    DropStalledFrame(listener, session);
    DropStalledSend(listener, session);
    if (CloseQuietSession(listener, session)) {
        *quietClosed = true;
        return false;
    }
    const bool closing = Load(&session->dwState) == kSessionClosing;
    if (closing && !FrameRingPartlySent(&session->tRing) && Load(&session->dwRawBusy) == 0) {
        return !CloseSession(session);
    }
    if (listener->qwIdleTimeoutMs != 0 && Load(&session->dwWritable) == 0 && IsIdle(listener, session) &&
        (!FrameRingPartlySent(&session->tRing) || closing)) {
        bool hasConnection = false;
        _LockGrab(&listener->tLock);
        hasConnection = session->ptLink != nullptr && session->ptLink->ptConnection != nullptr;
        _LockRelease(&listener->tLock);
        return !(hasConnection && KeepAlive(session));
    }
    return true;
}

struct LoopState {
    uint32_t dwPollErrors = 0;
    uint32_t dwRounds = 0;
    uint64_t qwReapTimer = 0;  // 0: not started
};

// Frees the connections lost by closes: at once in a quiet round or when
// sessions were closed for being quiet (their places under the client
// limit go to new clients at once), else after the reap timer.
void MaybeReap(TcpListener *listener, LoopState *state, bool quiet) {
    if (Load(&listener->dwToReap) == 0) {
        state->qwReapTimer = 0;
        return;
    }
    bool reap = quiet;
    if (!reap) {
        if (state->qwReapTimer == 0) state->qwReapTimer = KTTickCount() + kReapTimerMs;
        reap = ++state->dwRounds % kReapTimerRounds == 0 && KTTickCount() >= state->qwReapTimer;
    }
    if (!reap) return;
    state->qwReapTimer = 0;
    ReapServer(listener->ptServer);
}

// Adds the wake descriptor to the set; gives its entry (kNoEntry: none).
int32_t WatchWake(const TcpListener *listener, KTSocketSet *set) {
    if (listener->iWakeFd == KT_SOCKET_NONE) return kNoEntry;
    const uint32_t entry = set->dwCount;
    KTTCPSetSocket(set, listener->iWakeFd);
    KTTCPSetRead(set);
    KTTCPNextSocket(set);
    return set->dwCount > entry ? static_cast<int32_t>(entry) : kNoEntry;
}

void DrainWake(const TcpListener *listener) {
    uint64_t count = 0;
    while (read(listener->iWakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

// Polls the batch's sockets: briefly when some session is marked already;
// at most kHeldReplyMaxMs while some request is served, so the replies its
// handler holds back are sent in time (SendOverdueReplies); else for the
// quiet wait. The short and the quiet poll also watch the wake descriptor,
// through which a sender that reads or releases a marked session, or hands
// over a request, ends the wait. The loop counts itself among those polls
// before it looks at the marks and the served count, so a sender that
// changes them after that always wakes it.
int PollBatch(TcpListener *listener, Batch *batch, KTSocketSet *set) {
    __atomic_add_fetch(&listener->dwMarkedPolls, 1, __ATOMIC_SEQ_CST);
    const SetWait wait = BuildSet(batch, set);
    if (wait == kWaitNone) {
        __atomic_sub_fetch(&listener->dwMarkedPolls, 1, __ATOMIC_SEQ_CST);
        return KTTCPWaitSocketSet(set, 0);
    }
    const bool marked = wait == kWaitMarked;
    if (!marked && __atomic_load_n(&listener->dwServing, __ATOMIC_SEQ_CST) != 0) {
        __atomic_sub_fetch(&listener->dwMarkedPolls, 1, __ATOMIC_SEQ_CST);
        return KTTCPWaitSocketSet(set, static_cast<int32_t>(kHeldReplyMaxMs));
    }
    const int32_t wake = WatchWake(listener, set);
    const int ready = KTTCPWaitSocketSet(set, marked ? kBusyWaitMs : kQuietWaitMs);
    __atomic_sub_fetch(&listener->dwMarkedPolls, 1, __ATOMIC_SEQ_CST);
    if (ready > 0 && wake != kNoEntry) {
        set->dwCursor = static_cast<uint32_t>(wake);
        if (KTTCPIsRead(set)) DrainWake(listener);
    }
    return ready;
}

// One round; false when the loop is to end.
bool Round(TcpListener *listener, Batch *batch, KTSocketSet *set, LoopState *state) {
    TakeBatch(listener, batch);
    if (batch->dwCount == 0) {
        _EventTimedWait(&listener->tWork, static_cast<uint32_t>(kQuietWaitMs));
        return true;
    }
    const int ready = PollBatch(listener, batch, set);
    if (ready < 0) {
        ++state->dwPollErrors;
        if (state->dwPollErrors == 1) _ErrorSignal(ready, "Error from select() or poll(), retrying", 0);
        PutBatchBack(listener, batch);
        if (state->dwPollErrors > kQuietPollErrors) {
            StopAfterPollErrors(listener, ready);
            return false;
        }
        return true;
    }
    state->dwPollErrors = 0;
    bool accept = false;
    for (uint32_t i = 0; i < batch->dwCount; ++i) {
        if (batch->aiEntry[i] == kNoEntry) continue;
        set->dwCursor = static_cast<uint32_t>(batch->aiEntry[i]);
        TcpSession *record = batch->aptRecords[i];
        if (record->dwKind == kKindListenEntry) {
            accept = accept || KTTCPIsRead(set) != 0;
            continue;
        }
        if (KTTCPIsRead(set)) Store(&record->dwReadable, 1);
        if (KTTCPIsWrite(set) && FrameRingPartlySent(&record->tRing)) Store(&record->dwWritable, 1);
    }
    bool quietClosed = false;
    for (uint32_t i = 0; i < batch->dwCount; ++i) {
        TcpSession *record = batch->aptRecords[i];
        if (record->dwKind == kKindListenEntry) continue;
        if (!ServeSession(listener, record, &quietClosed)) batch->aptRecords[i] = nullptr;
    }
    MaybeReap(listener, state, ready == 0 || quietClosed);
    if (accept) AcceptSession(listener);
    PutBatchBack(listener, batch);
    return true;
}

void LoopThread(void *pvListener, void *) {
    auto *listener = static_cast<TcpListener *>(pvListener);
    // The batch is large: it lives outside the thread's stack.
    KTSocketSet set{};
    auto *batch = new (std::nothrow) Batch;
    if (batch != nullptr && KTTCPCreateSocketSet(kBlockRecords + 1, &set) == KT_OK) {
        LoopState state;
        while (Load(&listener->dwRunState) == kRunning && Round(listener, batch, &set, &state)) {
        }
    }
    KTTCPDestroySocketSet(&set);
    delete batch;
    __atomic_sub_fetch(&listener->dwLoopsRunning, 1, __ATOMIC_ACQ_REL);
}

}  // namespace

StatusCode StartLoopThread(TcpListener *listener) {
    __atomic_add_fetch(&listener->dwLoopsRunning, 1, __ATOMIC_ACQ_REL);
    const StatusCode status = _ThreadCreate(&LoopThread, listener, nullptr);
    if (status != KT_OK) __atomic_sub_fetch(&listener->dwLoopsRunning, 1, __ATOMIC_ACQ_REL);
    return status;
}

void WakeMarkedPolls(TcpListener *listener) {
    if (listener->iWakeFd == KT_SOCKET_NONE || __atomic_load_n(&listener->dwMarkedPolls, __ATOMIC_SEQ_CST) == 0) {
        return;
    }
    const uint64_t one = 1;
    // A full counter (never in practice) only means a wake is pending.
    [[maybe_unused]] const ssize_t written = write(listener->iWakeFd, &one, sizeof one);
}

StatusCode OpenWake(TcpListener *listener) {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    listener->iWakeFd = fd >= 0 ? fd : KT_SOCKET_NONE;
    return KT_OK;
}

void CloseWake(TcpListener *listener) {
    if (listener->iWakeFd != KT_SOCKET_NONE) close(listener->iWakeFd);
    listener->iWakeFd = KT_SOCKET_NONE;
}

void StopAfterPollErrors(TcpListener *listener, StatusCode status) {
    uint32_t running = kRunning;
    __atomic_compare_exchange_n(&listener->dwRunState, &running, kStopping, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    _ErrorSignal(status, "Repeated errors from select() or poll(), stopping server", 0);
    _AppLogMsg(kLogServerStopped, "KTComms TCP server stopped after repeated errors from poll():", KTErrMsg(status));
    _EventSet(&listener->tWork);
    _EventSet(&listener->tStop);
    _EventSet(&listener->tLookup);
}

}  // namespace kt::comms::tcp
