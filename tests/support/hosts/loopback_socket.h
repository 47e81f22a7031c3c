// Plain loopback TCP sockets for bytes that no messaging client would send:
// a connection to a port on 127.0.0.1, a send of a whole buffer and a
// bounded read of what comes back.
//
// A signal that interrupts a wait (EINTR; libFuzzer's time-out alarm fires
// every few seconds in the fuzz targets) is no answer of the peer: every
// call here takes the wait up again for the time it has left, so that only
// a silent or closed peer ends a read early.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kt::test {

// poll() for at most waitMs (negative: without end), resumed after a
// signal with the time left. Gives poll's answer: the ready entries, 0
// when the time ran out, -1 on an error other than EINTR.
inline int PollUninterrupted(pollfd *entries, nfds_t count, int waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        const int ready = poll(entries, count, waitMs);
        if (ready >= 0 || errno != EINTR) return ready;
        if (waitMs < 0) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        waitMs = left > 0 ? static_cast<int>(left) : 0;
    }
}

// Waits at most waitMs for the socket to become readable (data or its
// close): see PollUninterrupted.
inline int AwaitReadable(int fd, int waitMs) {
    pollfd entry{fd, POLLIN, 0};
    return PollUninterrupted(&entry, 1, waitMs);
}

// recv() resumed after a signal: bytes read, 0 at the peer's close, -1 on
// an error other than EINTR.
inline ssize_t ReceiveSome(int fd, void *buffer, size_t size, int flags) {
    for (;;) {
        const ssize_t got = recv(fd, buffer, size, flags);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// A blocking socket connected to the port on loopback, with Nagle's delay
// off; -1 when it cannot be made or the connection is refused. A connect
// cut short by a signal goes on in the background: its end is awaited
// (at most connectWaitMs) and its outcome read from the socket.
inline int ConnectLoopback(uint32_t port, int connectWaitMs = 10000) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (!connected && errno == EINTR) {
        pollfd entry{fd, POLLOUT, 0};
        int failure = 0;
        socklen_t length = sizeof failure;
        connected = PollUninterrupted(&entry, 1, connectWaitMs) > 0 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
    if (!connected) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends all size bytes; false when the peer is gone or the send fails.
inline bool SendAll(int fd, const void *data, size_t size) {
    const auto *at = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends the bytes whole without blocking past the deadline (a server that
// does not read leaves the socket full); false once the server has closed
// the connection or the deadline has passed.
inline bool SendWholeBefore(int fd, const std::string &bytes, std::chrono::steady_clock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd entry{fd, POLLOUT, 0};
        if (PollUninterrupted(&entry, 1, 50) <= 0) continue;
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until size bytes have come, the peer closes or nothing arrives for
// waitMs; gives what came.
inline std::string ReceiveUpTo(int fd, size_t size, int waitMs) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < size) {
        if (AwaitReadable(fd, waitMs) <= 0) break;
        const size_t want = size - bytes.size() < sizeof buffer ? size - bytes.size() : sizeof buffer;
        const ssize_t got = ReceiveSome(fd, buffer, want, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

}  // namespace kt::test
