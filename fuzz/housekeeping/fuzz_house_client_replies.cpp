// Runs housekeeping client requests against a server that answers with
// arbitrary replies: the reply ids, bodies and final status come from the
// input, so that every reply parser of the client (string lists, country
// lists with their instance limits, data set descriptions with their
// version date texts, bulk descriptions, ini environments through the
// client ini cache) and its choice of parser by reply id read bytes from
// the peer. Whatever arrives, the request must end with a status, and what
// it hands out must be whole: every text terminated inside its field, every
// array as long as its count.
//
// The server is a messaging server in this process ("KTLOCAL:"), serving
// inline: a reply body crosses the in-process transport unchanged, as the
// TCP transport carries it, and an iteration runs without threads.
//
// Input: byte 0 chooses the request, byte 1 the final status; then replies,
// each a byte choosing the reply id, a u16 length (little-endian, cut to
// what is left) and the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_scripted_replies.h"
#include "fuzz/fuzz_library.h"
#include "housekeeping/client/house_client.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_house.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/house_requests.h"

namespace fuzz_house_client_replies {

using namespace kt::house::client;

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;
using kt::fuzz::Fail;
using kt::test::AsSlot;
using kt::test::CommsBlock;

constexpr const char *kServerAddress = "KTLOCAL:fuzzhouse";

using kt::fuzz::Script;
using kt::fuzz::ScriptedReply;

Script gScript;
CommsConnection *gServer = nullptr;
CommsConnection *gClient = nullptr;
HouseClientInstance *gInstance = nullptr;

// The server's handler: reads the request whole, sends the scripted
// replies and ends with the scripted status.
StatusCode Serve(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    if (ReceiveBody(connection, nullptr, 0, &length, &id) != KT_OK) return KT_OK;
    if (length == KT_COMMS_EMPTY_BODY) {
        ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    } else if (length != 0) {
        std::vector<uint8_t> request(length);
        ReceiveBody(connection, request.data(), length);
    }
    for (const ScriptedReply &reply : gScript.replies) {
        if (kt::test::SendReply(connection, reply.id, reply.body, kMessageVersion) != KT_OK) break;
    }
    return gScript.status;
}

bool StartServerAndClient() {
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&gServer);
    start.aSlot[1] = AsSlot(kServerAddress);
    start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
    start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
    if (KTComms(&start) != KT_OK) return false;
    if (kt::test::RegisterHandler(gServer, &Serve, 1400, 1499) != KT_OK) return false;
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&gClient);
    connect.aSlot[1] = AsSlot(kServerAddress);
    if (KTComms(&connect) != KT_OK) return false;
    HouseRequest prepare = kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(gClient)}, &gInstance);
    return KTHouse(&prepare) == KT_OK && gInstance != nullptr;
}

HouseRequest Request(uint32_t code, uint32_t version, std::initializer_list<uint64_t> fields) {
    return kt::test::HouseRequestBlock(code, version, fields, gInstance);
}

// The texts of a count field and a strings field: each readable to its
// NUL and no longer than a result text may be.
void CheckTexts(const HouseRequest &request, int countField, int stringsField) {
    const auto count = static_cast<uint32_t>(request.aSlot[countField]);
    const auto *const *texts = reinterpret_cast<const char *const *>(request.aSlot[stringsField]);
    Check(count == 0 || texts != nullptr);
    for (uint32_t i = 0; i < count; ++i) Check(texts[i] != nullptr && std::strlen(texts[i]) <= kResultTextMax);
}

void CheckDescription(const ClientDataSetInfo &info) {
    CheckTerminated(info.sVersion);
    CheckTerminated(info.sCountryCode);
    CheckTerminated(info.sCopyright);
    CheckTerminated(info.sName);
    CheckTerminated(info.sSpecFile);
    CheckTerminated(info.sFileDescription);
    CheckTerminated(info.sFileType);
    const CalendarDate &date = info.tVersionDate;
    Check(date.dwDay <= 99 && date.dwMonth <= 99 && date.dwYear <= 9999);
    Check(date.dwDay != 0 || (date.dwMonth == 0 && date.dwYear == 0));
}

