// Messaging round trips over TCP on loopback: a client sends a 200-byte
// request and its handler answers with a 2,000-byte reply, served by a
// worker thread of a TCP server that runs in this process. The yardstick
// in the same program is the plainest exchange of the same sizes: two
// blocking sockets with TCP_NODELAY, an echo thread that reads the request
// whole and writes the reply in one send. The in-process figures of the
// same exchange are in comms_bench.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "comms_bench_support.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace {

using namespace kt::bench;

// The server listens on a port of its own choice; the client connects to it.
std::string ServerPortAddress(CommsConnection *server) {
    uint32_t port = 0;
    kt::comms::tcp::TcpServerPort(server, &port);
    return "KTTCPIP:127.0.0.1:" + std::to_string(port);
}

void BM_TcpLoopback(benchmark::State &state) {
    TimeEchoServer(state, "KTTCPIP:127.0.0.1:0", false, &ServerPortAddress);
}

// ---- The yardstick: a plain blocking socket ping-pong ----------------------

// Reads exactly size bytes; false when the peer closed or a read failed.
bool ReadWhole(int fd, uint8_t *buffer, size_t size) {
    size_t have = 0;
    while (have < size) {
        const ssize_t n = read(fd, buffer + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

bool WriteWhole(int fd, const uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void NoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A listening loopback socket on a port of its own choice; -1 on failure.
int ListenLoopback(sockaddr_in *address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *address;
    if (bind(fd, reinterpret_cast<sockaddr *>(address), sizeof *address) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(address), &length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void BM_PlainSocketPingPong(benchmark::State &state) {
    sockaddr_in address{};
    const int listener = ListenLoopback(&address);
    if (listener < 0) {
        state.SkipWithError("no listening socket");
        return;
    }
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        state.SkipWithError("no connection");
        if (client >= 0) close(client);
        close(listener);
        return;
    }
    const int served = accept(listener, nullptr, nullptr);
    close(listener);
    if (served < 0) {
        state.SkipWithError("no accepted socket");
        close(client);
        return;
    }
    NoDelay(client);
    NoDelay(served);
    // The echo thread answers until the client closes its socket.
    std::thread echo([served] {
        uint8_t request[kRequestSize];
        const std::vector<uint8_t> reply(kReplySize, 0x5a);
        while (ReadWhole(served, request, sizeof request) && WriteWhole(served, reply.data(), reply.size())) {
        }
        close(served);
    });
    const std::vector<uint8_t> request(kRequestSize, 0xa5);
    std::vector<uint8_t> reply(kReplySize);
    for (auto _ : state) {
        if (!WriteWhole(client, request.data(), request.size()) || !ReadWhole(client, reply.data(), reply.size())) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    shutdown(client, SHUT_RDWR);
    echo.join();
    close(client);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{kRequestSize + kReplySize});
}

}  // namespace

BENCHMARK(BM_TcpLoopback)->UseRealTime();
BENCHMARK(BM_PlainSocketPingPong)->UseRealTime();
// A fixed number of round trips, for counting the system calls of one
// (strace -c -f --benchmark_filter=Counted): the counts of the server's
// start and stop are small beside those of 2,000 trips.
BENCHMARK(BM_TcpLoopback)->Name("BM_TcpLoopbackCounted")->Iterations(2000)->UseRealTime();
BENCHMARK(BM_PlainSocketPingPong)->Name("BM_PlainSocketPingPongCounted")->Iterations(2000)->UseRealTime();
