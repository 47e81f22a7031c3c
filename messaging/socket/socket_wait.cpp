// Waiting on sockets: the wait with a time-out callback and select's
// contract. Both are built on poll(), which takes descriptors of any number;
// select() cannot, its sets ending at FD_SETSIZE.
#include <poll.h>

#include <cerrno>
#include <climits>

#include "kt_general.h"
#include "messaging/socket/socket_internal.h"

namespace kt::sock {
namespace {

// Milliseconds of a time-out, rounded up so that a short wait still waits.
int TimeoutMilliseconds(uint64_t seconds, uint64_t microseconds) {
    const uint64_t ms = seconds * 1000 + (microseconds + 999) / 1000;
    return ms > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

// select() done with poll(): the sets keep the ready descriptors and the
// result counts them once per set, as select counts; error and hang-up make
// a descriptor readable (and error writable), as they do for select. After
// a signal nothing is ready: 0. A failure gives -1 and its error number.
int PollSets(int count, fd_set *read, fd_set *write, fd_set *except, int timeout, int &error) {
    // A set holds at most FD_SETSIZE descriptors.
    pollfd entries[FD_SETSIZE];
    nfds_t used = 0;
    for (int fd = 0; fd < count; ++fd) {
        short events = 0;
        if (read != nullptr && FD_ISSET(fd, read)) events |= POLLIN;
        if (write != nullptr && FD_ISSET(fd, write)) events |= POLLOUT;
        if (except != nullptr && FD_ISSET(fd, except)) events |= POLLPRI;
        if (events != 0) entries[used++] = pollfd{fd, events, 0};
    }
    if (poll(entries, used, timeout) < 0 && errno != EINTR) {
        error = errno;
        return -1;
    }
    for (nfds_t i = 0; i < used; ++i) {
        if ((entries[i].revents & POLLNVAL) != 0) {
            error = EBADF;
            return -1;
        }
    }
    if (read != nullptr) FD_ZERO(read);
    if (write != nullptr) FD_ZERO(write);
    if (except != nullptr) FD_ZERO(except);
    int ready = 0;
    for (nfds_t i = 0; i < used; ++i) {
        const pollfd &entry = entries[i];
        if ((entry.events & POLLIN) != 0 && (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            FD_SET(entry.fd, read);
            ++ready;
        }
        if ((entry.events & POLLOUT) != 0 && (entry.revents & (POLLOUT | POLLERR)) != 0) {
            FD_SET(entry.fd, write);
            ++ready;
        }
        if ((entry.events & POLLPRI) != 0 && (entry.revents & POLLPRI) != 0) {
            FD_SET(entry.fd, except);
            ++ready;
        }
    }
    return ready;
}

}  // namespace

StatusCode WaitForEvents(int32_t socket, short events, uint32_t seconds, uint32_t microseconds,
                         KTTCPWaitFn callback, void *datum) {
    const CallFailure failure = {"Wait", KT_ERR_SOCKET_RECEIVE, kMsgPollFailed, "Wait failed",
                                 KT_APPLOG_KTTCPSOCKET};
    // poll() passes over negative descriptors: without this a wait on a
    // closed socket would only ever time out.
    if (socket < 0) return ReportFailure(EBADF, failure);
    const int timeout = TimeoutMilliseconds(seconds, microseconds);
    for (;;) {
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReportFailure(errno, failure);
        }
        if (ready > 0) {
            if ((entry.revents & POLLNVAL) != 0) return ReportFailure(EBADF, failure);
            return KT_OK;
        }
        if (callback == nullptr) continue;
        const int answer = callback(datum);
        if (answer != 0) return answer;
    }
}

}  // namespace kt::sock

using namespace kt::sock;

extern "C" KT_API StatusCode KTTCPWait(int32_t iSocket, uint32_t dwSeconds, uint32_t dwMicroseconds,
                                       KTTCPWaitFn pfnCallback, void *pvDatum) {
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelData, kMsgWait, "!KTTCPWait %i (start)", iSocket);
    const StatusCode status = WaitForEvents(iSocket, POLLIN | POLLOUT, dwSeconds, dwMicroseconds, pfnCallback,
                                            pvDatum);
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelData, kMsgWait, "!KTTCPWait %i = %i", iSocket, status);
    return status;
}

extern "C" KT_API int KTTCPWaitTimeout(void *) { return KT_ERR_SOCKET_TIMEOUT; }

extern "C" KT_API int KTTCPSelect(int iCount, fd_set *ptRead, fd_set *ptWrite, fd_set *ptError,
                                  struct timeval *ptTimeout) {
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelData, kMsgSelect, "!KTTCPSelect (start)");
    const CallFailure failure = {"Select", KT_ERR_SOCKET_SELECT, kMsgSelectFailed, "Select failed",
                                 KT_APPLOG_KTTCPSOCKET};
    int result = 0;
    const bool badTimeout = ptTimeout != nullptr && (ptTimeout->tv_sec < 0 || ptTimeout->tv_usec < 0);
    if (iCount < 0 || iCount > FD_SETSIZE || badTimeout) {
        result = ReportFailure(EINVAL, failure);
    } else {
        const int timeout = ptTimeout == nullptr ? -1
                                                 : TimeoutMilliseconds(static_cast<uint64_t>(ptTimeout->tv_sec),
                                                                       static_cast<uint64_t>(ptTimeout->tv_usec));
        int error = 0;
        result = PollSets(iCount, ptRead, ptWrite, ptError, timeout, error);
        if (result < 0) result = ReportFailure(error, failure);
    }
    Trace(KT_APPLOG_KTTCPSOCKET, kLevelData, kMsgSelect, "!KTTCPSelect = %i", result);
    return result;
}
