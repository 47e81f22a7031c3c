// Runs Overlay client requests against a server that answers one of them
// with arbitrary replies: the create reply (1652), set lists (1654, 1658)
// and lookup results (1657) come from the input, so that every reply
// reader of the client reads bytes from the peer. Whatever arrives, the
// request must end with a status, and what it hands out must be whole:
// every text terminated and within its width, every array as long as its
// count, every value's field one of its set's fields or none.
//
// The server is a messaging server in this process ("KTLOCAL:"), serving
// inline; the requests before the fuzzed one get fixed good answers. A
// client plugin table with a client set and a suppression plugin is
// installed, so that the client pass runs over what the results hold.
//
// Input: byte 0 chooses the request, byte 1 the final status; then
// replies, each a byte choosing the reply id, a u16 length (little-endian,
// cut to what is left) and the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_scripted_replies.h"
#include "fuzz/fuzz_library.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "messaging/comms_calls.h"
#include "overlay/client/dcp_client.h"
#include "support/hosts/comms_calls.h"

namespace fuzz_dcp_client_replies {

using kt::fuzz::Check;
using kt::fuzz::Fail;
using kt::test::AsSlot;

constexpr const char *kServerAddress = "KTLOCAL:fuzzdcp";
constexpr size_t kListTextMax = 1023;
constexpr size_t kResultTextMax = 99;

using kt::fuzz::Script;
using kt::fuzz::ScriptedReply;

Script gScript;
CommsConnection *gClientConnection = nullptr;
OverlayClient *gClient = nullptr;

std::string U16(uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
            static_cast<char>(v >> 24)};
}
std::string T(const char *text) { return std::string(text) + '\0'; }

// Two server sets: "ONE" (one field) and "SUP" (fields of both kinds and a
// rule, completed by the suppression plugin).
std::string CannedList() {
    return U32(2) + T("ONE") + T("One") + T("") + U32(1) + T("V") + T("Value") + U32(8) + U32(0) + T("") + U16(0) +
           T("") + U16(0) + U16(0) + T("SUP") + T("Supp") + T("ads") + U32(2) + T("S") + T("Server") + U32(1) +
           U32(0) + T("") + U16(0) + T("C") + T("Client") + U32(1) + U32(0) + T("") + U16(1) + T("") + U16(0) +
           U16(1) + T("rule");
}

// Walks what a lookup hands a plugin: every item and value.
void WalkResult(const OverlayResult *result) {
    const OverlaySetInfo *set = result->ptSet;
    Check(set != nullptr);
    Check(result->qwItemCount == 0 || result->ptItems != nullptr);
    for (uint64_t i = 0; i < result->qwItemCount; ++i) {
        const OverlayItem &item = result->ptItems[i];
        Check(item.qwValueCount == 0 || item.ptValues != nullptr);
        for (uint64_t v = 0; v < item.qwValueCount; ++v) {
            const OverlayValue &value = item.ptValues[v];
            Check(value.psValue != nullptr && std::strlen(value.psValue) <= kResultTextMax);
            const OverlayFieldInfo *field = value.uField.ptInfo;
            Check(field == nullptr || (field >= set->ptFields && field < set->ptFields + set->qwFieldCount));
        }
    }
}

// A client plugin computing one value; also serves as the suppression
// plugin, walking the server's result it completes.
StatusCode FuzzPlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_DESCRIBE) {
        auto *set = static_cast<OverlaySetInfo *>(record);
        set->psCode = kt::overlay::dcp::StoreText("CLI");
        return set->psCode != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
    }
    if (request != KT_DCP_PLUGIN_COMPUTE) return KT_OK;
    auto *lookup = static_cast<OverlayLookupRequest *>(record);
    Check(lookup->ptResult->ptSet == lookup->ptSet);
    WalkResult(lookup->ptResult);
    return KT_OK;
}

const OverlayClientPluginRow kTable[] = {
    {"GBR", "CLI", &FuzzPlugin}, {nullptr, nullptr, nullptr}, {"GBR", "", &FuzzPlugin}, {nullptr, nullptr, nullptr}};

