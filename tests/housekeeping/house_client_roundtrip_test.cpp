// Every housekeeping client request against the real server glue: a server
// on the transport's address with the glue started on it, one client
// connection and one client instance, the data set fixture's program and
// data directory with an installed data set. The suite is parameterised by
// the transport's addresses, so that it runs unchanged over another
// transport: in this process, or over TCP with the server in the peer
// program (kt_tcp_peer), which notes the requests it serves in a file.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "house_client_test_support.h"
#include "housekeeping/glue/house_glue.h"
#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_file_name.h"
#include "kt_house_glue.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_house.h"
#include "support/dataset_fixture.h"
#include "support/hosts/tcp_peer_process.h"

namespace kt::test::hcl {
namespace {

using TextList = std::vector<std::string>;

// A transport: the address a server starts on and the address its clients
// connect to, for a test's serial number (each test has a server of its
// own), and whether the server serves requests in the client's thread or
// in its worker threads. A server in the peer program has the address the
// peer gives instead.
struct Transport {
    const char *name;
    std::string (*serverAddress)(int serial);
    std::string (*clientAddress)(int serial);
    bool serveInline;
    bool inPeer = false;
};

void PrintTo(const Transport &transport, std::ostream *out) { *out << transport.name; }

std::string LocalAddress(int serial) { return "KTLOCAL:hclroundtrip" + std::to_string(serial); }

// A request that reached the server: its id and body length.
struct SeenRequest {
    uint32_t id;
    uint64_t length;
};

class HouseClientRoundTrip : public DataSetTest, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        DataFileBlock block;
        block.keys = "CountryName=Britain\nCountryCode=GB\nFileDescription=Streets\n";
        WriteDataSet(prog_.path(), "gbr", block);
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");

        if (GetParam().inPeer) {
            StartPeer();
        } else {
            StartInProcess();
        }
        if (HasFatalFailure()) return;

        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client_);
        connect.aSlot[1] = AsSlot(clientAddress_.c_str());
        ASSERT_EQ(KTComms(&connect), KT_OK);
        StatusCode status = -1;
        instance_ = PrepareClient(client_, &status);
        ASSERT_EQ(status, KT_OK);
        ASSERT_NE(instance_, nullptr);
    }

    // The server and the glue in the peer program, on the fixture's program
    // and data directory.
    void StartPeer() {
        seenFile_ = data_.Join("seen.txt");
        peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
            "--port", "0", "--glue", "house", "--program-dir", prog_.path(), "--data-dir", DataDir(), "--work-dir",
            prog_.path(), "--seen-file", seenFile_});
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        serverAddress_ = peer_->Address();
        clientAddress_ = serverAddress_;
    }

    void StartInProcess() {
        static int serial = 0;
        ++serial;
        serverAddress_ = GetParam().serverAddress(serial);
        clientAddress_ = GetParam().clientAddress(serial);
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server_);
        start.aSlot[1] = AsSlot(serverAddress_.c_str());
        start.aSlot[2] = PackU32(50, 100);
        start.aSlot[3] = PackU32(100, GetParam().serveInline ? 1 : 0);
        ASSERT_EQ(KTComms(&start), KT_OK);
        ASSERT_EQ(KTHousekeepingServerGlue(server_), KT_OK);
        // In front of the glue: notes each request, then lets the glue
        // serve it.
        ASSERT_EQ(RegisterHandler(server_, HandlerTable::Add([this](CommsConnection *connection,
                                                                    const ReceivedMessage &request) {
                                      {
                                          std::lock_guard<std::mutex> guard(seenMutex_);
                                          seen_.push_back(SeenRequest{request.dwId, request.qwLength});
                                      }
                                      return HousekeepingGlueHandler(connection);
                                  }),
                                  1400, 1500),
                  KT_OK);
    }

    void TearDown() override {
        if (instance_ != nullptr) DestroyClient(instance_);
        if (client_ != nullptr) {
            EXPECT_EQ(CloseRaw(client_), KT_OK);
        }
        if (server_ != nullptr) {
            EXPECT_EQ(CloseRaw(server_), KT_OK);
        }
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
        peer_.reset();
        EXPECT_TRUE(WaitUntilEquals(&ThreadCount, 0));
        HandlerTable::Clear();
        DataSetTest::TearDown();
    }

    StatusCode Run(HouseRequest &request) { return KTHouse(&request); }

    // A file of the program directory as a client names it to the server:
    // a remote client may only name files relative to the server's working
    // directory (the program directory of the peer program).
    std::string ServerFile(const std::string &name) const { return peer_ != nullptr ? name : prog_.Join(name); }

    std::vector<SeenRequest> Seen() {
        if (peer_ != nullptr) {
            std::vector<SeenRequest> seen;
            std::ifstream file(seenFile_);
            SeenRequest request{};
            while (file >> request.id >> request.length) seen.push_back(request);
            return seen;
        }
        std::lock_guard<std::mutex> guard(seenMutex_);
        return seen_;
    }
    void ForgetSeen() {
        if (peer_ != nullptr) std::ofstream(seenFile_, std::ios::trunc);
        std::lock_guard<std::mutex> guard(seenMutex_);
        seen_.clear();
    }

    TextList ReadIni(const char *section, const char *key, StatusCode *status = nullptr) {
        HouseRequest request = Request(KT_HOUSE_READ_INI, 5, {0, F(section), 0, F(key), 0}, instance_);
        const StatusCode result = Run(request);
        if (status != nullptr) *status = result;
        return Texts(request, 5, 6);
    }

    // Code 8 into the info.
    StatusCode ReadIniEnv(CacheInfo &info, uint64_t options, const char *dataSet = nullptr) {
        HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {options, F(dataSet), F(info.get())}, instance_);
        return Run(request);
    }

    std::string serverAddress_;
    std::string clientAddress_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    HouseInstance *instance_ = nullptr;
    std::unique_ptr<TcpPeerProcess> peer_;
    std::string seenFile_;

