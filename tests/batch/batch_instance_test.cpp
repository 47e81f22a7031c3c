// The batch component as a host drives it: start-up, Open and Close of
// instances over a small GBR (and FRA) data set served in process, the
// argument checks of the exported functions, the rotation over the
// configured servers and the started test.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_instance.h"
#include "batch/batch_startup.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/capture/fake_engine.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// The layout section of every batch configuration here.
constexpr const char *kBatchSection = "Batch";

class BatchInstanceTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_FATAL_FAILURE(InstallDataSet());
        ASSERT_NO_FATAL_FAILURE(InstallDataSet(CaptureCountryData(), "01/02/2024", "FRA"));
        prog_.WriteFile("country.ini", CountryFileWriter().Country("GBR").Country("FRA").Text());
        // The batch engine's engine, available for every data set.
        engine_ = std::make_unique<FakeEngine>(4);
        engine_->Describe(1, KT_UF_PROPERTY_VERIFY, "Batch");
        savedIni_ = gsIniDefault;
        WriteMainIni("KTLOCAL:");
    }
    void TearDown() override {
        KTBatchGX_Shutdown();
        // A test that started the engine family (BatchGX_Startup) and
        // stopped early: the exported family never counted that start-up,
        // so its shut-down above left the table, with this test's servers,
        // for the next test's start-up to find.
        BatchGX_Shutdown();
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", savedIni_.c_str());
        engine_.reset();
        CaptureOpenTest::TearDown();
    }

    // The main configuration: ServerAddress and its continuation lines.
    void WriteMainIni(const std::string &first, const std::vector<std::string> &more = {}) {
        std::string text = "[" + std::string(gsIniSection) + "]\nServerAddress=" + first + "\n";
        for (const std::string &line : more) text += "+" + line + "\n";
        const std::string path = config_.WriteFile("main.ini", text);
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", path.c_str());
    }

    // A batch configuration with the CountryBase; gives its path.
    std::string WriteBatchIni(const std::string &countryBase) {
        return config_.WriteFile("batch.ini", "[" + std::string(kBatchSection) + "]\nCountryBase=" + countryBase +
                                                  "\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n");
    }

    int OpenBatch(const std::string &countryBase, int *handle) {
        const std::string ini = WriteBatchIni(countryBase);
        return KTBatchGX_Open(ini.c_str(), kBatchSection, 0, handle);
    }

    // Whether a recent error of this thread carries the text.
    static bool ErrorLogHas(const std::string &text) {
        for (uint32_t n = 0; n < 16; ++n) {
            char line[512] = {0};
            if (KTErrorLogGetEx(KT_ERRQUERY_ALL, n, line, sizeof line) == 0) break;
            if (std::strstr(line, text.c_str()) != nullptr) return true;
        }
        return false;
    }

    TempDir config_;
    std::unique_ptr<FakeEngine> engine_;
    std::string savedIni_;
};

