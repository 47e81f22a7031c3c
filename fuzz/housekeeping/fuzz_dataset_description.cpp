// Takes arbitrary text as the description of a data set (the ini block at
// the tail of its tree file, gbr.dts) and has the housekeeping glue and the
// Overlay glue of a messaging server in this process ("KTLOCAL:", served
// inline) read it as a client asks them to: housekeeping selects the data
// set (1410), describes it (1405) and lists it (1412), reading its country
// keys, Overlay files, other stores and names; the Overlay glue makes an
// instance on it (1601, 1602), lists its sets (1604, reading each store's
// suppression section: rules, link fields, subsets) and opens sets by name
// (1605). Each request must end with a status, and closing the connection
// must free everything (the library's started count comes back).
//
// The other files of the set, written once into a temporary directory
// (removed at exit): gbr.tpx, gbr.mvx and supa.ads with the same Date, and
// the grid set gridgb.ovd. Each input writes gbr.dts again.
//
// Input: byte 0 chooses the message versions and which sets are opened;
// the rest is the block's text.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_comms.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_house_glue.h"
#include "kt_ini.h"
#include "kt_overlay_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/writers/datafile_writer.h"

namespace fuzz_dataset_description {

using kt::fuzz::Check;
using kt::test::AsSlot;
using kt::test::CommsBlock;

constexpr const char *kDescServerAddress = "KTLOCAL:fuzzdescription";
constexpr size_t kDescMaxText = 8192;

// The grid set "GRIDGB" (name "Grid test"): position 0 empty, 2 and 5 data.
const uint8_t kDescGridFile[] = {
    0x10, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x6a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    'G', 'R', 'I', 'D', 'G', 'B', 0, 'G', 'r', 'i', 'd', ' ', 't', 'e', 's', 't', 0,
    0x02, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x80, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0xfe, 0xff, 0xff, 0xff,
    0x02, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
    0x9a, 0x82, 0xc3, 0xa9, 0x4c, 0x24, 0x41, 0x30, 0x48, 0xd1, 0x89, 0xb0};

const char *const kDescFiles[] = {"gbr.dts", "gbr.tpx", "gbr.mvx", "supa.ads", "gridgb.ovd", "ktxserve.ini"};
// Set names the input may open (1605), as a client takes them from a list.
const char *const kDescSetNames[] = {"GRIDGB", "SUPA", "GONE", "gridgb", "SUBS", ""};

std::string gDescDirectory;
CommsConnection *gDescServer = nullptr;

void DescRemoveDataSet() {
    if (gDescDirectory.empty()) return;
    for (const char *name : kDescFiles) unlink((gDescDirectory + "/" + name).c_str());
    rmdir(gDescDirectory.c_str());
    gDescDirectory.clear();
}

bool DescWriteDataSet() {
    char pattern[kt::fuzz::kTempPatternSize];
    kt::fuzz::TempPattern(pattern, "desc");
    if (mkdtemp(pattern) == nullptr) return false;
    gDescDirectory = pattern;
    std::atexit(&DescRemoveDataSet);
    std::FILE *config = std::fopen((gDescDirectory + "/ktxserve.ini").c_str(), "w");
    if (config == nullptr) return false;
    std::fprintf(config, "[KTDefault]\nInstalledCountries=GBR,Britain,%s/gbr\n", gDescDirectory.c_str());
    std::fclose(config);
    setenv("KTXSERVE", gDescDirectory.c_str(), 1);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s", gDescDirectory.c_str());
    const std::string date = "[GBR]\nDate=01/02/2024\n";
    const std::string grid(reinterpret_cast<const char *>(kDescGridFile), sizeof kDescGridFile);
    return kt::test::WriteTailBlockFile(gDescDirectory + "/gbr.dts", "tree", date) == KT_OK &&
           kt::test::WriteTailBlockFile(gDescDirectory + "/gbr.tpx", "dict", date) == KT_OK &&
           kt::test::WriteTailBlockFile(gDescDirectory + "/gbr.mvx", "index", date) == KT_OK &&
           kt::test::WriteTailBlockFile(gDescDirectory + "/supa.ads", "store", date) == KT_OK &&
           kt::test::WriteTailBlockFile(gDescDirectory + "/gridgb.ovd", grid, "[Data]\nDate=01/02/2024\n") == KT_OK;
}

// Reads every reply whole.
void DescOnReply(CommsConnection *connection, void *datum) {
    if (connection == nullptr) return;
    const kt::test::ReceivedMessage reply = kt::test::ReceiveMessage(connection);
    if (reply.iStatus == KT_OK) ++*static_cast<uint64_t *>(datum);
}

// One request; it must end with a status (0 or negative) and at most one
// reply.
StatusCode DescSend(CommsConnection *client, uint32_t id, const std::string &body, uint32_t version) {
    uint64_t replies = 0;
    const StatusCode status =
        kt::test::SendMessage(client, id, body.data(), body.size(), 0, &DescOnReply, &replies, version);
    Check(status <= 0);
    Check(replies <= 1);
    return status;
}

std::string DescU32(uint32_t value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!DescWriteDataSet()) std::abort();
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&gDescServer);
    start.aSlot[1] = AsSlot(kDescServerAddress);
    start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
    start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
    if (KTComms(&start) != KT_OK || KTHousekeepingServerGlue(gDescServer) != KT_OK ||
        KTOverlayServerGlue(gDescServer) != KT_OK) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size - 1 > kDescMaxText) return 0;
    const uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // A text the ini reader refuses is no description a file can carry.
    if (kt::test::WriteTailBlockFile(gDescDirectory + "/gbr.dts", "tree", text) != KT_OK) return 0;

    const uint32_t libraries = gwLibCount;
    CommsConnection *client = nullptr;
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&client);
    connect.aSlot[1] = AsSlot(kDescServerAddress);
    Check(KTComms(&connect) == KT_OK);

    // Housekeeping: select, describe, list.
    const std::string dataId("GBR\0", 4);
    DescSend(client, 1410, dataId + DescU32(0), 3);
    DescSend(client, 1405, dataId + DescU32(options & 0x3u), 3);
    std::string bulk(128, '\0');
    bulk.replace(0, 7, "GBR,XYZ");
    DescSend(client, 1412, bulk + DescU32(0), 3);

    // Overlay: an instance on the data set, its list, sets opened by name.
    const uint32_t version = (options >> 2) % 2;
    if (DescSend(client, 1601, "", 1) == KT_OK && DescSend(client, 1602, std::string("GBR\0" "044\0", 8), 1) == KT_OK) {
        DescSend(client, 1604, DescU32(0) + DescU32(0), version);
        const size_t names = sizeof kDescSetNames / sizeof kDescSetNames[0];
        for (uint32_t n = 0; n < 2; ++n) {
            const char *name = kDescSetNames[(options >> (3 + 2 * n)) % names];
            DescSend(client, 1605, DescU32(0) + std::string(name) + std::string(1, '\0'), 1);
        }
    }
    Check(kt::test::CloseRaw(client) == KT_OK);
    // The instance ended the library it began, the readers theirs.
    Check(gwLibCount == libraries);
    return 0;
}

}  // namespace fuzz_dataset_description