private:
    std::mutex seenMutex_;
    std::vector<SeenRequest> seen_;
};

TEST_P(HouseClientRoundTrip, WriteIniThenReadIni) {
    static const char *const kValues[] = {"red", "blue"};
    HouseRequest write = Request(KT_HOUSE_WRITE_INI, 5, {0, F("Client"), 0, F("Colour"), 0, 2, F(kValues)}, instance_);
    ASSERT_EQ(Run(write), KT_OK);
    EXPECT_NE(ServerIniText().find("Colour=red\n+blue"), std::string::npos) << ServerIniText();
    StatusCode status = -1;
    EXPECT_EQ(ReadIni("Client", "Colour", &status), (TextList{"red", "blue"}));
    EXPECT_EQ(status, KT_OK);
    // Zero values delete the key.
    HouseRequest erase = Request(KT_HOUSE_WRITE_INI, 5, {0, F("Client"), 0, F("Colour"), 0, 0, 0}, instance_);
    ASSERT_EQ(Run(erase), KT_OK);
    EXPECT_EQ(ReadIni("Client", "Colour"), TextList{});
}

TEST_P(HouseClientRoundTrip, MatchFilesAndIsCountryValid) {
    const std::string spec = ServerFile("gbr.*");
    const std::string dataFile = ServerFile("gbr");
    const std::string missingFile = ServerFile("none");
    HouseRequest match = Request(KT_HOUSE_MATCH_FILES, 5, {F(spec.c_str()), KT_DIRLIST_FILES}, instance_);
    ASSERT_EQ(Run(match), KT_OK);
    TextList names = Texts(match, 2, 3);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (TextList{"gbr.dts", "gbr.mvx", "gbr.tpx"}));

    HouseRequest valid = Request(KT_HOUSE_IS_COUNTRY_VALID, 5, {F(dataFile.c_str()), 0}, instance_);
    ASSERT_EQ(Run(valid), KT_OK);
    const TextList lines = Texts(valid, 2, 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("GBR", 0), 0u) << lines[0];
    // A file that does not exist: no lines, and no failure.
    valid = Request(KT_HOUSE_IS_COUNTRY_VALID, 5, {F(missingFile.c_str()), 0}, instance_);
    ASSERT_EQ(Run(valid), KT_OK);
    EXPECT_EQ(Texts(valid, 2, 3), TextList{});
}

