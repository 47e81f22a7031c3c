// Plain loopback TCP sockets for bytes that no messaging client would send:
// a connection to a port on 127.0.0.1, a send of a whole buffer and a
// bounded read of what comes back.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt::test {

// A blocking socket connected to the port on loopback, with Nagle's delay
// off; -1 when it cannot be made or the connection is refused.
inline int ConnectLoopback(uint32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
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
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until size bytes have come, the peer closes or nothing arrives for
// waitMs; gives what came.
inline std::string ReceiveUpTo(int fd, size_t size, int waitMs) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < size) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, waitMs) <= 0) break;
        const size_t want = size - bytes.size() < sizeof buffer ? size - bytes.size() : sizeof buffer;
        const ssize_t got = recv(fd, buffer, want, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

}  // namespace kt::test
