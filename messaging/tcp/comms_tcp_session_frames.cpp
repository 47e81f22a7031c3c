// Reading a TCP session and handling the frames of its client: the first
// data frame makes the server-side connection (or a refusal at the client
// limit), requests go into that connection's ring and are dispatched once
// the session is released, service ids from the peer are refused, raw text
// is offered to the raw-stream handlers, and the start of a frame left
// incomplete is noted for the server loop's frame time-out.
#include <algorithm>
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint64_t kReadChunk = 1024;

// The session's link and its connection, read under the locks that guard
// them.
struct LinkView {
    TcpLink *ptLink;
    CommsConnection *ptConnection;
};

LinkView ViewLink(TcpSession *session) {
    TcpListener *listener = session->ptListener;
    _LockGrab(&listener->ptServer->tLock);
    _LockGrab(&listener->tLock);
    TcpLink *link = session->ptLink;
    const LinkView view{link, link != nullptr ? link->ptConnection : nullptr};
    _LockRelease(&listener->tLock);
    _LockRelease(&listener->ptServer->tLock);
    return view;
}

// A session's first data frame: the server-side connection for its client
// and the link between them. The connection's address is the numeric text
// (dotted address and port); the resolver looks the host name up for the
// session.
StatusCode MakeConnection(TcpSession *session, LinkView *view) {
    TcpListener *listener = session->ptListener;
    CommsConnection *server = listener->ptServer;
    // A connection lost by its peer keeps its place under the client limit
    // until it is reaped, which a busy server otherwise puts off for up to
    // 30 s: at the limit it is reaped now, so a new client is not refused
    // for it.
    if (Load(&listener->dwToReap) != 0) {
        _LockGrab(&server->tLock);
        const bool full = server->dwClientCount >= server->dwMaxClients;
        _LockRelease(&server->tLock);
        if (full) ReapServer(server);
    }
    // Every session takes a place from its accept, also one that has sent
    // nothing yet: the places of the others that wait for their first
    // request count with the connections. A refused session gives its place
    // up (it may try again once others have gone); an accepted one's place
    // goes to its connection.
    const uint32_t others = Load(&listener->dwSessionsWaiting) - session->dwHoldsPlace;
    _LockGrab(&server->tLock);
    const bool full = uint64_t{server->dwClientCount} + others >= server->dwMaxClients;
    _LockRelease(&server->tLock);
    CommsConnection *connection = nullptr;
    const StatusCode status = full ? KT_ERR_COMMS_REFUSED : AcceptConnection(server, &connection, nullptr);
    GiveUpPlace(session);
    if (status != KT_OK) return status;
    _LockGrab(&server->tLock);
    _LockGrab(&listener->tLock);
    TcpLink *link = session->ptLink != nullptr ? session->ptLink : TakeLink(listener);
    if (link != nullptr) {
        link->ptSession = session;
        link->ptConnection = connection;
        session->ptLink = link;
        session->sHost[0] = '\0';
        session->dwLookup = kLookupWanted;
        connection->pvTransportDatum = link;
        SetConnectionAddress(connection, session->sNumeric);
    } else {
        // Nothing of the transport to release: the connection is freed by
        // the reaping.
        connection->ptTransport = nullptr;
        StoreState(connection, kClosing);
    }
    _LockRelease(&listener->tLock);
    _LockRelease(&server->tLock);
    if (link == nullptr) {
        _LockRelease(&connection->tLock);
        ReapConnections(connection);
        return KT_ERR_NO_MEMORY;
    }
    _LockRelease(&connection->tLock);
    _EventSet(&listener->tLookup);
    *view = LinkView{link, connection};
    return KT_OK;
}

// The frame handler of a session; the reading thread has the session.
class SessionFrames final : public FrameHandler {
public:
    SessionFrames(TcpSession *session, ArrivedList *arrived) : session_(session), arrived_(arrived) {}

