// What the handlers of a TCP server send: replies of a server-side
// connection as data frames, answers of a raw stream connection as bare
// bytes (in the order of the session's streams), and the final status of a
// request. They run in worker threads and send through the session
// directly.
#include <algorithm>

#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint32_t kRawTurnWaitMs = 80;
// A reply waiting for room looks again this often.
constexpr uint32_t kRoomWaitMs = 10;

TcpLink *LinkOf(const CommsConnection *connection) { return static_cast<TcpLink *>(connection->pvTransportDatum); }

// Sends when nothing is partly sent (the server loop finishes a partly sent
// frame when the socket takes data) or when the socket is known writable.
void SendNow(TcpSession *session) {
    const bool writable = Load(&session->dwWritable) != 0;
    if (FrameRingPartlySent(&session->tRing) && !writable) return;
    Store(&session->dwWritable, 0);
    SendSessionRing(session, true);
}

// Whether a reply just queued may wait in the ring instead of leaving at
// once: a data frame of a request being served, on an active session, with
// the bytes held staying within the limit. It then leaves with the
// request's final status in one send (one wake-up of the client instead of
// two), or earlier: when the handler waits for the client, when the held
// bytes would pass the limit, when the server loop finds it held too long,
// and before the session closes. The bytes on the wire stay the same; only
// how many sends carry them changes. A server with raw stream handlers
// holds nothing: their probes run in the server loop, which could then be
// kept from sending held replies for as long as a probe takes. The caller
// has the session.
bool HoldReply(TcpSession *session, const TcpLink *link, const CommsConnection *connection, uint32_t id,
               uint64_t length) {
    if (IsRawId(id) || IsRawStream(connection) || Load(&link->dwDispatched) == 0 ||
        Load(&connection->ptServer->dwRawHandlers) != 0 ||
        Load(&session->dwState) != kSessionActive || FrameRingPartlySent(&session->tRing)) {
        return false;
    }
    const uint64_t room = kHeldReplyLimit - session->dwHeldBytes;
    if (session->dwHeldBytes > kHeldReplyLimit || length > room || kDataHeaderSize > room - length) return false;
    session->dwHeldBytes += static_cast<uint32_t>(kDataHeaderSize + length);
    if (Load64(&session->qwHeldSince) == 0) Store64(&session->qwHeldSince, std::max<uint64_t>(KTTickCount(), 1));
    return true;
}

// The n-th raw stream of a session sends only when the streams before it
// have sent: waits (without the session) until that is so.
StatusCode TakeSessionInTurn(CommsConnection *connection, TcpLink *link, TcpSession **out) {
    for (;;) {
        const StatusCode status = TakeLinkSession(link, out);
        if (status != KT_OK || !IsRawStream(connection)) return status;
        TcpListener *listener = link->ptListener;
        _LockGrab(&listener->tLock);
        const bool turn = (*out)->qwRawSendCount + 1 >= connection->qwRawOrder;
        if (turn) ++(*out)->qwRawSendCount;
        _LockRelease(&listener->tLock);
        if (turn) return KT_OK;
        ReleaseSession(*out);
        _ThreadSleep(kRawTurnWaitMs);
    }
}

// At the end of a request: drops the messages of id 0 it left unread (sent
// to it while it ran), and gives whether a request of the client waits in
// the ring behind it (pipelined, sent before this one was answered); that
// one is then marked pending, so that the thread that served this request
// queues it. The caller has the session, so nothing is delivered meanwhile.
bool NextRequestWaits(CommsConnection *connection) {
    _LockGrab(&connection->tLock);
    CommsRing *ring = &connection->tRing;
    uint32_t id = 0;
    while (RingHasMessage(ring) && RingRead(ring, &id, nullptr, nullptr, 0) == KT_OK && id == 0) SkipMessage(ring);
    const bool waits = RingHasMessage(ring);
    if (waits) StorePending(connection, 1);
    _LockRelease(&connection->tLock);
    return waits;
}

// Where the sending of a session's ring stands: changes whenever the client
// takes bytes of a frame or acknowledges frames.
struct SendProgress {
    uint32_t dwOldest;
    uint32_t dwCursor;
    uint32_t dwCursorSent;
    uint32_t dwCapacity;
};

SendProgress ProgressOf(const FrameRing *ring) {
    return SendProgress{ring->dwOldest, ring->dwCursor, ring->dwCursorSent, ring->dwCapacity};
}

bool SameProgress(const SendProgress &a, const SendProgress &b) {
    return a.dwOldest == b.dwOldest && a.dwCursor == b.dwCursor && a.dwCursorSent == b.dwCursorSent &&
           a.dwCapacity == b.dwCapacity;
}