void StringList(uint32_t code, int countField) {
    HouseRequest request = Request(code, 5, {AsSlot("file"), AsSlot("Section"), 0, AsSlot("Key"), 0, 77, 88});
    if (KTHouse(&request) == KT_OK) CheckTexts(request, countField, countField + 1);
}

void CountryList(uint32_t version) {
    HouseRequest request = Request(KT_HOUSE_COUNTRY_LIST, version, {AsSlot("044")});
    if (KTHouse(&request) != KT_OK) return;
    CheckTexts(request, 1, 2);
    if (version < 3) return;
    const auto count = static_cast<uint32_t>(request.aSlot[1]);
    for (int field = 3; field <= 5; ++field) {
        const auto *limits = reinterpret_cast<const uint32_t *>(request.aSlot[field]);
        Check(count == 0 || limits != nullptr);
        volatile uint32_t sink = 0;
        for (uint32_t i = 0; i < count; ++i) sink = sink + limits[i];
    }
}

void DataSetInfo(uint32_t version, size_t bufferSize) {
    std::vector<char> buffers(7 * bufferSize, 'x');
    char *b[7];
    for (int i = 0; i < 7; ++i) b[i] = buffers.data() + i * bufferSize;
    HouseRequest request =
        Request(KT_HOUSE_DATA_SET_INFO, version,
                {AsSlot("GBR"), AsSlot(b[0]), bufferSize, AsSlot(b[1]), bufferSize, AsSlot(b[2]), bufferSize, 0,
                 AsSlot(b[3]), bufferSize, AsSlot(b[4]), bufferSize, AsSlot(b[5]), bufferSize, 0, AsSlot(b[6]),
                 bufferSize});
    if (KTHouse(&request) != KT_OK) return;
    const bool filled[7] = {true, true, true, version >= 2, version >= 2, version >= 2, version >= 6};
    for (int i = 0; i < 7; ++i) {
        if (filled[i]) Check(std::memchr(b[i], '\0', bufferSize) != nullptr);
    }
}

void DataSetInfoA() {
    ClientDataSetInfo info;
    std::memset(&info, 'M', sizeof info);
    HouseRequest request = Request(KT_HOUSE_DATA_SET_DESCRIBE, 1, {AsSlot("GBR"), 0, AsSlot(&info)});
    if (KTHouse(&request) == KT_OK) CheckDescription(info);
}

void BulkInfo() {
    HouseRequest request = Request(KT_HOUSE_DATA_SET_BULK, 1, {AsSlot("GBR,FRA,DEU"), 0, 77, 88});
    const StatusCode status = KTHouse(&request);
    const auto count = static_cast<uint32_t>(request.aSlot[2]);
    auto *entries = reinterpret_cast<DataSetBulkEntry *>(request.aSlot[3]);
    if (status != KT_OK) Check(count == 0 && entries == nullptr);
    Check((count == 0) == (entries == nullptr));
    for (uint32_t i = 0; i < count; ++i) {
        CheckTerminated(entries[i].sDataId);
        if (entries[i].iStatus == KT_OK) CheckDescription(entries[i].tInfo);
    }
    KTFreeFixed(entries);
}

// Every section and key of an environment, read whole.
void ReadEnvironment(HINI env) {
    char section[KT_INI_SECTION_SIZE];
    for (int restart = 1; KTIniGetSectionEx(env, restart, section, sizeof section) != 0; restart = 0) {
        char value[256];
        KTIniGetStrEx(env, section, "Key", "", value, sizeof value);
    }
}