TEST_P(HouseClientRoundTrip, CountryListWithItsInstanceLimits) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRA,France,fra\n");
    HouseRequest request = Request(KT_HOUSE_COUNTRY_LIST, 3, {F("044")}, instance_);
    ASSERT_EQ(Run(request), KT_OK);
    EXPECT_EQ(Texts(request, 1, 2), (TextList{"GBRBritain", "FRAFrance"}));
    // Without LimitWebInstances every country has 1, 32767, 0.
    const uint64_t expected[] = {1, 32767, 0};
    for (int a = 0; a < 3; ++a) {
        const auto *values = reinterpret_cast<const uint32_t *>(request.aSlot[3 + a]);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(values[0], expected[a]);
        EXPECT_EQ(values[1], expected[a]);
    }
}

TEST_P(HouseClientRoundTrip, DataSetDescriptions) {
    ClientDataSetInfo info{};
    HouseRequest request = Request(KT_HOUSE_DATA_SET_DESCRIBE, 1, {F("gbr"), 0, F(&info)}, instance_);
    ASSERT_EQ(Run(request), KT_OK);
    EXPECT_STREQ(info.sCountryCode, "GB");
    EXPECT_STREQ(info.sName, "Britain");
    EXPECT_STREQ(info.sFileDescription, "Streets");
    EXPECT_EQ(std::string(info.sSpecFile), prog_.Join("gbr.dts"));
    EXPECT_STREQ(info.sCopyright, "(c) Mapping One");
    EXPECT_NE(info.sVersion[0], '\0');
    EXPECT_EQ(info.tVersionDate.dwDay, 1u);
    EXPECT_EQ(info.tVersionDate.dwMonth, 2u);
    EXPECT_EQ(info.tVersionDate.dwYear, 2024u);
    EXPECT_EQ(info.dwFlags & KT_HOUSE_KIND_DATA_SET, KT_HOUSE_KIND_DATA_SET);

    // Code 7 gives the same into the caller's buffers.
    char version[80] = "", name[64] = "", spec[256] = "", country[8] = "";
    HouseRequest legacy = Request(KT_HOUSE_DATA_SET_INFO, 6, {}, instance_);
    legacy.aSlot[0] = F("GBR");
    legacy.aSlot[1] = F(version);
    legacy.aSlot[2] = sizeof version;
    legacy.aSlot[5] = F(name);
    legacy.aSlot[6] = sizeof name;
    legacy.aSlot[8] = F(spec);
    legacy.aSlot[9] = sizeof spec;
    legacy.aSlot[15] = F(country);
    legacy.aSlot[16] = sizeof country;
    ASSERT_EQ(Run(legacy), KT_OK);
    EXPECT_STREQ(version, info.sVersion);
    EXPECT_STREQ(name, "Britain");
    EXPECT_STREQ(spec, info.sSpecFile);
    EXPECT_STREQ(country, "GB");
    CalendarDate date{};
    std::memcpy(&date, reinterpret_cast<const uint8_t *>(legacy.aSlot) + 6 * 8 + 4, sizeof date);
    EXPECT_EQ(date.dwYear, 2024u);

    // A data set that is not installed.
    ClientDataSetInfo missing{};
    request = Request(11, 1, {F("zzz"), 0, F(&missing)}, instance_);
    EXPECT_NE(Run(request), KT_OK);
}

