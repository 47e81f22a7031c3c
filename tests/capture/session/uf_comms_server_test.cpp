// A session's connection and the process's in-process server: started by
// the first session that asks for it, kept while any session (remote ones
// too) is open, stopped with the last; failures give the user back; the
// session's housekeeping client and the server configuration it reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "capture/uf_comms.h"
#include "kt_comms.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/dataset_fixture.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"

namespace kt::test {
namespace {

// The library and housekeeping started as a host starts them, with a
// server configuration naming GBR; sessions are zeroed records whose
// connections are closed at the end of the test.
class UFCommsServerTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
    }

    void TearDown() override {
        for (UFInstance &session : sessions_) {
            capture::UFCloseHousekeepingAPI(&session);
            capture::UFCancelComms(session.hComms);
        }
        for (CommsConnection *handle : foreign_) CloseRaw(handle);
        EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
        EXPECT_FALSE(capture::InProcessServerRunning());
        DataSetTest::TearDown();
    }

    UFInstance *NewSession() {
        sessions_.emplace_back();
        UFInstance *session = &sessions_.back();
        *session = UFInstance{};
        ClientHouseInitServerCacheInfo(&session->tServerIniCache, KT_INICACHE_SERVER);
        return session;
    }

    void Cancel(UFInstance *session) {
        EXPECT_EQ(capture::UFCancelComms(session->hComms), KT_OK);
        session->hComms = nullptr;
    }

    // A server started by the test itself (closed at the end).
    StatusCode StartForeign(const char *address, CommsConnection **server, bool inlineServe = true) {
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        *server = nullptr;
        start.aSlot[0] = AsSlot(server);
        start.aSlot[1] = AsSlot(address);
        start.aSlot[2] = PackU32(4, 100);
        start.aSlot[3] = PackU32(100, inlineServe ? 1 : 0);
        const StatusCode status = KTComms(&start);
        if (*server != nullptr) foreign_.push_back(*server);
        return status;
    }

    void CloseForeign(CommsConnection *server) {
        EXPECT_EQ(CloseRaw(server), KT_OK);
        std::erase(foreign_, server);
    }

    // A TCP server on a free loopback port: a remote server for the session.
    std::string StartTcpPeer() {
        CommsConnection *server = nullptr;
        EXPECT_EQ(StartForeign("KTTCPIP:127.0.0.1:0", &server, false), KT_OK);
        uint32_t port = 0;
        EXPECT_EQ(comms::tcp::TcpServerPort(server, &port), KT_OK);
        return "127.0.0.1:" + std::to_string(port);
    }

    // Whether the in-process server's name is taken (by the framework's
    // server or any other).
    bool LocalNameTaken() {
        CommsConnection *probe = nullptr;
        const StatusCode status = StartForeign("KTLOCAL:", &probe);
        if (probe != nullptr) CloseForeign(probe);
        EXPECT_TRUE(status == KT_OK || status == KT_ERR_COMMS_SERVER_EXISTS) << status;
        return status == KT_ERR_COMMS_SERVER_EXISTS;
    }

    std::deque<UFInstance> sessions_;
    std::vector<CommsConnection *> foreign_;
};

TEST_F(UFCommsServerTest, ServerLivesFromFirstSessionToLast) {
    UFInstance *first = NewSession();
    UFInstance *second = NewSession();
    ASSERT_EQ(capture::UFSetupComms("KTLOCAL:", 0, 0, first), KT_OK);
    ASSERT_NE(first->hComms, nullptr);
    EXPECT_TRUE(capture::InProcessServerRunning());
    // The address is upper-cased before it is used.
    ASSERT_EQ(capture::UFSetupComms("ktlocal:", 0, 0, second), KT_OK);
    EXPECT_EQ(capture::ProcessSessionUsers(), 2u);
    EXPECT_TRUE(LocalNameTaken());

    Cancel(first);
    EXPECT_EQ(capture::ProcessSessionUsers(), 1u);
    EXPECT_TRUE(capture::InProcessServerRunning());
    // The remaining session is still served: the framework's glue answers
    // message 2000, refusing it since no data set was made current on the
    // connection (no housekeeping instance there).
    const char body[] = "GBR";
    EXPECT_EQ(capture::UFTransaction(nullptr, second->hComms, 2000, body, sizeof body, 0), KT_ERR_UF_GLUE_NO_SERVER);

    Cancel(second);
    EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
    EXPECT_FALSE(capture::InProcessServerRunning());
    EXPECT_FALSE(LocalNameTaken());
    EXPECT_EQ(capture::UFCancelComms(nullptr), KT_OK);
    EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
}

// A remote session counts as a user: the in-process server outlives the
// last local session while it is open.
TEST_F(UFCommsServerTest, RemoteSessionKeepsTheServer) {
    const std::string peer = "KTTCPIP:" + StartTcpPeer();
    UFInstance *remote = NewSession();
    UFInstance *local = NewSession();
    ASSERT_EQ(capture::UFSetupComms(peer.c_str(), 5000, 5000, remote), KT_OK);
    EXPECT_EQ(capture::ProcessSessionUsers(), 1u);
    EXPECT_FALSE(capture::InProcessServerRunning());

    ASSERT_EQ(capture::UFSetupComms("KTLOCAL:", 0, 0, local), KT_OK);
    EXPECT_EQ(capture::ProcessSessionUsers(), 2u);
    Cancel(local);
    EXPECT_EQ(capture::ProcessSessionUsers(), 1u);
    EXPECT_TRUE(capture::InProcessServerRunning());

    Cancel(remote);
    EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
    EXPECT_FALSE(capture::InProcessServerRunning());
}

