// The settings of the socket layer read from the main configuration file,
// the traces they switch on and the hex dump of traffic.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kt_socket.h"
#include "support/temp_dir.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::AppLogCapture;
using kt::test::Listener;
using kt::test::ScopedSocket;

// The library started with a main configuration file of the test's own;
// each test starts the socket layer after writing it.
class SocketSettings : public ::testing::Test {
protected:
    // Start() writes its file into dir_, so a directory that could not be made ends the test here,
    // before the library starts. An ASSERT_ that fails in SetUp also keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE,
                                 nullptr, nullptr),
                  KT_OK);
    }
    // Takes things down in the reverse order of their start: first the starts that a test left
    // open, for instance after a failed ASSERT_, then the trace levels, then the library. The
    // levels are cleared by hand so that they do not reach the next test.
    void TearDown() override {
        while (started_ > 0) Stop();
        KTAppLogLevelSetStr(":0");
        while (gwLibCount > 0) KTEndLibrary(0);
    }

    // Writes the keys into the application section and starts the socket
    // layer, which reads them.
    StatusCode Start(const std::string &keys, uint32_t flags = 0) {
        const std::string path = dir_.WriteFile("net.ini", "[kttest]\n" + keys);
        // The two globals point the library at this file and section, so they have to be in place
        // before KTTCPStartup runs.
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", path.c_str());
        std::snprintf(gsIniSection, sizeof gsIniSection, "kttest");
        // Counted before the result is known: a start that fails is also matched by a
        // KTTCPShutdown from Stop or TearDown.
        ++started_;
        return KTTCPStartup(flags);
    }
    // Takes back one Start. The settings are read again once the count has returned to zero, so a
    // test that wants new keys must stop first.
    void Stop() {
        KTTCPShutdown();
        --started_;
    }

    kt::test::TempDir dir_;
    int started_ = 0;
};

// The highest level up to 3 that a component has.
int Level(uint32_t component) {
    // Asks for levels 1, 2 and 3 in turn and stops at the first that is off, so 0 means that not
    // even level 1 is on.
    int level = 0;
    while (level < 3 && KTAppLogTest(component, static_cast<uint64_t>(level) + 1) != 0) ++level;
    return level;
}

// Bits add up, and the higher level wins where two of them set the same component: 0x11 joins 0x01
// (level 3) and 0x10 (level 2) and gives 3. 0x38 is 0x08 + 0x10 + 0x20 and gives level 2 to all
// four components.
TEST_F(SocketSettings, NetLoggingSetsTheTraceLevels) {
    const struct {
        const char *value;
        int send, receive, socket, hostNames;
    } cases[] = {
        {"0", 0, 0, 0, 0},     {"0x01", 3, 3, 0, 0}, {"0x04", 3, 3, 0, 0}, {"0x10", 2, 2, 0, 0},
        {"0x11", 3, 3, 0, 0},  {"0x08", 0, 0, 2, 0}, {"0x20", 0, 0, 0, 2}, {"0x38", 2, 2, 2, 2},
    };
    for (const auto &c : cases) {
        // Cleared before each start, so that a level found below comes from this case's key and
        // not from the case before.
        KTAppLogLevelSetStr(":0");
        ASSERT_EQ(Start(std::string("NetLogging=") + c.value + "\n"), KT_OK);
        EXPECT_EQ(Level(KT_APPLOG_KTTCPSEND), c.send) << c.value;
        EXPECT_EQ(Level(KT_APPLOG_KTTCPRECEIVE), c.receive) << c.value;
        EXPECT_EQ(Level(KT_APPLOG_KTTCPSOCKET), c.socket) << c.value;
        EXPECT_EQ(Level(KT_APPLOG_KTTCPHOSTNAMES), c.hostNames) << c.value;
        Stop();
    }
}

TEST_F(SocketSettings, SettingsAreReadOnlyByTheFirstStart) {
    ASSERT_EQ(Start("NetLogging=0x08\n"), KT_OK);
    // Wipes the level 2 that the first start set. If the second start applied the key again, the
    // socket level would be back at 2.
    KTAppLogLevelSetStr(":0");
    ASSERT_EQ(Start("NetLogging=0x08\n"), KT_OK);  // counted, nothing read or applied
    EXPECT_EQ(Level(KT_APPLOG_KTTCPSOCKET), 0);
}

