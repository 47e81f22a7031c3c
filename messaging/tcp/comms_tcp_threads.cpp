// The helper threads of a TCP server: the resolver, which looks up the host
// names of connected clients, and the clock, a coarse time in 5-second
// steps that the idle check of the server loops uses.
#include <cstdio>
#include <cstring>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint32_t kResolverIdleMs = 5000;
constexpr uint32_t kClockStepMs = 5000;

bool Running(const TcpListener *listener) { return Load(&listener->dwRunState) == kRunning; }

// A session whose host name is to be looked up, as found under the lock.
struct Lookup {
    TcpSession *ptSession;
    uint64_t qwGeneration;
    KTIPAddress tPeer;
    uint32_t dwPort;
};

// Finds the next session that waits for its lookup from record *next on and
// marks it; *next moves past it. The caller holds the listener's lock.
bool FindWork(TcpListener *listener, uint32_t *next, Lookup *lookup) {
    for (uint32_t i = *next; i < listener->dwRecordsUsed; ++i) {
        TcpSession *session = &listener->pptBlocks[i / kBlockRecords][i % kBlockRecords];
        if (Load(&session->dwState) != kSessionActive || session->dwKind != kKindSession) continue;
        if (session->dwLookup != kLookupWanted) continue;
        *lookup = Lookup{session, session->qwGeneration, session->tPeer, session->dwPort};
        session->dwLookup = kLookupRunning;
        *next = i + 1;
        return true;
    }
    return false;
}

// The host name and port, or "." without a name, into the session's host
// text (unless the record has been reused meanwhile). The connection keeps
// the numeric address: access decisions are taken on it, never on a name
// that the peer's name server gives.
void Resolve(TcpListener *listener, const Lookup &lookup) {
    char name[KT_TCP_HOST_NAME_SIZE] = "";
    KTTCPGetAddress(&lookup.tPeer, nullptr, name);
    char text[kHostTextSize];
    if (name[0] == '\0') {
        std::snprintf(text, sizeof text, ".");
    } else {
        std::snprintf(text, sizeof text, "%.50s:%u", name, lookup.dwPort);
    }
    _LockGrab(&listener->tLock);
    TcpSession *session = lookup.ptSession;
    if (session->qwGeneration == lookup.qwGeneration && session->dwLookup == kLookupRunning) {
        std::memcpy(session->sHost, text, sizeof text);
        session->dwLookup = kLookupNone;
    }
    _LockRelease(&listener->tLock);
}

void ResolverThread(void *pvListener, void *) {
    auto *listener = static_cast<TcpListener *>(pvListener);
    while (Running(listener)) {
        _EventReset(&listener->tLookup);
        uint32_t next = 0;
        for (;;) {
            Lookup lookup{};
            _LockGrab(&listener->tLock);
            const bool found = Running(listener) && FindWork(listener, &next, &lookup);
            _LockRelease(&listener->tLock);
            if (!found) break;
            Resolve(listener, lookup);
        }
        _EventTimedWait(&listener->tLookup, kResolverIdleMs);
    }
    Store(&listener->dwResolverRunning, 0);
}

void ClockThread(void *pvListener, void *) {
    auto *listener = static_cast<TcpListener *>(pvListener);
    while (Running(listener)) {
        __atomic_add_fetch(&listener->qwClock, kClockStepMs, __ATOMIC_ACQ_REL);
        _EventTimedWait(&listener->tStop, kClockStepMs);
    }
    Store(&listener->dwClockRunning, 0);
}

}  // namespace

StatusCode StartResolverThread(TcpListener *listener) {
    Store(&listener->dwResolverRunning, 1);
    const StatusCode status = _ThreadCreate(&ResolverThread, listener, nullptr);
    if (status != KT_OK) Store(&listener->dwResolverRunning, 0);
    return status;
}

StatusCode StartClockThread(TcpListener *listener) {
    Store(&listener->dwClockRunning, 1);
    const StatusCode status = _ThreadCreate(&ClockThread, listener, nullptr);
    if (status != KT_OK) Store(&listener->dwClockRunning, 0);
    return status;
}

}  // namespace kt::comms::tcp
