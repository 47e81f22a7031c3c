// What one misbehaving client does to the others on a TCP server: a server
// in this process (8 workers, echo handlers) serves a well-behaved client
// that sends 100-byte echo requests one after another through the
// library's own client, while raw sockets attack it. The yardstick is the
// same client with no attack, in the same run. For each case it prints the
// well-behaved client's latency (median, 99th percentile, largest), its
// failed requests, the growth of this process's resident memory while the
// attack runs, and the processor time the process used per second.
//
// Attacks: ten clients that send 1,000 requests of 8 KB each ahead and
// never read; one client that streams 8 KB requests behind a request that
// sleeps (up to 300 MB); 1,500 sockets that connect and never send, with
// this process's descriptor limit at 2,048 (a new socket then also tells
// whether it is refused or met with silence; this case runs 8 s longer, as
// its sockets take their time to connect); and one request of message
// version 0xffffffff. KT_ATTACK_SECONDS sets each case's length (default 4).
// Not a Google Benchmark: each case is one timed window.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_library.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_thread.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/writers/tcp_frame_bytes.h"

namespace {

using namespace kt::test;
using namespace kt::test::tcp_bytes;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kEcho = 3000;
constexpr uint32_t kEchoReply = 3001;
constexpr uint32_t kSleep = 3004;

StatusCode Handler(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    if (request.dwId == kSleep) {
        uint32_t ms = 0;
        for (size_t i = 0; i < 4 && i < request.sBody.size(); ++i) {
            ms |= static_cast<uint32_t>(static_cast<uint8_t>(request.sBody[i])) << (8 * i);
        }
        _ThreadSleep(ms);
        return KT_OK;
    }
    return SendReply(connection, kEchoReply, request.sBody);
}

int Seconds() {
    const char *text = std::getenv("KT_ATTACK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 4;
}

uint64_t ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Connect(uint32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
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

// Sends the bytes whole while the run lasts; false when the peer is gone or
// the run ended.
bool SendWhole(int fd, const std::string &bytes, const std::atomic<bool> &running) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (!running) return false;
        pollfd entry{fd, POLLOUT, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
}

struct Probe {
    std::vector<double> latenciesMs;
    size_t failures = 0;
    StatusCode firstFailure = KT_OK;
};

// A client of the library on the address, with a reply time-out of 60 s;
// nullptr when it does not connect.
CommsConnection *ConnectClient(const std::string &address) {
    CommsConnection *client = nullptr;
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = reinterpret_cast<uintptr_t>(&client);
    connect.aSlot[1] = reinterpret_cast<uintptr_t>(address.c_str());
    connect.aSlot[3] = 60000;
    return KTComms(&connect) == KT_OK ? client : nullptr;
}

// The well-behaved client: echo transactions until the end, on a
// connection of its own (made again when it is lost).
void RunProbe(const std::string &address, Clock::time_point end, Probe *probe) {
    const std::string body(100, 'p');
    CommsConnection *client = ConnectClient(address);
    while (Clock::now() < end && client != nullptr) {
        std::string reply;
        const auto start = Clock::now();
        const StatusCode status = SendMessage(
            client, kEcho, body.data(), body.size(), 0,
            [](CommsConnection *c, void *d) {
                if (c != nullptr) *static_cast<std::string *>(d) = ReceiveMessage(c).sBody;
            },
            &reply, 3);
        probe->latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (status != KT_OK || reply != body) {
            if (probe->failures++ == 0) probe->firstFailure = status;
        }
        if (status == KT_ERR_COMMS_LOST || status == KT_ERR_COMMS_TIMEOUT) {
            CloseRaw(client);
            client = ConnectClient(address);
        }
    }
    if (client != nullptr) CloseRaw(client);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// One case: the attack runs in its own threads from the start of the
// window; the probe measures meanwhile; memory and processor time are
// sampled.
template <typename Attack>
void Case(const char *name, const std::string &address, Attack attack, int seconds = Seconds()) {
    const uint64_t residentBefore = ResidentKb();
    const double processorBefore = ProcessorSeconds();
    std::atomic<bool> running{true};
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::thread attacker([&] { attack(running); });
    Probe probe;
    uint64_t residentMost = residentBefore;
    std::thread sampler([&] {
        while (Clock::now() < end) {
            residentMost = std::max(residentMost, ResidentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    RunProbe(address, end, &probe);
    sampler.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double processor = (ProcessorSeconds() - processorBefore) / elapsed;
    running = false;
    attacker.join();
    std::printf("%-44s %6zu %9.2f %9.2f %9.1f %6zu (%d) %8.1f %7.2f\n", name, probe.latenciesMs.size(),
                Percentile(probe.latenciesMs, 0.5), Percentile(probe.latenciesMs, 0.99),
                Percentile(probe.latenciesMs, 1.0), probe.failures, probe.firstFailure,
                static_cast<double>(residentMost - residentBefore) / 1024.0, processor);
    std::fflush(stdout);
    // What the attack left behind settles before the next case.
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

}  // namespace

int main() {
    if (!kt::bench::BenchLibrary::Started()) {
        std::fprintf(stderr, "the library did not start\n");
        return 1;
    }
    CommsConnection *server = nullptr;
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    const char *address = "KTTCPIP:127.0.0.1:0";
    start.aSlot[0] = reinterpret_cast<uintptr_t>(&server);
    start.aSlot[1] = reinterpret_cast<uintptr_t>(address);
    start.aSlot[2] = PackU32(8, 1000);
    start.aSlot[3] = PackU32(1000, 0);
    if (KTComms(&start) != KT_OK || RegisterHandler(server, &Handler, kEcho, kSleep) != KT_OK) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    uint32_t port = 0;
    kt::comms::tcp::TcpServerPort(server, &port);
    const std::string serverAddress = "KTTCPIP:127.0.0.1:" + std::to_string(port);
    std::printf("%-44s %6s %9s %9s %9s %10s %8s %7s\n", "attack", "probes", "p50 ms", "p99 ms", "max ms",
                "failed", "+RSS MB", "CPU/s");

    Case("none (yardstick)", serverAddress, [](std::atomic<bool> &) {});

    Case("10 clients send 1000 x 8 KB ahead, never read", serverAddress, [&](std::atomic<bool> &running) {
        std::vector<std::thread> threads;
        for (int k = 0; k < 10; ++k) {
            threads.emplace_back([&] {
                const int fd = Connect(port);
                if (fd < 0) return;
                const std::string body(8192, 'n');
                for (uint16_t n = 0; n < 1000 && SendWhole(fd, DataFrame(n, kEcho, body, 3), running); ++n) {
                }
                while (running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                close(fd);
            });
        }
        for (std::thread &thread : threads) thread.join();
    });

    Case("1 client streams 8 KB requests behind a sleep", serverAddress, [&](std::atomic<bool> &running) {
        const int fd = Connect(port);
        if (fd < 0) return;
        // The sleep outlasts the window: the stream waits behind it throughout.
        SendWhole(fd, DataFrame(0, kSleep, U32(static_cast<uint32_t>(Seconds() * 1000 + 500)), 3), running);
        const std::string body(8192, 's');
        uint64_t sent = 0;
        for (uint16_t n = 1; sent < (300u << 20) && SendWhole(fd, DataFrame(n, kEcho, body, 3), running); ++n) {
            sent += body.size();
        }
        while (running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(fd);
    });

    Case("1500 sockets connect, never send (fd limit 2048)", serverAddress, [&](std::atomic<bool> &running) {
        rlimit old{};
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit lower = old;
        lower.rlim_cur = 2048;
        setrlimit(RLIMIT_NOFILE, &lower);
        // One descriptor kept for the new client at the end.
        int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        std::vector<int> silent;
        for (int n = 0; n < 1500 && running; ++n) {
            const int fd = Connect(port);
            if (fd < 0) break;  // this process (clients and server alike) is at its limit
            silent.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        close(spare);
        const int fresh = Connect(port);
        std::string answer = "no socket";
        if (fresh >= 0) {
            const std::string request = DataFrame(0, kEcho, "new");
            SendWhole(fresh, request, running);
            pollfd entry{fresh, POLLIN, 0};
            char byte = 0;
            if (poll(&entry, 1, 3000) > 0 && recv(fresh, &byte, 1, 0) == 1) {
                answer = byte == static_cast<char>(kt::comms::tcp::kFrameRefusal) ? "refusal byte"
                         : byte == static_cast<char>(kt::comms::tcp::kFrameAck) ? "served"
                                                                                 : "other byte";
            } else {
                answer = "silence (3 s)";
            }
            close(fresh);
        }
        std::printf("    %zu silent sockets connected; a new client at the limit gets: %s\n", silent.size(),
                    answer.c_str());
        while (running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int fd : silent) close(fd);
        setrlimit(RLIMIT_NOFILE, &old);
    }, Seconds() + 8);  // loopback connects here take about 3 ms each

    {
        const int fd = Connect(port);
        std::atomic<bool> running{true};
        SendWhole(fd, DataFrame(0, kEcho, "ok", 0xffffffffu), running);
        std::string bytes;
        char buffer[256];
        while (bytes.size() < 3 + 21 + 7) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 3000) <= 0) break;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        const size_t at = bytes.rfind(static_cast<char>(kt::comms::tcp::kFrameStatus));
        int32_t status = 1;
        if (at != std::string::npos && at + 7 <= bytes.size()) {
            status = static_cast<int32_t>(static_cast<uint8_t>(bytes[at + 3]) | static_cast<uint8_t>(bytes[at + 4]) << 8 |
                                          static_cast<uint8_t>(bytes[at + 5]) << 16 |
                                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 6])) << 24);
        }
        std::printf("version 0xffffffff, 2-byte echo: final status %d, %zu bytes back\n", status, bytes.size());
        close(fd);
    }
    std::printf("resident memory at the end: %.1f MB\n", static_cast<double>(ResidentKb()) / 1024.0);
    CloseRaw(server);
    return 0;
}
