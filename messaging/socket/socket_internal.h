// Shared pieces of the socket layer: its settings, the mapping of system
// error numbers to status codes, the common failure report, trace lines,
// conversions between KTIPAddress and sockaddr_in, option flags and the
// poll-based wait that KTTCPWait, KTTCPReceive and the SMTP client use.
#ifndef KT_MESSAGING_SOCKET_INTERNAL_H
#define KT_MESSAGING_SOCKET_INTERNAL_H

#include <netinet/in.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>

#include "kt_applog.h"
#include "kt_socket.h"

namespace kt::sock {

// Application-log message ids of the socket layer.
enum MessageId : uint32_t {
    kMsgOpenSocket = 3600,
    kMsgCloseSocket = 3601,
    kMsgBind = 3603,
    kMsgListen = 3604,
    kMsgConnect = 3605,
    kMsgAccept = 3606,
    kMsgAddress = 3607,
    kMsgBuildAddress = 3608,
    kMsgSend = 3609,
    kMsgSendTo = 3610,
    kMsgReceiveAvail = 3611,
    kMsgReceiveFromAvail = 3612,
    kMsgReceive = 3613,
    kMsgSelect = 3614,
    kMsgWait = 3615,
    kMsgBinary = 3616,
    kMsgCreateFailed = 3619,
    kMsgBindFailed = 3620,
    kMsgListenFailed = 3621,
    kMsgConnectFailed = 3622,
    kMsgAcceptFailed = 3623,
    kMsgNameFailed = 3624,
    kMsgSendFailed = 3625,
    kMsgReceiveFailed = 3626,
    kMsgSelectFailed = 3627,
    kMsgPollFailed = 3628,
    kMsgOptionFailed = 3629,
    kMsgSocketNameFailed = 3630,
};

// Trace levels of the application log.
constexpr uint64_t kLevelTrace = 2;  // one line per call, failure messages
constexpr uint64_t kLevelData = 3;   // hex dumps, select and wait traces

// The settings read by the start that finds the count 0. Written under
// ghThreadLock, read by every call in any thread.
struct Settings {
    std::atomic<uint32_t> netLogging{0};
    std::atomic<uint64_t> netLogLimit{0};
    std::atomic<uint32_t> sessionCloseDelay{0};
    std::atomic<int> tcpNoDelay{-1};           // -1 when SocketTcpNoDelay is absent, else 0 or 1
    std::atomic<bool> noDelayByDefault{false};  // the first start had KT_TCP_STARTUP_NODELAY
};
extern Settings g_settings;

// The status code of a system error number (errno).
StatusCode MapErrno(int error);
// The status code of a resolver error (getaddrinfo, getnameinfo).
StatusCode MapResolverError(int error);

// What a call reports when it fails.
struct CallFailure {
    const char *context;     // detail of the first report
    StatusCode ownCode;      // replaces KT_ERR_SOCKET_SYSTEM
    uint32_t messageId;      // of the failure message
    const char *message;     // written at trace level of the component
    uint32_t component;      // AppLogComponent of the call
};

// The common failure pattern: maps the error number and, unless the call
// would only block, reports the code with the context; a code without a
// meaning of its own (KT_ERR_SOCKET_SYSTEM) is replaced by the call's own
// code, reported with the error number, and the failure message goes to the
// application log. Gives the code.
StatusCode ReportFailure(int error, const CallFailure &call);

// Writes a formatted trace line under the message id when the component's
// level is at least the level given.
void Trace(uint32_t component, uint64_t level, uint32_t id, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// True when the component's level is at least the level given.
bool Tracing(uint32_t component, uint64_t level);

// A socket address of family AF_INET for the address (0.0.0.0 for NULL) and
// port; and the address and port of one.
sockaddr_in MakeSocketAddress(const KTIPAddress *address, uint32_t port);
void ReadSocketAddress(const sockaddr_in &from, KTIPAddress *address, uint32_t *port);

// Applies the option flags (TCP_NODELAY, KT_TCP_OPEN_REUSEADDR,
// KT_TCP_OPEN_BROADCAST, KT_TCP_OPEN_NONBLOCK) to a socket; failures are
// reported and the remaining options still applied. A stream socket is
// given TCP_NODELAY as the settings and flags decide.
void ApplyOptions(int32_t socket, uint32_t flags, bool stream);

// Waits with poll until the socket has one of the events (POLLIN,
// POLLOUT or both): 0 when ready; at each time-out the callback decides as
// for KTTCPWait (without one the wait goes on). A poll failure is reported
// with the context "Wait"; a closed socket (KT_SOCKET_NONE) fails at once.
StatusCode WaitForEvents(int32_t socket, short events, uint32_t seconds, uint32_t microseconds,
                         KTTCPWaitFn callback, void *datum);

// One gathered send of the pieces on a connected socket, without waiting:
// *sent gets the bytes taken. KT_OK when all went; KT_ERR_SOCKET_WOULD_BLOCK
// when the socket took fewer (perhaps none, then nothing is traced); any
// other failure is reported as KTTCPSend reports it. Traced as KTTCPSend.
StatusCode SendPiecesNow(int32_t socket, const iovec *pieces, size_t count, uint64_t *sent);

// The outputs of KTTCPAccept and the socket-name calls from an address and
// port: each output may be NULL; names through KTTCPGetAddress.
void GiveAddress(const sockaddr_in &from, KTIPAddress *address, char *hostName, char *numeric, uint32_t *port);

}  // namespace kt::sock

#endif
