// Who may change the server through the housekeeping glue, and which file
// names and data references a remote peer may use. In-process connections
// are trusted; remote ones are judged from their description (transport
// prefix and address), as a TCP connection would give it, against the
// administration peers that the glue of each server read where it started.
#include <gtest/gtest.h>

#include "house_glue_test_support.h"
#include "kt_status_house.h"
#include "support/kernel_fixture.h"
#include "support/map_settings.h"

namespace kt::test {
namespace {

using namespace kt::house::glue;

constexpr const char *kRemote = "KTTCPIP:10.0.0.5:4000";
constexpr const char *kLoopback = "KTTCPIP:127.0.0.1:4000";
constexpr const char *kLocal = "KTLOCAL:server";

class HouseGlueAccess : public KernelTest {};

TEST_F(HouseGlueAccess, AdministratorsAreInProcessOrListedPeers) {
    // The list a server has without a setting: only the loopback address.
    const AdminPeerList loopback("127.0.0.1");
    EXPECT_EQ(CheckAdministratorDescription(loopback, kLocal), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(loopback, "ktlocal:server"), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(loopback, kLoopback), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(loopback, kRemote), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription(loopback, "KTTCPIP:not-an-address:1"), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription(loopback, ""), KT_ERR_HOUSE_REFUSED);

    // A server's own list.
    const AdminPeerList listed("192.168.1.9, 10.0.0.5");
    EXPECT_EQ(CheckAdministratorDescription(listed, kRemote), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(listed, "KTTCPIP:192.168.1.9:80"), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(listed, kLoopback), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription(listed, kLocal), KT_OK);

    // An empty list: no remote peer at all.
    const AdminPeerList nobody("");
    EXPECT_EQ(CheckAdministratorDescription(nobody, kLoopback), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription(nobody, kLocal), KT_OK);
}

TEST_F(HouseGlueAccess, PeerAddressListsAreComparedAsAddresses) {
    const struct {
        const char *peers;
        const char *peer;
        bool listed;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {" 10.0.0.1 ,\t10.0.0.2", "10.0.0.2", true},
        {"10.0.0.1,10.0.0.2", "10.0.0.3", false},
        {"10.0.0.10", "10.0.0.1", false},
        {"", "127.0.0.1", false},
        {"10.0.0.1", "", false},
        {"10.0.0.1,,junk", "10.0.0.1", true},
    };
    for (const auto &c : cases) EXPECT_EQ(AdminPeerListed(c.peers, c.peer), c.listed) << c.peers << " / " << c.peer;
}

TEST_F(HouseGlueAccess, RemotePeersStayInsideTheConfiguredDirectories) {
    const struct {
        const char *name;
        bool allowed;
    } files[] = {
        {"gbr", true},           {"data/gbr*.dts", true}, {"a..b/c", true},       {"/etc/passwd", false},
        {"  /etc", false},       {"../secret", false},    {"data/../../x", false}, {"data/..", false},
        {"!home.ini", false},    {"$gbr", false},         {"", true},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(CheckPeerFile(kRemote, f.name), f.allowed ? KT_OK : KT_ERR_HOUSE_REFUSED);
        EXPECT_EQ(CheckPeerFile(kLoopback, f.name), f.allowed ? KT_OK : KT_ERR_HOUSE_REFUSED);
        // In-process callers are trusted.
        EXPECT_EQ(CheckPeerFile(kLocal, f.name), KT_OK);
    }
    EXPECT_EQ(CheckPeerDataReference(kRemote, "GBR"), KT_OK);
    EXPECT_EQ(CheckPeerDataReference(kRemote, "GBR,x,data/gbr"), KT_OK);
    EXPECT_EQ(CheckPeerDataReference(kRemote, "GBR,x,../gbr"), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckPeerDataReference(kRemote, "GBR,x,/abs/gbr"), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckPeerDataReference(kLocal, "GBR,x,/abs/gbr"), KT_OK);
}

// The glue of each server reads its administration peers where it starts on
// that server, and keeps them with the server: a later change of the
// settings reaches only servers started after it.
class HouseGlueServerSettings : public HouseGlueTest {
protected:
    void TearDown() override {
        for (CommsConnection *server : servers_) EXPECT_EQ(CloseRaw(server), KT_OK);
        HouseGlueTest::TearDown();
    }
    // A further in-process server, closed at the end of the test.
    CommsConnection *StartServer(bool withGlue) {
        static int serial = 0;
        const std::string address = "KTLOCAL:hsgluesettings" + std::to_string(++serial);
        CommsConnection *server = nullptr;
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server);
        start.aSlot[1] = AsSlot(address.c_str());
        start.aSlot[2] = PackU32(50, 100);
        start.aSlot[3] = PackU32(100, 1);
        EXPECT_EQ(KTComms(&start), KT_OK);
        if (server == nullptr) return nullptr;
        servers_.push_back(server);
        if (withGlue) {
            EXPECT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        }
        return server;
    }
    std::vector<CommsConnection *> servers_;
};

TEST_F(HouseGlueServerSettings, AreReadWhereTheGlueStartsAndKeptWithTheServer) {
    // The fixture's server started without the setting: loopback only.
    const GlueServerSettings *first = GlueServerSettingsOf(server_);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->adminPeers.Lists("127.0.0.1"));
    EXPECT_FALSE(first->adminPeers.Lists("10.0.0.5"));

