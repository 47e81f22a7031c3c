// How a server serves its requests: the choice made when a request reaches
// a server-side connection (inline in the sender's thread, a worker thread,
// or the console thread), the worker threads started on demand, and the
// console thread of servers that are not in-process.
//
// The server's lock guards its queues, its thread counters and the states
// of its connections while they are dispatched. No lock is held while a
// handler runs; the busy state keeps a connection to one request at a time.
#include <cstdlib>  // defines __GLIBC__ with the C library's headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kt_applog.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

constexpr uint32_t kConsoleFirst = 1701;
constexpr uint32_t kConsoleLast = 1800;
constexpr uint32_t kRawMessageId = 2603;
constexpr uint32_t kArrivalWaitMs = 1;
constexpr uint64_t kServiceThreadErrorMode = 5;
constexpr uint32_t kLogWorkerFailed = 2455;
constexpr uint32_t kLogConsoleFailed = 2456;
// A worker of a server that is not in-process wakes this long after its
// last work to give freed memory back (see GiveMemoryBack).
constexpr uint32_t kIdleTrimMs = 2000;

enum AuditKey : uint64_t { kAuditPrefix = 1, kAuditAddress = 2 };

bool IsConsoleId(uint32_t id) { return id >= kConsoleFirst && id <= kConsoleLast; }

bool IsLocal(const CommsConnection *server) {
    return server->ptTransport != nullptr && server->ptTransport->pfnHandler == &LocalTransport;
}

// Only an in-process server has no console thread: its console requests go
// to the workers like any other.
bool HasConsole(const CommsConnection *server) { return !IsLocal(server); }

bool IsRunning(const CommsConnection *server) {
    const uint64_t flags = LoadFlags(server);
    return (flags & KT_COMMS_FLAG_SERVER) != 0 && (flags & KT_COMMS_FLAG_LOST) == 0;
}

// Queues, linked through the connections' queue links. The caller holds the
// server's lock.
void Append(CommsConnection **first, CommsConnection **last, CommsConnection *connection) {
    connection->ptQueueNext = nullptr;
    if (*last != nullptr) {
        (*last)->ptQueueNext = connection;
    } else {
        *first = connection;
    }
    *last = connection;
}

CommsConnection *Pop(CommsConnection **first, CommsConnection **last) {
    CommsConnection *connection = *first;
    if (connection == nullptr) return nullptr;
    *first = connection->ptQueueNext;
    if (*first == nullptr) *last = nullptr;
    connection->ptQueueNext = nullptr;
    return connection;
}

// The worker queue, with its length kept for the start of workers.
void AppendForWorker(CommsConnection *server, CommsConnection *connection) {
    Append(&server->ptWorkerFirst, &server->ptWorkerLast, connection);
    ++server->dwWorkerQueued;
}

CommsConnection *PopForWorker(CommsConnection *server) {
    CommsConnection *connection = Pop(&server->ptWorkerFirst, &server->ptWorkerLast);
    if (connection != nullptr) --server->dwWorkerQueued;
    return connection;
}

void SetLastStatus(CommsConnection *connection, StatusCode status) {
    _LockGrab(&connection->tLock);
    connection->iLastStatus = status;
    _LockRelease(&connection->tLock);
}

// The two audit entries that a worker gives a connection for its request.
struct AuditEntries {
    AuditFrameworkEntry tPrefix;
    AuditFrameworkEntry tAddress;
};

void SetUpAudit(CommsConnection *connection, AuditEntries *entries) {
    AuditFrameworkCreate(&connection->tAudit, nullptr);
    const char *prefix = connection->ptTransport != nullptr ? connection->ptTransport->psPrefix : "";
    entries->tPrefix = AuditFrameworkEntry{kAuditPrefix, 0, const_cast<char *>(prefix), nullptr};
    entries->tAddress = AuditFrameworkEntry{kAuditAddress, 0, connection->psAddress, nullptr};
    AuditFrameworkAdd(&connection->tAudit, &entries->tPrefix);
    AuditFrameworkAdd(&connection->tAudit, &entries->tAddress);
}

