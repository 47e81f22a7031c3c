// The framework's message functions on a connection to a recording server:
// what UFTransaction puts on the wire (and what it refuses to send), and
// ReceiveUFData reading the replies of a transaction.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "capture/uf_comms.h"
#include "kt_status_comms.h"
#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

// One message as the server received it.
struct UFMsgSeen {
    uint32_t id;
    uint32_t version;
    std::string body;
};

class UFCommsMessagesTest : public CommsTest {
protected:
    void SetUp() override {
        CommsTest::SetUp();
        CommsConnection *server = nullptr;
        ASSERT_EQ(StartServer("KTLOCAL:ufmsg", &server), KT_OK);
        // Records every request on a connection; 2010 is answered with a
        // reply 2053 carrying the request's body, others with status 0.
        ASSERT_EQ(Register(server, 1, 3000,
                           [this](CommsConnection *connection, const ReceivedMessage &) {
                               const ReceivedMessage request = ReceiveMessage(connection);
                               {
                                   std::lock_guard<std::mutex> guard(mutex_);
                                   seen_.push_back({request.dwId, request.dwVersion, request.sBody});
                               }
                               if (request.dwId == 2010) return SendReply(connection, 2053, request.sBody);
                               return KT_OK;
                           }),
                  KT_OK);
        ASSERT_EQ(Connect("KTLOCAL:ufmsg", &client_), KT_OK);
    }

    std::vector<UFMsgSeen> Seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }

    CommsConnection *client_ = nullptr;
    std::mutex mutex_;
    std::vector<UFMsgSeen> seen_;
};

TEST_F(UFCommsMessagesTest, FrameworkMessageGoesOutAsVersionTwo) {
    const char body[] = "GBR";
    ASSERT_EQ(capture::UFTransaction(nullptr, client_, 2000, body, sizeof body, 0), KT_OK);
    const std::vector<UFMsgSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 2000u);
    EXPECT_EQ(seen[0].version, 2u);
    EXPECT_EQ(seen[0].body, std::string("GBR\0", 4));
}

// Administration ids and ids outside the framework's family never leave
// the session; the family's edges do.
TEST_F(UFCommsMessagesTest, OnlyFrameworkIdsAreSent) {
    struct Case {
        uint32_t id;
        bool sent;
    };
    const Case cases[] = {{1, false},    {2, false},    {3, false},    {4, false},   {98, false},
                          {99, false},   {1999, false}, {2055, false}, {2900, false}, {2000, true},
                          {2054, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const size_t before = Seen().size();
        const StatusCode status = capture::UFTransaction(nullptr, client_, c.id, "x", 2, 0);
        if (c.sent) {
            EXPECT_EQ(status, KT_OK);
            ASSERT_EQ(Seen().size(), before + 1);
            EXPECT_EQ(Seen().back().id, c.id);
        } else {
            EXPECT_EQ(status, KT_ERR_COMMS_NOT_SERVED);
            EXPECT_EQ(Seen().size(), before);
        }
    }
}

// Id 0 (the progress cancel) is handed to the messaging layer, which takes
// it only inside a running transaction.
TEST_F(UFCommsMessagesTest, CancelIdIsPassedToTheLayer) {
    EXPECT_EQ(capture::UFTransaction(nullptr, client_, 0, "X", 2, 0), KT_ERR_COMMS_ID_ZERO);
    EXPECT_TRUE(Seen().empty());
}

// Without a buffer the body's length (0 for an empty body), with one the
// bytes.
TEST_F(UFCommsMessagesTest, ReceiveGivesLengthThenBody) {
    struct Case {
        std::string body;
    };
    const Case cases[] = {{"12345"}, {""}, {std::string(3000, 'q')}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.size());
        StatusCode length = -1;
        std::string read;
        StatusCode readStatus = -1;
        ASSERT_EQ(Transact(client_, 2010, c.body,
                           [&](CommsConnection *connection) {
                               if (connection == nullptr) return;
                               length = capture::ReceiveUFData(nullptr, connection, nullptr, 0);
                               if (length <= 0) return;
                               read.assign(static_cast<size_t>(length), '\0');
                               readStatus = capture::ReceiveUFData(nullptr, connection, read.data(), read.size());
                           }),
                  KT_OK);
        EXPECT_EQ(length, static_cast<StatusCode>(c.body.size()));
        if (!c.body.empty()) {
            EXPECT_EQ(readStatus, KT_OK);
            EXPECT_EQ(read, c.body);
        }
    }
}

}  // namespace
}  // namespace kt::test
