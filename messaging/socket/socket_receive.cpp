// Receiving: one receive of what is there, one datagram with its sender,
// and exactly so many bytes.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {
namespace {

// The wait of KTTCPReceive while a non-blocking socket has nothing.
constexpr uint32_t kReceiveWaitMicroseconds = 100000;

// One recv or recvfrom, repeated after a signal; -1 with the error number.
ssize_t ReceiveOnce(int32_t socket, uint8_t *buffer, uint64_t size, sockaddr_in *from, int &error) {
    ssize_t n;
    do {
        if (from == nullptr) {
            n = recv(socket, buffer, size, 0);
        } else {
            // The length is both input and output of recvfrom, so it is set again for each try.
            socklen_t length = sizeof *from;
            n = recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr *>(from), &length);
        }
    } while (n < 0 && errno == EINTR);
    // errno is copied at once, because the trace and report calls that follow may change it. The
    // callers look at error only when the result is negative.
    error = n < 0 ? errno : 0;
    return n;
}

}  // namespace
}  // namespace kt::sock

using namespace kt::sock;

// Makes one receive and gives whatever it brought, which may be less than nSize. Whether it waits
// for data depends on the socket: a non-blocking one with nothing to read gives
// KT_ERR_SOCKET_WOULD_BLOCK, which ReportFailure passes back without reporting it.
extern "C" KT_API StatusCode KTTCPReceiveAvail(int32_t iSocket, void *pvBuffer, uint64_t nSize,
                                               uint64_t *pnReceived) {
    auto *buffer = static_cast<uint8_t *>(pvBuffer);
    uint64_t received = 0;
    StatusCode status = KT_OK;
    if (buffer == nullptr && nSize != 0) {
        status = _ErrorSignal(KT_ERR_SOCKET_INVALID, "RecvAvail", 1);
    } else {
        int error = 0;
        const ssize_t n = ReceiveOnce(iSocket, buffer, nSize, nullptr, error);
        if (n < 0) {
            const CallFailure failure = {"RecvAvail", KT_ERR_SOCKET_RECEIVE, kMsgReceiveFailed, "RecvAvail failed",
                                         KT_APPLOG_KTTCPRECEIVE};
            status = ReportFailure(error, failure);
        } else if (n == 0) {
            // The end of the connection is given as a status only, without the _ErrorSignal that
            // KTTCPReceiveFromAvail and KTTCPReceive make for it. A caller that reads until the
            // end can take it as a normal result.
            status = KT_ERR_SOCKET_CLOSED;
        } else {
            received = static_cast<uint64_t>(n);
        }
    }
    // The count is written on every path and is 0 unless data arrived, so the caller need not set
    // it beforehand.
    if (pnReceived != nullptr) *pnReceived = received;
    Trace(KT_APPLOG_KTTCPRECEIVE, kLevelTrace, kMsgReceiveAvail, "!KTTCPReceiveAvail %i (%lu) = %i (%i)", iSocket,
          static_cast<unsigned long>(nSize), status, static_cast<int>(received));
    if (received != 0 && Tracing(KT_APPLOG_KTTCPRECEIVE, kLevelData)) KTTCPDisplayBinary(buffer, received);
    return status;
}