// Serves the connection's next request (it is busy, no lock is held): the
// handler of its id, unless the dispatch filter answers for it; a request
// that no handler runs on is dropped. The result, with a handler's -1001 as
// KT_ERR_COMMS_HANDLER_MEMORY, becomes the connection's last status and goes
// to the client.
void ServeRequest(CommsConnection *server, CommsConnection *connection, CommsDispatchFilter filter,
                  AuditEntries *audit) {
    SetLastStatus(connection, KT_OK);
    const RoutedMessage routed = FindHandlerForNext(server, connection);
    StatusCode status = KT_ERR_COMMS_NOT_SERVED;
    bool handled = false;
    if (routed.dwId != 0 && routed.bRefused) {
        // Its body was too large to be taken: no handler sees it.
        status = KT_ERR_COMMS_TOO_LARGE;
    } else if (routed.ptNode != nullptr) {
        const StatusCode filtered = filter != nullptr ? filter(connection, routed.dwId, nullptr) : KT_OK;
        if (filtered != KT_OK) {
            status = filtered;
        } else {
            if (audit != nullptr) SetUpAudit(connection, audit);
            _LockGrab(&connection->tLock);
            const uint64_t readsBefore = connection->qwReadCount;
            _LockRelease(&connection->tLock);
            status = routed.ptNode->pfnHandler(connection);
            handled = true;
            DropServedRequest(connection, readsBefore);
        }
    }
    if (!handled) DiscardRequest(connection);
    SetLastStatus(connection, MapHandlerStatus(status));
    CallTransport(connection, kOpFinalStatus);
}

// A raw stream connection's turn: its raw handler runs and its result is the
// last status; nothing goes to a client.
void ServeRawStream(CommsConnection *connection, AuditEntries *audit) {
    SetUpAudit(connection, audit);
    CommsHandlerNode *node = connection->tRaw.ptHandlerNode;
    const StatusCode status = node->pfnHandler != nullptr ? node->pfnHandler(connection) : KT_ERR_COMMS_NOT_SERVED;
    SetLastStatus(connection, status);
}

// After a raw stream's turn: when its owner's slot still holds it, the
// transport drops the stream and the slot is cleared; the connection is then
// freed, by the reaping of its server (at once, or by whoever still holds a
// pin on it). The caller holds the server's lock once; it is released while
// the transport and the freeing run.
void EndRawStream(CommsConnection *server, CommsConnection *connection) {
    ++connection->dwPins;
    _LockRelease(&server->tLock);
    auto *slot = static_cast<CommsConnection **>(connection->tRaw.pvOwnerSlot);
    if (slot != nullptr && *slot != nullptr) {
        CallTransport(connection, kOpDropRaw);
        connection->ptTransport = nullptr;
        *slot = nullptr;
    }
    StoreState(connection, kClosing);
    ReapServer(server, connection);
    _LockGrab(&server->tLock);
}

void MaybeStartWorker(CommsConnection *server);

// Waits for work on event A: for ever on an in-process server, at most
// kIdleTrimMs on any other. True when woken, false when the wait ran out.
bool WaitForWork(CommsConnection *server) {
    if (IsLocal(server)) {
        _EventWait(&server->tEventA);
        return true;
    }
    return _EventTimedWait(&server->tEventA, kIdleTrimMs) != 0;
}

// Once a TCP server has served requests or freed connections and all its
// workers are idle, the heap's free memory goes back to the system: the
// per-connection memory of a load of clients is freed in pieces that the
// allocator would otherwise keep for the life of the process. Only a
// server that is not in-process gets here (an in-process server never
// times out its wait), so the in-process server of a host's sessions
// leaves the host's heap alone. The caller holds the server's lock once;
// it is released while the heap is trimmed.
void GiveMemoryBack(CommsConnection *server) {
    const uint32_t consoles = HasConsole(server) ? 1 : 0;
    if (server->dwTrimDue == 0 || server->dwBusyThreads > consoles || server->ptWorkerFirst != nullptr) return;
    server->dwTrimDue = 0;
#if defined(__GLIBC__)
    _LockRelease(&server->tLock);
    malloc_trim(0);
    _LockGrab(&server->tLock);
#endif
}

// Queues the request waiting on an idle connection for the console thread
// or a worker. The caller holds the server's lock once; it is released
// while the request's id is looked up (the queued state keeps every other
// thread from dispatching the connection meanwhile).
void QueueRequest(CommsConnection *server, CommsConnection *connection) {
    StorePending(connection, 0);
    StoreState(connection, kQueued);
    _LockRelease(&server->tLock);
    const uint32_t id = IsRawStream(connection) ? kRawMessageId : FindHandlerForNext(server, connection).dwId;
    _LockGrab(&server->tLock);
    if (IsConsoleId(id) && HasConsole(server)) {
        _EventSet(&server->tEventB);
        Append(&server->ptConsoleFirst, &server->ptConsoleLast, connection);
    } else {
        AppendForWorker(server, connection);
        MaybeStartWorker(server);
    }
}

// After a worker or the console thread has served a request and made the
// connection idle: a request that arrived meanwhile was left pending by its
// arrival (ServerMessageArrived) and is queued now, by the thread that
// finished, so that the arrival need not wait. The caller holds the server's
// lock once.
void QueueArrivedMeanwhile(CommsConnection *server, CommsConnection *connection) {
    if (LoadPending(connection) != 0 && LoadState(connection) == kIdle) QueueRequest(server, connection);
}