    StatusCode Data(uint32_t id, uint32_t version, const uint8_t *payload, uint32_t length) override {
        LinkView view = ViewLink(session_);
        if (view.ptConnection == nullptr) {
            const StatusCode status = MakeConnection(session_, &view);
            // The client limit (or memory): the client is refused, the
            // frame dropped.
            if (status != KT_OK) return QueueRefusalFrame(&session_->tRing);
        }
        if (IsRawStream(view.ptConnection)) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "frame on a raw stream");
        const bool dispatched = Load(&view.ptLink->dwDispatched) != 0;
        if (IsServiceId(id)) {
            // Their bodies are record addresses for the layer itself: never
            // delivered. A request of its own is answered at once.
            return dispatched ? KT_OK : QueueStatusFrame(&session_->tRing, KT_ERR_COMMS_NOT_SERVED);
        }
        if (id == 0 && !dispatched) return KT_OK;
        // A body the frame may carry but the messaging layer does not take:
        // as a request it is answered KT_ERR_COMMS_TOO_LARGE in its turn;
        // for the running request (id 0) no sender could have made it, and
        // it is dropped.
        const bool tooLarge = length >= KT_COMMS_MAX_BODY;
        if (tooLarge && id == 0) return KT_OK;
        CommsConnection *connection = view.ptConnection;
        _LockGrab(&connection->tLock);
        const StatusCode status = tooLarge ? DeliverRefusedBody(connection, id, version)
                                           : DeliverMessage(connection, payload, length, id, version);
        // Requests sent ahead wait in the ring: at the receive limit the
        // client is not read further until they drain.
        const bool full = RingHeld(&connection->tRing) >= PauseThreshold(session_);
        _LockRelease(&connection->tLock);
        if (full) Store(&session_->dwReadPaused, 1);
        if (status != KT_OK) return status;
        if (!dispatched) {
            BeginServing(view.ptLink);
            AddArrived(arrived_, connection);
            dispatchedRequest_ = true;
        }
        return KT_OK;
    }

    // A new request was handed to the server during this handler's life:
    // its acknowledgement can wait for the first reply or final status.
    bool DispatchedRequest() const { return dispatchedRequest_; }

    // A client sends neither.
    StatusCode Status(int32_t) override { return KT_OK; }
    StatusCode Refusal() override { return KT_OK; }

    RawOutcome RawText(const uint8_t *data, uint32_t length, bool further, StatusCode *status) override {
        TcpListener *listener = session_->ptListener;
        LinkView view = ViewLink(session_);
        if (view.ptConnection != nullptr && !IsRawStream(view.ptConnection)) {
            // A framed session does not turn into a raw one.
            *status = kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "raw bytes on a framed session");
            return kRawFail;
        }
        if (view.ptLink == nullptr) {
            _LockGrab(&listener->ptServer->tLock);
            _LockGrab(&listener->tLock);
            TcpLink *link = TakeLink(listener);
            if (link != nullptr) {
                link->ptSession = session_;
                session_->ptLink = link;
                std::memcpy(session_->sHost, session_->sNumeric, sizeof session_->sHost);
            }
            _LockRelease(&listener->tLock);
            _LockRelease(&listener->ptServer->tLock);
            if (link == nullptr) {
                *status = KT_ERR_NO_MEMORY;
                return kRawFail;
            }
            view.ptLink = link;
        }
        switch (OfferRawStream(session_, view.ptLink, data, length, further, arrived_)) {
        case kOfferKeep: return kRawKeep;
        case kOfferStarted: return kRawTaken;
        default: return kRawDrop;
        }
    }

private:
    TcpSession *session_;
    ArrivedList *arrived_;
    bool dispatchedRequest_ = false;
};

}  // namespace

void SetConnectionAddress(CommsConnection *connection, const char *text) {
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return;
    std::memcpy(copy, text, length + 1);
    KTFreeFixed(connection->psAddress);
    connection->psAddress = copy;
}

void AddArrived(ArrivedList *arrived, CommsConnection *connection) {
    if (arrived->nCount >= ArrivedList::kMax) return;
    PinConnection(connection);
    arrived->aptConnections[arrived->nCount++] = connection;
}

void SendSessionRing(TcpSession *session, bool force) {
    FrameRing *ring = &session->tRing;
    // Every queued frame is on its way after this: what the socket does not
    // take stays partly sent, and the server loop finishes it.
    Store64(&session->qwHeldSince, 0);
    session->dwHeldBytes = 0;
    if (!force && (FrameRingPartlySent(ring) || !FrameRingHasQueued(ring))) return;
    const bool partlyBefore = FrameRingPartlySent(ring);
    const uint32_t cursorBefore = ring->dwCursor;
    const uint32_t sentBefore = ring->dwCursorSent;
    if (SendFrameRingToSocket(ring, session->iSocket) != KT_OK) {
        ForgetPartlySent(ring);
        MarkClosing(session);
    }
    // The send time-out runs while the socket takes nothing.
    if (!FrameRingPartlySent(ring)) {
        Store64(&session->qwSendStalledSince, 0);
    } else if (!partlyBefore || ring->dwCursor != cursorBefore || ring->dwCursorSent != sentBefore ||
               Load64(&session->qwSendStalledSince) == 0) {
        Store64(&session->qwSendStalledSince, std::max<uint64_t>(KTTickCount(), 1));
    }
}