OverlayRequest Block(uint32_t code, void *handle, std::initializer_list<uint64_t> slots = {}) {
    OverlayRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = code;
    request.pvHandle = handle;
    size_t i = 0;
    for (uint64_t slot : slots) request.aSlot[i++] = slot;
    return request;
}

void Answer(CommsConnection *connection, uint32_t id, const std::string &body) {
    kt::test::SendReply(connection, id, body, 0);
}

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
    if (id == gScript.target) {
        for (const ScriptedReply &reply : gScript.replies) {
            if (kt::test::SendReply(connection, reply.id, reply.body, 0) != KT_OK) break;
        }
        return gScript.status;
    }
    switch (id) {
    case 1602: Answer(connection, 1652, U32(1)); break;
    case 1604: Answer(connection, 1654, CannedList()); break;
    case 1607: Answer(connection, 1657, U32(0)); break;
    case 1608: Answer(connection, 1658, CannedList()); break;
    default: break;
    }
    return KT_OK;
}

bool StartServerAndClient() {
    CommsConnection *server = nullptr;
    CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&server);
    start.aSlot[1] = AsSlot(kServerAddress);
    start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
    start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
    if (KTComms(&start) != KT_OK) return false;
    if (kt::test::RegisterHandler(server, &Serve, 1601, 1700) != KT_OK) return false;
    CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&gClientConnection);
    connect.aSlot[1] = AsSlot(kServerAddress);
    if (KTComms(&connect) != KT_OK) return false;
    kt::overlay::dcp::SetClientPluginTable(kTable);
    OverlayRequest startup = Block(KT_DCP_STARTUP, &gClient, {AsSlot(gClientConnection)});
    return KTDCPApi(&startup) == KT_OK && gClient != nullptr;
}

void CheckText(const char *text, size_t max, bool mayBeNull) {
    if (text == nullptr) return Check(mayBeNull);
    Check(std::strlen(text) <= max);
}

void CheckSets(const OverlaySetInfo *sets, uint64_t count) {
    Check(count == 0 || sets != nullptr);
    for (uint64_t i = 0; i < count; ++i) {
        const OverlaySetInfo &set = sets[i];
        CheckText(set.psCode, kListTextMax, false);
        CheckText(set.psName, kListTextMax, set.qwPlugin != 0);
        CheckText(set.psIdentity, kListTextMax, true);
        CheckText(set.psSubsetFile, kListTextMax, true);
        Check(set.qwFieldCount == 0 || set.ptFields != nullptr);
        for (uint64_t f = 0; f < set.qwFieldCount; ++f) {
            CheckText(set.ptFields[f].psCode, kListTextMax, false);
            CheckText(set.ptFields[f].psName, kListTextMax, false);
            CheckText(set.ptFields[f].psFormat, kListTextMax, false);
        }
        Check(set.qwSubsetCount == 0 || set.ptSubsets != nullptr);
        for (uint64_t s = 0; s < set.qwSubsetCount; ++s) {
            CheckText(set.ptSubsets[s].psCode, kListTextMax, false);
            CheckText(set.ptSubsets[s].psName, kListTextMax, false);
        }
        Check(set.qwRuleCount == 0 || (set.ppsRules != nullptr && set.qwPlugin != 0));
        for (uint64_t r = 0; r < set.qwRuleCount; ++r) CheckText(set.ppsRules[r], kListTextMax, false);
    }
}

OverlayHandle *CreateHandle() {
    OverlayRequest request = Block(KT_DCP_CREATE, gClient, {AsSlot("GBR"), AsSlot("044")});
    const StatusCode status = KTDCPApi(&request);
    auto *handle = reinterpret_cast<OverlayHandle *>(request.aSlot[2]);
    Check((status == KT_OK) == (handle != nullptr));
    return handle;
}

void Destroy(OverlayHandle *handle) {
    OverlayRequest request = Block(KT_DCP_DESTROY, handle);
    KTDCPApi(&request);
}

