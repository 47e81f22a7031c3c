// The record behind every messaging handle, and the layer's internal
// operations shared by the entry, the transports, the server threads and the
// administration codes.
//
// Locking: every connection has its own lock over its ring, state, outgoing
// message, attached values and (on a server) its connection list, handler
// list and queues. The byte counts are atomic and need no lock; the
// handler list is also walked without the lock when a request is routed
// (FindHandlerForNext). Handlers and reply callbacks always run with no
// lock held. Waits never sleep while holding a lock that the woken side
// needs (SleepUnlocked). Where two connections' locks are held at once they
// are taken in address order (LockPair).
#pragma once

#include "kt_accval.h"
#include "kt_comms.h"
#include "kt_thread.h"
#include "messaging/comms_ring.h"

struct CommsConnection;

namespace kt::comms {

// Transport operations.
enum TransportOp : uint32_t {
    kOpInitialise = 100,  // after the address was split off its prefix
    kOpStartServer = 101,
    kOpConnect = 102,
    kOpClose = 103,
    kOpQuery = 104,
    kOpSend = 105,        // send the connection's outgoing message
    kOpWait = 106,        // client transaction step: wait for incoming data
    kOpFinalStatus = 107, // send the served request's last status to the client
    kOpRelease = 108,     // release the transport datum
    kOpDropRaw = 109,
    kOpFlush = 110,       // server side: send what the transport holds back
                          // (its handler is about to wait for the client)
};

using TransportHandler = StatusCode (*)(uint32_t op, CommsConnection *connection);

struct CommsTransport {
    const char *psPrefix;
    TransportHandler pfnHandler;  // nullptr: known prefix without transport
};

// The transport table in search order, and its length.
extern const CommsTransport gatCommsTransports[];
extern const size_t gnCommsTransports;

// The in-process transport's handler (comms_local_transport.cpp).
StatusCode LocalTransport(uint32_t op, CommsConnection *connection);
// The TCP transport's handler (comms_tcp_transport.cpp).
StatusCode TcpTransport(uint32_t op, CommsConnection *connection);

// Connection states.
enum ConnectionState : int32_t { kIdle = 0, kQueued = 1, kBusy = 2, kClosing = 3 };

// Handle flag values used while setting up.
constexpr uint64_t kFlagsSettingUp = 0x18;
constexpr uint64_t kFlagsRunningServer = 0x9;
constexpr uint64_t kFlagsNewClient = 0xA;
constexpr uint64_t kFlagsServerSide = 0x4;

constexpr uint64_t kNoExpectedId = 0xffffffffu;

struct CommsHandlerNode {
    uint64_t qwLowest;
    uint64_t qwHighest;
    uint64_t qwRawStateSize;  // only for ranges inside 2601-2700
    CommsHandler pfnHandler;
    CommsDeInitFn pfnDeInit;
    void *pvDeInitDatum;
    CommsServiceDescriptor tService;  // filled by the handler for message 1
    uint64_t qwReserved;
    CommsHandlerNode *ptNext;
};

struct CommsAttachedValue {
    CommsDestroyFn pfnKey;
    void *pvValue;
    CommsAttachedValue *ptNext;
};

// The raw stream fields used by the TCP transport.
struct CommsRawStream {
    CommsHandlerNode *ptHandlerNode;
    void *pvData;
    void *pvHandlerState;
    uint64_t qwDataLength;
    uint32_t dwMessageId;  // 2603
    void *pvOwnerSlot;
    void *pfnSend;
    void *pvSendDatum;
};

// One result array of code 9 (values owned by the connection).
struct CommsResultArray {
    ACCVal *ptValues;
    uint64_t qwCount;
};

}  // namespace kt::comms

