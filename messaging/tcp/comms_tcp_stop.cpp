// Stopping a TCP server: its server loops, resolver and clock threads end,
// every session is closed, the listening socket too, and once every link
// has come back from its connection the listener's records are freed.
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint32_t kStopStepMs = 10;
constexpr uint32_t kLinkWaitMs = 100;

void WaitForThreads(TcpListener *listener) {
    while (Load(&listener->dwLoopsRunning) != 0) {
        _EventSet(&listener->tWork);
        _ThreadSleep(kStopStepMs);
    }
    _EventSet(&listener->tStop);
    _EventSet(&listener->tLookup);
    while (Load(&listener->dwResolverRunning) != 0 || Load(&listener->dwClockRunning) != 0) {
        _ThreadSleep(kStopStepMs);
    }
}

// Every session still in the poll queue is closed; one that a sender has
// is waited for.
void CloseQueuedSessions(TcpListener *listener) {
    _LockGrab(&listener->tQueueLock);
    TcpSession *record = listener->ptQueueFirst;
    listener->ptQueueFirst = nullptr;
    listener->ptQueueLast = nullptr;
    _LockRelease(&listener->tQueueLock);
    while (record != nullptr) {
        TcpSession *next = record->ptNext;
        if (record->dwKind == kKindSession) {
            while (!CloseSession(record)) _ThreadSleep(kStopStepMs);
        }
        record = next;
    }
}

void FreeBlocks(TcpListener *listener) {
    for (uint32_t i = 0; i < listener->dwRecordsUsed; ++i) {
        TcpSession *session = &listener->pptBlocks[i / kBlockRecords][i % kBlockRecords];
        if (session->dwHasRing != 0) FrameRingFree(&session->tRing);
    }
    for (uint32_t i = 0; i < listener->dwBlockCount; ++i) KTFreeFixed(listener->pptBlocks[i]);
    KTFreeFixed(listener->pptBlocks);
    listener->pptBlocks = nullptr;
    listener->dwBlockCount = 0;
    listener->dwBlockCapacity = 0;
    listener->dwRecordsUsed = 0;
}

}  // namespace

void StopListener(TcpListener *listener) {
    if (listener->dwLocksCreated == 0) {
        KTTCPCloseSocket(KT_TCP_CLOSE_NO_LINGER, &listener->iSocket);
        CloseWake(listener);
        CloseReserve(listener);
        return;
    }
    uint32_t running = kRunning;
    __atomic_compare_exchange_n(&listener->dwRunState, &running, kStopping, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    WaitForThreads(listener);
    CloseQueuedSessions(listener);
    Store(&listener->dwRunState, kStopped);
    KTTCPCloseSocket(KT_TCP_CLOSE_NO_LINGER, &listener->iSocket);
    // The connections of the closed sessions are lost: once their handlers
    // are done they are freed, and their links come back. Their requests
    // still queued are dropped, each time round: one may be queued after a
    // drop, and no thread need be there to serve it.
    for (;;) {
        DropQueuedRequests(listener->ptServer);
        if (FreeIdleLinks(listener) == 0) break;
        _ThreadSleep(kLinkWaitMs);
    }
    FreeBlocks(listener);
    _LowLockDelete(&listener->tQueueLock);
    _LowLockDelete(&listener->tLock);
    _EventDelete(&listener->tWork);
    _EventDelete(&listener->tReleased);
    _EventDelete(&listener->tStop);
    _EventDelete(&listener->tLookup);
    CloseWake(listener);
    CloseReserve(listener);
    listener->dwLocksCreated = 0;
}

}  // namespace kt::comms::tcp