// The key beats both flags, and the flag given at open beats the one given at startup. With none
// of them the option stays off.
TEST_F(SocketSettings, TcpNoDelayFollowsTheKeyElseTheFlags) {
    const struct {
        const char *keys;
        uint32_t startFlags;
        uint32_t openFlags;
        int noDelay;
    } cases[] = {
        {"", 0, 0, 0},
        {"", KT_TCP_STARTUP_NODELAY, 0, 1},
        {"", KT_TCP_STARTUP_NODELAY, KT_TCP_OPEN_DELAY, 0},
        {"", 0, KT_TCP_OPEN_NODELAY, 1},
        {"SocketTcpNoDelay=Yes\n", 0, KT_TCP_OPEN_DELAY, 1},
        {"SocketTcpNoDelay=0\n", KT_TCP_STARTUP_NODELAY, KT_TCP_OPEN_NODELAY, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Start(c.keys, c.startFlags), KT_OK);
        ScopedSocket socket;
        ASSERT_EQ(KTTCPOpenSocket(c.openFlags, nullptr, 0, socket.out()), KT_OK);
        int value = -1;
        socklen_t length = sizeof value;
        ASSERT_EQ(getsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
        // A set option may be reported as any non-zero value, so it is reduced to 0 or 1 before
        // the comparison.
        EXPECT_EQ(value != 0 ? 1 : 0, c.noDelay) << "keys '" << c.keys << "' flags " << c.startFlags << "/"
                                                 << c.openFlags;
        Stop();
    }
}

// The limit itself already counts as large: 100 bytes give the header alone, 99 are dumped in
// full. 99 bytes are six rows of 16 and one of 3, which with the header makes the 8 lines.
TEST_F(SocketSettings, NetLogLimitKeepsLargeDumpsToTheirHeader) {
    ASSERT_EQ(Start("NetLogLimit=100\n"), KT_OK);
    const std::vector<uint8_t> data(100, 0x41);
    AppLogCapture log;
    KTTCPDisplayBinary(data.data(), 100);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"!KTTCP Binary Data (100) :"});
    log.Clear();
    KTTCPDisplayBinary(data.data(), 99);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "!KTTCP Binary Data (99) :");
    // Each of the 13 missing bytes leaves three blanks in the hex part and one in the text part,
    // which keeps the bars of a short row in line with the full ones.
    EXPECT_EQ(lines[7], "  - 41 41 41 " + std::string(13 * 3, ' ') + "  |AAA" + std::string(13, ' ') + "|");
}

TEST_F(SocketSettings, DumpRowsShowBytesInHexAndPrintableCharacters) {
    ASSERT_EQ(Start(""), KT_OK);
    // Q and z are not hex digits, so each escape ends before them and the data is 16 + 4 = 20
    // bytes: one full row and one short one. 0x01 and 0x7f are not printable and appear as dots.
    const std::string data = std::string("0123456789abcdef") + "\x01Q\x7fz";
    AppLogCapture log;
    KTTCPDisplayBinary(data.data(), data.size());
    const std::vector<std::string> expected = {
        "!KTTCP Binary Data (20) :",
        "  - 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   |0123456789abcdef|",
        "  - 01 51 7f 7a " + std::string(12 * 3, ' ') + "  |.Q.z" + std::string(12, ' ') + "|",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST_F(SocketSettings, SendsAreTracedAndDumpedByLevel) {
    ASSERT_EQ(Start(""), KT_OK);
    Listener listener;
    ASSERT_EQ(listener.status(), KT_OK);
    ScopedSocket client;
    ASSERT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_CONNECT, &gtLocalHostAddress, listener.port(), client.out()), KT_OK);

    AppLogCapture log;
    // Level 2 gives the trace line alone; level 3 below adds the dump, whose header and single row
    // bring the count to three lines.
    KTAppLogLevelSet(KT_APPLOG_KTTCPSEND, 2);
    ASSERT_EQ(KTTCPSend(client.get(), "hello", 5, nullptr), KT_OK);
    const std::string trace = "!KTTCPSend " + std::to_string(client.get()) + " (5) = (5) 0";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{trace});

    log.Clear();
    KTAppLogLevelSet(KT_APPLOG_KTTCPSEND, 3);
    ASSERT_EQ(KTTCPSend(client.get(), "hello", 5, nullptr), KT_OK);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], trace);
    EXPECT_EQ(lines[1], "!KTTCP Binary Data (5) :");
}

}  // namespace