    const GlueServerSettings *second = nullptr;
    const GlueServerSettings *third = nullptr;
    {
        MapSettings settings;
        settings.Set("AdminPeers", "10.0.0.5, 10.0.0.6");
        CommsConnection *server = StartServer(true);
        ASSERT_NE(server, nullptr);
        second = GlueServerSettingsOf(server);
        settings.Set("AdminPeers", "");
        server = StartServer(true);
        ASSERT_NE(server, nullptr);
        third = GlueServerSettingsOf(server);
    }
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->adminPeers.Lists("10.0.0.6"));
    EXPECT_FALSE(second->adminPeers.Lists("127.0.0.1"));
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->adminPeers.Lists("127.0.0.1")) << "an empty list names no peer";
    // The first server keeps what it read.
    EXPECT_EQ(GlueServerSettingsOf(server_), first);
    EXPECT_FALSE(first->adminPeers.Lists("10.0.0.5"));

    // The requests of a server find its settings through their connection.
    const GlueServerSettings *seen = nullptr;
    RegisterOther(1600, 1600, [&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        seen = GlueServerSettingsOf(connection);
        return KT_OK;
    });
    ASSERT_EQ(Send(1600, "").status, KT_OK);
    EXPECT_EQ(seen, first);

    // A server without the glue has none.
    CommsConnection *plain = StartServer(false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GlueServerSettingsOf(plain), nullptr);
}

// An in-process connection may do everything: each request that changes
// the server succeeds over the in-process transport.
class HouseGlueAccessLocal : public HouseGlueTest {};

TEST_F(HouseGlueAccessLocal, InProcessConnectionsAreTrusted) {
    kt::String description;
    CommsConnection *serverSide = nullptr;
    RegisterOther(1600, 1600, [&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        serverSide = connection;
        return DescribeConnection(connection, &description);
    });
    ASSERT_EQ(Send(1600, "").status, KT_OK);
    EXPECT_TRUE(IsInProcessDescription(description)) << description;
    EXPECT_EQ(CheckAdministrator(serverSide), KT_OK);
    EXPECT_EQ(CheckAdministrator(nullptr), KT_OK);

    const std::string key = T("") + T("App") + T("") + T("Key") + U32(0);
    EXPECT_EQ(Send(1404, key + U16(1) + T("v")).status, KT_OK);
    EXPECT_EQ(Send(1406, U32(0x40) + U16(0)).status, KT_OK);
    EXPECT_EQ(Send(1408, "Z").status, KT_OK);
    EXPECT_EQ(Send(1407, T("App") + T("Key=1\n") + T("=")).status, KT_OK);
    EXPECT_EQ(Send(1416, "").status, KT_OK);
    // An absolute file name is fine in process.
    EXPECT_EQ(Send(1403, T(prog_.Join("none")) + U32(0)).status, KT_OK);
}

}  // namespace
}  // namespace kt::test
