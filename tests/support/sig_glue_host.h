// A host of the drill-down glue as a client reaches it: a server with the
// housekeeping glue and the drill-down glue, served in process or by a
// server process over TCP (kt_tcp_peer --glue sieve on the same program
// and data directories), one client connection to it, data sets made
// current on a connection through the housekeeping client, and raw 1200,
// 1201 and 1204 messages sent on it. A deriving fixture writes its data
// sets and the server's settings in WriteData, before the server process
// starts; the transport is given to StartHost.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drilldown/sig_messages.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_sieve_glue.h"
#include "support/glue_server_fixture.h"
#include "support/house_requests.h"
#include "support/tcp_peer_process.h"

namespace kt::test {

enum class SigGlueTransport { kInline, kTcp };

inline std::string SigGlueTransportName(const ::testing::TestParamInfo<SigGlueTransport> &info) {
    return info.param == SigGlueTransport::kInline ? "InProcess" : "Tcp";
}

class SigGlueHostTest : public GlueServerTest<KT_SIG_MSG_VERSION> {
protected:
    static constexpr uint32_t kDataSetInfo = 11;  // KTHouse code 11: a data set's description

    void TearDown() override {
        for (HouseInstance *house : houses_) {
            HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
            KTHouse(&destroy);
        }
        houses_.clear();
        GlueServerTest::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
        peer_.reset();
    }

    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTSieveServerGlue(server), KT_OK);
    }

    // Starts the server process for kTcp and connects the test's client.
    void StartHost(SigGlueTransport transport) {
        if (transport == SigGlueTransport::kTcp) {
            peer_ = std::make_unique<TcpPeerProcess>(
                std::vector<std::string>{"--port", "0", "--glue", "sieve", "--program-dir", prog_.path(), "--data-dir",
                                         DataDir(), "--work-dir", prog_.path()});
            ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        }
        connection_ = ConnectToHost();
        ASSERT_NE(connection_, nullptr);
    }

    CommsConnection *ConnectToHost() {
        if (peer_ == nullptr) return Connect();
        CommsConnection *client = nullptr;
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        const std::string address = peer_->Address();
        request.aSlot[1] = AsSlot(address.c_str());
        EXPECT_EQ(KTComms(&request), KT_OK);
        if (client != nullptr) clients_.push_back(client);
        return client;
    }

    bool OverTcp() const { return peer_ != nullptr; }

    // Makes the data set (its id, e.g. "GBR") current on the connection's
    // housekeeping instance, as the capture framework does.
    StatusCode SelectDataSet(CommsConnection *connection, const char *dataId) {
        HouseInstance *house = nullptr;
        HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(connection)}, &house);
        StatusCode status = KTHouse(&prepare);
        if (status != KT_OK) return status;
        houses_.push_back(house);
        ClientDataSetInfo info{};
        HouseRequest describe = HouseRequestBlock(kDataSetInfo, 1, {AsSlot(dataId), 0, AsSlot(&info)}, house);
        return KTHouse(&describe);
    }

    Exchange On(uint32_t id, const std::string &body, uint32_t version = KT_SIG_MSG_VERSION) {
        return Send(id, body, version, connection_);
    }

    std::unique_ptr<TcpPeerProcess> peer_;
    CommsConnection *connection_ = nullptr;
    std::vector<HouseInstance *> houses_;
};

}  // namespace kt::test
