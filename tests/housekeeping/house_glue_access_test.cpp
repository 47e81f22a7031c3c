// Who may change the server through the housekeeping glue, and which file
// names and data references a remote peer may use. In-process connections
// are trusted; remote ones are judged from their description (transport
// prefix and address), as a TCP connection would give it.
#include <gtest/gtest.h>

#include "house_glue_test_support.h"
#include "kt_ini.h"
#include "kt_status_house.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

using namespace kt::house::glue;

constexpr const char *kRemote = "KTTCPIP:10.0.0.5:4000";
constexpr const char *kLoopback = "KTTCPIP:127.0.0.1:4000";
constexpr const char *kLocal = "KTLOCAL:server";

class HouseGlueAccess : public KernelTest {};

TEST_F(HouseGlueAccess, AdministratorsAreInProcessOrListedPeers) {
    // Without a setting only the loopback address is listed.
    EXPECT_EQ(CheckAdministratorDescription(kLocal), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription("ktlocal:server"), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(kLoopback), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(kRemote), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription("KTTCPIP:not-an-address:1"), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription(""), KT_ERR_HOUSE_REFUSED);

    // The server's own list in its main configuration.
    TempDir dir;
    const std::string ini = dir.WriteFile("main.ini", std::string("[") + gsIniSection +
                                                         "]\nAdminPeers=192.168.1.9, 10.0.0.5\n");
    ASSERT_EQ(KTIniOpen(ini.c_str()), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(kRemote), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription("KTTCPIP:192.168.1.9:80"), KT_OK);
    EXPECT_EQ(CheckAdministratorDescription(kLoopback), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(CheckAdministratorDescription(kLocal), KT_OK);
    KTIniClose();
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

// An in-process connection may do everything: each request that changes
// the server succeeds over the in-process transport.
class HouseGlueAccessLocal : public HouseGlueTest {};

TEST_F(HouseGlueAccessLocal, InProcessConnectionsAreTrusted) {
    std::string description;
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
