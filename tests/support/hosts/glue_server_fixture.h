// A fixture for tests that talk to server glues as a host does: the data
// set fixture (program and data directory with "ktxserve.ini" naming GBR),
// an in-process server ("KTLOCAL:", requests served in the client's thread
// unless a test asks for worker threads) on which the deriving fixture
// starts its glues, and one client connected. Requests are sent raw with
// Send; further clients come from Connect. kDefaultVersion is the message
// version Send uses when a test gives none.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kt_comms.h"
#include "support/hosts/comms_fixture.h"
#include "support/dataset_fixture.h"

namespace kt::test {

template <uint32_t kDefaultVersion>
class GlueServerTest : public DataSetTest {
protected:
    // The result of one request: its final status and the replies.
    struct Exchange {
        StatusCode status = 12345;
        std::vector<ReceivedMessage> replies;
        // The body of the only reply, or "<n replies>".
        std::string Body() const {
            if (replies.size() != 1) return "<" + std::to_string(replies.size()) + " replies>";
            return replies[0].sBody;
        }
        uint32_t ReplyId() const { return replies.size() == 1 ? replies[0].dwId : 0; }
    };

    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        static int serial = 0;
        address_ = "KTLOCAL:glue" + std::to_string(++serial);
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server_);
        start.aSlot[1] = AsSlot(address_.c_str());
        start.aSlot[2] = PackU32(50, 100);
        start.aSlot[3] = PackU32(100, ServeInline() ? 1 : 0);
        ASSERT_EQ(KTComms(&start), KT_OK);
        ASSERT_NO_FATAL_FAILURE(StartGlues(server_));
        client_ = Connect();
        ASSERT_NE(client_, nullptr);
    }

    // Closes the clients, then the server, and waits for its threads.
    void TearDown() override {
        for (CommsConnection *client : clients_) EXPECT_EQ(CloseRaw(client), KT_OK);
        clients_.clear();
        if (server_ != nullptr) {
            EXPECT_EQ(CloseRaw(server_), KT_OK);
            server_ = nullptr;
        }
        EXPECT_TRUE(WaitUntilEquals(&ThreadCount, 0));
        HandlerTable::Clear();
        DataSetTest::TearDown();
    }

    // Starts the glues of the test on the server (ASSERTs inside).
    virtual void StartGlues(CommsConnection *server) = 0;

    // Whether the server serves requests in the client's thread; otherwise
    // its worker threads do.
    virtual bool ServeInline() const { return true; }

    CommsConnection *Connect() {
        CommsConnection *client = nullptr;
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        request.aSlot[1] = AsSlot(address_.c_str());
        EXPECT_EQ(KTComms(&request), KT_OK);
        if (client != nullptr) clients_.push_back(client);
        return client;
    }

    // Sends one request and collects every reply.
    Exchange Send(uint32_t id, std::string_view body, uint32_t version = kDefaultVersion,
                  CommsConnection *client = nullptr) {
        Exchange exchange;
        exchange.status = Transact(client != nullptr ? client : client_, id, body,
                                   [&exchange](CommsConnection *connection) {
                                       if (connection != nullptr) exchange.replies.push_back(ReceiveMessage(connection));
                                   },
                                   0, version);
        return exchange;
    }

    std::string address_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    std::vector<CommsConnection *> clients_;
};

}  // namespace kt::test