// Code 8 into a new info of the kind; twice, so that a key the first reply
// cached is asked for by the second request.
void ReadIniEnv(uint32_t kind) {
    for (int round = 0; round < 2; ++round) {
        IniCacheInfo info{};
        ClientHouseInitServerCacheInfo(&info, kind);
        if (kind == KT_INICACHE_SERVER) {
            if (ClientHouseCreateServerCacheKey(&info, kServerAddress) != KT_OK) return;
        } else {
            std::memcpy(info.sDataId, "GBR", 4);
        }
        if (KTIniCacheOpen(&info, nullptr) != KT_OK) return;
        const uint64_t options = kind == KT_INICACHE_DATA_SET ? KT_HOUSE_OPT_DATA_FILE : 0;
        HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {options, AsSlot("GBR"), AsSlot(&info)});
        if (KTHouse(&request) == KT_OK) ReadEnvironment(&info.tEnv);
        Check(info.hAuxKeys == nullptr);
        KTIniCacheClose(&info);
    }
}

void WriteIniEnv() {
    IniEnv env{};
    if (KTIniOpenEx(&env, nullptr) == KT_OK && KTIniAddSectionEx(&env, "KTDefault", "Locked=No\n") == KT_OK) {
        HouseRequest request = Request(KT_HOUSE_WRITE_INI_ENV, 1, {AsSlot(&env)});
        KTHouse(&request);
    }
    KTIniCloseEx(&env);
}

void WriteIni() {
    const char *values[] = {"one", "two"};
    HouseRequest request =
        Request(KT_HOUSE_WRITE_INI, 5, {0, AsSlot("Section"), 0, AsSlot("Key"), 0, 2, AsSlot(values)});
    KTHouse(&request);
}

void StatusOnly(uint32_t code) {
    HouseRequest request = Request(code, 1, {});
    KTHouse(&request);
}

void RunRequest(uint8_t choice) {
    switch (choice % 16) {
    case 0: StringList(KT_HOUSE_READ_INI, 5); break;
    case 1: StringList(KT_HOUSE_MATCH_FILES, 2); break;
    case 2: StringList(KT_HOUSE_IS_COUNTRY_VALID, 2); break;
    case 3: CountryList(3); break;
    case 4: CountryList(2); break;
    case 5: DataSetInfo(6, 80); break;
    case 6: DataSetInfo(0, 5); break;
    case 7: DataSetInfoA(); break;
    case 8: BulkInfo(); break;
    case 9: ReadIniEnv(KT_INICACHE_SERVER); break;
    case 10: ReadIniEnv(KT_INICACHE_DATA_SET); break;
    case 11: WriteIniEnv(); break;
    case 12: WriteIni(); break;
    case 13: StatusOnly(KT_HOUSE_RELEASE_INI_ENV); break;
    case 14: StatusOnly(KT_HOUSE_FORCE_IO_RESET); break;
    default: DataSetInfo(2, 1); break;
    }
}

// The reply ids a byte chooses: those of the housekeeping replies, and any
// other id of the range when the top bit is set.
uint32_t ReplyId(uint8_t choice) {
    static const uint32_t kIds[] = {kReplyReadIni,         kReplyMatchFiles,      kReplyCountryList,
                                    kReplyIsCountryValid,  kReplyDataSetInfo,     kReplyReadIniEnv,
                                    kReplyDataSetInfoA,    kReplyDataSetBulkInfo};
    if ((choice & 0x80) != 0) return 1400 + (choice & 0x7f);
    return kIds[choice % (sizeof kIds / sizeof kIds[0])];
}

StatusCode FinalStatus(uint8_t choice) {
    static const StatusCode kStatuses[] = {KT_OK, KT_OK, KT_OK, KT_OK, KT_ERR_COMMS_BAD_VALUE,
                                           KT_ERR_HOUSE_LOCK_STATE, KT_ERR_HOUSE_REFUSED, 1};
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
    gScript.replies = kt::fuzz::ScriptReplies(data, size, 2, 8, ReplyId);
    RunRequest(data[0]);
    // The results of the request stay with the instance until its next
    // request: given back now, so that every input starts with none.
    HclClearResults(gInstance);
    gScript = Script{};
    return 0;
}

}  // namespace fuzz_house_client_replies