TEST_P(HouseClientRoundTrip, BulkInfoOfAnInstalledAndAMissingDataSet) {
    HouseRequest request = Request(KT_HOUSE_DATA_SET_BULK, 1, {F("zzz,GBR"), 0}, instance_);
    ASSERT_EQ(Run(request), KT_OK);
    ASSERT_EQ(request.aSlot[2], 2u);
    auto *entries = reinterpret_cast<DataSetBulkEntry *>(request.aSlot[3]);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[0].iStatus, 0);
    EXPECT_STREQ(entries[0].sDataId, "GBR");
    EXPECT_EQ(std::string(entries[0].tInfo.sSpecFile), prog_.Join("gbr.dts"));
    EXPECT_STREQ(entries[0].tInfo.sCountryCode, "GB");
    EXPECT_NE(entries[1].iStatus, 0);
    EXPECT_STREQ(entries[1].sDataId, "ZZZ");
    ClientDataSetInfo empty{};
    EXPECT_EQ(std::memcmp(&entries[1].tInfo, &empty, sizeof empty), 0);
    KTFreeFixed(entries);
}

TEST_P(HouseClientRoundTrip, ServerConfigurationAsAnIniEnvironment) {
    CacheInfo info(KT_INICACHE_SERVER, serverAddress_.c_str());
    ASSERT_EQ(ReadIniEnv(info, 0), KT_OK);
    EXPECT_EQ(info.Value("KTDefault", "InstalledCountries"), "GBR,Britain,gbr");
    EXPECT_NE(info->qwCacheKey, 0u);
}

// The same data set's environment twice: the second request lists the key
// of the first, the server answers with the key alone, and the second info
// holds the cached sections.
TEST_P(HouseClientRoundTrip, DataSetEnvironmentSecondTimeFromTheCache) {
    uint64_t firstKey = 0;
    TextList firstSections;
    {
        CacheInfo first(KT_INICACHE_DATA_SET, "GBR");
        ForgetSeen();
        ASSERT_EQ(ReadIniEnv(first, KT_HOUSE_OPT_DATA_FILE, "GBR"), KT_OK);
        firstKey = first->qwCacheKey;
        firstSections = first.Sections();
        EXPECT_EQ(first.Value("GBR", "CountryName"), "Britain");
        ASSERT_EQ(Seen().size(), 1u);
        // Options, no keys, the name.
        EXPECT_EQ(Seen()[0].length, 4u + 2u + 4u);
    }
    ASSERT_NE(firstKey, 0u);
    kt::house::IniCacheGroupView view;
    ASSERT_TRUE(kt::house::ReadCacheGroup(KT_INICACHE_DATA_SET, "GBR", &view));
    EXPECT_EQ(view.keys, std::vector<uint64_t>{firstKey});

    CacheInfo second(KT_INICACHE_DATA_SET, "GBR");
    ForgetSeen();
    ASSERT_EQ(ReadIniEnv(second, KT_HOUSE_OPT_DATA_FILE, "GBR"), KT_OK);
    ASSERT_EQ(Seen().size(), 1u);
    // The first key travels with the request.
    EXPECT_EQ(Seen()[0].length, 4u + 2u + 4u + 4u);
    EXPECT_EQ(second->qwCacheKey, firstKey);
    EXPECT_EQ(second.Sections(), firstSections);
    EXPECT_EQ(second.Value("GBR", "CountryName"), "Britain");
    ASSERT_TRUE(kt::house::ReadCacheGroup(KT_INICACHE_DATA_SET, "GBR", &view));
    EXPECT_EQ(view.keys, std::vector<uint64_t>{firstKey});
    EXPECT_EQ(view.uses, std::vector<uint64_t>{1});

    // What the server answers to a request that lists that key: the key
    // alone.
    std::string reply;
    const std::string body = U32(KT_HOUSE_OPT_DATA_FILE) + U16(1) + U32(static_cast<uint32_t>(firstKey)) + T("GBR");
    ASSERT_EQ(Transact(client_, 1406, body,
                       [&reply](CommsConnection *connection) {
                           if (connection != nullptr) reply = ReceiveMessage(connection).sBody;
                       },
                       0, 3),
              KT_OK);
    EXPECT_EQ(reply, U32(static_cast<uint32_t>(firstKey)));
}

