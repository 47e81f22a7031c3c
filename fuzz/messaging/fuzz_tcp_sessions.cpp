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
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/comms_test_handlers.h"
#include "support/hosts/loopback_socket.h"

namespace fuzz_tcp_sessions {

using namespace kt::comms::tcp;
using kt::fuzz::Fail;
using kt::test::AsSlot;
using kt::test::CommsBlock;
using kt::test::IsServerHandle;
using kt::test::ReceiveBytes;
using kt::test::SendReply;

// The longest a closed peer may wait for the server to close the session.
constexpr int kCloseWaitMs = 10000;
// The server has answered what it was sent when it stays quiet this long.
constexpr int kQuietMs = 5;
// Waits for quiet after at most this many pieces of one stream.
constexpr int kMaxPieceWaits = 8;

CommsConnection *gServer = nullptr;
uint32_t gPort = 0;

StatusCode Echo(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = ReceiveBytes(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    if (length == KT_COMMS_EMPTY_BODY) {
        status = ReceiveBytes(connection, nullptr, KT_COMMS_EMPTY_BODY);
        return status == KT_OK ? SendReply(connection, id + 1, {}) : status;
    }
    std::string body(length, '\0');
    status = ReceiveBytes(connection, body.data(), length);
    return status == KT_OK ? SendReply(connection, id + 1, body) : status;
}

StatusCode ReadPart(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    static const StatusCode kEnds[] = {KT_OK, 1, -1, KT_ERR_COMMS_BAD_VALUE, KT_ERR_NO_MEMORY, KT_ERR_COMMS_NOT_SERVED};
    uint64_t length = 0;
    uint32_t id = 0;
    const StatusCode status = ReceiveBytes(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    uint8_t part[8] = {};
    if (length != KT_COMMS_EMPTY_BODY && length != 0) {
        ReceiveBytes(connection, part, length < sizeof part ? length : sizeof part);
    }
    SendReply(connection, id + 1, {});
    return kEnds[part[0] % (sizeof kEnds / sizeof kEnds[0])];
}

bool Register(CommsHandler handler, uint64_t lowest, uint64_t highest, uint64_t rawStateSize) {
    return kt::test::RegisterHandler(gServer, handler, lowest, highest, nullptr, nullptr, rawStateSize) == KT_OK;
}

bool StartServer() {
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&gServer);
    start.aSlot[1] = AsSlot("KTTCPIP:127.0.0.1:0");
    start.aSlot[2] = kt::test::PackU32(4, 64);  // workers | clients
    start.aSlot[3] = 64;                        // client ceiling
    if (KTComms(&start) != KT_OK || gServer == nullptr) return false;
    using kt::test::Guarded;
    return Register(&Guarded<Echo>, 3000, 3009, 0) && Register(&Guarded<ReadPart>, 3010, 3019, 0) &&
           Register(&Guarded<kt::test::RawLineHandler>, kFirstRawId, kLastRawId, 32) &&
           TcpServerPort(gServer, &gPort) == KT_OK;
}

// At the end of the process the server stops before anything it uses goes.
void StopServer() { kt::test::CloseRaw(gServer); }

// Reads what the server has sent so far (waitMs 0), or until it closes
// (false when it has not closed within waitMs). Here and below a signal
// (libFuzzer's time-out alarm) does not end a wait.
bool Drain(int fd, int waitMs) {
    for (;;) {
        const int ready = kt::test::AwaitReadable(fd, waitMs);
        if (ready == 0) return waitMs == 0;
        if (ready < 0) return false;
        char buffer[4096];
        const ssize_t n = kt::test::ReceiveSome(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

// Reads what the server sends until it has been quiet for kQuietMs; false
// when it closed the session or the read failed.
bool AwaitQuiet(int fd) {
    for (;;) {
        const int ready = kt::test::AwaitReadable(fd, kQuietMs);
        if (ready == 0) return true;
        if (ready < 0) return false;
        char buffer[4096];
        if (kt::test::ReceiveSome(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return false;
    }
}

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
    const int fd = kt::test::ConnectLoopback(gPort);
    if (fd < 0) Fail();
    bool open = true;
    for (size_t at = 1; open && at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        open = kt::test::SendAll(fd, data + at, n);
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

}  // namespace fuzz_tcp_sessions
