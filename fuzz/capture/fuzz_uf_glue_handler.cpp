// Sends arbitrary framework data messages (any id from 2000 to 2007, any
// body) to the framework's server glue on a messaging server in this
// process ("KTLOCAL:", served inline), over a connection on which a small
// data set is current and open through message 2000: the handler's
// routing, the readers of every body and what the glue does with the
// positions and lists they accept on a real data set. Whatever arrives,
// each message ends with a status; the replies are only 2051, 2053 and
// 2054, each readable by the framework's reader and none holding the
// server's data directory; and an input leaves the library's started count
// as it found it.
//
// Made once per process: the small town of the drill-down fixtures written
// as data set GBR into a temporary directory (removed at exit) with the
// server configuration file naming it, the server with the housekeeping
// glue and this glue, one client connection on which the housekeeping
// client makes GBR current, and a valid 2000. Any 2000 the input sends is
// followed by that valid one again.
//
// Input: a byte choosing the id (2000 plus the byte modulo 8), the rest is
// the body.
#include <ftw.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_uf_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sieve_dataset.h"

namespace fuzz_uf_glue_handler {

using kt::fuzz::Check;
using kt::test::AsSlot;
using kt::test::CommsBlock;

constexpr const char *kUfFuzzAddress = "KTLOCAL:fuzzufglue";
constexpr const char *kUfFuzzTailBlock = "[GBR]\nDate=01/02/2024\nCopyright=(c) Mapping One\n";
constexpr uint32_t kUfFuzzIds = 8;

char gUfFuzzDirectory[kt::fuzz::kTempPatternSize];
bool gUfFuzzDirectoryMade = false;
CommsConnection *gUfFuzzServer = nullptr;
CommsConnection *gUfFuzzClient = nullptr;
HouseInstance *gUfFuzzHouse = nullptr;
uint32_t gUfFuzzLibraries = 0;

int UfFuzzRemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    std::remove(path);
    return 0;
}

// At exit: the housekeeping client, the connection and the server closed,
// then the data set's directory removed with everything in it.
void UfFuzzEnd() {
    if (gUfFuzzHouse != nullptr) {
        HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, gUfFuzzHouse);
        KTHouse(&destroy);
        gUfFuzzHouse = nullptr;
    }
    if (gUfFuzzClient != nullptr) kt::test::CloseRaw(gUfFuzzClient);
    gUfFuzzClient = nullptr;
    if (gUfFuzzServer != nullptr) kt::test::CloseRaw(gUfFuzzServer);
    gUfFuzzServer = nullptr;
    if (gUfFuzzDirectoryMade) nftw(gUfFuzzDirectory, &UfFuzzRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    gUfFuzzDirectoryMade = false;
}

[[noreturn]] void UfFuzzStopStart() {
    UfFuzzEnd();
    std::abort();
}

// The town as data set GBR, and the server configuration file naming it.
bool UfFuzzWriteDataSet() {
    if (mkdtemp(gUfFuzzDirectory) == nullptr) return false;
    gUfFuzzDirectoryMade = true;
    const std::string directory = gUfFuzzDirectory;
    std::FILE *config = std::fopen((directory + "/ktxserve.ini").c_str(), "w");
    if (config == nullptr) return false;
    std::fprintf(config, "[KTDefault]\nInstalledCountries=GBR,Britain,%s/gbr\n", gUfFuzzDirectory);
    std::fclose(config);
    setenv("KTXSERVE", gUfFuzzDirectory, 1);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s", gUfFuzzDirectory);
    try {
        kt::test::SieveDataSet town(directory, "gbr");
        kt::test::WriteSieveTown(town);
    } catch (const std::exception &) {
        return false;
    }
    return kt::test::SaveTailBlock(directory + "/gbr.dts", kUfFuzzTailBlock) == KT_OK &&
           kt::test::SaveTailBlock(directory + "/gbr.tpx", kUfFuzzTailBlock) == KT_OK;
}

struct UfFuzzExchange {
    StatusCode status = 0;
    std::vector<kt::test::ReceivedMessage> replies;
};