// An address is used whole, however long: the host of this one starts
// after 240 blanks.
TEST_F(UFCommsServerTest, LongAddressIsUsedWhole) {
    const std::string tail = StartTcpPeer();
    const std::string address = "KTTCPIP:" + std::string(255 - 8 - tail.size(), ' ') + tail;
    ASSERT_EQ(address.size(), 255u);
    UFInstance *session = NewSession();
    EXPECT_EQ(capture::UFSetupComms(address.c_str(), 5000, 5000, session), KT_OK);
    EXPECT_NE(session->hComms, nullptr);
    EXPECT_EQ(capture::ProcessSessionUsers(), 1u);
}

// A failing connection or server start leaves no connection, gives the
// user back and leaves no server of the framework's behind.
TEST_F(UFCommsServerTest, FailureGivesTheUserBack) {
    CommsConnection *holder = nullptr;
    ASSERT_EQ(StartForeign("KTLOCAL:", &holder), KT_OK);  // takes the in-process server's name
    struct Case {
        const char *address;
        StatusCode status;
    };
    const Case cases[] = {
        {"NOWHERE:1", KT_ERR_COMMS_BAD_ADDRESS},
        {"KTLOCAL:", KT_ERR_COMMS_SERVER_EXISTS},
        {nullptr, KT_ERR_COMMS_BAD_ADDRESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address != nullptr ? c.address : "(none)");
        UFInstance *session = NewSession();
        session->hComms = reinterpret_cast<CommsConnection *>(0x10);  // cleared first
        EXPECT_EQ(capture::UFSetupComms(c.address, 0, 0, session), c.status);
        EXPECT_EQ(session->hComms, nullptr);
        EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
        EXPECT_FALSE(capture::InProcessServerRunning());
    }
    // The test's own server was left alone.
    CommsConnection *client = nullptr;
    CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = AsSlot(&client);
    connect.aSlot[1] = AsSlot("KTLOCAL:");
    EXPECT_EQ(KTComms(&connect), KT_OK);
    if (client != nullptr) {
        EXPECT_EQ(CloseRaw(client), KT_OK);
    }
}

TEST_F(UFCommsServerTest, HousekeepingReadsTheServerConfiguration) {
    UFInstance *session = NewSession();
    ASSERT_EQ(capture::UFSetupComms("KTLOCAL:", 0, 0, session), KT_OK);
    ASSERT_EQ(ClientHouseCreateServerCacheKey(&session->tServerIniCache, "KTLOCAL:"), KT_OK);
    ASSERT_EQ(capture::UFOpenHousekeepingAPI(session, 0), KT_OK);
    EXPECT_NE(session->hHouse, nullptr);
    char value[64] = "";
    EXPECT_EQ(KTIniGetStrEx(&session->tServerIniCache.tEnv, "KTDefault", "InstalledCountries", "", value, sizeof value),
              1);
    EXPECT_STREQ(value, "GBR,Britain,gbr");
    capture::UFCloseHousekeepingAPI(session);
    EXPECT_EQ(session->hHouse, nullptr);
    EXPECT_EQ(session->tServerIniCache.qwState, KT_INICACHE_CLOSED);
}

// An unreadable server configuration leaves no client and the record closed.
TEST_F(UFCommsServerTest, UnreadableConfigurationLeavesNothingOpen) {
    ASSERT_EQ(std::remove(ServerIniPath().c_str()), 0);
    UFInstance *session = NewSession();
    ASSERT_EQ(capture::UFSetupComms("KTLOCAL:", 0, 0, session), KT_OK);
    ASSERT_EQ(ClientHouseCreateServerCacheKey(&session->tServerIniCache, "KTLOCAL:"), KT_OK);
    EXPECT_NE(capture::UFOpenHousekeepingAPI(session, 0), KT_OK);
    EXPECT_EQ(session->hHouse, nullptr);
    EXPECT_EQ(session->tServerIniCache.qwState, KT_INICACHE_CLOSED);
}

// The plain allocator, so that the heap limit meets every allocation.
class UFCommsMemoryTest : public UFCommsServerTest {
protected:
    UFCommsMemoryTest() { plain_.Set("MemAllocator", "Plain"); }

private:
    MapSettings plain_;
};

// With no room left the address cannot be copied: no connection, no user,
// no server.
TEST_F(UFCommsMemoryTest, NoRoomForTheAddressLeavesNothing) {
    UFInstance *session = NewSession();
    const uint64_t limit = Usage().qwLimit;
    SetHeapLimit(Usage().qwHeapBytes);
    const StatusCode status = capture::UFSetupComms("KTLOCAL:", 0, 0, session);
    SetHeapLimit(limit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(session->hComms, nullptr);
    EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
    EXPECT_FALSE(capture::InProcessServerRunning());
}

}  // namespace
}  // namespace kt::test