namespace {

// Reads what the socket holds (see ReadSession).
void ReadChunks(TcpSession *session, ArrivedList *arrived) {
    SessionFrames frames(session, arrived);
    uint8_t chunk[kReadChunk];
    for (uint64_t read = 0;; read += kReadChunk) {
        if (Load(&session->dwReadPaused) != 0) return;
        if (read >= kReadShare) {
            // Its share of this pass: the rest waits for the next one.
            Store(&session->dwReadMore, 1);
            return;
        }
        uint64_t received = 0;
        const StatusCode status = KTTCPReceiveAvail(session->iSocket, chunk, sizeof chunk, &received);
        if (status == KT_ERR_SOCKET_CLOSED || status == KT_ERR_SOCKET_RECEIVE) {
            ForgetPartlySent(&session->tRing);
            MarkClosing(session);
            return;
        }
        if (status != KT_OK || received == 0) return;
        Store64(&session->qwQuietSince, KTTickCount());
        if (FeedFrames(&session->tRing, chunk, received, frames) != KT_OK) {
            // Bad input: the stream cannot be followed any further.
            ForgetPartlySent(&session->tRing);
            MarkClosing(session);
            return;
        }
        // The acknowledgement of a request just dispatched stays queued: the
        // handler's first reply or its final status takes it along in the
        // same send (the same bytes in the same order, one send and one
        // wake-up of the client fewer). Every request ends with a final
        // status, so it always leaves. Anything else goes out at once.
        if (!frames.DispatchedRequest()) SendSessionRing(session, false);
        // A raw handler now serves the session: it is read again after.
        if (received < sizeof chunk || Load(&session->dwRawBusy) != 0) return;
    }
}

// After a read: when the parser is inside a frame, notes when that frame
// began (now when it began during the read, else as noted before), so that
// the server loop can drop a peer that stalls in the middle of a frame;
// none at a frame boundary or in raw text.
void NoteFrameStart(TcpSession *session, uint32_t begunBefore) {
    const FrameRing &ring = session->tRing;
    const bool inFrame = ring.dwParserState == kParseHeader || ring.dwParserState == kParsePayload;
    if (!inFrame) {
        Store64(&session->qwFrameStarted, 0);
    } else if (ring.dwFramesBegun != begunBefore || Load64(&session->qwFrameStarted) == 0) {
        Store64(&session->qwFrameStarted, std::max<uint64_t>(KTTickCount(), 1));
    }
}

}  // namespace

void ReadSession(TcpSession *session, ArrivedList *arrived) {
    Store(&session->dwReadable, 0);
    Store(&session->dwReadMore, 0);
    const uint32_t begunBefore = session->tRing.dwFramesBegun;
    ReadChunks(session, arrived);
    NoteFrameStart(session, begunBefore);
}

uint64_t PauseThreshold(const TcpSession *session) {
    const uint64_t limit = session->ptListener->qwReceiveLimit;
    return Load(&session->dwSendWaiting) != 0 ? 2 * limit : limit;
}

bool StillPaused(TcpSession *session) {
    if (Load(&session->dwReadPaused) == 0) return false;
    const LinkView view = ViewLink(session);
    bool full = false;
    if (view.ptConnection != nullptr) {
        // The session is taken: its connection is neither lost nor freed
        // meanwhile.
        _LockGrab(&view.ptConnection->tLock);
        full = RingHeld(&view.ptConnection->tRing) >= PauseThreshold(session);
        _LockRelease(&view.ptConnection->tLock);
    }
    if (!full) Store(&session->dwReadPaused, 0);
    return full;
}

void DispatchArrived(ArrivedList *arrived) {
    for (size_t i = 0; i < arrived->nCount; ++i) {
        MessageArrived(arrived->aptConnections[i]);
        UnpinAndReap(arrived->aptConnections[i]);
    }
    arrived->nCount = 0;
}

}  // namespace kt::comms::tcp