// Queues a reply. A full ring (the client has taken neither the replies
// before it nor sent their acknowledgements) sends what it holds and waits,
// without the session, for the client to make room: at most the server's
// send time-out without progress (no byte taken, no frame acknowledged),
// after which the session is dropped and the reply answers
// KT_ERR_COMMS_LOST. Meanwhile the waiting thread does not count as one
// of the server's busy workers, so the other clients' requests find one.
// *session is nullptr when the session was lost while waiting.
StatusCode QueueWhenRoom(CommsConnection *connection, TcpLink *link, TcpSession **session, uint32_t id,
                         uint32_t version, const void *body, uint64_t length) {
    TcpListener *listener = link->ptListener;
    uint64_t deadline = 0;
    SendProgress last{};
    StatusCode status;
    for (;;) {
        FrameRing *ring = &(*session)->tRing;
        status = IsRawId(id) ? QueueRawMessage(ring, body, length) : QueueDataFrame(ring, id, version, body, length);
        if (status != KT_ERR_COMMS_TOO_LARGE || length + kDataHeaderSize + 1 > kFrameRingLimit) break;
        SendNow(*session);
        // The time-out runs from the last progress: a client that took
        // bytes or acknowledged frames since the last look restarts it.
        const uint64_t now = KTTickCount();
        const SendProgress progress = ProgressOf(ring);
        if (deadline == 0 || !SameProgress(progress, last)) deadline = now + listener->qwSendTimeoutMs;
        last = progress;
        if (now >= deadline || Load(&(*session)->dwState) != kSessionActive) {
            ForgetPartlySent(ring);
            MarkClosing(*session);
            status = KT_ERR_COMMS_LOST;
            break;
        }
        // While the reply waits, the loop reads on past the receive limit
        // for the acknowledgements that make room.
        Store(&(*session)->dwSendWaiting, 1);
        ReleaseSession(*session);
        *session = nullptr;
        WakeMarkedPolls(listener);
        // Counted out and in again without the session: the server's lock
        // is never waited for while a session is taken.
        const bool counted = BeginClientWait(connection->ptServer);
        // A plain sleep: a wake at every release would have the waiting
        // senders wake one another, each releasing the session it looked at.
        _ThreadSleep(kRoomWaitMs);
        if (counted) EndClientWait(connection->ptServer);
        status = TakeLinkSession(link, session);
        if (status != KT_OK) {
            *session = nullptr;
            break;
        }
    }
    if (*session != nullptr) Store(&(*session)->dwSendWaiting, 0);
    return status;
}

}  // namespace

StatusCode SessionSend(CommsConnection *connection) {
    TcpLink *link = LinkOf(connection);
    if (link == nullptr) return KT_ERR_COMMS_LOST;
    TcpSession *session = nullptr;
    StatusCode status = TakeSessionInTurn(connection, link, &session);
    if (status != KT_OK) return status;
    uint32_t id = 0;
    uint32_t version = 0;
    const void *body = nullptr;
    uint64_t length = 0;
    _LockGrab(&connection->tLock);
    TakeOutgoingMessage(connection, &id, &version, &body, &length);
    _LockRelease(&connection->tLock);
    status = QueueWhenRoom(connection, link, &session, id, version, body, length);
    if (session == nullptr) return status;
    if (status == KT_OK) {
        if (!HoldReply(session, link, connection, id, length)) SendNow(session);
        if (Load(&session->dwState) != kSessionActive) status = KT_ERR_COMMS_LOST;
    }
    // Read what the client sent meanwhile; the handler may be waiting for it.
    ArrivedList arrived;
    if (Load(&session->dwReadable) != 0 && Load(&session->dwRawBusy) == 0) ReadSession(session, &arrived);
    ReleaseSession(session);
    WakeMarkedPolls(link->ptListener);
    DispatchArrived(&arrived);
    return status;
}

StatusCode SessionFinalStatus(CommsConnection *connection) {
    TcpLink *link = LinkOf(connection);
    if (link == nullptr) return KT_OK;
    TcpSession *session = nullptr;
    if (TakeLinkSession(link, &session) != KT_OK) {
        // The session is closing (the handler closed its connection): the
        // loop that closes it sends what is held first; it is woken, since
        // with no request served it may be in its long quiet poll.
        EndServing(link);
        WakeMarkedPolls(link->ptListener);
        return KT_OK;
    }
    // What the client sent meanwhile (acknowledgements of the replies, and
    // from a client that does not wait, further requests) is read first,
    // while the request still counts as served: requests among it wait in
    // the ring and are served after this one.
    ArrivedList arrived;
    if (Load(&session->dwReadable) != 0 && Load(&session->dwRawBusy) == 0) ReadSession(session, &arrived);
    _LockGrab(&connection->tLock);
    const auto status = static_cast<int32_t>(connection->iLastStatus);
    _LockRelease(&connection->tLock);
    if (QueueStatusFrame(&session->tRing, status) == KT_OK) {
        SendNow(session);
    } else {
        // The client reads nothing any more; replies held go first, as they
        // would have gone when sent.
        SendSessionRing(session, false);
        MarkClosing(session);
    }
    // A request that came while this one ran is served next: the link stays
    // dispatched, so that what its client sends meanwhile waits for it too.
    if (!NextRequestWaits(connection)) EndServing(link);
    Store64(&session->qwQuietSince, KTTickCount());
    ReleaseSession(session);
    WakeMarkedPolls(link->ptListener);
    DispatchArrived(&arrived);
    return KT_OK;
}

StatusCode SessionSendHeld(CommsConnection *connection) {
    TcpLink *link = LinkOf(connection);
    // A raw stream's answers are never held.
    if (link == nullptr || IsRawStream(connection)) return KT_OK;
    TcpSession *session = nullptr;
    if (TakeLinkSession(link, &session) != KT_OK) return KT_OK;
    if (Load64(&session->qwHeldSince) != 0) SendNow(session);
    ReleaseSession(session);
    return KT_OK;
}

}  // namespace kt::comms::tcp