StatusCode List(OverlayHandle *handle) {
    OverlayRequest request = Block(KT_DCP_LIST, handle);
    const StatusCode status = KTDCPApi(&request);
    if (status != KT_OK) Check(request.aSlot[0] == 0 && request.aSlot[1] == 0);
    CheckSets(reinterpret_cast<const OverlaySetInfo *>(request.aSlot[1]), request.aSlot[0]);
    return status;
}

void Lookup(OverlayHandle *handle) {
    if (handle == nullptr) return;
    for (const char *code : {"ONE", "SUP", "CLI"}) {
        OverlayRequest open = Block(KT_DCP_OPEN_SET, handle, {AsSlot(code)});
        KTDCPApi(&open);
    }
    OverlayRef ref{};
    std::memcpy(ref.sDataId, "GBR", 4);
    ref.adwPos[0] = 1;
    const OverlayLookupEntry entry{nullptr, nullptr, nullptr, 0, nullptr, &ref};
    OverlayRequest request = Block(KT_DCP_LOOKUP, handle, {AsSlot(&entry), 0, 0, KT_DCP_NO_ITEM_LIMIT, 0, 1});
    KTDCPApi(&request);
    const uint64_t count = request.aSlot[1];
    const auto *results = reinterpret_cast<const OverlayResult *>(request.aSlot[2]);
    Check(count <= handle->qwOpenCount);
    Check(count == 0 || results != nullptr);
    for (uint64_t i = 0; i < count; ++i) {
        if (results[i].ptSet != nullptr) WalkResult(&results[i]);
    }
}

StatusCode WalkList(void *, OverlaySetInfo *sets, uint64_t count) {
    CheckSets(sets, count);
    return KT_OK;
}

void InitialiseAndList() {
    OverlayRequest request = Block(KT_DCP_INIT_LIST, gClientConnection,
                                   {AsSlot("GBR"), AsSlot("044"), 0, reinterpret_cast<uintptr_t>(&WalkList), 0});
    const StatusCode status = KTDCPApi(&request);
    auto *client = reinterpret_cast<OverlayClient *>(request.aSlot[4]);
    Check((status == KT_OK) == (client != nullptr));
    if (client != nullptr) {
        OverlayRequest shutdown = Block(KT_DCP_SHUTDOWN, client);
        KTDCPApi(&shutdown);
    }
}

void RunRequest(uint8_t choice) {
    switch (choice % 4) {
    case 0: {
        gScript.target = 1602;
        if (OverlayHandle *handle = CreateHandle(); handle != nullptr) Destroy(handle);
        break;
    }
    case 1: {
        OverlayHandle *handle = CreateHandle();
        gScript.target = 1604;
        if (List(handle) == KT_OK) Lookup(handle);
        Destroy(handle);
        break;
    }
    case 2: gScript.target = 1608; InitialiseAndList(); break;
    default: {
        OverlayHandle *handle = CreateHandle();
        List(handle);
        gScript.target = 1607;
        Lookup(handle);
        Destroy(handle);
        break;
    }
    }
}

// The reply ids a byte chooses: those of the Overlay replies, and any other
// id near them when the top bit is set.
uint32_t ReplyId(uint8_t choice) {
    static const uint32_t kIds[] = {1652, 1654, 1657, 1658};
    if ((choice & 0x80) != 0) return 1640 + (choice & 0x1f);
    return kIds[choice % 4];
}

StatusCode FinalStatus(uint8_t choice) {
    static const StatusCode kStatuses[] = {KT_OK, KT_OK, KT_OK, KT_ERR_COMMS_BAD_VALUE, KT_ERR_DCP_BAD_GLUE_HANDLE, 1};
    return kStatuses[choice % (sizeof kStatuses / sizeof kStatuses[0])];
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!StartServerAndClient()) Fail();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    gScript = Script{};
    gScript.status = FinalStatus(data[1]);
    gScript.replies = kt::fuzz::ScriptReplies(data, size, 2, 4, ReplyId);
    RunRequest(data[0]);
    gScript = Script{};
    return 0;
}

}  // namespace fuzz_dcp_client_replies