void UfFuzzCollect(CommsConnection *connection, void *datum) {
    if (connection != nullptr) {
        static_cast<UfFuzzExchange *>(datum)->replies.push_back(kt::test::ReceiveMessage(connection));
    }
}

UfFuzzExchange UfFuzzSend(uint32_t id, const void *body, size_t length) {
    UfFuzzExchange exchange;
    exchange.status = kt::test::SendMessage(gUfFuzzClient, id, body, length, 0, &UfFuzzCollect, &exchange,
                                            KT_USG_MSG_VERSION);
    return exchange;
}

// The short 2000 of the framework, keeping GBR open on the connection.
bool UfFuzzOpen() {
    static const char kOpen[] = "GBR";
    return UfFuzzSend(KT_USG_MSG_OPEN_DATA, kOpen, sizeof kOpen).status == KT_OK;
}

void UfFuzzCheckReply(uint32_t id, const kt::test::ReceivedMessage &reply) {
    Check(reply.iStatus == KT_OK);
    const auto *bytes = reinterpret_cast<const uint8_t *>(reply.sBody.data());
    if (reply.dwId == KT_USG_MSG_PROGRESS) return;
    const bool data = id == KT_USG_MSG_GET_DATA || id == KT_USG_MSG_GET_DATA_EX;
    Check((data && reply.dwId == KT_USG_MSG_DATA_REPLY) || (id == KT_USG_MSG_REFINE && reply.dwId == KT_USG_MSG_REFINE_REPLY));
    Check(reply.sBody.size() < KT_COMMS_MAX_BODY);
    Check(reply.sBody.find(gUfFuzzDirectory) == std::string::npos);
    kt::capture::UfDataReplyBody decoded;
    Check(kt::capture::DecodeUfDataReply(bytes, reply.sBody.size(), &decoded) == KT_OK);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gUfFuzzDirectory, "ufg");
    std::atexit(&UfFuzzEnd);
    if (!UfFuzzWriteDataSet()) UfFuzzStopStart();
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&gUfFuzzServer);
    start.aSlot[1] = AsSlot(kUfFuzzAddress);
    start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
    start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
    if (KTComms(&start) != KT_OK || KTHousekeepingServerGlue(gUfFuzzServer) != KT_OK ||
        KTUFServerGlue(gUfFuzzServer) != KT_OK) {
        UfFuzzStopStart();
    }
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&gUfFuzzClient);
    connect.aSlot[1] = AsSlot(kUfFuzzAddress);
    if (KTComms(&connect) != KT_OK) UfFuzzStopStart();

    // GBR made current on the connection, as a host's capture does.
    HouseRequest prepare =
        kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(gUfFuzzClient)}, &gUfFuzzHouse);
    if (KTHouse(&prepare) != KT_OK) UfFuzzStopStart();
    ClientDataSetInfo info{};
    HouseRequest describe = kt::test::HouseRequestBlock(11, 1, {AsSlot("GBR"), 0, AsSlot(&info)}, gUfFuzzHouse);
    if (KTHouse(&describe) != KT_OK) UfFuzzStopStart();
    if (!UfFuzzOpen()) UfFuzzStopStart();
    gUfFuzzLibraries = gwLibCount;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t id = KT_USG_MSG_OPEN_DATA + data[0] % kUfFuzzIds;
    const UfFuzzExchange exchange = UfFuzzSend(id, data + 1, size - 1);
    for (const kt::test::ReceivedMessage &reply : exchange.replies) UfFuzzCheckReply(id, reply);
    // A failed request sends nothing.
    if (exchange.status != KT_OK) {
        for (const kt::test::ReceivedMessage &reply : exchange.replies) Check(reply.dwId == KT_USG_MSG_PROGRESS);
    }
    if (id == KT_USG_MSG_OPEN_DATA) Check(UfFuzzOpen());
    Check(gwLibCount == gUfFuzzLibraries);
    return 0;
}

}  // namespace fuzz_uf_glue_handler
