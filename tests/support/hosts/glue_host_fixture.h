// A host of a server glue as a client reaches it: the server of
// GlueServerTest with the housekeeping glue and the glue under test, served
// in process or by a server process over TCP (kt_tcp_peer --glue <name> on
// the same program and data directories), one client connection to it, and
// data sets made current on a connection through the housekeeping client.
// A deriving fixture writes its data sets before StartHost (the server
// process reads them when it starts) and starts its glue in StartGlues.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "support/hosts/glue_server_fixture.h"
#include "support/hosts/house_requests.h"
#include "support/hosts/tcp_peer_process.h"

namespace kt::test {

enum class GlueTransport { kInline, kTcp };

inline std::string GlueTransportName(const ::testing::TestParamInfo<GlueTransport> &info) {
    return info.param == GlueTransport::kInline ? "InProcess" : "Tcp";
}

template <uint32_t kDefaultVersion>
class GlueHostTest : public GlueServerTest<kDefaultVersion> {
protected:
    static constexpr uint32_t kDataSetInfo = 11;  // KTHouse code 11: a data set's description

    // The glue's name for kt_tcp_peer --glue.
    virtual const char *PeerGlueName() const = 0;

    void TearDown() override {
        for (HouseInstance *house : houses_) {
            HouseRequest destroy = HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
            KTHouse(&destroy);
        }
        houses_.clear();
        GlueServerTest<kDefaultVersion>::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
        peer_.reset();
    }

    // Starts the server process for kTcp and connects connection_ (a
    // further in-process client for kInline).
    void StartHost(GlueTransport transport) {
        if (transport == GlueTransport::kTcp) {
            peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
                "--port", "0", "--glue", PeerGlueName(), "--program-dir", this->prog_.path(), "--data-dir",
                this->DataDir(), "--work-dir", this->prog_.path()});
            ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        }
        connection_ = ConnectToHost();
        ASSERT_NE(connection_, nullptr);
    }

    // A further client of the host.
    CommsConnection *ConnectToHost() {
        if (peer_ == nullptr) return this->Connect();
        CommsConnection *client = nullptr;
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        const std::string address = peer_->Address();
        request.aSlot[1] = AsSlot(address.c_str());
        EXPECT_EQ(KTComms(&request), KT_OK);
        if (client != nullptr) this->clients_.push_back(client);
        return client;
    }

    bool OverTcp() const { return peer_ != nullptr; }

    // A housekeeping client on the connection (the server then holds a
    // housekeeping instance for it) with no data set current yet.
    StatusCode PrepareHouse(CommsConnection *connection, HouseInstance **house) {
        *house = nullptr;
        HouseRequest prepare = HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(connection)}, house);
        const StatusCode status = KTHouse(&prepare);
        if (*house != nullptr) houses_.push_back(*house);
        return status;
    }

    // Makes the data set (its id, e.g. "GBR") current on the connection's
    // housekeeping instance, as the capture framework does.
    StatusCode SelectDataSet(CommsConnection *connection, const char *dataId = "GBR") {
        HouseInstance *house = nullptr;
        const StatusCode status = PrepareHouse(connection, &house);
        if (status != KT_OK) return status;
        ClientDataSetInfo info{};
        HouseRequest describe = HouseRequestBlock(kDataSetInfo, 1, {AsSlot(dataId), 0, AsSlot(&info)}, house);
        return KTHouse(&describe);
    }

    std::unique_ptr<TcpPeerProcess> peer_;
    CommsConnection *connection_ = nullptr;
    std::vector<HouseInstance *> houses_;
};

}  // namespace kt::test
