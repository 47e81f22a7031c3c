// Sends a real TCP messaging server ("KTTCPIP:") in this process several
// well-formed requests at once, as a client that does not wait for each
// answer would, cut into pieces at points the input chooses: however the
// bytes arrive, every request must get exactly its own answer, in order,
// and every data frame its acknowledgement.
//
// The input is a list of requests, each a kind byte and a length byte
// followed by that many body bytes (at most 63): kind 0 an echo (3000,
// answered with the body as 3001 and status 0), 1 a status (3010, answered
// with the status its body's first byte chooses), 2 an id no handler serves
// (3050, answered -2465), 3 a message of id 0 (for the request running when
// it arrives, or dropped; never answered), 4 a body the messaging layer does
// not take (0x40000 bytes, answered -2468; at most kMaxLargeBodies of them,
// later ones are echoes: each costs the time of a whole input of the other
// kinds). After the list, each further
// byte is a cut point (its value times the stream's length / 256); pieces
// are sent one by one, with a short pause after every other one.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
#include "support/writers/tcp_frame_bytes.h"

namespace fuzz_tcp_pipeline {

using namespace kt::comms::tcp;
using namespace kt::test::tcp_bytes;
using kt::fuzz::Check;
using kt::fuzz::Fail;

constexpr uint32_t kEcho = 3000;
constexpr uint32_t kStatus = 3010;
constexpr uint32_t kUnserved = 3050;
constexpr size_t kMaxRequests = 24;
constexpr size_t kMaxCuts = 16;
constexpr size_t kMaxLargeBodies = 2;
constexpr int kAnswerWaitMs = 20000;
constexpr int kPauseMs = 1;
// The statuses the status handler answers, by the body's first byte.
constexpr int32_t kStatuses[] = {KT_OK, 1, -1, KT_ERR_COMMS_BAD_VALUE, -5000};

CommsConnection *gServer = nullptr;
uint32_t gPort = 0;

StatusCode Echo(CommsConnection *connection) {
    if (kt::test::IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = kt::test::ReceiveBytes(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    if (length == KT_COMMS_EMPTY_BODY) {
        status = kt::test::ReceiveBytes(connection, nullptr, KT_COMMS_EMPTY_BODY);
        return status == KT_OK ? kt::test::SendReply(connection, id + 1, {}) : status;
    }
    std::string body(length, '\0');
    status = kt::test::ReceiveBytes(connection, body.data(), length);
    return status == KT_OK ? kt::test::SendReply(connection, id + 1, body) : status;
}

StatusCode Status(CommsConnection *connection) {
    if (kt::test::IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    uint64_t length = 0;
    StatusCode status = kt::test::ReceiveBytes(connection, nullptr, 0, &length);
    if (status != KT_OK) return status;
    uint8_t first = 0;
    if (length != KT_COMMS_EMPTY_BODY && length != 0) {
        status = kt::test::ReceiveBytes(connection, &first, 1);
        if (status != KT_OK) return status;
    }
    return kStatuses[first % (sizeof kStatuses / sizeof kStatuses[0])];
}

bool StartServer() {
    CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = kt::test::AsSlot(&gServer);
    start.aSlot[1] = kt::test::AsSlot("KTTCPIP:127.0.0.1:0");
    start.aSlot[2] = kt::test::PackU32(4, 64);  // workers | clients
    start.aSlot[3] = 64;                        // client ceiling
    if (KTComms(&start) != KT_OK || gServer == nullptr) return false;
    using kt::test::Guarded;
    return kt::test::RegisterHandler(gServer, &Guarded<Echo>, kEcho, kEcho) == KT_OK &&
           kt::test::RegisterHandler(gServer, &Guarded<Status>, kStatus, kStatus) == KT_OK &&
           TcpServerPort(gServer, &gPort) == KT_OK;
}

void StopServer() { kt::test::CloseRaw(gServer); }

// What the server sends for one request, acknowledgements aside.
struct Answer {
    uint32_t id;  // 0: the final status
    std::string body;
    int32_t status;
    bool operator==(const Answer &other) const {
        return id == other.id && body == other.body && status == other.status;
    }
};

// The stream of requests the input lists, their expected answers and the
// number of data frames.
struct Script {
    std::string stream;
    std::vector<Answer> answers;
    size_t finals = 0;
    uint16_t frames = 0;
    size_t end = 0;  // where the cut points begin
};

Script ReadScript(const uint8_t *data, size_t size) {
    Script script;
    size_t at = 0;
    size_t largeBodies = 0;
    while (at + 2 <= size && script.frames < kMaxRequests) {
        uint8_t kind = data[at] % 5;
        if (kind == 4 && largeBodies++ >= kMaxLargeBodies) kind = 0;
        const size_t length = data[at + 1] & 0x3f;
        at += 2;
        if (at + length > size) break;
        std::string body(reinterpret_cast<const char *>(data + at), length);
        at += length;
        const uint16_t sequence = script.frames++;
        switch (kind) {
        case 0:
            script.stream += DataFrame(sequence, kEcho, body, 3);
            script.answers.push_back(Answer{kEcho + 1, body, 0});
            script.answers.push_back(Answer{0, "", KT_OK});
            break;
        case 1: {
            script.stream += DataFrame(sequence, kStatus, body, 3);
            const uint8_t first = body.empty() ? 0 : static_cast<uint8_t>(body[0]);
            script.answers.push_back(Answer{0, "", kStatuses[first % (sizeof kStatuses / sizeof kStatuses[0])]});
            break;
        }
        case 2:
            script.stream += DataFrame(sequence, kUnserved, body, 3);
            script.answers.push_back(Answer{0, "", KT_ERR_COMMS_NOT_SERVED});
            break;
        case 3:
            script.stream += DataFrame(sequence, 0, body, 3);
            continue;
        default:
            script.stream += DataFrame(sequence, kEcho, std::string(KT_COMMS_MAX_BODY, static_cast<char>(length)), 3);
            script.answers.push_back(Answer{0, "", KT_ERR_COMMS_TOO_LARGE});
            break;
        }
        ++script.finals;
    }
    script.end = at;
    return script;
}

// Exactly n bytes, or fewer when the server closed or was silent too long
// (a signal, as libFuzzer's time-out alarm, does not end the wait).
std::string ReadBytes(int fd, size_t n) { return kt::test::ReceiveUpTo(fd, n, kAnswerWaitMs); }

uint32_t U32At(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// Reads the server's frames until `finals` final statuses have come; the
// acknowledged sequences go to *acks. Fails on anything else.
std::vector<Answer> ReadAnswers(int fd, size_t finals, std::vector<uint16_t> *acks) {
    std::vector<Answer> answers;
    size_t seen = 0;
    while (seen < finals) {
        const std::string type = ReadBytes(fd, 1);
        Check(type.size() == 1);
        switch (static_cast<uint8_t>(type[0])) {
        case kKeepAlive: break;
        case kFrameAck: {
            const std::string sequence = ReadBytes(fd, 2);
            Check(sequence.size() == 2);
            acks->push_back(static_cast<uint16_t>(static_cast<uint8_t>(sequence[0]) |
                                                  static_cast<uint8_t>(sequence[1]) << 8));
            break;
        }
        case kFrameStatus: {
            const std::string rest = ReadBytes(fd, 6);
            Check(rest.size() == 6);
            answers.push_back(Answer{0, "", static_cast<int32_t>(U32At(rest, 2))});
            ++seen;
            break;
        }
        case kFrameData: {
            const std::string header = ReadBytes(fd, kDataHeaderSize - 1);
            Check(header.size() == kDataHeaderSize - 1);
            const uint32_t total = U32At(header, 2);
            Check(total >= kDataHeaderSize && total - kDataHeaderSize <= kMaxPayload);
            const std::string body = ReadBytes(fd, total - kDataHeaderSize);
            Check(body.size() == total - kDataHeaderSize);
            answers.push_back(Answer{U32At(header, 10), body, 0});
            break;
        }
        default: Fail();
        }
    }
    return answers;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!StartServer()) Fail();
    atexit(StopServer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Script script = ReadScript(data, size);
    if (script.frames == 0) return 0;
    std::vector<size_t> cuts;
    for (size_t at = script.end; at < size && cuts.size() < kMaxCuts; ++at) {
        cuts.push_back(script.stream.size() * data[at] / 256);
    }
    cuts.push_back(script.stream.size());
    std::sort(cuts.begin(), cuts.end());

    const int fd = kt::test::ConnectLoopback(gPort);
    if (fd < 0) Fail();
    size_t sent = 0;
    for (size_t n = 0; n < cuts.size(); ++n) {
        if (cuts[n] <= sent) continue;
        Check(kt::test::SendAll(fd, script.stream.data() + sent, cuts[n] - sent));
        sent = cuts[n];
        if (n % 2 == 1) poll(nullptr, 0, kPauseMs);
    }
    std::vector<uint16_t> acks;
    const std::vector<Answer> answers = ReadAnswers(fd, script.finals, &acks);
    close(fd);
    Check(answers == script.answers);
    // Every data frame is acknowledged once, in order; the acknowledgement
    // of the last ones may still be on its way.
    for (size_t n = 0; n < acks.size(); ++n) Check(acks[n] == n);
    return 0;
}

}  // namespace fuzz_tcp_pipeline