TEST_P(HouseClientRoundTrip, WriteIniEnvironmentOverTheServerConfiguration) {
    IniEnv env{};
    ASSERT_EQ(KTIniOpenEx(&env, nullptr), KT_OK);
    ASSERT_EQ(KTIniAddSectionEx(&env, "KTDefault", "InstalledCountries=GBR,Britain,gbr\n"), KT_OK);
    ASSERT_EQ(KTIniAddSectionEx(&env, "Client", "Written=yes\n"), KT_OK);
    HouseRequest request = Request(KT_HOUSE_WRITE_INI_ENV, 1, {F(&env)}, instance_);
    EXPECT_EQ(Run(request), KT_OK);
    KTIniCloseEx(&env);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n[Client]\nWritten=yes\n");
    EXPECT_EQ(ReadIni("Client", "Written"), TextList{"yes"});
}

TEST_P(HouseClientRoundTrip, LockAndReleaseTheServerConfiguration) {
    {
        CacheInfo locked(KT_INICACHE_SERVER, serverAddress_.c_str());
        ASSERT_EQ(ReadIniEnv(locked, KT_HOUSE_OPT_LOCK), KT_OK);
    }
    EXPECT_NE(ServerIniText().find("Locked=Yes"), std::string::npos);
    {
        CacheInfo again(KT_INICACHE_SERVER, serverAddress_.c_str());
        EXPECT_EQ(ReadIniEnv(again, KT_HOUSE_OPT_LOCK), KT_ERR_HOUSE_LOCK_STATE);
    }
    HouseRequest release = Request(KT_HOUSE_RELEASE_INI_ENV, 1, {}, instance_);
    EXPECT_EQ(Run(release), KT_OK);
    EXPECT_NE(ServerIniText().find("Locked=No"), std::string::npos);
}

TEST_P(HouseClientRoundTrip, ForceServerIOReset) {
    HouseRequest request = Request(KT_HOUSE_FORCE_IO_RESET, 1, {}, instance_);
    EXPECT_EQ(Run(request), KT_OK);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].id, 1416u);
    EXPECT_EQ(Seen()[0].length, KT_COMMS_EMPTY_BODY);
}

TEST_P(HouseClientRoundTrip, CodesNotServedSendNothing) {
    const uint32_t codes[] = {12, 13, 15, 16, 18, 19, 20, 0xffffffff};
    for (uint32_t code : codes) {
        HouseRequest request = Request(code, 6, {}, instance_);
        EXPECT_EQ(Run(request), KT_ERR_HOUSE_BAD_FUNCTION) << code;
        EXPECT_EQ(request.iStatus, KT_ERR_HOUSE_BAD_FUNCTION);
    }
    EXPECT_TRUE(Seen().empty());
}

const Transport kTransports[] = {
    {"InProcess", &LocalAddress, &LocalAddress, true},
    {"InProcessWorkers", &LocalAddress, &LocalAddress, false},
    {"TcpPeer", nullptr, nullptr, false, true},
};

INSTANTIATE_TEST_SUITE_P(Transports, HouseClientRoundTrip, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport> &info) { return std::string(info.param.name); });

// Before the library starts, every code (even one not served) answers
// -8501 and nothing else happens.
TEST(HouseClientEntry, LibraryNotStarted) {
    ASSERT_EQ(gwLibCount, 0u);
    for (uint32_t code : {0u, 6u, 18u}) {
        HouseInstance *place = nullptr;
        HouseRequest request = Request(code, 1, {}, &place);
        EXPECT_EQ(KTHouse(&request), KT_ERR_HOUSE_NOT_STARTED);
        EXPECT_EQ(request.iStatus, KT_ERR_HOUSE_NOT_STARTED);
        EXPECT_EQ(place, nullptr);
    }
}

}  // namespace
}  // namespace kt::test::hcl