// Set in a worker thread: BeginClientWait applies to it alone.
thread_local bool tl_bWorker = false;

// The active and busy threads that serve requests: those waiting for their
// clients (BeginClientWait) do not count.
uint32_t Serving(uint32_t threads, const CommsConnection *server) {
    return threads > server->dwClientWaits ? threads - server->dwClientWaits : 0;
}

void WorkerThread(void *pvServer, void *) {
    auto *server = static_cast<CommsConnection *>(pvServer);
    tl_bWorker = true;
    _ErrorModeSet(kServiceThreadErrorMode);
    _LockGrab(&server->tLock);
    for (;;) {
        _LockRelease(&server->tLock);
        const bool woken = WaitForWork(server);
        _LockGrab(&server->tLock);
        if (!woken) GiveMemoryBack(server);
        while (CommsConnection *connection = PopForWorker(server)) {
            if (LoadState(connection) != kQueued) continue;
            StoreState(connection, kBusy);
            ++server->dwBusyThreads;
            const CommsDispatchFilter filter = server->pfnFilter;
            const bool raw = IsRawStream(connection);
            _LockRelease(&server->tLock);
            AuditEntries audit;
            if (raw) {
                ServeRawStream(connection, &audit);
            } else {
                ServeRequest(server, connection, filter, &audit);
            }
            _LockGrab(&server->tLock);
            --server->dwBusyThreads;
            server->dwTrimDue = 1;
            StoreState(connection, kIdle);
            AuditFrameworkClear(&connection->tAudit);
            if (raw) {
                EndRawStream(server, connection);
            } else {
                QueueArrivedMeanwhile(server, connection);
            }
        }
        _EventReset(&server->tEventA);
        if (!IsRunning(server) || Serving(server->dwActiveThreads, server) > server->dwMaxThreads) {
            --server->dwActiveThreads;
            _LockRelease(&server->tLock);
            return;
        }
    }
}

void ConsoleThread(void *pvServer, void *) {
    auto *server = static_cast<CommsConnection *>(pvServer);
    _ErrorModeSet(kServiceThreadErrorMode);
    _LockGrab(&server->tLock);
    for (;;) {
        _LockRelease(&server->tLock);
        _EventWait(&server->tEventB);
        _LockGrab(&server->tLock);
        bool servedOne = false;
        while (CommsConnection *connection = Pop(&server->ptConsoleFirst, &server->ptConsoleLast)) {
            if (LoadState(connection) != kQueued) continue;
            StoreState(connection, kBusy);
            const CommsDispatchFilter filter = server->pfnFilter;
            _LockRelease(&server->tLock);
            const RoutedMessage routed = FindHandlerForNext(server, connection);
            if (!IsConsoleId(routed.dwId)) {
                // Not a console request after all: a worker takes it.
                _LockGrab(&server->tLock);
                StoreState(connection, kQueued);
                AppendForWorker(server, connection);
                MaybeStartWorker(server);
                _EventSet(&server->tEventA);
                continue;
            }
            ServeRequest(server, connection, filter, nullptr);
            _LockGrab(&server->tLock);
            StoreState(connection, kIdle);
            QueueArrivedMeanwhile(server, connection);
            // A request that arrived meanwhile and went to the workers'
            // queue must wake them: its arrival's wake-up found nothing.
            if (server->ptWorkerFirst != nullptr) _EventSet(&server->tEventA);
            // Event B is still set when requests remain.
            servedOne = true;
            break;
        }
        if (servedOne) continue;
        _EventReset(&server->tEventB);
        if (!IsRunning(server)) {
            --server->dwActiveThreads;
            --server->dwBusyThreads;
            _LockRelease(&server->tLock);
            return;
        }
    }
}

// Starts a worker when the queued requests outnumber the idle workers and
// the limit allows one more, so that no request waits for a worker while
// the pool has room. (Starting one only when every started worker is busy
// left requests queued behind a worker that had just been started for an
// earlier one.) The console thread counts as active and busy, so active
// minus busy threads is the number of idle workers. The caller holds the
// server's lock.
void MaybeStartWorker(CommsConnection *server) {
    // Workers waiting for their clients to take replies count neither as
    // active nor as busy: a request must not wait behind them.
    const uint32_t idle =
        server->dwActiveThreads > server->dwBusyThreads ? server->dwActiveThreads - server->dwBusyThreads : 0;
    if (server->dwWorkerQueued <= idle || Serving(server->dwActiveThreads, server) >= server->dwMaxThreads) return;
    const StatusCode status = _ThreadCreate(&WorkerThread, server, nullptr);
    if (status == KT_OK) {
        ++server->dwActiveThreads;
    } else {
        _AppLogMsg(kLogWorkerFailed, "KTComms could not create Listen service thread:", KTErrMsg(status));
    }
}

}  // namespace

