// Starting a TCP server: the listening socket, the listener record with its
// locks and events, its settings, the resolver thread, the clock thread
// when the server has an idle time-out, and the listener's own entry in the
// poll queue, whose record brings the first block of sessions and its
// server loop.
//
// Settings, read once here through the kernel's settings interface (the
// server loops never read settings):
// - SessionFrameTimeout: milliseconds a client's frame may stay incomplete
//   (from its first byte on) before its session is dropped and its
//   connection lost; default 60000, a value below 1 gives the default.
//   Sessions idle between frames are not affected.
// - SessionIdleTimeout: milliseconds a client's session may stay quiet (no
//   request running, nothing sent by the client) before the server may
//   close it to free its place under the client limit, which it does only
//   while nine in ten places are taken; default 60000, 0 keeps quiet
//   sessions for ever, a value below 0 gives the default.
// - SessionSendTimeout: milliseconds a handler's reply may wait for room
//   in its session's send ring, which is full while the client takes
//   neither the replies before it nor their acknowledgements are sent;
//   then the session is dropped and the handler's send answers
//   KT_ERR_COMMS_LOST. Default 30000, a value below 1 gives the default.
// - SessionReceiveLimit: bytes of requests a client may send ahead (waiting
//   in its connection's ring) before the server stops reading its socket
//   until they drain; default 4194304, a value below 65536 gives 65536.
#include <cstring>

#include "kernel/ini/kt_settings.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

constexpr uint32_t kListenFlags = KT_TCP_OPEN_REUSEADDR | KT_TCP_OPEN_NONBLOCK | KT_TCP_OPEN_NODELAY | KT_TCP_OPEN_BIND;
constexpr uint64_t kMinimumIdleTimeoutMs = 30000;
constexpr uint64_t kClockStart = UINT64_MAX;
constexpr char kFrameTimeoutKey[] = "SessionFrameTimeout";
constexpr int64_t kDefaultFrameTimeoutMs = 60000;
constexpr char kIdleTimeoutKey[] = "SessionIdleTimeout";
constexpr int64_t kDefaultSessionIdleMs = 60000;
constexpr char kSendTimeoutKey[] = "SessionSendTimeout";
constexpr int64_t kDefaultSendTimeoutMs = 30000;
constexpr char kReceiveLimitKey[] = "SessionReceiveLimit";
constexpr int64_t kDefaultReceiveLimit = 4 << 20;
constexpr int64_t kSmallestReceiveLimit = 64 << 10;

uint64_t FrameTimeoutSetting() {
    const int64_t ms = kt::SettingNumber(kFrameTimeoutKey, kDefaultFrameTimeoutMs);
    return static_cast<uint64_t>(ms >= 1 ? ms : kDefaultFrameTimeoutMs);
}

uint64_t SessionIdleSetting() {
    const int64_t ms = kt::SettingNumber(kIdleTimeoutKey, kDefaultSessionIdleMs);
    return static_cast<uint64_t>(ms >= 0 ? ms : kDefaultSessionIdleMs);
}

uint64_t SendTimeoutSetting() {
    const int64_t ms = kt::SettingNumber(kSendTimeoutKey, kDefaultSendTimeoutMs);
    return static_cast<uint64_t>(ms >= 1 ? ms : kDefaultSendTimeoutMs);
}

uint64_t ReceiveLimitSetting() {
    const int64_t bytes = kt::SettingNumber(kReceiveLimitKey, kDefaultReceiveLimit);
    return static_cast<uint64_t>(bytes >= kSmallestReceiveLimit ? bytes : kSmallestReceiveLimit);
}

StatusCode OpenListeningSocket(TcpListener *listener, const char *address) {
    KTIPAddress host{};
    uint32_t port = 0;
    StatusCode status = KTTCPBuildAddressEx(address, &host, nullptr, nullptr, &port);
    if (status == KT_OK) status = KTTCPOpenSocket(kListenFlags, &host, port, &listener->iSocket);
    if (status == KT_OK) status = KTTCPListen(listener->iSocket);
    return status;
}

// The threads and the listener's entry in the poll queue.
StatusCode StartServing(TcpListener *listener) {
    StatusCode status = KT_OK;
    if (listener->qwIdleTimeoutMs != 0) {
        if (listener->qwIdleTimeoutMs < kMinimumIdleTimeoutMs) listener->qwIdleTimeoutMs = kMinimumIdleTimeoutMs;
        status = StartClockThread(listener);
        if (status != KT_OK) return status;
    }
    status = StartResolverThread(listener);
    if (status != KT_OK) return status;
    TcpSession *entry = TakeRecord(listener, kKindListenEntry, &status);
    if (entry == nullptr) return status;
    entry->iSocket = listener->iSocket;
    Store(&entry->dwState, kSessionActive);
    AppendToQueue(listener, entry);
    // The loop thread may have found the queue empty already: without this
    // the first client would wait for its quiet time-out to be accepted.
    _EventSet(&listener->tWork);
    return KT_OK;
}

}  // namespace

StatusCode StartListener(CommsConnection *server) {
    // Read before anything is made: a read that runs out of memory leaves
    // nothing behind.
    const uint64_t frameTimeoutMs = FrameTimeoutSetting();
    const uint64_t sessionIdleMs = SessionIdleSetting();
    const uint64_t sendTimeoutMs = SendTimeoutSetting();
    const uint64_t receiveLimit = ReceiveLimitSetting();
    auto *listener = static_cast<TcpListener *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(TcpListener)));
    if (listener == nullptr) return KT_ERR_NO_MEMORY;
    std::memset(listener, 0, sizeof *listener);
    listener->dwKind = kKindListener;
    listener->iSocket = KT_SOCKET_NONE;
    OpenWake(listener);
    listener->ptServer = server;
    listener->qwClock = kClockStart;
    listener->qwIdleTimeoutMs = server->qwIdleTimeoutMs;
    listener->qwFrameTimeoutMs = frameTimeoutMs;
    listener->qwSessionIdleMs = sessionIdleMs;
    listener->qwSendTimeoutMs = sendTimeoutMs;
    listener->qwReceiveLimit = receiveLimit;
    OpenReserve(listener);
    StatusCode status = OpenListeningSocket(listener, server->psAddress);
    if (status != KT_OK) {
        KTTCPCloseSocket(KT_TCP_CLOSE_NO_LINGER, &listener->iSocket);
        CloseWake(listener);
        CloseReserve(listener);
        KTFreeFixed(listener);
        return status;
    }
    _LowLockCreate(&listener->tLock);
    _LowLockCreate(&listener->tQueueLock);
    _EventCreate(&listener->tWork);
    _EventCreate(&listener->tReleased);
    _EventCreate(&listener->tStop);
    _EventCreate(&listener->tLookup);
    listener->dwLocksCreated = 1;
    status = StartServing(listener);
    if (status != KT_OK) {
        StopListener(listener);
        KTFreeFixed(listener);
        return status;
    }
    _LockGrab(&server->tLock);
    server->pvTransportDatum = listener;
    _LockRelease(&server->tLock);
    return KT_OK;
}

void ReleaseListener(CommsConnection *server) {
    auto *listener = static_cast<TcpListener *>(server->pvTransportDatum);
    server->pvTransportDatum = nullptr;
    if (listener == nullptr) return;
    // A server whose close never ran (its start failed after this point).
    StopListener(listener);
    KTFreeFixed(listener);
}

}  // namespace kt::comms::tcp