struct CommsConnection {
    const kt::comms::CommsTransport *ptTransport;  // nullptr: none
    void *pvTransportDatum;  // in-process: the peer connection
    char *psAddress;         // owned; without the prefix
    uint64_t qwFlags;
    int64_t iLastStatus;
    uint64_t qwConnectTimeoutMs;
    uint64_t qwReplyTimeoutMs;  // 0: 120000
    uint64_t qwIdleTimeoutMs;
    uint64_t qwRawOrder;
    SyncEvent *ptReplyEvent;  // nullptr: replies go to the callback at once
    CommsConnection *ptNextConnection;
    kt::comms::CommsAttachedValue *ptAttached;
    // Bytes received and sent: added to without a lock (see Count in
    // comms_send.cpp), read by the administration codes.
    CommsByteTotal tReceived;
    CommsByteTotal tTransmitted;
    CommsRing tRing;
    // Outgoing message: what the transport sends next.
    uint32_t dwOutId;
    uint32_t dwOutVersion;
    const void *pvOutBody;
    uint64_t qwOutLength;
    CommsConnection *ptServer;
    int32_t iState;
    uint32_t dwMessagePending;
    uint32_t dwAdminBusy;
    uint64_t qwConnectionId;
    kt::comms::CommsRawStream tRaw;
    uint64_t qwExpectedReplyId;
    CommsReplyCallback pfnReply;
    void *pvReplyDatum;
    uint32_t dwClientCount;
    uint32_t dwMaxClients;
    uint32_t dwClientCeiling;
    // Newest first; only grows, under the lock, each node stored whole with
    // release: FindHandlerForNext walks it without the lock (acquire).
    kt::comms::CommsHandlerNode *ptHandlers;
    // Raw stream handlers among them (atomic): their probes run in the
    // thread that reads a session, a TCP server's loop among them.
    uint32_t dwRawHandlers;
    uint64_t qwLastConnectionId;
    // The layer's own value descriptors (code 8, key 0): one block.
    uint64_t qwOwnDescriptorCount;
    CommsValueDescriptor **pptOwnDescriptors;
    kt::comms::CommsResultArray atResults[3];
    CommsDispatchFilter pfnFilter;
    CommsSettingsWriter pfnSettingsWriter;
    AuditFramework tAudit;
    RecursiveLock tLock;
    SyncEvent tEventA;  // server: wakes workers; client: its reply event
    SyncEvent tEventB;  // server: wakes the console thread
    CommsConnection *ptQueueNext;
    CommsConnection *ptWorkerFirst;
    CommsConnection *ptWorkerLast;
    CommsConnection *ptConsoleFirst;
    CommsConnection *ptConsoleLast;
    uint32_t dwMaxThreads;  // maximum workers + 1
    uint32_t dwActiveThreads;
    uint32_t dwBusyThreads;
    uint32_t dwQueueLocal;  // 0: local requests are served inline
    // Entries of the worker queue (some may have left the queued state
    // meanwhile): a worker is started while they outnumber the idle ones.
    uint32_t dwWorkerQueued;
    // Set when a request was served or a connection freed since the heap
    // was last trimmed (a TCP server gives freed memory back once idle).
    uint32_t dwTrimDue;
    // Workers among the active and busy ones whose handler waits, bounded
    // by its transport, for its client to take replies: they do not count
    // when a new worker may start (BeginClientWait). Server's lock.
    uint32_t dwClientWaits;
    // Threads that hold this server-side connection outside every lock (a
    // delivery on its way to MessageArrived, a close in progress). Reaping
    // and server shutdown leave a pinned connection alone. Guarded by the
    // server's lock.
    uint32_t dwPins;
    // Code-4 reads that took bytes from the ring: tells DispatchReplyMessage
    // whether the reply callback read anything (the read position itself
    // moves when a delivery meanwhile grows or shrinks the ring). Guarded by
    // the connection's lock.
    uint64_t qwReadCount;
};

