// Sends arbitrary byte streams to a real TCP messaging server ("KTTCPIP:")
// in this process, as a peer would: the session layer above the frame
// parser makes a server-side connection from a session's first data frame,
// delivers requests to the handlers (whose replies go back as frames),
// refuses service ids, takes acknowledgements and bad-checksum reports of
// its own frames, and offers bytes that start no frame to the raw-stream
// handlers, one of which claims a stream at its first line end and answers
// it. Whatever the stream, the server must go on serving, and must close
// the session once the peer has closed its side.
//
// The server runs for the whole fuzzing process (its loop, resolver and
// worker threads are made once); each input is one connection, opened,
// fed, half-closed and read to its end before the input ends. The server
// drops a session as soon as its peer has closed its side, replies still
// to come included, so the stream is followed by a wait until the server
// has been quiet for a few milliseconds. The first byte sets how the
// stream is sent: bits 0-5 the size of its pieces (1 to 64 bytes; 1024 with
// bit 7 set), bit 6 a wait for quiet after each of the first pieces too
// (so that acknowledgements in the stream meet the frames they answer);
// the rest is the stream.
//
// Handlers: 3000-3009 echo the body as id + 1; 3010-3019 read at most 8
// bytes of the body, answer an empty id + 1 and end with the status that
// the body's first byte chooses. Raw handler (2601-2700): a stream that
// starts with "ping" is answered "pong\n" by the probe and not claimed;
// another is claimed at its first line end and answered "RAW:" and the
// line as id 2650, a line starting with "quit" closing the session.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_library.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_tcp_internal.h"

namespace {

using namespace kt::comms::tcp;

[[noreturn]] void Fail() { __builtin_trap(); }

// The longest a closed peer may wait for the server to close the session.
constexpr int kCloseWaitMs = 10000;
// The server has answered what it was sent when it stays quiet this long.
constexpr int kQuietMs = 5;
// Waits for quiet after at most this many pieces of one stream.
constexpr int kMaxPieceWaits = 8;

CommsConnection *gServer = nullptr;
uint32_t gPort = 0;

uint64_t Slot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

CommsRequest Block(uint32_t function, uint32_t version) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = function;
    return request;
}

// Code 4: opens (size 0) or reads the open message.
StatusCode Receive(CommsConnection *connection, void *buffer, uint64_t size, uint64_t *length, uint32_t *id) {
    CommsRequest request = Block(KT_COMMS_RECEIVE, 1);
    request.aSlot[1] = Slot(connection);
    request.aSlot[3] = size;
    request.aSlot[4] = Slot(buffer);
    const StatusCode status = KTComms(&request);
    if (length != nullptr) *length = request.aSlot[0];
    if (id != nullptr) *id = static_cast<uint32_t>(request.aSlot[2]);
    return status;
}

StatusCode Reply(CommsConnection *connection, uint32_t id, const void *body, uint64_t length) {
    CommsRequest request = Block(KT_COMMS_TRANSACT, 1);
    request.aSlot[0] = Slot(connection);
    request.aSlot[3] = id;
    request.aSlot[4] = length;
    request.aSlot[5] = Slot(body);
    request.aSlot[6] = KT_COMMS_SEND_ONLY;
    return KTComms(&request);
}

// True for the server handle (code 14 answers only there): service
// messages of the layer, which these handlers do not serve.
bool IsServerHandle(CommsConnection *connection) {
    CommsRequest request = Block(KT_COMMS_CONNECTION_ID, 1);
    request.aSlot[0] = Slot(connection);
    return KTComms(&request) == KT_OK;
}

