// Runs a verification search transaction of the client against a server
// that answers with arbitrary messages: reply pieces (2857) joined until
// the last piece (2851) rebuilds the matches, progress messages (2852)
// checked against the overall time limit (which may ask the server to
// stop), the start of the search (2853), a ZIP answer (2855), log texts
// (2856) and ids the client does not know. Whatever arrives, the
// transaction must end with a status and the instance must hold only
// whole records: texts terminated in their fields, counts within their
// arrays, data position lists ended.
//
// The server is a messaging server in this process ("KTLOCAL:"), serving
// inline. Input: byte 0 chooses the final status, byte 1 the overall time
// limit (none, passed, far away) and the kind of instance (plain GBR,
// certified FRX, certified USA); then replies, each a byte choosing the
// reply id, a u16 length (little-endian, cut to what is left) and the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_scripted_replies.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "messaging/comms_calls.h"
#include "support/hosts/comms_calls.h"
#include "support/fuzz/vrc_reply_fuzz_driver.h"
#include "verify/client/vrc_entry.h"

namespace fuzz_vrc_reply_pieces {

using kt::fuzz::Check;
using kt::fuzz::Script;
using kt::fuzz::ScriptedReply;
using kt::test::AsSlot;
using kt::test::CommsBlock;

constexpr const char *kServerAddress = "KTLOCAL:fuzzvrcpieces";
constexpr uint32_t kSearchMessage = 2803;
constexpr uint32_t kReplyIds[] = {2857, 2857, 2851, 2852, 2853, 2855, 2856, 2899};
constexpr StatusCode kStatuses[] = {KT_OK, KT_ERR_COMMS_NOT_SERVED, -8709, 1};
constexpr int64_t kTimeLimits[] = {0, -1, 3600000};
constexpr size_t kMaxReplies = 48;

Script gScript;
CommsConnection *gServer = nullptr;
CommsConnection *gClient = nullptr;

StatusCode Serve(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    if (kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id) != KT_OK) return KT_OK;
    if (length == KT_COMMS_EMPTY_BODY) {
        kt::comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    } else if (length != 0) {
        std::vector<uint8_t> request(length);
        kt::comms::ReceiveBody(connection, request.data(), length);
    }
    for (const ScriptedReply &reply : gScript.replies) {
        if (kt::test::SendReply(connection, reply.id, reply.body, 1) != KT_OK) break;
    }
    return gScript.status;
}

struct Connection {
    Connection() {
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&gServer);
        start.aSlot[1] = AsSlot(kServerAddress);
        start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
        start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
        if (KTComms(&start) != KT_OK) return;
        if (kt::test::RegisterHandler(gServer, &Serve, 2801, 2900) != KT_OK) return;
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&gClient);
        connect.aSlot[1] = AsSlot(kServerAddress);
        ready = KTComms(&connect) == KT_OK;
    }
    bool ok() const { return ready; }
    bool ready = false;
};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    kt::fuzz::StaticHost<Connection>();
    gScript.status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
    gScript.replies = kt::fuzz::ScriptReplies(data, size, 2, kMaxReplies, [](uint8_t b) {
        return kReplyIds[b % (sizeof kReplyIds / sizeof kReplyIds[0])];
    });

    auto *instance = static_cast<VRCInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(VRCInstance)));
    if (instance == nullptr) return 0;
    static const uint32_t kCountries[] = {1, 8, 14};
    const int kind = (data[1] >> 2) % 3;
    instance->dwEngineCountry = kCountries[kind];
    instance->tSettings.bCertification = kind != 0 ? 1 : 0;
    instance->tSettings.iBatchTimeout = kTimeLimits[data[1] % 3];
    instance->ptConnection = gClient;
    SuppressionSetEntry sets[2]{};
    sets[0].qwRuleCount = 2;
    sets[1].qwRuleCount = kVrcSuppressionRules;
    uint64_t searched[2] = {0, 1};
    instance->tSettings.ptSuppressionSets = sets;
    instance->tSettings.qwSuppressionSetCount = 2;
    instance->tSettings.pqwSearchedSets = searched;
    instance->tSettings.qwSearchedSetCount = 2;
    Token tokens[2];
    std::memset(tokens, 0, sizeof tokens);
    std::strcpy(tokens[1].sText, "12 HIGH STREET");
    instance->tSearch.ptTokens = tokens;
    instance->tSearch.dwTokenCount = 2;

    kt::vrc::TransactWithEngine(instance, kSearchMessage, "search", 7);
    const VrcSearchState &search = instance->tSearch;
    Check(instance->qwChunkLength <= instance->qwChunkCapacity);
    Check(kt::test::VrcFuzzTerminated(search.sReplyHeader));
    Check(search.qwMatchCount <= search.qwMatchCapacity);
    for (uint64_t i = 0; i < search.qwMatchCount; ++i) Check(kt::test::VrcFuzzMatchSound(search.ptMatches[i]));
    Check(kt::test::VrcFuzzPositionsEnded(instance->aqwDataPositions));

    instance->tSearch.ptTokens = nullptr;
    instance->tSearch.dwTokenCount = 0;
    instance->tSettings.ptSuppressionSets = nullptr;
    instance->tSettings.pqwSearchedSets = nullptr;
    DestroyMatches(instance);
    KTFreeFixed(instance->pbyReceive);
    KTFreeFixed(instance->pbyChunks);
    KTFreeFixed(instance);
    return 0;
}

}  // namespace fuzz_vrc_reply_pieces
