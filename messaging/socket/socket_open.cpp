// Opening and closing sockets and the socket options that the open and
// accept flags ask for.
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {

namespace {

// Sets one integer option; a failure is reported as the call's own failure
// and the caller goes on.
void SetOption(int32_t socket, int level, int name, int value, const char *context, const char *message) {
    if (setsockopt(socket, level, name, &value, sizeof value) == 0) return;
    const CallFailure failure = {context, KT_ERR_SOCKET_OPTION, kMsgOptionFailed, message, KT_APPLOG_KTTCPSOCKET};
    ReportFailure(errno, failure);
}

}  // namespace

void ApplyOptions(int32_t socket, uint32_t flags, bool stream) {
    if (stream) {
        // The setting outranks the flags: with tcpNoDelay 0, even KT_TCP_OPEN_NODELAY leaves the
        // delay on. Only at -1 do the flags count, KT_TCP_OPEN_NODELAY before KT_TCP_OPEN_DELAY
        // when both are given, and without either flag noDelayByDefault decides. Datagram sockets
        // skip all this because the option belongs to TCP.
        int noDelay = g_settings.tcpNoDelay.load();
        if (noDelay < 0) {
            if ((flags & KT_TCP_OPEN_NODELAY) != 0) {
                noDelay = 1;
            } else if ((flags & KT_TCP_OPEN_DELAY) != 0) {
                noDelay = 0;
            } else {
                noDelay = g_settings.noDelayByDefault.load() ? 1 : 0;
            }
        }
        SetOption(socket, IPPROTO_TCP, TCP_NODELAY, noDelay, "Setting TCP no delay", "Setting TCP no delay failed");
    }
    if ((flags & KT_TCP_OPEN_REUSEADDR) != 0) {
        SetOption(socket, SOL_SOCKET, SO_REUSEADDR, 1, "Setting Port reusable", "Setting Port reusable failed");
    }
    if ((flags & KT_TCP_OPEN_BROADCAST) != 0) {
        SetOption(socket, SOL_SOCKET, SO_BROADCAST, 1, "Setting socket broadcast", "Setting socket broadcast failed");
    }
    if ((flags & KT_TCP_OPEN_NONBLOCK) != 0) {
        int on = 1;
        if (ioctl(socket, FIONBIO, &on) != 0) {
            const CallFailure failure = {"Setting socket non-blocking", KT_ERR_SOCKET_OPTION, kMsgOptionFailed,
                                         "Setting socket non-blocking failed", KT_APPLOG_KTTCPSOCKET};
            ReportFailure(errno, failure);
        }
    }
}

}  // namespace kt::sock

using namespace kt::sock;

extern "C" KT_API StatusCode KTTCPOpenSocket(uint32_t dwFlags, const KTIPAddress *ptAddress, uint32_t dwPort,
                                             int32_t *piSocket) {
    const bool stream = (dwFlags & KT_TCP_OPEN_DATAGRAM) == 0;
    int32_t fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM), 0);
    StatusCode status = KT_OK;
    if (fd < 0) {
        const CallFailure failure = {"Creating socket", KT_ERR_SOCKET_CREATE, kMsgCreateFailed,
                                     "Creating socket failed", KT_APPLOG_KTTCPSOCKET};
        status = ReportFailure(errno, failure);
        fd = KT_SOCKET_NONE;
    } else {
        // The options come before the steps below because SO_REUSEADDR has to be set when bind
        // runs, and a non-blocking socket must be so before it connects if the connect is not to
        // wait.
        ApplyOptions(fd, dwFlags, stream);
        // Bind, listen and connect run in this order, each only while the status is KT_OK. Bind
        // and connect share the one address and port of the call.
        if ((dwFlags & KT_TCP_OPEN_BIND) != 0) status = KTTCPBind(fd, ptAddress, dwPort);
        if (status == KT_OK && (dwFlags & KT_TCP_OPEN_LISTEN) != 0) status = KTTCPListen(fd);
        if (status == KT_OK && (dwFlags & KT_TCP_OPEN_CONNECT) != 0) status = KTTCPConnect(fd, ptAddress, dwPort);
        // KT_ERR_SOCKET_WOULD_BLOCK keeps the socket open, since a non-blocking connect is then
        // still under way. After other failures the close also sets fd to KT_SOCKET_NONE, which is
        // what the caller gets.
        if (status != KT_OK && status != KT_ERR_SOCKET_WOULD_BLOCK) KTTCPCloseSocket(0, &fd);
    }
    if (piSocket != nullptr) {
        *piSocket = fd;
    } else if (fd != KT_SOCKET_NONE) {
        KTTCPCloseSocket(0, &fd);  // nowhere to give it
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgOpenSocket, "!KTTCPOpenSocket (%lx) = %i : %i",
          static_cast<unsigned long>(dwFlags), status, fd);
    return status;
}

extern "C" KT_API int32_t KTTCPCloseSocket(uint32_t dwFlags, int32_t *piSocket) {
    if (piSocket == nullptr) return KT_SOCKET_NONE;
    const int32_t fd = *piSocket;
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgCloseSocket, "!KTTCPCloseSocket %i", fd);
    // A negative number skips the system calls. In both cases the caller's variable becomes
    // KT_SOCKET_NONE, so that it does not go on naming a descriptor number that the system may
    // hand out again.
    if (fd >= 0) {
        if ((dwFlags & (KT_TCP_CLOSE_NO_LINGER | KT_TCP_CLOSE_SESSION)) != 0) {
            // The zeroed structure turns lingering off, and KT_TCP_CLOSE_NO_LINGER wins when both
            // flags are given. With KT_TCP_CLOSE_SESSION alone lingering is on for
            // sessionCloseDelay seconds: at 5, close may wait up to 5 seconds for unsent data.
            linger option{};
            if ((dwFlags & KT_TCP_CLOSE_NO_LINGER) == 0) {
                option.l_onoff = 1;
                option.l_linger = static_cast<int>(g_settings.sessionCloseDelay.load());
            }
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        // shutdown ends the connection itself, even if a duplicate of the descriptor is still open
        // elsewhere; close alone would only give up this one reference.
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    *piSocket = KT_SOCKET_NONE;
    return KT_SOCKET_NONE;
}
