// Sends arbitrary drill-down requests (any id of the glue's range 1200 to
// 1300, any message version, any body) to the drill-down glue on a
// messaging server in this process ("KTLOCAL:", served inline), over a
// connection on which a small data set is current and its database is
// open: the handler's routing and version check, the open, search and step
// readers and what the glue does with the bodies they accept on a real
// index. Whatever arrives, each request ends with a status, the replies are
// the search's, the step's and the progress messages, and an input leaves
// the library's started count as it found it.
//
// Made once per process: the small town of the drill-down fixtures written
// as data set GBR into a temporary directory (removed at exit) with the
// server configuration file naming it, the server with the housekeeping
// glue and the drill-down glue, one client connection on which the
// housekeeping client makes GBR current, and a valid open (1200) of GBR.
// Any open the input sends is followed by that valid open again, so that
// later inputs still find the database open with its usual settings.
//
// Input: a byte choosing the id (0-100: 1200 plus the byte; above: 1200,
// 1201 and 1204 in turn), a byte choosing the message version (b % 7), the
// rest is the body.
#include <ftw.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "drilldown/sig_messages.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_sieve_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sieve_dataset.h"

namespace fuzz_sig_glue {

using kt::fuzz::Check;
using kt::test::AsSlot;
using kt::test::CommsBlock;

constexpr const char *kServerAddress = "KTLOCAL:fuzzsigglue";
// The tail block housekeeping reads the data set's date from.
constexpr const char *kTailBlock = "[GBR]\nDate=01/02/2024\nCopyright=(c) Mapping One\n";

char gDirectory[kt::fuzz::kTempPatternSize];
bool gDirectoryMade = false;
CommsConnection *gServer = nullptr;
CommsConnection *gClient = nullptr;
HouseInstance *gHouse = nullptr;
std::string gValidOpen;
uint32_t gLibraries = 0;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    std::remove(path);
    return 0;
}

// At exit: the housekeeping client, the connection and the server closed,
// then the data set's directory removed with everything in it.
void EndSession() {
    if (gHouse != nullptr) {
        HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, gHouse);
        KTHouse(&destroy);
        gHouse = nullptr;
    }
    if (gClient != nullptr) kt::test::CloseRaw(gClient);
    gClient = nullptr;
    if (gServer != nullptr) kt::test::CloseRaw(gServer);
    gServer = nullptr;
    if (gDirectoryMade) nftw(gDirectory, &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    gDirectoryMade = false;
}

// A start that failed: nothing left behind, and the process stopped.
[[noreturn]] void StopStart() {
    EndSession();
    std::abort();
}

// The town as data set GBR, and the server configuration file naming it.
bool WriteDataSet() {
    if (mkdtemp(gDirectory) == nullptr) return false;
    gDirectoryMade = true;
    const std::string directory = gDirectory;
    std::FILE *config = std::fopen((directory + "/ktxserve.ini").c_str(), "w");
    if (config == nullptr) return false;
    std::fprintf(config, "[KTDefault]\nInstalledCountries=GBR,Britain,%s/gbr\n", gDirectory);
    std::fclose(config);
    setenv("KTXSERVE", gDirectory, 1);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s", gDirectory);
    try {
        kt::test::SieveDataSet town(directory, "gbr");
        kt::test::WriteSieveTown(town);
    } catch (const std::exception &) {
        return false;
    }
    return kt::test::SaveTailBlock(directory + "/gbr.dts", kTailBlock) == KT_OK &&
           kt::test::SaveTailBlock(directory + "/gbr.tpx", kTailBlock) == KT_OK;
}

struct Exchange {
    StatusCode status = 0;
    std::vector<kt::test::ReceivedMessage> replies;
};

void CollectReply(CommsConnection *connection, void *datum) {
    if (connection != nullptr) static_cast<Exchange *>(datum)->replies.push_back(kt::test::ReceiveMessage(connection));
}

Exchange Send(uint32_t id, const std::string &body, uint32_t version) {
    Exchange exchange;
    exchange.status =
        kt::test::SendMessage(gClient, id, body.data(), body.size(), 0, &CollectReply, &exchange, version);
    return exchange;
}

// The open that keeps GBR in force: answered by the reader's capability
// word (not negative).
bool OpenTown() { return Send(KT_SIG_MSG_OPEN, gValidOpen, KT_SIG_MSG_VERSION).status >= 0; }

uint32_t ChosenId(uint8_t byte) {
    static constexpr uint32_t kServed[] = {KT_SIG_MSG_OPEN, KT_SIG_MSG_SEARCH, KT_SIG_MSG_STEP};
    if (byte <= KT_SIG_MSG_LAST - KT_SIG_MSG_FIRST) return KT_SIG_MSG_FIRST + byte;
    return kServed[byte % 3];
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gDirectory, "sig");
    std::atexit(&EndSession);
    if (!WriteDataSet()) StopStart();
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&gServer);
    start.aSlot[1] = AsSlot(kServerAddress);
    start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
    start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
    if (KTComms(&start) != KT_OK || KTHousekeepingServerGlue(gServer) != KT_OK ||
        KTSieveServerGlue(gServer) != KT_OK) {
        StopStart();
    }
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&gClient);
    connect.aSlot[1] = AsSlot(kServerAddress);
    if (KTComms(&connect) != KT_OK) StopStart();

    // GBR made current on the connection, as a host's capture does.
    HouseRequest prepare = kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(gClient)}, &gHouse);
    if (KTHouse(&prepare) != KT_OK) StopStart();
    ClientDataSetInfo info{};
    HouseRequest describe = kt::test::HouseRequestBlock(11, 1, {AsSlot("GBR"), 0, AsSlot(&info)}, gHouse);
    if (KTHouse(&describe) != KT_OK) StopStart();

    kt::sig::OpenBody open;
    open.database = "GBR";
    if (kt::sig::EncodeOpen(open, KT_SIG_MSG_VERSION, &gValidOpen) != KT_OK) StopStart();
    if (!OpenTown()) StopStart();
    gLibraries = gwLibCount;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint32_t id = ChosenId(data[0]);
    const uint32_t version = data[1] % 7;
    const std::string body(reinterpret_cast<const char *>(data + 2), size - 2);
    const Exchange exchange = Send(id, body, version);
    for (const kt::test::ReceivedMessage &reply : exchange.replies) {
        Check(reply.iStatus == KT_OK);
        Check(reply.dwId == KT_SIG_MSG_PROGRESS || (id == KT_SIG_MSG_SEARCH && reply.dwId == KT_SIG_MSG_SEARCH_REPLY) ||
              (id == KT_SIG_MSG_STEP && reply.dwId == KT_SIG_MSG_STEP_REPLY));
    }
    if (id == KT_SIG_MSG_OPEN) Check(OpenTown());
    Check(gwLibCount == gLibraries);
    return 0;
}

}  // namespace fuzz_sig_glue
