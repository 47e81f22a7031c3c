// Sending on a connected socket and sending datagrams, and the gathered
// send that never waits, which the message transport's rings use.
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {
namespace {

// Waits until a socket that would block can take data again, rather than
// repeating the send in a busy loop.
void WaitWritable(int32_t socket) {
    // There is no time limit. An error or hang-up on the socket also wakes poll, and the send that
    // the caller then repeats picks up the actual error number.
    pollfd entry{socket, POLLOUT, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

// One send or sendto of the rest of the data.
ssize_t SendOnce(int32_t socket, const uint8_t *data, uint64_t length, const sockaddr_in *to) {
    // Without MSG_NOSIGNAL, sending to a connection that the peer has closed would raise SIGPIPE,
    // which by default ends the process. With it the call fails with EPIPE, which MapErrno turns
    // into KT_ERR_SOCKET_CLOSED.
    if (to == nullptr) return send(socket, data, length, MSG_NOSIGNAL);
    return sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(to), sizeof *to);
}

// The loop of KTTCPSend and KTTCPSendTo. With stopPartial a partial send
// ends with KT_ERR_SOCKET_WOULD_BLOCK.
StatusCode SendAll(int32_t socket, const uint8_t *data, uint64_t length, uint64_t &sent, bool countGiven,
                   bool stopPartial, const sockaddr_in *to, const CallFailure &failure, const char *nothingSent) {
    sent = 0;
    while (sent < length) {
        const ssize_t n = SendOnce(socket, data + sent, length - sent, to);
        if (n < 0) {
            // Copied before WaitWritable or the report can change errno.
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // Nothing was taken, so sent is unchanged and the same rest is tried again. This
                // wait also applies when the caller asked for a count: a partial result is given
                // only once some bytes have gone.
                WaitWritable(socket);
                continue;
            }
            // sent keeps the bytes taken before the failure, and the callers pass it on through
            // pnSent.
            return ReportFailure(error, failure);
        }
        // A caller that receives the count can see for itself that nothing went; one without it
        // gets an error.
        if (n == 0) return countGiven ? KT_OK : _ErrorSignal(KT_ERR_SOCKET_SEND, nothingSent, 1);
        sent += static_cast<uint64_t>(n);
        // With a count, KTTCPSend stops at the first partial send: if 600 of 1000 bytes go, it
        // gives KT_ERR_SOCKET_WOULD_BLOCK and 600, and the caller must send the other 400. Without
        // a count the caller could not know where to resume, so the loop goes on.
        if (stopPartial && countGiven && sent < length) return KT_ERR_SOCKET_WOULD_BLOCK;
    }
    return KT_OK;
}

}  // namespace

StatusCode SendPiecesNow(int32_t socket, const iovec *pieces, size_t count, uint64_t *sent) {
    *sent = 0;
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i) length += pieces[i].iov_len;
    msghdr message{};
    // msg_iov is declared without const, but sendmsg only reads the pieces.
    message.msg_iov = const_cast<iovec *>(pieces);
    message.msg_iovlen = count;
    ssize_t n;
    do {
        // MSG_DONTWAIT keeps this one call from waiting even when the socket itself is in blocking
        // mode.
        n = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        // A full socket only means "later": nothing to trace or report.
        if (error == EAGAIN || error == EWOULDBLOCK) return KT_ERR_SOCKET_WOULD_BLOCK;
        const CallFailure failure = {"Send", KT_ERR_SOCKET_SEND, kMsgSendFailed, "Send failed", KT_APPLOG_KTTCPSEND};
        const StatusCode status = ReportFailure(error, failure);
        Trace(KT_APPLOG_KTTCPSEND, kLevelTrace, kMsgSend, "!KTTCPSend %i (%lu) = (%i) %i", socket,
              static_cast<unsigned long>(length), 0, status);
        return status;
    }
    *sent = static_cast<uint64_t>(n);
    // The count runs across the pieces: with pieces of 10 and 20 bytes and 15 taken, the status is
    // KT_ERR_SOCKET_WOULD_BLOCK, and the caller has to resume 5 bytes into the second piece.
    const StatusCode status = *sent < length ? KT_ERR_SOCKET_WOULD_BLOCK : KT_OK;
    Trace(KT_APPLOG_KTTCPSEND, kLevelTrace, kMsgSend, "!KTTCPSend %i (%lu) = (%i) %i", socket,
          static_cast<unsigned long>(length), static_cast<int>(*sent), status);
    if (Tracing(KT_APPLOG_KTTCPSEND, kLevelData)) {
        // Only what the socket took is dumped, one dump per piece: in the same example 10 bytes of
        // the first and 5 of the second.
        uint64_t left = *sent;
        for (size_t i = 0; i < count && left != 0; ++i) {
            const uint64_t piece = pieces[i].iov_len < left ? pieces[i].iov_len : left;
            KTTCPDisplayBinary(pieces[i].iov_base, piece);
            left -= piece;
        }
    }
    return status;
}

}  // namespace kt::sock

