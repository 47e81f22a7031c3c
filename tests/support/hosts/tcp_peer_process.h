// The TCP server process of the remote-serving tests (tests/peers/
// tcp_peer.cpp, path in KT_TCP_PEER): started with its options, it serves
// on a loopback port of its own choice; the object closes its input at the
// end of its scope, which ends it, and kills it when it does not end within
// a bounded wait. Also a plain loopback socket for talking to it byte by
// byte.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hosts/child_process.h"
#include "support/hosts/loopback_socket.h"

namespace kt::test {

class TcpPeerProcess {
public:
    static constexpr int kStartWaitMs = 30000;
    static constexpr int kEndWaitMs = ChildProcess::kEndWaitMs;

    explicit TcpPeerProcess(const std::vector<std::string> &options) : peer_(KT_TCP_PEER, options) {
        std::string line;
        if (peer_.ReadLine(&line, kStartWaitMs) && line.rfind("READY ", 0) == 0) {
            port_ = static_cast<uint32_t>(std::stoul(line.substr(6)));
        }
    }

    bool running() const { return port_ != 0; }
    uint32_t port() const { return port_; }
    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port_); }

    // Closes its input and waits for its end; killed when it does not end
    // in time. True when it ended by itself.
    bool Stop() {
        peer_.CloseInput();
        return peer_.WaitExit(kEndWaitMs);
    }

    // Waits at most ms for its end (then kills it); true when it ended by
    // itself.
    bool WaitExit(int ms) { return peer_.WaitExit(ms); }

    // Its process id while it runs (-1 once it has ended).
    pid_t pid() const { return peer_.pid(); }

private:
    ChildProcess peer_;
    uint32_t port_ = 0;
};

// A plain blocking loopback socket, for bytes that no messaging client
// would send; every read is bounded.
class PlainSocket {
public:
    static constexpr int kReadWaitMs = 10000;

    explicit PlainSocket(uint32_t port) : fd_(ConnectLoopback(port)) {}
    ~PlainSocket() {
        if (fd_ >= 0) close(fd_);
    }
    PlainSocket(const PlainSocket &) = delete;
    PlainSocket &operator=(const PlainSocket &) = delete;

    bool ok() const { return fd_ >= 0; }

    bool Send(const std::string &bytes) { return SendAll(fd_, bytes.data(), bytes.size()); }

    // Exactly n bytes, or what came before the peer closed or the wait
    // ended.
    std::string Read(size_t n, int waitMs = kReadWaitMs) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (bytes.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            if (AwaitReadable(fd_, static_cast<int>(left)) <= 0) break;
            char buffer[4096];
            const size_t want = n - bytes.size() < sizeof buffer ? n - bytes.size() : sizeof buffer;
            const ssize_t got = ReceiveSome(fd_, buffer, want, 0);
            if (got <= 0) {
                closed_ = true;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    // True when the peer closes the connection within the wait (bytes that
    // still come are read and dropped).
    bool WaitClosed(int waitMs = kReadWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!closed_ && std::chrono::steady_clock::now() < deadline) {
            const std::string bytes = Read(4096, waitMs);
            if (bytes.empty() && !closed_) return false;
        }
        return closed_;
    }

private:
    int fd_ = -1;
    bool closed_ = false;
};

}  // namespace kt::test
