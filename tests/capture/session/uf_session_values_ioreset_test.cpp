// IOReset that reaches the server: the session's housekeeping client asks
// the server to reset its IO; the server serves that only to its own
// process and to the administration peers it lists. A refused reset is the
// answer and the session's flag stays as it was. The server is a TCP server
// of this process with the housekeeping glue; the client connects to it
// over loopback, as a remote host would.
#include <gtest/gtest.h>

#include <string>

#include "capture/uf_session.h"
#include "kt_capture.h"
#include "kt_comms.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_status_house.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/dataset_fixture.h"
#include "support/hosts/house_requests.h"
#include "support/map_settings.h"

namespace kt::test {
namespace {

class UFSessionIOResetTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
    }
    void TearDown() override {
        if (house_ != nullptr) {
            HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        if (client_ != nullptr) {
            EXPECT_EQ(CloseRaw(client_), KT_OK);
        }
        if (server_ != nullptr) {
            EXPECT_EQ(CloseRaw(server_), KT_OK);
        }
        DataSetTest::TearDown();
    }

    // Starts the server on address (the glue reads its administration
    // peers as it starts), connects to it and prepares the session's
    // housekeeping client on the connection.
    void Serve(const char *serverAddress, bool overTcp) {
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server_);
        start.aSlot[1] = AsSlot(serverAddress);
        start.aSlot[2] = PackU32(4, 100);
        start.aSlot[3] = PackU32(100, 0);
        ASSERT_EQ(KTComms(&start), KT_OK);
        ASSERT_EQ(KTHousekeepingServerGlue(server_), KT_OK);
        std::string clientAddress = serverAddress;
        if (overTcp) {
            uint32_t port = 0;
            ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port), KT_OK);
            clientAddress = "KTTCPIP:127.0.0.1:" + std::to_string(port);
        }
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client_);
        connect.aSlot[1] = AsSlot(clientAddress.c_str());
        ASSERT_EQ(KTComms(&connect), KT_OK);
        HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(client_)}, &house_);
        ASSERT_EQ(KTHouse(&prepare), KT_OK);
        session_->hComms = client_;
        session_->hHouse = house_;
    }

    StatusCode Reset() {
        UFIOResetRequest request{};
        request.tHeader.qwSize = KT_UF_IO_RESET_SIZE;
        request.tHeader.dwFunction = KT_UF_FN_IO_RESET;
        request.tHeader.pvInstance = session_.get();
        request.qwLocalOnly = 0;
        const StatusCode status = capture::UFIOReset(session_.get(), &request);
        EXPECT_EQ(request.tHeader.iStatus, status);
        return status;
    }

    MapSettings settings_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    HouseInstance *house_ = nullptr;
    std::unique_ptr<UFInstance> session_ = std::make_unique<UFInstance>();
};

TEST_F(UFSessionIOResetTest, RemotePeerNotListedIsRefused) {
    settings_.Set("AdminPeers", "127.0.0.2");
    Serve("KTTCPIP:127.0.0.1:0", true);
    if (HasFatalFailure()) return;
    session_->dwIOFlag = 0;
    EXPECT_EQ(Reset(), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(session_->dwIOFlag, 0);
}

TEST_F(UFSessionIOResetTest, ListedRemotePeerResetsTheServer) {
    settings_.Set("AdminPeers", "127.0.0.2, 127.0.0.1");
    Serve("KTTCPIP:127.0.0.1:0", true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Reset(), KT_OK);
    // The server's reset is not the session's own flag.
    EXPECT_EQ(session_->dwIOFlag, 0);
}

TEST_F(UFSessionIOResetTest, InProcessConnectionResetsTheServer) {
    settings_.Set("AdminPeers", "127.0.0.2");
    Serve("KTLOCAL:ufioreset", false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Reset(), KT_OK);
}

}  // namespace
}  // namespace kt::test