using namespace kt::sock;

extern "C" KT_API StatusCode KTTCPSend(int32_t iSocket, const void *pvData, uint64_t nLength, uint64_t *pnSent) {
    const auto *data = static_cast<const uint8_t *>(pvData);
    uint64_t sent = 0;
    StatusCode status = KT_OK;
    // NULL is accepted with a length of 0: the send loop then does not run and the status is
    // KT_OK.
    if (data == nullptr && nLength != 0) {
        status = _ErrorSignal(KT_ERR_SOCKET_INVALID, "Send", 1);
    } else {
        const CallFailure failure = {"Send", KT_ERR_SOCKET_SEND, kMsgSendFailed, "Send failed", KT_APPLOG_KTTCPSEND};
        status = SendAll(iSocket, data, nLength, sent, pnSent != nullptr, true, nullptr, failure,
                         "No data sent in Send");
    }
    if (pnSent != nullptr) *pnSent = sent;
    Trace(KT_APPLOG_KTTCPSEND, kLevelTrace, kMsgSend, "!KTTCPSend %i (%lu) = (%i) %i", iSocket,
          static_cast<unsigned long>(nLength), static_cast<int>(sent), status);
    // Only a complete send is dumped here; one that stopped partway shows just its count in the
    // trace line.
    if (status == KT_OK && Tracing(KT_APPLOG_KTTCPSEND, kLevelData)) KTTCPDisplayBinary(data, sent);
    return status;
}

extern "C" KT_API StatusCode KTTCPSendTo(int32_t iSocket, const void *pvData, uint64_t nLength, uint64_t *pnSent,
                                         const KTIPAddress *ptAddress, uint32_t dwPort) {
    const auto *data = static_cast<const uint8_t *>(pvData);
    uint64_t sent = 0;
    StatusCode status = KT_OK;
    if (data == nullptr && nLength != 0) {
        status = _ErrorSignal(KT_ERR_SOCKET_INVALID, "SendTo", 1);
    } else {
        const sockaddr_in to = MakeSocketAddress(ptAddress, dwPort);
        const CallFailure failure = {"SendTo", KT_ERR_SOCKET_SEND, kMsgSendFailed, "SendTo failed",
                                     KT_APPLOG_KTTCPSEND};
        // stopPartial is false, so a remainder would be sent on in this same call. A datagram
        // normally goes whole or not at all: one that is too long fails with EMSGSIZE, which
        // becomes KT_ERR_SOCKET_FULL.
        status = SendAll(iSocket, data, nLength, sent, pnSent != nullptr, false, &to, failure,
                         "No data sent in SendTo");
    }
    if (pnSent != nullptr) *pnSent = sent;
    Trace(KT_APPLOG_KTTCPSEND, kLevelTrace, kMsgSendTo, "!KTTCPSendTo %i (%lu) = (%i) %i", iSocket,
          static_cast<unsigned long>(nLength), static_cast<int>(sent), status);
    if (status == KT_OK && Tracing(KT_APPLOG_KTTCPSEND, kLevelData)) KTTCPDisplayBinary(data, sent);
    return status;
}