namespace kt::comms {

// ---- Locks and waits (comms_locks.cpp) ----------------------------------
// Releases every grab the calling thread holds on lock, sleeps ms, and takes
// the lock again as often as before.
void SleepUnlocked(RecursiveLock *lock, uint32_t ms);
// Takes two connections' locks in the global lock order (a == b takes one):
// client and server-side connections by address, then server handles by
// address, so that a connection's lock is always taken before its server's.
void LockPair(CommsConnection *a, CommsConnection *b);
void UnlockPair(CommsConnection *a, CommsConnection *b);

// ---- Connections (comms_connection.cpp) ---------------------------------
// A server's limits where its start block leaves them 0 (maximum clients
// and client ceiling also where the block predates them).
constexpr uint32_t kDefaultMaxWorkers = 30;
constexpr uint32_t kDefaultClientLimit = 65535;
// A cleared connection with its lock created and held; nullptr without memory.
CommsConnection *CreateConnection();
// Frees a connection and everything it owns (see the contract in the file).
void DestroyConnection(CommsConnection *connection);
// Chooses the transport by the address prefix, copies the rest of the
// address and initialises the transport (operation 100).
StatusCode SelectTransport(CommsConnection *connection, const char *address);
// Calls the connection's transport; -2457 without one.
StatusCode CallTransport(CommsConnection *connection, uint32_t op);
bool IsServer(const CommsConnection *connection);
bool IsServerSide(const CommsConnection *connection);
bool IsClient(const CommsConnection *connection);
bool IsRawStream(const CommsConnection *connection);

// ---- Entry points for the transports ------------------------------------
// Puts a received message into the connection's ring (message-pending flag
// for a non-zero id) and counts its bytes for the connection and its server.
// The caller holds the connection's lock.
StatusCode DeliverMessage(CommsConnection *connection, const void *body, uint64_t length, uint32_t id,
                          uint32_t version);
// Gives the outgoing message and counts its bytes sent. The caller holds the
// connection's lock.
void TakeOutgoingMessage(CommsConnection *connection, uint32_t *id, uint32_t *version, const void **body,
                         uint64_t *length);
// After a delivery, with no lock held: wakes or calls back a client in a
// transaction; schedules a server-side connection's request.
void MessageArrived(CommsConnection *connection);
// Makes a server-side connection for a client (left locked); -2470 over the
// client limit, -1001 without memory. clientEventSlot: the client's reply
// event slot, cleared when the server serves local requests inline.
StatusCode AcceptConnection(CommsConnection *server, CommsConnection **out, SyncEvent **clientEventSlot);
// Frees the server's closed or lost idle connections.
void ReapConnections(CommsConnection *connection);

// ---- Routing (comms_routing.cpp) ----------------------------------------
struct RoutedMessage {
    CommsHandlerNode *ptNode;  // nullptr: no handler serves the id
    uint32_t dwId;
    uint32_t dwVersion;
    bool bRefused;  // the stand-in of a request whose body was refused
};
// Opens the next request of the connection's ring (skipping messages with
// id 0) and finds the newest handler whose range holds its id.
RoutedMessage FindHandlerForNext(CommsConnection *server, CommsConnection *connection);
// A handler's -1001 reaches the client as -2467.
StatusCode MapHandlerStatus(StatusCode status);
// Finds the handler node with the given service key (nullptr: none).
CommsHandlerNode *FindHandlerByKey(CommsConnection *server, uint64_t key);

// Service messages on the server handle: waits until the server handle is
// idle (sleeping waitMs at a time without its lock), puts message id with
// version 0 and the body into its ring, marks it busy, calls the handler
// with the server handle and no lock held, discards what the handler left of
// the message, marks it idle. Gives the handler's answer (or the ring's
// failure, with nothing called).
StatusCode CallServiceHandler(CommsConnection *server, CommsHandler handler, uint32_t id, const void *body,
                              uint64_t length, uint32_t waitMs);

// ---- Server threads (comms_server_threads.cpp) --------------------------
// MessageArrived for a server-side connection, which the caller keeps
// pinned until it returns.
void ServerMessageArrived(CommsConnection *connection);
// Starts the console thread of a server (every transport but in-process).
StatusCode StartConsoleThread(CommsConnection *server);
// The maximum threads of a server (its transport chosen) for a maximum of
// workers: workers + 1. A server with a console thread counts that thread
// among them, so 0 workers would leave none for its requests: it gets
// kDefaultMaxWorkers instead. An in-process server runs one worker more
// than its maximum, so 0 is kept there.
uint32_t MaxThreadsFor(const CommsConnection *server, uint32_t workers);
// Once a stopping server's connections are closed and lost, the requests
// still queued for a worker or the console thread have nobody to answer:
// they leave the queues unserved, so that their connections can be freed
// whether or not a thread would ever have taken them. The caller holds no
// messaging lock.
void DropQueuedRequests(CommsConnection *server);
// A handler in a worker thread is about to wait for its client to make room
// for a reply (its transport bounds the wait): the worker stops counting as
// one that serves, so that a request of another client that would wait for
// it starts a worker of its own (at most as many such waits as the server
// has threads). True when it was counted out; EndClientWait then counts it
// back in, and a worker beyond the limit ends when the queue is empty.
bool BeginClientWait(CommsConnection *server);
void EndClientWait(CommsConnection *server);

// ---- Administration (comms_admin_*.cpp) ---------------------------------
StatusCode AdminDescribe(CommsRequest *request);        // code 8
StatusCode AdminGetValues(CommsRequest *request);       // code 9
StatusCode AdminSetValue(CommsRequest *request);        // codes 10 and 21
StatusCode AdminBroadcastReset(CommsRequest *request);  // code 11
StatusCode AdminLimits(CommsRequest *request);          // code 19
// Frees the result arrays and the layer's own descriptors of a connection
// (called by DestroyConnection).
void AdminFreeConnectionData(CommsConnection *connection);

// ---- Lock order, pins, flags and states (comms_locks.cpp) ----------------
// The global lock order: the in-process server registry, then client and
// server-side connections by address, then server handles by address. A
// server's lock may be taken while one of its connections' locks is held,
// never the reverse. True when a's lock comes before b's.
bool LockOrderBefore(const CommsConnection *a, const CommsConnection *b);
// With held's lock held by the caller, takes other's lock too: waits for it
// when it comes later in the lock order, only tries it otherwise. False (the
// caller then holds held's lock alone) when the try failed.
bool LockSecond(CommsConnection *held, CommsConnection *other);
// Releases every grab that the calling thread holds on lock and gives their
// number (0 when it holds none); Relock takes them again.
int32_t UnlockAll(RecursiveLock *lock);
void Relock(RecursiveLock *lock, int32_t depth);

// Flags and states are read across locks (a server's lock looks at its
// connections' states and flags), so they are read and written atomically;
// the lock named in the record's comment still orders the changes.
inline uint64_t LoadFlags(const CommsConnection *c) { return __atomic_load_n(&c->qwFlags, __ATOMIC_ACQUIRE); }
inline void StoreFlags(CommsConnection *c, uint64_t flags) { __atomic_store_n(&c->qwFlags, flags, __ATOMIC_RELEASE); }
inline void SetFlags(CommsConnection *c, uint64_t bits) { __atomic_fetch_or(&c->qwFlags, bits, __ATOMIC_ACQ_REL); }
inline void ClearFlags(CommsConnection *c, uint64_t bits) { __atomic_fetch_and(&c->qwFlags, ~bits, __ATOMIC_ACQ_REL); }
inline int32_t LoadState(const CommsConnection *c) { return __atomic_load_n(&c->iState, __ATOMIC_ACQUIRE); }
inline void StoreState(CommsConnection *c, int32_t state) { __atomic_store_n(&c->iState, state, __ATOMIC_RELEASE); }
inline uint32_t LoadPending(const CommsConnection *c) {
    return __atomic_load_n(&c->dwMessagePending, __ATOMIC_ACQUIRE);
}
inline void StorePending(CommsConnection *c, uint32_t pending) {
    __atomic_store_n(&c->dwMessagePending, pending, __ATOMIC_RELEASE);
}

// Pins a server-side connection (no-op for other kinds): it is neither
// reaped nor closed by its server's shutdown until unpinned. The caller may
// hold the connection's lock.
void PinConnection(CommsConnection *connection);
// Unpins it and reaps its server's closed connections (which may free it).
// The caller holds no messaging lock.
void UnpinAndReap(CommsConnection *connection);

// ---- Entry codes (comms_entry.cpp and the files named) ------------------
// Registers the component, its status texts and the application log.
StatusCode RegisterComms();
StatusCode StartServer(CommsRequest *request);     // code 0 (comms_server.cpp)
StatusCode Connect(CommsRequest *request);         // code 1 (comms_client.cpp)
// Code 3: closes a handle (a server stops serving first). KT_ERR_COMMS_BUSY_CLOSE
// leaves a client whose transaction is open in place (comms_server.cpp).
StatusCode CloseConnection(CommsConnection *connection);
StatusCode Receive(CommsRequest *request);         // code 4 (comms_send.cpp)
StatusCode Transact(CommsRequest *request);        // codes 5 and 17 (comms_client.cpp)
StatusCode AttachedValue(CommsRequest *request);   // code 6 (comms_attached.cpp)
StatusCode RegisterHandler(CommsRequest *request); // code 7 (comms_routing.cpp)

// ---- Messages (comms_send.cpp, comms_client.cpp) ------------------------
// Consumes the open message, or else the next one, whole (an empty body
// too). The caller holds the ring's connection lock.
void SkipMessage(CommsRing *ring);
// Drops the request that FindHandlerForNext opened when no handler runs on
// it, so that it is not taken for the next request.
void DiscardRequest(CommsConnection *connection);
// After a handler has served a request: drops what it left of the message
// it was reading (the request's rest, or one it opened without finishing),
// or the request itself when it read nothing of it, so that none of it is
// taken for the next request. readsBefore is the connection's qwReadCount
// before the handler ran.
void DropServedRequest(CommsConnection *connection, uint64_t readsBefore);
// A request whose body a transport received but could not deliver (0x40000
// bytes or more): its stand-in waits in the ring with an empty body, marked
// as refused (RingPutRefused: every id and version stays a client's own),
// in its place among the requests, and is answered KT_ERR_COMMS_TOO_LARGE
// without a handler. The caller holds the connection's lock.
StatusCode DeliverRefusedBody(CommsConnection *connection, uint32_t id, uint32_t version);
// Codes 5 and 17 on a server or server-side connection.
StatusCode ServerSend(CommsConnection *connection, uint32_t id, uint32_t version, const void *body,
                      uint64_t length, uint32_t flags);
// Hands the next message of a client in a transaction to its reply callback
// (run with no lock held) and drops what the callback left of it. The
// caller holds the client's lock once.
void DispatchReplyMessage(CommsConnection *client);
// MessageArrived for a client connection.
void ClientMessageArrived(CommsConnection *client);
// Stops a server handle: marks it stopping, closes its connections as they
// fall idle and waits until its threads have ended (comms_server.cpp).
void ShutdownServer(CommsConnection *server);
// Frees the closing connections of a server, and the lost ones that are
// idle and unpinned (comms_server.cpp). unpin: a pinned connection of the
// server that is unpinned in the same hold of the server's lock (it keeps
// the server alive until then). The caller holds no messaging lock.
void ReapServer(CommsConnection *server, CommsConnection *unpin = nullptr);

}  // namespace kt::comms
