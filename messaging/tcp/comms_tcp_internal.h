// The TCP transport ("KTTCPIP:"): the wire format, the frame ring that each
// client and each server session keeps (send side and parser), the records
// of clients, listeners, sessions and links, and the functions its files
// share.
//
// Locking on a server, outermost first: a connection's lock, the server
// handle's lock, the listener's lock, the poll-queue lock. A session is
// worked on by one thread at a time through its busy flag ("taking" it),
// which is held around the connection locks but never while waiting for a
// lock of the list above. Link and session pointers and the busy flags
// change under the listener's lock; a link's connection changes under the
// server handle's lock too, which also guards the connections' pins.
#ifndef KT_MESSAGING_COMMS_TCP_INTERNAL_H
#define KT_MESSAGING_COMMS_TCP_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kt_socket.h"
#include "kt_thread.h"
#include "messaging/comms_connection.h"

namespace kt::comms::tcp {

// ---- Wire format -----------------------------------------------------------

enum FrameType : uint8_t {
    kFrameBadChecksum = 1,  // u16 sequence of the data frame received
    kFrameData = 2,         // u16 sequence, u32 total, u32 checksum, u32 id, u32 version, payload
    kFrameStatus = 4,       // u16 sequence, i32 final status
    kFrameRefusal = 8,      // the type byte alone
    kFrameAck = 16,         // u16 sequence of the data frame received
};
constexpr uint8_t kKeepAlive = 0x00;
constexpr uint32_t kDataHeaderSize = 19;
constexpr uint32_t kStatusFrameSize = 7;
constexpr uint32_t kReportFrameSize = 3;  // acknowledgement and bad checksum
constexpr uint32_t kMaxPayload = 512000;
constexpr uint32_t kSequenceMask = 0xffff;
constexpr uint32_t kStartSequence = 0xffff;  // the first frame carries 0

// Message ids with a meaning for the transport.
constexpr uint32_t kFirstRawId = 2601;  // ids 2601-2700 leave as bare bytes
constexpr uint32_t kLastRawId = 2700;
constexpr uint32_t kRawFirstChunk = 2601;
constexpr uint32_t kRawFurtherChunk = 2602;
constexpr uint32_t kRawStreamId = 2603;
constexpr uint32_t kMaxClientMessageId = 99999;  // larger ids are ignored by a client

inline bool IsRawId(uint32_t id) { return id >= kFirstRawId && id <= kLastRawId; }
// The checksum of a payload: the sum of its bytes taken as signed 8-bit
// values, wrapping in 32 bits.
uint32_t FrameChecksum(const uint8_t *data, uint64_t length);
// The service messages: only the layer sends them, never a peer.
bool IsServiceId(uint32_t id);

// Probe answers of raw-stream handlers.
enum RawProbe : StatusCode { kProbeClaim = 0, kProbeMore = 1, kProbeMorePending = 3 };
// A raw stream handler's final status that closes its session.
constexpr StatusCode kRawCloseSession = 3;

// The send callback of a probe (raw field "send callback"): sends data back
// on the session as bare bytes. Valid only during the probe call.
using CommsRawSendFn = StatusCode (*)(void *datum, const void *data, uint64_t length);

// ---- Frame ring ----------------------------------------------------------------

// The state byte before each frame queued in the send ring.
enum EntryState : uint8_t {
    kEntryQueued = 1,
    kEntryAwaitingAck = 2,  // data frames only
    kEntryDone = 3,
    kEntryResent = 0x80,    // or-ed in: the frame was reported once and queued again
    kEntryStateMask = 0x7f,
};
constexpr uint8_t kRawMarker = 0xff;  // a raw message: marker, u32 length, data
constexpr uint32_t kNoCursor = 0xffffffffu;
constexpr uint32_t kRingStartCapacity = 4096;
constexpr uint32_t kReceiveStartCapacity = 4096;
// The most bytes the send ring may hold for messages (data, raw, status
// beyond the reserve): unacknowledged data never grows without bound.
constexpr uint32_t kFrameRingLimit = 4u << 20;
// Room kept above the limit for acknowledgements, reports, refusals and
// final statuses.
constexpr uint32_t kControlReserve = 64u << 10;

// Parser states.
enum ParserState : uint32_t {
    kParseBoundary = 0,  // at a frame boundary
    kParseHeader = 1,    // collecting a frame's fixed bytes
    kParsePayload = 2,   // collecting a data frame's payload
    kParseRaw = 3,       // raw text, not offered yet
    kParseRawOffered = 4 // raw text offered before (a further chunk)
};

struct FrameRing {
    // Send side: queued frames between the oldest position and the write
    // position, wrapping at the capacity; one byte always stays free.
    uint32_t dwWrite;
    uint32_t dwOldest;
    uint32_t dwCursor;      // the partly sent frame, kNoCursor when none
    uint32_t dwCursorSent;  // its bytes already sent
    uint32_t dwCapacity;
    uint32_t dwSequence;    // incremented before each data or status frame
    uint32_t dwQueued;      // frames in state kEntryQueued
    uint8_t *pbySend;
    // Receive side.
    uint32_t dwAssembled;   // bytes collected in the receive buffer
    uint32_t dwParserState;
    uint32_t dwLastSequence;  // the last accepted data frame
    uint32_t dwExpected;      // header or payload bytes still expected
    uint32_t dwReceiveCapacity;
    uint8_t *pbyReceive;
    // After a bad checksum the peer resends the reported frames: until it
    // has, only the next sequence in order is accepted, every other new
    // frame is reported too, and a final status is held back.
    uint32_t dwResendAwaited;  // 1 while waiting
    uint32_t dwLastReported;   // the newest sequence reported
    uint32_t dwStatusHeld;     // 1 when iHeldStatus waits
    int32_t iHeldStatus;
    // Mirror of "a frame is partly sent" that other threads may read.
    uint32_t dwPartlySent;
    // Counts the frames the parser has begun (wrapping): tells the reader of
    // a session whether the frame it is inside began during its read.
    uint32_t dwFramesBegun;
};

// Buffers of the start sizes, positions reset; -1001 without memory.
StatusCode FrameRingInit(FrameRing *ring);
void FrameRingFree(FrameRing *ring);
// Empties both sides: positions 0, no cursor, sequence counter and last
// accepted sequence 0xffff, parser at a frame boundary.
void FrameRingReset(FrameRing *ring);
// Reset for a record put back on the free list: buffers that grew past
// their start sizes go back to them (kept as they are without memory), so
// that a closed session holds no more than a fresh one.
void FrameRingRelease(FrameRing *ring);
uint32_t FrameRingUsed(const FrameRing *ring);
bool FrameRingPartlySent(const FrameRing *ring);  // readable by any thread
bool FrameRingHasQueued(const FrameRing *ring);
// Whether every queued frame is an acknowledgement or a bad-checksum report
// (true when nothing is queued).
bool FrameRingQueuesOnlyReports(const FrameRing *ring);

// Queueing. Messages fail with KT_ERR_COMMS_TOO_LARGE when the ring would
// pass kFrameRingLimit, control frames when it would pass the reserve above
// it; KT_ERR_NO_MEMORY when it cannot grow.
StatusCode QueueDataFrame(FrameRing *ring, uint32_t id, uint32_t version, const void *body, uint64_t length);
StatusCode QueueRawMessage(FrameRing *ring, const void *data, uint64_t length);
StatusCode QueueStatusFrame(FrameRing *ring, int32_t status);
// An acknowledgement or bad-checksum report of a received sequence.
StatusCode QueueReportFrame(FrameRing *ring, uint8_t type, uint16_t sequence);
StatusCode QueueRefusalFrame(FrameRing *ring);

// Sends data; *sent gets the bytes taken. KT_ERR_SOCKET_WOULD_BLOCK (or 0
// with fewer bytes taken) means "later".
using SendFn = StatusCode (*)(void *datum, const uint8_t *data, uint64_t length, uint64_t *sent);
// Sends the queued frames in order, resuming a partly sent frame first; a
// send that would block keeps the cursor and gives 0. A fully sent data
// frame then awaits its acknowledgement, any other frame is done. Another
// failure is returned (the caller drops the connection).
StatusCode SendFrameRing(FrameRing *ring, SendFn send, void *datum);
// One send on a socket that never waits for it (the socket layer's send
// waits for a full socket, which a server loop must never do):
// KT_ERR_SOCKET_WOULD_BLOCK when it takes fewer bytes, perhaps none.
StatusCode SendBytesNow(int32_t socket, const uint8_t *data, uint64_t length, uint64_t *sent);
// SendFrameRing on a non-blocking socket, the queued frames gathered into
// one send (the ring's wrap and several frames alike); never waits for the
// socket.
StatusCode SendFrameRingToSocket(FrameRing *ring, int32_t socket);
// After a failed send: the partly sent frame is given up.
void ForgetPartlySent(FrameRing *ring);
// An acknowledgement: the data frame of that sequence is done; the oldest
// position moves over done frames.
void AcknowledgeFrame(FrameRing *ring, uint16_t sequence);
// A bad-checksum report: the data frame of that sequence is queued again
// once; reported a second time, KT_ERR_COMMS_LOST.
StatusCode ResendReportedFrame(FrameRing *ring, uint16_t sequence);

// The receive buffer: grown to hold n bytes (in 1024-byte steps), and
// shrunk after a delivered frame when nine tenths lie idle.
StatusCode ReserveReceive(FrameRing *ring, uint32_t n);
void ShrinkReceive(FrameRing *ring);

// Whether sequence h is newer than the last accepted l (a window of half
// the sequence space ahead of l).
bool IsNewSequence(uint32_t h, uint32_t l);

// What the owner of a ring does with what its parser completes. A failing
// status drops the connection.
class FrameHandler {
public:
    enum RawOutcome { kRawKeep, kRawTaken, kRawDrop, kRawFail };
    virtual StatusCode Data(uint32_t id, uint32_t version, const uint8_t *payload, uint32_t length) = 0;
    virtual StatusCode Status(int32_t status) = 0;
    virtual StatusCode Refusal() = 0;
    // Bytes that start no frame, as collected up to the end of a received
    // chunk (further: offered before); kRawFail sets *status.
    virtual RawOutcome RawText(const uint8_t *data, uint32_t length, bool further, StatusCode *status) = 0;

protected:
    ~FrameHandler() = default;
};

// Feeds one received chunk to the ring's parser: control frames (reports,
// acknowledgements) are queued in the send ring, acknowledgements and
// reports from the peer are applied to it, complete frames go to the
// handler. Not 0: the connection is to be dropped (an oversized or
// malformed frame, a frame reported twice, a ring that cannot take a
// control frame, the handler's failure).
StatusCode FeedFrames(FrameRing *ring, const uint8_t *bytes, size_t length, FrameHandler &handler);

// ---- Records ----------------------------------------------------------------

enum RecordKind : uint32_t { kKindListener = 0, kKindClient = 1, kKindSession = 2, kKindListenEntry = 3, kKindLink = 4 };

// Transport datum of a client connection.
struct TcpClient {
    uint32_t dwKind;    // kKindClient
    uint32_t dwClosed;  // set by close, under the lock
    uint64_t qwReplyDeadline;
    RecursiveLock tLock;  // guards the ring and the socket against a close
    int32_t iSocket;
    CommsConnection *ptConnection;
    FrameRing tRing;
    uint32_t dwRefused;        // a refusal arrived during the current step
    uint32_t dwStatusArrived;  // a final status arrived during the current step
    StatusCode iPendingLoss;   // the loss status for the next send
    // Set by a send: the next wait step polls at once, as the answer can
    // hardly be there yet; later steps first read what has arrived.
    uint32_t dwPollFirst;
    // Bytes received since the ring was last sent: bounds how much of the
    // server's data the acknowledgements held back by the client cover.
    uint64_t qwReceivedUnsent;
};

struct TcpLink;
struct TcpListener;

enum SessionState : uint32_t { kSessionFree = 0, kSessionActive = 1, kSessionClosing = 2 };
enum LookupState : uint32_t { kLookupNone = 0, kLookupWanted = 1, kLookupRunning = 2 };
constexpr size_t kHostTextSize = 64;

// One accepted socket (and the listener's own entry in the poll queue).
struct TcpSession {
    uint32_t dwKind;   // kKindSession or kKindListenEntry
    uint32_t dwState;  // SessionState, atomic
    int32_t iSocket;
    KTIPAddress tPeer;
    uint32_t dwPort;
    char sHost[kHostTextSize];
    char sNumeric[kHostTextSize];
    uint32_t dwBusy;  // taken by one thread; listener's lock
    uint64_t qwLastActivity;
    // Atomic: the tick count (ms) at which the frame that the parser is
    // inside began, 0 at a frame boundary or in raw text; written by the
    // session's reader, checked by its server loop.
    uint64_t qwFrameStarted;
    // Replies of the request being served that wait in the send ring to
    // leave together with a later send (the request's final status at the
    // latest): the tick count (ms, at least 1) at which the first of them
    // was held, 0 when none (atomic: the server loop reads it), and their
    // bytes (the session's taker only).
    uint64_t qwHeldSince;
    uint32_t dwHeldBytes;
    // Atomic: the tick count (ms) since which the session has been quiet:
    // its accept, the last bytes its client sent, or the final status of
    // its last request. Tells the server loop when it has been idle longer
    // than the server's session idle time-out.
    uint64_t qwQuietSince;
    uint32_t dwWritable;  // atomic marks of the poll
    uint32_t dwReadable;
    // Atomic: the last read stopped at its share of one pass (kReadShare)
    // with more waiting; the loop reads on without polling first.
    uint32_t dwReadMore;
    // Atomic: the client's requests waiting in its connection's ring reached
    // the server's receive limit; its socket is not read until they drain.
    uint32_t dwReadPaused;
    // Atomic: a reply waits for room in the send ring, that is for the
    // client's acknowledgements, which may come behind requests it sent
    // ahead: reading then goes on up to twice the receive limit.
    uint32_t dwSendWaiting;
    // Atomic: the tick count (ms) since which a partly sent frame has had
    // no byte taken by the socket, 0 when nothing is partly sent.
    uint64_t qwSendStalledSince;
    uint32_t dwRawBusy;   // atomic: a raw handler serves a stream of it
    uint64_t qwRawSendCount;
    uint64_t qwRawCounter;
    // Holds a place counted in the listener's dwSessionsWaiting; changed
    // by the thread that has the session.
    uint32_t dwHoldsPlace;
    uint32_t dwLookup;       // LookupState; listener's lock
    uint64_t qwGeneration;   // counts the takes of the record; listener's lock
    uint32_t dwHasRing;
    FrameRing tRing;
    TcpLink *ptLink;  // listener's lock
    TcpListener *ptListener;
    TcpSession *ptNext;  // in the poll queue or the free list
};

// A raw handler's state on a link.
struct RawHandlerState {
    CommsHandlerNode *ptNode;
    void *pvState;  // the handler's block of its raw state size
    uint32_t dwPending;
    uint32_t dwAsked;  // during one offer: asked already
    RawHandlerState *ptNext;
};

// Transport datum of a server-side or raw stream connection.
struct TcpLink {
    uint32_t dwKind;        // kKindLink
    uint32_t dwDispatched;  // atomic: a request is being served
    TcpSession *ptSession;  // listener's lock
    TcpListener *ptListener;
    CommsConnection *ptConnection;  // the slot; server handle's and listener's locks
    TcpLink *ptNextFree;
    RawHandlerState *ptRawStates;  // the session's reader only
    CommsConnection *ptProbe;      // the connection raw handlers are probed with
    uint32_t dwOrphaned;  // lost its connection by its session's close; listener's lock
};

enum RunState : uint32_t { kRunning = 0, kStopping = 1, kStopped = 2 };
constexpr uint32_t kBlockRecords = 512;
constexpr uint32_t kBlockArrayStep = 16;

// Transport datum of a server handle.
struct TcpListener {
    uint32_t dwKind;      // kKindListener
    uint32_t dwRunState;  // RunState, atomic
    RecursiveLock tLock;
    SyncEvent tWork;      // wakes the server loops
    SyncEvent tReleased;  // a session was released
    SyncEvent tStop;      // wakes the clock thread (and everything at the stop)
    SyncEvent tLookup;    // wakes the resolver thread
    int32_t iSocket;
    RecursiveLock tQueueLock;
    TcpSession *ptQueueFirst;
    TcpSession *ptQueueLast;
    TcpSession *ptFreeFirst;  // listener's lock
    TcpSession *ptFreeLast;
    uint32_t dwResolverRunning;  // atomic
    uint32_t dwClockRunning;     // atomic
    uint64_t qwClock;            // atomic
    uint64_t qwIdleTimeoutMs;
    uint64_t qwFrameTimeoutMs;   // SessionFrameTimeout, read at the start
    uint64_t qwSessionIdleMs;    // SessionIdleTimeout, read at the start; 0: none
    uint64_t qwSendTimeoutMs;    // SessionSendTimeout, read at the start
    uint64_t qwReceiveLimit;     // SessionReceiveLimit (bytes), read at the start
    // Atomic: sessions that hold a place under the client limit without a
    // connection yet (accepted, no first request, not refused): with the
    // server's connections they are the places taken.
    uint32_t dwSessionsWaiting;
    // A descriptor held in reserve (KT_SOCKET_NONE when none): when the
    // process runs out of descriptors, it is given up for a moment to
    // accept a waiting client and refuse it.
    int32_t iReserveFd;
    // Atomic: the tick count (ms) before which the listening socket is not
    // watched, after an accept that failed for want of descriptors.
    uint64_t qwAcceptResume;
    uint32_t dwLinksAllocated;   // listener's lock
    TcpLink *ptFreeLinks;
    CommsConnection *ptServer;
    uint32_t dwToReap;      // atomic: connections lost by a close, not yet freed
    uint32_t dwLoopsRunning;  // atomic
    uint32_t dwRecordsUsed;   // listener's lock
    uint32_t dwBlockCount;
    uint32_t dwBlockCapacity;
    TcpSession **pptBlocks;
    uint32_t dwLocksCreated;
    // Wakes server loops out of a poll that a sender must end: a short one
    // while some session is marked, a long quiet one while no request is
    // served (an eventfd; KT_SOCKET_NONE when none could be made), and the
    // count of loops in or about to enter such a poll (atomic).
    int32_t iWakeFd;
    uint32_t dwMarkedPolls;
    // Requests handed to handlers and not yet answered with their final
    // status (atomic). While some are, the loops poll at most
    // kHeldReplyMaxMs at a time, so replies held for them leave in time.
    uint32_t dwServing;
};

// ---- Shared functions ------------------------------------------------------------

// Clients (comms_tcp_client.cpp).
StatusCode ClientConnect(CommsConnection *connection);
StatusCode ClientSend(CommsConnection *connection);
StatusCode ClientWait(CommsConnection *connection);
StatusCode ClientClose(CommsConnection *connection);
void ClientRelease(CommsConnection *connection);

// Starting and stopping a server (comms_tcp_listener.cpp, comms_tcp_stop.cpp).
StatusCode StartListener(CommsConnection *server);
// Stops the server loops, the resolver and clock threads, closes every
// session, waits until every link has come back and frees the listener's
// insides (not the record itself).
void StopListener(TcpListener *listener);
void ReleaseListener(CommsConnection *server);

// Session records (comms_tcp_sessions.cpp). The caller holds no lock.
// A record of the kind given (a session, or the listener's own entry).
TcpSession *TakeRecord(TcpListener *listener, uint32_t kind, StatusCode *status);
void FreeRecord(TcpListener *listener, TcpSession *session);
// Accepts the waiting clients, at most kAcceptsPerRound (a burst of new
// clients is taken in quickly, the sessions are not kept waiting for long),
// each into a new session, which takes a place under
// the server's client limit from then on (dwSessionsWaiting, until its
// first request makes its connection or is refused), whether it sends or
// not. Out of descriptors, the reserve descriptor is given up to accept the
// client, answer it with the refusal frame and close it; when even that
// fails the listening socket rests a moment (kAcceptRestMs), so the loop
// never spins on it.
void AcceptSession(TcpListener *listener);
constexpr uint64_t kAcceptRestMs = 100;
constexpr uint64_t kAcceptPauseMs = 10;  // after any other failed accept
constexpr uint32_t kAcceptsPerRound = 32;
// The reserve descriptor of AcceptSession: opened at the start, closed at
// the stop.
void OpenReserve(TcpListener *listener);
void CloseReserve(TcpListener *listener);
// Takes a session without waiting: false when another thread has it.
bool TryTakeSession(TcpSession *session);
// Takes the session of a link, waiting while another thread has it;
// KT_ERR_COMMS_LOST when the link has no session or it is not active.
StatusCode TakeLinkSession(TcpLink *link, TcpSession **session);
void ReleaseSession(TcpSession *session);
// Marks an active session closing and wakes the server loops. The caller
// holds the listener's lock or has the session.
void MarkClosing(TcpSession *session);
// Closes a session that is not busy (the caller's loop or the stop owns the
// record): its socket, its link (a connection is lost), the record goes back
// to the free list. False when another thread has it.
bool CloseSession(TcpSession *session);
void AppendToQueue(TcpListener *listener, TcpSession *session);

// Links (comms_tcp_links.cpp). The caller holds the server handle's and the
// listener's locks.
TcpLink *TakeLink(TcpListener *listener);
void PutLinkFree(TcpListener *listener, TcpLink *link);
// A request of the link is handed to its handler / has had its final
// status (or the link goes): keep the listener's count of served requests.
void BeginServing(TcpLink *link);
void EndServing(TcpLink *link);
// Frees the links on the free list; gives how many remain allocated.
uint32_t FreeIdleLinks(TcpListener *listener);

// Reading a session and handling its frames (comms_tcp_session_frames.cpp).
// The connections that got a first request while the session was taken:
// each is pinned, and after the session's release MessageArrived runs for it.
struct ArrivedList {
    static constexpr size_t kMax = 8;
    CommsConnection *aptConnections[kMax];
    size_t nCount = 0;
};
// Reads what the socket holds (1024-byte chunks) into the parser; the caller
// has the session. A closed peer, a failed read or bad input marks it
// closing. When the read ends inside a frame, the session's frame start
// tells when that frame began; else it is 0.
// At most kReadShare bytes are read in one call, so that one client that
// streams cannot keep the loop from the others; more waiting is noted
// (dwReadMore). A session whose connection holds the receive limit in
// waiting requests is not read (dwReadPaused).
void ReadSession(TcpSession *session, ArrivedList *arrived);
constexpr uint64_t kReadShare = 64u << 10;
// Whether a session paused by the receive limit stays paused: false once
// its connection's waiting requests have drained below the limit (or it
// has none). The caller has the session.
bool StillPaused(TcpSession *session);
// The bytes of waiting requests at which a session's reading pauses: the
// receive limit, twice it while a reply waits for acknowledgements (so that
// acknowledgements sent behind requests up to the limit still reach it).
uint64_t PauseThreshold(const TcpSession *session);
// Sends the session's ring when something is queued and nothing is partly
// sent (or force); a failure marks the session closing. Replies held in the
// ring leave with it (a partly sent frame or the socket finishes them). The
// caller has the session.
void SendSessionRing(TcpSession *session, bool force);
// How long and how much a server-side connection's replies may wait in the
// ring while its handler runs (see SessionSend): while a request is served
// the server loops poll at most kHeldReplyMaxMs at a time and send replies
// held that long, so none waits much past twice that; a reply that would
// take the held bytes past kHeldReplyLimit leaves at once with those before
// it.
constexpr uint64_t kHeldReplyMaxMs = 20;
constexpr uint32_t kHeldReplyLimit = 64u << 10;
// A session gives up the place it held since its accept (its connection
// counts now, or it was refused). The caller has the session.
void GiveUpPlace(TcpSession *session);
// Pins a connection and notes it for DispatchArrived.
void AddArrived(ArrivedList *arrived, CommsConnection *connection);
// After the session's release: MessageArrived and unpinning for each.
void DispatchArrived(ArrivedList *arrived);
// Gives a connection an owned copy of the text as its address (kept when
// memory fails). The caller holds the connection's and the server handle's
// locks, or nobody else knows the connection yet.
void SetConnectionAddress(CommsConnection *connection, const char *text);

// Raw streams (comms_tcp_raw.cpp).
enum RawOffer { kOfferKeep = 0, kOfferStarted = 1, kOfferNobody = 2 };
// Offers collected raw bytes to the server's raw handlers (ids inside
// 2601-2700); a claimed stream becomes a raw stream connection dispatched
// after the session's release. The caller has the session.
RawOffer OfferRawStream(TcpSession *session, TcpLink *link, const uint8_t *data, uint32_t length, bool further,
                        ArrivedList *arrived);
// Frees a link's raw handler states and its probe connection.
void FreeRawStates(TcpLink *link);

// Server-side operations (comms_tcp_server_send.cpp, comms_tcp_links.cpp).
StatusCode SessionSend(CommsConnection *connection);
StatusCode SessionFinalStatus(CommsConnection *connection);
// The handler of a server-side connection is about to wait for its client
// (a receive that found nothing, a send that waits): the replies held for
// it leave now. Always KT_OK.
StatusCode SessionSendHeld(CommsConnection *connection);
StatusCode LinkClose(CommsConnection *connection);
void LinkRelease(CommsConnection *connection);
StatusCode LinkDropRaw(CommsConnection *connection);

// Threads (comms_tcp_loop.cpp, comms_tcp_threads.cpp).
StatusCode StartLoopThread(TcpListener *listener);
// After a sender read or released a session that a server loop found
// marked: a loop polling briefly because of the marks is woken, so that it
// watches the session's socket again at once.
void WakeMarkedPolls(TcpListener *listener);
// The wake descriptor of a listener: made at the start (a server without one
// only polls without being woken), closed at the stop.
StatusCode OpenWake(TcpListener *listener);
void CloseWake(TcpListener *listener);
StatusCode StartResolverThread(TcpListener *listener);
StatusCode StartClockThread(TcpListener *listener);
// Stops the server after repeated poll errors: only this listener stops.
void StopAfterPollErrors(TcpListener *listener, StatusCode status);

// The port a server listens on (its listening socket's own port); for
// tests and tools that start a server on port 0.
StatusCode TcpServerPort(CommsConnection *server, uint32_t *port);

// Atomic helpers.
inline uint32_t Load(const uint32_t *value) { return __atomic_load_n(value, __ATOMIC_ACQUIRE); }
inline void Store(uint32_t *value, uint32_t v) { __atomic_store_n(value, v, __ATOMIC_RELEASE); }
inline uint64_t Load64(const uint64_t *value) { return __atomic_load_n(value, __ATOMIC_ACQUIRE); }
inline void Store64(uint64_t *value, uint64_t v) { __atomic_store_n(value, v, __ATOMIC_RELEASE); }

}  // namespace kt::comms::tcp

#endif