TEST_F(BatchInstanceTest, EveryFunctionBeforeStartupAnswersNotStarted) {
    int handle = 7, count = 7;
    char text[16] = "x";
    EXPECT_EQ(OpenBatch("GBR", &handle), KT_ERR_BATCH_NOT_STARTED);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(KTBatchGX_Close(-1), KT_ERR_BATCH_NOT_STARTED);
    EXPECT_EQ(KTBatchGX_Clean(0, "1 High Street", &handle, text, sizeof text, text, text, sizeof text),
              KT_ERR_BATCH_NOT_STARTED);
    EXPECT_EQ(handle, -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(KTBatchGX_CountryCount(0, &count), KT_ERR_BATCH_NOT_STARTED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(KTBatchGX_EndSearch(0), KT_ERR_BATCH_NOT_STARTED);
    EXPECT_EQ(KTBatchGX_Shutdown(), KT_OK);  // stopping a stopped component does nothing
}

struct CountryBaseCase {
    const char *countryBase;
    int status;
    const char *errorText;  // a text the failure carries, or ""
};

TEST_F(BatchInstanceTest, CountryBaseDecidesWhatOpens) {
    const CountryBaseCase cases[] = {
        {"GBR", KT_OK, ""},
        {"NUL", KT_ERR_BATCH_NO_COUNTRY, "Failed to initialise any valid countries"},
        {"GBR GBN", KT_ERR_BATCH_BAD_COUNTRY, "Incompatible countries in CountryBase: GBN and GBR"},
        {"FRA FRX", KT_ERR_BATCH_BAD_COUNTRY, "Incompatible countries in CountryBase: FRX and FRA"},
        {"XYZ QQQ", KT_ERR_BATCH_BAD_COUNTRY, "Incompatible countries in CountryBase: QQQ and XYZ"},
        {"GBC", KT_ERR_BATCH_NO_COUNTRY, ""},  // accepted, but opens no session
        {"USA", KT_ERR_BATCH_NO_COUNTRY, ""},  // unknown without USPS data
    };
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    for (const CountryBaseCase &c : cases) {
        SCOPED_TRACE(c.countryBase);
        int handle = 99;
        EXPECT_EQ(OpenBatch(c.countryBase, &handle), c.status);
        if (c.errorText[0] != '\0') {
            EXPECT_TRUE(ErrorLogHas(c.errorText));
        }
        if (c.status != KT_OK) {
            EXPECT_EQ(handle, -1);
            continue;
        }
        // A failed Open gave its instance back: each success takes handle 0.
        EXPECT_EQ(handle, 0);
        int count = 0;
        EXPECT_EQ(KTBatchGX_CountryCount(handle, &count), KT_OK) << "once the instance accessors land";
        EXPECT_EQ(KTBatchGX_Close(handle), KT_OK);
    }
}

TEST_F(BatchInstanceTest, ThirtyThirdOpenFindsNoHandle) {
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    const std::string ini = WriteBatchIni("GBR");
    for (int i = 0; i < KT_BATCH_INSTANCES; ++i) {
        int handle = -1;
        ASSERT_EQ(KTBatchGX_Open(ini.c_str(), kBatchSection, 0, &handle), KT_OK);
        ASSERT_EQ(handle, i);
    }
    int handle = 5;
    EXPECT_EQ(KTBatchGX_Open(ini.c_str(), kBatchSection, 0, &handle), KT_ERR_BATCH_NO_HANDLE);
    EXPECT_EQ(handle, -1);
    // Close frees a handle for the next Open; Shutdown closes the rest.
    EXPECT_EQ(KTBatchGX_Close(17), KT_OK);
    EXPECT_EQ(KTBatchGX_Close(17), KT_ERR_BATCH_BAD_HANDLE);
    EXPECT_EQ(KTBatchGX_Open(ini.c_str(), kBatchSection, 0, &handle), KT_OK);
    EXPECT_EQ(handle, 17);
}

TEST_F(BatchInstanceTest, EngineCallsRefuseHandlesOutOfRange) {
    // The engine family is exported too: a handle outside the table is a
    // bad handle, never an index into it.
    ASSERT_EQ(BatchGX_Startup(0), KT_OK);
    int handle = -1;
    const std::string ini = WriteBatchIni("GBR");
    ASSERT_EQ(BatchGX_Open(ini.c_str(), kBatchSection, 0, &handle), KT_OK);
    for (const int bad : {-1, KT_BATCH_INSTANCES, 1000, INT32_MIN}) {
        SCOPED_TRACE(bad);
        int count = 3, search = 3;
        EXPECT_EQ(BatchGX_Close(bad), KT_ERR_BATCH_BAD_HANDLE);
        EXPECT_EQ(BatchGX_CountryCount(bad, &count), KT_ERR_BATCH_BAD_HANDLE);
        EXPECT_EQ(BatchGX_Clean(bad, "1 High Street", &search, nullptr, 0, nullptr, nullptr, 0),
                  KT_ERR_BATCH_BAD_HANDLE);
        EXPECT_EQ(search, -1);
    }
    for (const int bad : {-2, KT_BATCH_SEARCH_HANDLES, INT32_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(BatchGX_EndSearch(bad), KT_ERR_BATCH_BAD_HANDLE);
    }
    EXPECT_EQ(BatchGX_Close(handle), KT_OK);
    EXPECT_EQ(BatchGX_Shutdown(), KT_OK);
}

TEST_F(BatchInstanceTest, NinthUnendedSearchFindsNoSlot) {
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    int handle = -1;
    ASSERT_EQ(OpenBatch("GBR", &handle), KT_OK);
    char postcode[16], iso[4], code[32];
    std::vector<int> searches;
    for (int i = 0; i < KT_BATCH_SLOTS; ++i) {
        int search = -1;
        KTBatchGX_Clean(handle, "1 High Street", &search, postcode, sizeof postcode, iso, code, sizeof code);
        ASSERT_GE(search, 0);
        searches.push_back(search);
    }
    int search = 5;
    EXPECT_EQ(KTBatchGX_Clean(handle, "1 High Street", &search, postcode, sizeof postcode, iso, code, sizeof code),
              KT_ERR_BATCH_SEARCH_BUSY);
    EXPECT_EQ(search, -1);
    EXPECT_TRUE(ErrorLogHas("Cannot search, no available handles"));
    // Close ends the searches still open.
    EXPECT_EQ(KTBatchGX_Close(handle), KT_OK);
}

struct ArgumentCase {
    const char *name;
    int (*call)();
    int status;
    const char *signalled;  // every failing check is signalled
    const char *signalled2;
};

TEST_F(BatchInstanceTest, ArgumentChecksRefuseBeforeTheEngine) {
    static int searchHandle;
    static char buffer[16];
    const ArgumentCase cases[] = {
        {"Close(-1)", [] { return KTBatchGX_Close(-1); }, KT_OK, "", ""},
        {"Close(32)", [] { return KTBatchGX_Close(32); }, KT_ERR_BATCH_ARGUMENT, "viHandle: Handle exceeds valid range",
         ""},
        {"EndSearch(-1)", [] { return KTBatchGX_EndSearch(-1); }, KT_OK, "", ""},
        {"EndSearch(256)", [] { return KTBatchGX_EndSearch(256); }, KT_ERR_BATCH_ARGUMENT,
         "viSearchHandle: Handle exceeds valid range", ""},
        {"Clean(-1)",
         [] { return KTBatchGX_Clean(-1, "x", &searchHandle, buffer, sizeof buffer, buffer, buffer, sizeof buffer); },
         KT_ERR_BATCH_ARGUMENT, "viHandle: Handle exceeds valid range", ""},
        {"Clean lengths 0",
         [] { return KTBatchGX_Clean(0, "x", &searchHandle, buffer, 0, buffer, buffer, 0); }, KT_ERR_BATCH_ARGUMENT,
         "viPostcodeLength: Zero/negative values are not allowed", "viReturnLength: Zero/negative values are not allowed"},
        {"GetLayoutLine(-1)", [] { return KTBatchGX_GetLayoutLine(0, -1, buffer, sizeof buffer); },
         KT_ERR_BATCH_ARGUMENT, "vlLine: Negative values are not allowed", ""},
        {"GetCountry length 0",
         [] { return KTBatchGX_GetCountry(0, -1, buffer, buffer, 0); }, KT_ERR_BATCH_ARGUMENT,
         "viIndex: Negative values are not allowed", "viLength: Zero/negative values are not allowed"},
    };
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    for (const ArgumentCase &c : cases) {
        SCOPED_TRACE(c.name);
        searchHandle = 3;
        EXPECT_EQ(c.call(), c.status);
        // A refused search gives no handle.
        if (std::strncmp(c.name, "Clean", 5) == 0) {
            EXPECT_EQ(searchHandle, -1);
        }
        for (const char *text : {c.signalled, c.signalled2}) {
            if (text[0] != '\0') {
                EXPECT_TRUE(ErrorLogHas(text)) << text;
            }
        }
    }
}

TEST_F(BatchInstanceTest, StartupAsksTheFirstServer) {
    // An unreachable first server fails the start-up, and it can be retried.
    WriteMainIni("KTTCPIP:127.0.0.1:1", {"KTLOCAL:"});
    EXPECT_NE(KTBatchGX_Startup(0), KT_OK);
    int count = 3;
    EXPECT_EQ(KTBatchGX_CountryCount(0, &count), KT_ERR_BATCH_NOT_STARTED);
    WriteMainIni("KTLOCAL:", {"KTTCPIP:127.0.0.1:1"});
    EXPECT_EQ(KTBatchGX_Startup(0), KT_OK);
    // The server's USPS component answered 2953 with 0: no USPS data, so
    // "USA" is not among the known countries.
    EXPECT_FALSE(kt::batch::g_uspsAvailable.load());
    EXPECT_EQ(kt::batch::g_countriesKnown.load(), 17u);
    EXPECT_EQ(KTBatchGX_Startup(0), KT_OK);  // already started: nothing
}

TEST_F(BatchInstanceTest, UspsDataInformationOfTheServerIsEmpty) {
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    int handle = -1;
    ASSERT_EQ(OpenBatch("GBR", &handle), KT_OK);
    kt::batch::BatchInstance &instance = kt::batch::g_batchTable->instances[handle];
    // Message 2906 is answered with two empty texts: "version - date" is " - ",
    // cut to the caller's length; no length leaves the text alone.
    const struct {
        int length;
        const char *text;
    } cases[] = {{32, " - "}, {2, " "}, {0, "xxxx"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        char text[8] = "xxxx";
        EXPECT_EQ(kt::batch::GetUSPSDataInfo(instance.serverAddress, text, c.length), KT_OK);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(KTBatchGX_Close(handle), KT_OK);
}

TEST_F(BatchInstanceTest, ServersAreTakenInTurn) {
    // A answers, B does not: start-up asks A, the instance takes A, its
    // slot-0 session B (and fails there), and the next turn is A again.
    WriteMainIni("KTLOCAL:", {"KTTCPIP:127.0.0.1:1"});
    ASSERT_EQ(BatchGX_Startup(0), KT_OK);
    int handle = -1;
    const std::string ini = WriteBatchIni("GBR");
    EXPECT_NE(BatchGX_Open(ini.c_str(), kBatchSection, 0, &handle), KT_OK);
    ASSERT_EQ(handle, 0);
    EXPECT_STREQ(kt::batch::g_batchTable->instances[0].serverAddress, "KTLOCAL:");
    char next[256] = {0};
    ASSERT_EQ(kt::batch::ServerAddress(kt::batch::g_batchTable->servers, next, sizeof next, false), KT_OK);
    EXPECT_STREQ(next, "KTLOCAL:");
    EXPECT_EQ(BatchGX_Close(handle), KT_OK);
    EXPECT_EQ(BatchGX_Shutdown(), KT_OK);
}

TEST_F(BatchInstanceTest, SessionWithoutTheEngineIsNotKept) {
    // The data set opens but no engine serves it: Open fails and the
    // half-made session is closed at once, not kept for later searches.
    engine_->Describe(0, KT_UF_PROPERTY_VERIFY, "Batch");
    ASSERT_EQ(BatchGX_Startup(0), KT_OK);
    int handle = -1;
    const std::string ini = WriteBatchIni("GBR");
    EXPECT_EQ(BatchGX_Open(ini.c_str(), kBatchSection, 0, &handle), KT_ERR_BATCH_BAD_COUNTRY);
    EXPECT_TRUE(ErrorLogHas("Cannot use engine upon this country"));
    ASSERT_EQ(handle, 0);
    const uint32_t gbr = TOKIsoVal("GBR").dwDataId;
    EXPECT_EQ(kt::batch::g_batchTable->instances[0].slots[0].sessions[gbr], nullptr);
    EXPECT_EQ(BatchGX_Close(handle), KT_OK);
    EXPECT_EQ(BatchGX_Shutdown(), KT_OK);
}

struct UspsReplyCase {
    const char *name;
    uint32_t id;
    std::string body;
    int status;
    uint32_t present;
    const char *version;
    const char *date;
};

TEST(BatchUspsReply, BodiesAreReadWithinTheirLength) {
    const std::string longVersion(40, 'V');
    const UspsReplyCase cases[] = {
        {"present", 2953, std::string("\x01\x00", 2), KT_OK, 1, "", ""},
        {"high byte only", 2953, std::string("\x00\x01", 2), KT_OK, 1, "", ""},
        {"absent", 2953, std::string("\x00\x00", 2), KT_OK, 0, "", ""},
        {"presence short", 2953, std::string("\x01", 1), KT_ERR_COMMS_BAD_VALUE, 0, "", ""},
        {"data info", 2954, std::string("2.1\0" "20240131\0", 13), KT_OK, 0, "2.1", "20240131"},
        // The version keeps 31 characters; the date is still found after it.
        {"long version", 2954, longVersion + std::string("\0" "0101\0", 6), KT_OK, 0,
         "VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV", "0101"},
        {"date unterminated", 2954, std::string("2.1\0" "2024", 8), KT_ERR_COMMS_BAD_VALUE, 0, "", ""},
        {"version unterminated", 2954, "2.1", KT_ERR_COMMS_BAD_VALUE, 0, "", ""},
        {"empty", 2954, "", KT_ERR_COMMS_BAD_VALUE, 0, "", ""},
        {"other id", 2999, "", KT_OK, 0, "", ""},
    };
    for (const UspsReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The body is copied to a block of exactly its length, so that a
        // read past it shows.
        std::vector<uint8_t> body(c.body.begin(), c.body.end());
        kt::batch::UspsReply reply;
        EXPECT_EQ(kt::batch::ReadUspsReply(c.id, std::span<const uint8_t>(body.data(), body.size()), reply), c.status);
        EXPECT_EQ(reply.present, c.present);
        EXPECT_STREQ(reply.version, c.version);
        EXPECT_STREQ(reply.date, c.date);
    }
}

// Calls on an open instance while another thread shuts the component down
// and starts it again: each call sees the component started or not, and
// none reads a table being freed.
class BatchLifeThreads : public BatchInstanceTest {};

TEST_F(BatchLifeThreads, CallsInFlightOutliveNoShutdown) {
    ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    int handle = -1;
    ASSERT_EQ(OpenBatch("GBR", &handle), KT_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0}, notStarted{0}, other{0};
    std::thread caller([&] {
        while (!stop) {
            int count = -1;
            const int status = KTBatchGX_CountryCount(handle, &count);
            if (status == KT_OK && count > 0) ++started;
            else if (status == KT_ERR_BATCH_NOT_STARTED) ++notStarted;
            else ++other;  // the instance not open again yet
        }
    });
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(KTBatchGX_Shutdown(), KT_OK);
        EXPECT_EQ(KTBatchGX_Startup(0), KT_OK);
        int again = -1;
        EXPECT_EQ(OpenBatch("GBR", &again), KT_OK);
        EXPECT_EQ(again, handle);
    }
    stop = true;
    caller.join();
    EXPECT_GT(started + notStarted + other, 0);
}

// A loopback listener that takes one client, reads what it sends first and
// then keeps it waiting for an answer until it is released (the client then
// finds the connection closed).
class SilentServer {
public:
    SilentServer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listen_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listen_, 4) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() {
        if (peer_ >= 0) close(peer_);
        if (listen_ >= 0) close(listen_);
    }
    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port_); }
    // True once a client connected and sent its first bytes (bounded wait).
    bool RequestArrived(int waitMs) {
        pollfd entry{listen_, POLLIN, 0};
        if (poll(&entry, 1, waitMs) <= 0) return false;
        peer_ = accept(listen_, nullptr, nullptr);
        if (peer_ < 0) return false;
        pollfd data{peer_, POLLIN, 0};
        char byte = 0;
        return poll(&data, 1, waitMs) > 0 && recv(peer_, &byte, 1, MSG_PEEK) == 1;
    }
    void Release() {
        if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    }

private:
    int listen_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

// An Open whose capture session waits on its server keeps no other call of
// the component waiting: the table is free for them meanwhile.
TEST_F(BatchLifeThreads, AnOpenWaitingOnItsServerKeepsNoOtherCallWaiting) {
    constexpr int kWaitMs = 20000;
    SilentServer silent;
    // Start-up asks the first server; the instance's session takes the
    // second, which keeps it waiting.
    WriteMainIni("KTLOCAL:", {silent.Address()});
    ASSERT_EQ(BatchGX_Startup(0), KT_OK);
    const std::string ini = WriteBatchIni("GBR");
    int handle = -1;
    std::thread opener([&] { BatchGX_Open(ini.c_str(), kBatchSection, 0, &handle); });
    const bool waiting = silent.RequestArrived(kWaitMs);
    EXPECT_TRUE(waiting) << "the Open did not reach its server";
    auto other = std::async(std::launch::async, [] {
        int count = -1;
        return BatchGX_CountryCount(5, &count);
    });
    const bool answered = other.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "another call waited for the Open";
    silent.Release();
    opener.join();
    if (answered) {
        EXPECT_EQ(other.get(), KT_ERR_BATCH_BAD_HANDLE);
    }
    if (handle >= 0) BatchGX_Close(handle);
    EXPECT_EQ(BatchGX_Shutdown(), KT_OK);
}

TEST(BatchRotationThreads, TurnsAreSharedEvenly) {
    // Many threads taking turns at once: each address is given as often as
    // the others, give or take one.
    kt::batch::ServerRotation servers;
    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                             nullptr),
              KT_OK);
    _LowLockCreate(&servers.lock);
    servers.list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    ASSERT_NE(servers.list, nullptr);
    const char *addresses[] = {"A", "B", "C"};
    for (const char *address : addresses) ASSERT_EQ(_ListAdd(servers.list, address, nullptr), KT_OK);
    std::atomic<int> counts[3] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 301; ++i) {
                char address[8] = {0};
                if (kt::batch::ServerAddress(servers, address, sizeof address, true) != KT_OK) continue;
                ++counts[address[0] - 'A'];
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(counts[0] + counts[1] + counts[2], 4 * 301);
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) EXPECT_LE(counts[a] - counts[b], 1) << a << " " << b;
    }
    KTListDelete(servers.list);
    _LowLockDelete(&servers.lock);
    while (gwLibCount > 0) KTEndLibrary(0);
}

}  // namespace
}  // namespace kt::test
