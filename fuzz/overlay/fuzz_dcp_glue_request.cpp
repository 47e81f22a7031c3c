// Sends arbitrary Overlay requests (ids 1601 to 1610, any message version,
// any body) to the Overlay glue on a messaging server in this process
// ("KTLOCAL:", served inline), over a connection on which a small data set
// is selected and a glue handle 0 exists: the body checks of every message,
// the handle and set tables, the set codes that 1605 turns into file names,
// the lookup body and its evaluation. Whatever arrives, each request ends
// with a status, a 1652 reply is one u32, and closing the connection frees
// everything (the library's started count comes back).
//
// The data set, written once into a temporary directory: gbr.dts naming the
// Overlay files gridgb (a grid set: positions 2 and 5) and gone (missing)
// and the other store supa (a suppression set linked to gridgb).
//
// Input: records of a byte choosing the id (1601 + b % 10), a byte choosing
// the message version (b % 4), a u16 body length (little-endian, cut to what
// is left) and the body.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_comms.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house_glue.h"
#include "kt_ini.h"
#include "kt_overlay_glue.h"
#include "support/hosts/comms_calls.h"

namespace fuzz_dcp_glue_request {

using kt::fuzz::Check;
using kt::test::AsSlot;
using kt::test::CommsBlock;

constexpr const char *kServerAddress = "KTLOCAL:fuzzdcpglue";
constexpr const char *kDate = "01/02/2024";

// The grid set "GRIDGB" (name "Grid test"): position 0 empty, 2 and 5 data.
const uint8_t kGridFile[] = {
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

const char kSpecification[] =
    "Date=01/02/2024\nOVFiles=gridgb,gone\nOtherADS=supa\n";
const char kSuppression[] =
    "SuppressionRuleCount=2\nOVSetLink=gridgb\nLinkFieldCount=1\nLinkField1=CODE:S\n+NAME:Suppressed\n"
    "SubsetOVFile=subs\nSuppressionSubsetCodes=A\n+B\nSuppressionSubsetNames=Alpha\n+Beta\n"
    "SuppressionRule1=one \\\n+two\nSuppressionRule2=three\n";

std::string gDirectory;
CommsConnection *gServer = nullptr;

// A data file: the payload, then a tail block of the sections given.
bool WriteDataFile(const std::string &name, const void *payload, size_t size,
                   const std::vector<std::pair<const char *, const char *>> &sections) {
    int file = -1;
    if (KTFileOpen(nullptr, gDirectory.c_str(), name.c_str(), nullptr, KT_FILE_READWRITE | KT_FILE_REPLACE, &file) !=
        KT_OK) {
        return false;
    }
    IniEnv env{};
    bool ok = KTFileWrite(file, payload, size) == KT_OK && KTIniOpenEx(&env, nullptr) == KT_OK;
    for (const auto &section : sections) ok = ok && KTIniAddSectionEx(&env, section.first, section.second) == KT_OK;
    ok = ok && KTFileSaveIniEx(&env, file, 0) == KT_OK;
    KTIniCloseEx(&env);
    KTFileClose(file);
    return ok;
}

// Removes the data set's directory when the process ends.
void RemoveDataSet() {
    for (const char *name : {"gbr.dts", "gbr.tpx", "gbr.mvx", "supa.ads", "gridgb.ovd", "ktxserve.ini"}) {
        unlink((gDirectory + "/" + name).c_str());
    }
    rmdir(gDirectory.c_str());
}

bool WriteDataSet() {
    char pattern[kt::fuzz::kTempPatternSize];
    kt::fuzz::TempPattern(pattern, "dcp");
    if (mkdtemp(pattern) == nullptr) return false;
    gDirectory = pattern;
    std::atexit(&RemoveDataSet);
    std::FILE *config = std::fopen((gDirectory + "/ktxserve.ini").c_str(), "w");
    if (config == nullptr) return false;
    std::fprintf(config, "[KTDefault]\nInstalledCountries=GBR,Britain,%s/gbr\n", gDirectory.c_str());
    std::fclose(config);
    setenv("KTXSERVE", gDirectory.c_str(), 1);
    std::snprintf(gsDataDir, KT_PATH_SIZE, "%s", gDirectory.c_str());
    const std::string date = std::string("Date=") + kDate + "\n";
    return WriteDataFile("gbr.dts", "tree", 4, {{"GBR", kSpecification}, {"supa", kSuppression}}) &&
           WriteDataFile("gbr.tpx", "dict", 4, {{"GBR", date.c_str()}}) &&
           WriteDataFile("gbr.mvx", "index", 5, {{"GBR", date.c_str()}}) &&
           WriteDataFile("supa.ads", "store", 5, {{"GBR", date.c_str()}}) &&
           WriteDataFile("gridgb.ovd", kGridFile, sizeof kGridFile, {{"Data", date.c_str()}});
}

struct Exchange {
    StatusCode status = 0;
    std::vector<kt::test::ReceivedMessage> replies;
};

void CollectReply(CommsConnection *connection, void *datum) {
    if (connection != nullptr) static_cast<Exchange *>(datum)->replies.push_back(kt::test::ReceiveMessage(connection));
}

Exchange Send(CommsConnection *client, uint32_t id, const std::string &body, uint32_t version) {
    Exchange exchange;
    exchange.status = kt::test::SendMessage(client, id, body.data(), body.size(), 0, &CollectReply, &exchange, version);
    return exchange;
}

std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    if (!WriteDataSet()) std::abort();
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&gServer);
    start.aSlot[1] = AsSlot(kServerAddress);
    start.aSlot[2] = kt::test::PackU32(1, 4);  // workers | clients
    start.aSlot[3] = kt::test::PackU32(4, 1);  // client ceiling | served inline
    if (KTComms(&start) != KT_OK || KTHousekeepingServerGlue(gServer) != KT_OK ||
        KTOverlayServerGlue(gServer) != KT_OK) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint32_t libraries = gwLibCount;
    CommsConnection *client = nullptr;
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&client);
    connect.aSlot[1] = AsSlot(kServerAddress);
    Check(KTComms(&connect) == KT_OK);

    // The data set selected (1410, version 3), the instance made and handle 0.
    Check(Send(client, 1410, std::string("GBR\0", 4) + U32(0), 3).status == KT_OK);
    Check(Send(client, 1601, "", 1).status == KT_OK);
    Check(Send(client, 1602, std::string("GBR\0" "044\0", 8), 1).status == KT_OK);

    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t id = 1601 + data[at] % 10;
        const uint32_t version = data[at + 1] % 4;
        size_t length = static_cast<size_t>(data[at + 2]) | static_cast<size_t>(data[at + 3]) << 8;
        at += 4;
        if (length > size - at) length = size - at;
        const std::string body(reinterpret_cast<const char *>(data + at), length);
        at += length;
        const Exchange exchange = Send(client, id, body, version);
        Check(exchange.status <= 0);
        Check(exchange.replies.size() <= 1);
        for (const kt::test::ReceivedMessage &reply : exchange.replies) {
            Check(reply.dwId == id + 50);
            if (reply.dwId == 1652) Check(reply.sBody.size() == 4);
        }
    }
    Check(kt::test::CloseRaw(client) == KT_OK);
    // The instance ended the library it began, the readers theirs.
    Check(gwLibCount == libraries);
    return 0;
}

}  // namespace fuzz_dcp_glue_request
