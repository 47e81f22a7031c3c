// Binding, listening, connecting and accepting.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {
namespace {

// A connect interrupted by a signal goes on in the background: waits for
// it to finish and gives its outcome as an error number (0 connected).
int FinishInterruptedConnect(int32_t socket) {
    // POLLOUT comes up when the connect has ended, whether it succeeded or failed, so readiness
    // alone does not tell the outcome.
    pollfd entry{socket, POLLOUT, 0};
    int ready;
    do {
        // No time-out of its own: the wait lasts until the system finishes or gives up the
        // connect. A further signal only restarts the poll.
        ready = poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the result of the background connect, 0 when connected. Reading it also
    // clears it, so it is fetched once and returned.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

}  // namespace
}  // namespace kt::sock

using namespace kt::sock;

extern "C" KT_API StatusCode KTTCPBind(int32_t iSocket, const KTIPAddress *ptAddress, uint32_t dwPort) {
    const sockaddr_in to = MakeSocketAddress(ptAddress, dwPort);
    StatusCode status = KT_OK;
    if (bind(iSocket, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        const CallFailure failure = {"Binding socket", KT_ERR_SOCKET_BIND, kMsgBindFailed, "Binding socket failed",
                                     KT_APPLOG_KTTCPSOCKET};
        // errno is handed over before the Trace below, whose own calls could change it.
        status = ReportFailure(errno, failure);
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgBind, "!KTTCPBind %i = %i", iSocket, status);
    return status;
}

// KTTCPBind belongs before this call when the port matters: a socket that is not bound gets a port
// picked by the system.
extern "C" KT_API StatusCode KTTCPListen(int32_t iSocket) {
    StatusCode status = KT_OK;
    if (listen(iSocket, KT_TCP_BACKLOG) != 0) {
        const CallFailure failure = {"Setting socket to listen", KT_ERR_SOCKET_LISTEN, kMsgListenFailed,
                                     "Setting socket to listen failed", KT_APPLOG_KTTCPSOCKET};
        status = ReportFailure(errno, failure);
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgListen, "!KTTCPListen %i = %i", iSocket, status);
    return status;
}

extern "C" KT_API StatusCode KTTCPConnect(int32_t iSocket, const KTIPAddress *ptAddress, uint32_t dwPort) {
    const sockaddr_in to = MakeSocketAddress(ptAddress, dwPort);
    StatusCode status = KT_OK;
    if (connect(iSocket, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        // Copied at once, since the calls made by FinishInterruptedConnect can overwrite errno.
        int error = errno;
        // Calling connect again after EINTR would report a connect already under way, not its
        // outcome, so the first one is waited for. If it gives 0, the test below is skipped and
        // the status stays KT_OK.
        if (error == EINTR) error = FinishInterruptedConnect(iSocket);
        if (error != 0) {
            const CallFailure failure = {"Connecting socket", KT_ERR_SOCKET_CONNECT, kMsgConnectFailed,
                                         "Connecting socket failed", KT_APPLOG_KTTCPSOCKET};
            status = ReportFailure(error, failure);
        }
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgConnect, "!KTTCPConnect %i = %i", iSocket, status);
    return status;
}

extern "C" KT_API StatusCode KTTCPAccept(int32_t iListen, uint32_t dwFlags, int32_t *piSocket,
                                         KTIPAddress *ptAddress, char *psHostName, char *psNumeric,
                                         uint32_t *pdwPort) {
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgAccept, "!KTTCPAccept %i (start)", iListen);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    int32_t fd;
    do {
        // accept overwrites the length with the size of the address it stored, so it is set anew
        // for each try.
        length = sizeof from;
        fd = accept(iListen, reinterpret_cast<sockaddr *>(&from), &length);
    } while (fd < 0 && errno == EINTR);
    StatusCode status = KT_OK;
    if (fd < 0) {
        const CallFailure failure = {"Accepting new socket", KT_ERR_SOCKET_ACCEPT, kMsgAcceptFailed,
                                     "Accepting new socket failed", KT_APPLOG_KTTCPSOCKET};
        status = ReportFailure(errno, failure);
        // Callers can test for KT_SOCKET_NONE whatever negative value accept gave. The address
        // outputs are not written on this path.
        fd = KT_SOCKET_NONE;
    } else {
        GiveAddress(from, ptAddress, psHostName, psNumeric, pdwPort);
        ApplyOptions(fd, dwFlags, true);
    }
    // With a null piSocket a connection is still taken from the queue, then closed at once, since
    // no one else would hold its descriptor; the status remains that of the accept.
    if (piSocket != nullptr) {
        *piSocket = fd;
    } else if (fd != KT_SOCKET_NONE) {
        KTTCPCloseSocket(0, &fd);  // nowhere to give it
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelTrace, kMsgAccept, "!KTTCPAccept %i = %i : %i", iListen, status, fd);
    return status;
}
