// The TCP server process of the remote-serving tests (tests/peers/
// tcp_peer.cpp, path in KT_TCP_PEER): started with its options, it serves
// on a loopback port of its own choice; the object closes its input at the
// end of its scope, which ends it, and kills it when it does not end within
// a bounded wait. Also a plain loopback socket for talking to it byte by
// byte.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

extern char **environ;

namespace kt::test {

class TcpPeerProcess {
public:
    static constexpr int kStartWaitMs = 30000;
    static constexpr int kEndWaitMs = 10000;

    explicit TcpPeerProcess(const std::vector<std::string> &options) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0) return;
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(input[0]);
            close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<std::string> arguments = {KT_TCP_PEER};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, KT_TCP_PEER, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        toPeer_ = input[1];
        fromPeer_ = output[0];
        if (spawned != 0) {
            pid_ = -1;
            return;
        }
        std::string line;
        if (ReadLine(&line) && line.rfind("READY ", 0) == 0) port_ = static_cast<uint32_t>(std::stoul(line.substr(6)));
    }

    ~TcpPeerProcess() {
        Stop();
        if (fromPeer_ >= 0) close(fromPeer_);
    }
    TcpPeerProcess(const TcpPeerProcess &) = delete;
    TcpPeerProcess &operator=(const TcpPeerProcess &) = delete;

    bool running() const { return port_ != 0; }
    uint32_t port() const { return port_; }
    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port_); }

    // Closes its input and waits for its end; killed when it does not end
    // in time. True when it ended by itself.
    bool Stop() {
        if (toPeer_ >= 0) {
            close(toPeer_);
            toPeer_ = -1;
        }
        return WaitExit(kEndWaitMs);
    }

    // Waits at most ms for its end (then kills it); true when it ended by
    // itself.
    bool WaitExit(int ms) {
        if (pid_ <= 0) return exitedByItself_;
        int status = 0;
        for (int waited = 0; waited < ms; waited += 10) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitedByItself_ = true;
                return true;
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return false;
    }

private:
    bool ReadLine(std::string *line) {
        std::string pending;
        for (;;) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                *line = pending.substr(0, end);
                return true;
            }
            pollfd entry{fromPeer_, POLLIN, 0};
            if (poll(&entry, 1, kStartWaitMs) <= 0) return false;
            char buffer[256];
            const ssize_t n = read(fromPeer_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    uint32_t port_ = 0;
    bool exitedByItself_ = false;
};

// A plain blocking loopback socket, for bytes that no messaging client
// would send; every read is bounded.
class PlainSocket {
public:
    static constexpr int kReadWaitMs = 10000;

    explicit PlainSocket(uint32_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PlainSocket() {
        if (fd_ >= 0) close(fd_);
    }
    PlainSocket(const PlainSocket &) = delete;
    PlainSocket &operator=(const PlainSocket &) = delete;

    bool ok() const { return fd_ >= 0; }

    bool Send(const std::string &bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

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
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left)) <= 0) break;
            char buffer[4096];
            const size_t want = n - bytes.size() < sizeof buffer ? n - bytes.size() : sizeof buffer;
            const ssize_t got = recv(fd_, buffer, want, 0);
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