StatusCode Echo(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = Receive(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    if (length == KT_COMMS_EMPTY_BODY) {
        status = Receive(connection, nullptr, KT_COMMS_EMPTY_BODY, nullptr, nullptr);
        return status == KT_OK ? Reply(connection, id + 1, nullptr, 0) : status;
    }
    std::string body(length, '\0');
    status = Receive(connection, body.data(), length, nullptr, nullptr);
    return status == KT_OK ? Reply(connection, id + 1, body.data(), body.size()) : status;
}

StatusCode ReadPart(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    static const StatusCode kEnds[] = {KT_OK, 1, -1, KT_ERR_COMMS_BAD_VALUE, KT_ERR_NO_MEMORY, KT_ERR_COMMS_NOT_SERVED};
    uint64_t length = 0;
    uint32_t id = 0;
    const StatusCode status = Receive(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    uint8_t part[8] = {};
    if (length != KT_COMMS_EMPTY_BODY && length != 0) {
        Receive(connection, part, length < sizeof part ? length : sizeof part, nullptr, nullptr);
    }
    Reply(connection, id + 1, nullptr, 0);
    return kEnds[part[0] % (sizeof kEnds / sizeof kEnds[0])];
}

StatusCode RawLines(CommsConnection *connection) {
    CommsRequest request = Block(KT_COMMS_RAW_DETAILS, 1);
    request.aSlot[0] = Slot(connection);
    if (KTComms(&request) != KT_OK) return KT_ERR_COMMS_NOT_SERVED;
    const auto id = static_cast<uint32_t>(request.aSlot[1]);
    const std::string data(reinterpret_cast<const char *>(request.aSlot[2]), request.aSlot[3]);
    if (id == kRawFirstChunk || id == kRawFurtherChunk) {
        if (data.rfind("ping", 0) == 0) {
            auto send = reinterpret_cast<CommsRawSendFn>(request.aSlot[6]);
            if (send != nullptr) send(reinterpret_cast<void *>(request.aSlot[7]), "pong\n", 5);
            return KT_ERR_COMMS_NOT_SERVED;
        }
        return data.find('\n') != std::string::npos ? kProbeClaim : kProbeMore;
    }
    if (id != kRawStreamId) return KT_ERR_COMMS_NOT_SERVED;
    const std::string answer = "RAW:" + data;
    const StatusCode status = Reply(connection, 2650, answer.data(), answer.size());
    if (status != KT_OK) return status;
    return data.rfind("quit", 0) == 0 ? kRawCloseSession : KT_OK;
}

// A handler runs in the server's threads: no exception may leave it.
template <CommsHandler Handler>
StatusCode Guarded(CommsConnection *connection) {
    try {
        return Handler(connection);
    } catch (...) {
        return KT_ERR_NO_MEMORY;
    }
}

bool Register(CommsHandler handler, uint64_t lowest, uint64_t highest, uint64_t rawStateSize) {
    CommsRequest request = Block(KT_COMMS_REGISTER, 5);
    request.aSlot[0] = Slot(gServer);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    request.aSlot[2] = lowest;
    request.aSlot[3] = highest;
    request.aSlot[4] = rawStateSize;
    return KTComms(&request) == KT_OK;
}

bool StartServer() {
    CommsRequest start = Block(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = Slot(&gServer);
    start.aSlot[1] = Slot("KTTCPIP:127.0.0.1:0");
    start.aSlot[2] = 4 | (uint64_t{64} << 32);  // workers | clients
    start.aSlot[3] = 64;                        // client ceiling
    if (KTComms(&start) != KT_OK || gServer == nullptr) return false;
    return Register(&Guarded<Echo>, 3000, 3009, 0) && Register(&Guarded<ReadPart>, 3010, 3019, 0) &&
           Register(&Guarded<RawLines>, kFirstRawId, kLastRawId, 32) && TcpServerPort(gServer, &gPort) == KT_OK;
}

// At the end of the process the server stops before anything it uses goes.
void StopServer() {
    CommsRequest close = Block(KT_COMMS_CLOSE, 1);
    close.aSlot[0] = Slot(gServer);
    KTComms(&close);
}

int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(gPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what the server has sent so far (waitMs 0), or until it closes
// (false when it has not closed within waitMs).
bool Drain(int fd, int waitMs) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, waitMs);
        if (ready == 0) return waitMs == 0;
        if (ready < 0) return false;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

// Reads what the server sends until it has been quiet for kQuietMs; false
// when it closed the session or the read failed.
bool AwaitQuiet(int fd) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, kQuietMs);
        if (ready == 0) return true;
        if (ready < 0) return false;
        char buffer[4096];
        if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return false;
    }
}

bool SendAll(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!StartServer()) Fail();
    atexit(StopServer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = (data[0] & 0x80) != 0 ? 1024 : 1 + (data[0] & 0x3f);
    int pieceWaits = (data[0] & 0x40) != 0 ? kMaxPieceWaits : 0;
    const int fd = Connect();
    if (fd < 0) Fail();
    bool open = true;
    for (size_t at = 1; open && at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        open = SendAll(fd, data + at, n);
        if (open && pieceWaits > 0 && at + n < size) {
            --pieceWaits;
            open = AwaitQuiet(fd);
        } else if (open) {
            open = Drain(fd, 0);
        }
    }
    if (open) AwaitQuiet(fd);
    // The server has closed the session (after bad input) or must close it
    // now that the peer has closed its side.
    shutdown(fd, SHUT_WR);
    const bool closed = Drain(fd, kCloseWaitMs);
    close(fd);
    if (!closed) Fail();
    return 0;
}