void ServerMessageArrived(CommsConnection *connection) {
    CommsConnection *server = connection->ptServer;
    _LockGrab(&server->tLock);
    if (LoadPending(connection) != 0) {
        const bool inlineServing = server->dwQueueLocal == 0 && IsLocal(server);
        // A request that arrives while the previous one runs waits for it:
        // served inline or as a raw stream's turn, the arrival waits here;
        // otherwise it stays pending and the thread that finishes the
        // previous request queues it (QueueArrivedMeanwhile).
        if (inlineServing || IsRawStream(connection)) {
            while (LoadState(connection) == kBusy) SleepUnlocked(&server->tLock, kArrivalWaitMs);
        }
        if (LoadState(connection) == kIdle) {
            if (inlineServing) {
                // Served inline, in the sender's own thread.
                StorePending(connection, 0);
                StoreState(connection, kBusy);
                _LockRelease(&server->tLock);
                ServeRequest(server, connection, nullptr, nullptr);
                // Made idle without the server's lock, which every session's
                // request would otherwise take a second time. Only this
                // thread, which made the connection busy, ends its busy
                // state; making it busy again happens under the server's
                // lock alone (above, or by a worker or the console thread
                // from the queued state), so two requests are never served
                // at once. The release store hands what the request did to
                // the thread that next sees the connection idle. Reaping and
                // a server's shutdown leave the connection alone whatever
                // its state: the caller holds a pin on it. Nothing was
                // queued, and an in-process server that serves inline
                // never queues a request, so no worker waits to be woken.
                StoreState(connection, kIdle);
                return;
            }
            // Queued: no other arrival dispatches it meanwhile.
            QueueRequest(server, connection);
        }
    }
    _LockRelease(&server->tLock);
    // Set once the lock is given up, so that a woken worker does not block
    // on it at once. The server outlives this: the connection is pinned by
    // the caller until this returns, and a server does not end its shutdown
    // while one of its connections is pinned.
    _EventSet(&server->tEventA);
}

bool BeginClientWait(CommsConnection *server) {
    if (!tl_bWorker) return false;
    _LockGrab(&server->tLock);
    // Every waiting worker counts out, so that clients that take no replies
    // never keep the others from a worker. Each waits for a client of its
    // own, so the client limit bounds them; the cap only guards the sum.
    const bool counted = server->dwClientWaits < uint64_t{server->dwMaxThreads} + server->dwMaxClients;
    if (counted) {
        ++server->dwClientWaits;
        if (server->ptWorkerFirst != nullptr) {
            MaybeStartWorker(server);
            _EventSet(&server->tEventA);
        }
    }
    _LockRelease(&server->tLock);
    return counted;
}

void EndClientWait(CommsConnection *server) {
    _LockGrab(&server->tLock);
    --server->dwClientWaits;
    _LockRelease(&server->tLock);
}

uint32_t MaxThreadsFor(const CommsConnection *server, uint32_t workers) {
    if (workers == 0 && HasConsole(server)) workers = kDefaultMaxWorkers;
    return workers < UINT32_MAX ? workers + 1 : UINT32_MAX;
}

void DropQueuedRequests(CommsConnection *server) {
    _LockGrab(&server->tLock);
    CommsConnection *queued[] = {server->ptWorkerFirst, server->ptConsoleFirst};
    server->ptWorkerFirst = nullptr;
    server->ptWorkerLast = nullptr;
    server->dwWorkerQueued = 0;
    server->ptConsoleFirst = nullptr;
    server->ptConsoleLast = nullptr;
    for (CommsConnection *first : queued) {
        for (CommsConnection *connection = first; connection != nullptr;) {
            CommsConnection *next = connection->ptQueueNext;
            connection->ptQueueNext = nullptr;
            // An entry that a thread took meanwhile is no longer queued. The
            // request stays in the ring, which goes with the connection.
            if (LoadState(connection) == kQueued) {
                if (IsRawStream(connection)) {
                    EndRawStream(server, connection);
                } else {
                    StoreState(connection, kIdle);
                }
            }
            connection = next;
        }
    }
    _LockRelease(&server->tLock);
    ReapServer(server);
}

StatusCode StartConsoleThread(CommsConnection *server) {
    _LockGrab(&server->tLock);
    const StatusCode status = _ThreadCreate(&ConsoleThread, server, nullptr);
    if (status == KT_OK) {
        // The console thread counts as active and busy for its whole life.
        ++server->dwActiveThreads;
        ++server->dwBusyThreads;
    } else {
        _AppLogMsg(kLogConsoleFailed, "KTComms could not create Console service thread:", KTErrMsg(status));
    }
    _LockRelease(&server->tLock);
    return status;
}

}  // namespace kt::comms