extern "C" KT_API StatusCode KTTCPReceiveFromAvail(int32_t iSocket, void *pvBuffer, uint64_t nSize,
                                                   uint64_t *pnReceived, KTIPAddress *ptAddress,
                                                   uint32_t *pdwPort) {
    auto *buffer = static_cast<uint8_t *>(pvBuffer);
    uint64_t received = 0;
    StatusCode status = KT_OK;
    if (buffer == nullptr && nSize != 0) {
        status = _ErrorSignal(KT_ERR_SOCKET_INVALID, "RecvFromAvail", 1);
    } else {
        sockaddr_in from{};
        int error = 0;
        // On a datagram socket one call takes one whole datagram. What does not fit in nSize bytes
        // is dropped by the system and does not come with the next call, so the buffer has to be
        // large enough for the largest expected datagram.
        const ssize_t n = ReceiveOnce(iSocket, buffer, nSize, &from, error);
        if (n < 0) {
            const CallFailure failure = {"RecvFromAvail", KT_ERR_SOCKET_RECEIVE, kMsgReceiveFailed,
                                         "RecvFromAvail failed", KT_APPLOG_KTTCPRECEIVE};
            status = ReportFailure(error, failure);
        } else if (n == 0) {
            status = _ErrorSignal(KT_ERR_SOCKET_CLOSED, "RecvFromAvail", 1);
        } else {
            received = static_cast<uint64_t>(n);
            // The sender's address and port are written only when data arrived; otherwise the
            // caller's variables keep their old values. Either pointer may be NULL.
            ReadSocketAddress(from, ptAddress, pdwPort);
        }
    }
    if (pnReceived != nullptr) *pnReceived = received;
    Trace(KT_APPLOG_KTTCPRECEIVE, kLevelTrace, kMsgReceiveFromAvail, "!KTTCPReceiveFromAvail %i (%lu) = %i (%i)",
          iSocket, static_cast<unsigned long>(nSize), status, static_cast<int>(received));
    if (received != 0 && Tracing(KT_APPLOG_KTTCPRECEIVE, kLevelData)) KTTCPDisplayBinary(buffer, received);
    return status;
}

extern "C" KT_API StatusCode KTTCPReceive(int32_t iSocket, void *pvBuffer, uint64_t nSize) {
    auto *buffer = static_cast<uint8_t *>(pvBuffer);
    uint64_t received = 0;
    StatusCode status = KT_OK;
    if (buffer == nullptr && nSize != 0) status = _ErrorSignal(KT_ERR_SOCKET_INVALID, "Recv", 1);
    // Runs until all nSize bytes are there or something fails. A size of 0 gives KT_OK without
    // touching the socket, and the invalid status set above for a NULL buffer keeps the loop from
    // starting.
    while (status == KT_OK && received < nSize) {
        int error = 0;
        // Each receive asks only for the rest, so nothing beyond this request is taken from the
        // stream: of 100 bytes, after 60 have come, the next call may write at most 40, starting
        // at buffer + 60.
        const ssize_t n = ReceiveOnce(iSocket, buffer + received, nSize - received, nullptr, error);
        if (n > 0) {
            received += static_cast<uint64_t>(n);
        } else if (n == 0) {
            // The connection ended before the request was complete. The bytes received so far are
            // in the buffer and gone from the socket, but the caller gets no count of them; only
            // the trace line shows it.
            status = _ErrorSignal(KT_ERR_SOCKET_CLOSED, "Recv", 1);
        } else if (error == EAGAIN || error == EWOULDBLOCK) {
            // Waits for data to read; a wait for "readable or writable" would
            // return at once on a writable socket and spin.
            status = WaitForEvents(iSocket, POLLIN, 0, kReceiveWaitMicroseconds, nullptr, nullptr);
        } else {
            // Would-block errors never get here. They go to the wait above, which has no callback
            // and so goes on after each time-out of 100000 microseconds (0.1 s); only a failure of
            // the wait itself ends the loop, through status.
            const CallFailure failure = {"Recv", KT_ERR_SOCKET_RECEIVE, kMsgReceiveFailed, "Recv failed",
                                         KT_APPLOG_KTTCPRECEIVE};
            status = ReportFailure(error, failure);
        }
    }
    Trace(KT_APPLOG_KTTCPRECEIVE, kLevelTrace, kMsgReceive, "!KTTCPReceive %i (%lu) = %i (%i)", iSocket,
          static_cast<unsigned long>(nSize), status, static_cast<int>(received));
    // The test is on the count and not on the status, so a request that failed halfway still has
    // its partial data dumped.
    if (received != 0 && Tracing(KT_APPLOG_KTTCPRECEIVE, kLevelData)) KTTCPDisplayBinary(buffer, received);
    return status;
}
