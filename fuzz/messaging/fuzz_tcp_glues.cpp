// Sends requests with arbitrary bodies to the real server glues of a TCP
// messaging server ("KTTCPIP:") in this process, as a remote client would:
// housekeeping (1400-1416), the single-line search (2200-2202), the
// drill-down (1200-1300), the verification engine (2801-2900) and the USPS
// component (2901-3000), on a server without data sets. Each request must
// end with its own final status, whatever its body, and the server must go
// on serving the requests behind it on the same connection.
//
// The input is a list of requests, each a range byte (which glue), an id
// byte (the offset in its range), a version byte, a length byte and that
// many body bytes. The requests go in one stream, in pieces of as many
// bytes as the first byte of the input says (1 to 256).
//
// The fuzz configuration lists no administering peers, so the requests
// that change files or data are refused here as from any remote peer.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house_glue.h"
#include "kt_sieve_glue.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_vireon_glue.h"
#include "kt_vru.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/loopback_socket.h"
#include "support/writers/tcp_frame_bytes.h"

namespace fuzz_tcp_glues {

using namespace kt::comms::tcp;
using namespace kt::test::tcp_bytes;
using kt::fuzz::Check;
using kt::fuzz::Fail;

constexpr size_t kMaxRequests = 16;
constexpr int kAnswerWaitMs = 20000;

// The glues' ranges: first id and how many ids of it are tried.
struct Range {
    uint32_t first;
    uint32_t count;
};
constexpr Range kRanges[] = {
    {1400, 17}, {2200, 3}, {KT_SIG_MSG_FIRST, 101}, {KT_VRG_MSG_FIRST, 100}, {KT_VRU_MSG_FIRST, 100},
};

CommsConnection *gServer = nullptr;
uint32_t gPort = 0;

bool StartServer() {
    CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = kt::test::AsSlot(&gServer);
    start.aSlot[1] = kt::test::AsSlot("KTTCPIP:127.0.0.1:0");
    start.aSlot[2] = kt::test::PackU32(4, 64);  // workers | clients
    start.aSlot[3] = 64;                        // client ceiling
    if (KTComms(&start) != KT_OK || gServer == nullptr) return false;
    return KTHousekeepingServerGlue(gServer) == KT_OK && KTMorvaneServerGlue(gServer) == KT_OK &&
           KTSieveServerGlue(gServer) == KT_OK && KTVireonServerGlue(gServer) == KT_OK &&
           TcpServerPort(gServer, &gPort) == KT_OK;
}

void StopServer() { kt::test::CloseRaw(gServer); }

// Exactly n bytes, or fewer when the server closed or was silent too long
// (a signal, as libFuzzer's time-out alarm, does not end the wait).
std::string ReadBytes(int fd, size_t n) { return kt::test::ReceiveUpTo(fd, n, kAnswerWaitMs); }

// Reads frames until `finals` final statuses have come; any other frame
// than a data, status, acknowledgement or keep-alive fails.
void AwaitFinals(int fd, size_t finals) {
    size_t seen = 0;
    while (seen < finals) {
        const std::string type = ReadBytes(fd, 1);
        Check(type.size() == 1);
        switch (static_cast<uint8_t>(type[0])) {
        case kKeepAlive: break;
        case kFrameAck: Check(ReadBytes(fd, 2).size() == 2); break;
        case kFrameStatus:
            Check(ReadBytes(fd, 6).size() == 6);
            ++seen;
            break;
        case kFrameData: {
            const std::string header = ReadBytes(fd, kDataHeaderSize - 1);
            Check(header.size() == kDataHeaderSize - 1);
            uint32_t total = 0;
            for (size_t i = 0; i < 4; ++i) total |= static_cast<uint32_t>(static_cast<uint8_t>(header[2 + i])) << (8 * i);
            Check(total >= kDataHeaderSize && total - kDataHeaderSize <= kMaxPayload);
            Check(ReadBytes(fd, total - kDataHeaderSize).size() == total - kDataHeaderSize);
            break;
        }
        default: Fail();
        }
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
    const size_t piece = 1 + data[0];
    std::string stream;
    size_t requests = 0;
    for (size_t at = 1; at + 4 <= size && requests < kMaxRequests;) {
        const Range &range = kRanges[data[at] % (sizeof kRanges / sizeof kRanges[0])];
        const uint32_t id = range.first + data[at + 1] % range.count;
        const uint32_t version = data[at + 2] % 5;
        const size_t length = data[at + 3];
        at += 4;
        if (at + length > size) break;
        stream += DataFrame(static_cast<uint16_t>(requests), id, std::string(reinterpret_cast<const char *>(data + at), length),
                            version);
        at += length;
        ++requests;
    }
    if (requests == 0) return 0;
    const int fd = kt::test::ConnectLoopback(gPort);
    if (fd < 0) Fail();
    for (size_t at = 0; at < stream.size(); at += piece) {
        Check(kt::test::SendAll(fd, stream.data() + at, std::min(piece, stream.size() - at)));
    }
    AwaitFinals(fd, requests);
    close(fd);
    return 0;
}

}  // namespace fuzz_tcp_glues
