// The administration peers of a server as a host configures them: the
// server runs in the peer program (kt_tcp_peer), which starts the library
// with a main configuration file the test writes (closed at the end of
// start-up, as in every ordinary start) and then starts a TCP server on
// loopback with the housekeeping glue. A client of this process, which
// connects from 127.0.0.1, asks to change the server configuration file;
// only the peers the configuration lists may.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "house_glue_test_support.h"
#include "kt_status_house.h"
#include "support/hosts/tcp_peer_process.h"

namespace kt::test {
namespace {

constexpr const char *kAdminPeersServerIni = "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n";

class HouseGlueAdminPeers : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        ASSERT_TRUE(config_.ok());
        WriteServerIni(kAdminPeersServerIni);
        // The language file sits beside the configuration: start-up takes the
        // configuration's directory as the program directory.
        std::error_code failed;
        std::filesystem::copy_file("kttest.044", config_.Join("kttest.044"), failed);
        ASSERT_FALSE(failed) << "kttest.044 in the working directory: " << failed.message();
    }

    void TearDown() override {
        StopServer();
        EXPECT_TRUE(WaitUntilEquals(&ThreadCount, 0));
        DataSetTest::TearDown();
    }

    // Starts the server process with the main configuration text and
    // connects to it.
    void StartServer(const std::string &configuration) {
        const std::string file = config_.WriteFile("host.ini", configuration);
        peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
            "--port", "0", "--glue", "house", "--config", file, "--program-dir", prog_.path(), "--data-dir",
            DataDir(), "--work-dir", prog_.path()});
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        const std::string address = peer_->Address();
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client_);
        connect.aSlot[1] = AsSlot(address.c_str());
        ASSERT_EQ(KTComms(&connect), KT_OK);
    }

    void StopServer() {
        if (client_ != nullptr) {
            EXPECT_EQ(CloseRaw(client_), KT_OK);
        }
        client_ = nullptr;
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
        peer_.reset();
    }

    // 1404 WriteIni (message version 3): Key=v in section App of the server
    // configuration file.
    StatusCode WriteIni() {
        const std::string body = T("") + T("App") + T("") + T("Key") + U32(0) + U16(1) + T("v");
        return Transact(client_, 1404, body, nullptr, 0, 3);
    }

    TempDir config_;  // the host's main configuration and the language file
    std::unique_ptr<TcpPeerProcess> peer_;
    CommsConnection *client_ = nullptr;
};

TEST_F(HouseGlueAdminPeers, OnlyPeersTheHostListsMayChangeTheServer) {
    const struct {
        const char *configuration;
        StatusCode status;
    } cases[] = {
        // Loopback is not listed: this client is refused.
        {"[KTDefault]\nAdminPeers=127.0.0.2\n", KT_ERR_HOUSE_REFUSED},
        {"[KTDefault]\nAdminPeers=\n", KT_ERR_HOUSE_REFUSED},
        // Listed, in the application section or in "KTDefault".
        {"[KTDefault]\nAdminPeers=127.0.0.2, 127.0.0.1\n", KT_OK},
        {"[kttest]\nAdminPeers=127.0.0.1\n[KTDefault]\nAdminPeers=127.0.0.2\n", KT_OK},
        // Without the key only loopback is listed.
        {"[KTDefault]\nLogTrace=0\n", KT_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configuration);
        WriteServerIni(kAdminPeersServerIni);
        StartServer(c.configuration);
        if (HasFatalFailure()) return;
        EXPECT_EQ(WriteIni(), c.status);
        if (c.status == KT_OK) {
            EXPECT_NE(ServerIniText().find("Key=v"), std::string::npos) << ServerIniText();
        } else {
            EXPECT_EQ(ServerIniText(), kAdminPeersServerIni) << "nothing written";
        }
        StopServer();
    }
}

}  // namespace
}  // namespace kt::test
