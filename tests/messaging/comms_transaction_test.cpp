// Client transactions on an in-process server that serves inline: replies
// and progress handed to the reply callback, reading requests and replies
// with code 4 (empty bodies, partial reads, id-0 messages), and body sizes.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

class CommsTransactionTest : public CommsTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, before a server is started on it.
        CommsTest::SetUp();
        ASSERT_EQ(StartServer("KTLOCAL:", &server_), KT_OK);
    }

    // Registers a range of just one id. The tests' handlers capture locals by reference, which
    // holds because they run only during transactions of the same test.
    void Serve(uint32_t id, RequestFn handler) { ASSERT_EQ(Register(server_, id, id, std::move(handler)), KT_OK); }

    // Connects at the first call and then returns the same handle, so the transactions of one test
    // share a connection. The test of stray id-0 messages depends on that. After a failed connect
    // it returns null and tries again next time.
    CommsConnection *Client() {
        if (client_ == nullptr) {
            EXPECT_EQ(Connect("KTLOCAL:", &client_), KT_OK);
        }
        return client_;
    }

    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
};

struct Reply {
    uint32_t dwId;
    uint32_t dwVersion;
    std::string sBody;
    // Lets whole vectors of replies be compared at once, covering order, id, version and body.
    bool operator==(const Reply &) const = default;
};

TEST_F(CommsTransactionTest, RepliesAndProgressReachTheCallbackInOrder) {
    Serve(500, [](CommsConnection *connection, const ReceivedMessage &) {
        const ReceivedMessage request = ReceiveMessage(connection);
        // A wrong request turns into the handler's status, so it shows up as a failed Transact on
        // the client's side.
        if (request.sBody != "hello" || request.dwVersion != 3) return KT_ERR_COMMS_BAD_VALUE;
        SendReply(connection, 501, "data-1", 7);
        SendReply(connection, 502, "50%");
        SendReply(connection, 501, "data-2", 7);
        return StatusCode{KT_OK};
    });
    std::vector<Reply> replies;
    EXPECT_EQ(Transact(
                  Client(), 500, "hello",
                  [&](CommsConnection *client) {
                      const ReceivedMessage reply = ReceiveMessage(client);
                      replies.push_back(Reply{reply.dwId, reply.dwVersion, reply.sBody});
                  },
                  0, 3),
              KT_OK);
    // The progress message was sent without a version and arrives with version 0; the two data
    // replies keep their 7.
    EXPECT_EQ(replies, (std::vector<Reply>{{501, 7, "data-1"}, {502, 0, "50%"}, {501, 7, "data-2"}}));
}

TEST_F(CommsTransactionTest, InlineServingRunsEverythingInTheClientsThread) {
    int callbacks = 0;
    std::vector<int> seenAfterSend;
    std::vector<std::thread::id> threads;
    Serve(510, [&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        threads.push_back(std::this_thread::get_id());
        for (int i = 0; i < 3; ++i) {
            SendReply(connection, 511, "progress");
            // Records how many callbacks have run by the time the send returns. No lock is needed
            // as long as everything runs in one thread, which the checks at the end confirm.
            seenAfterSend.push_back(callbacks);
        }
        return StatusCode{KT_OK};
    });
    EXPECT_EQ(Transact(Client(), 510, "",
                       [&](CommsConnection *client) {
                           ++callbacks;
                           threads.push_back(std::this_thread::get_id());
                           ReceiveMessage(client);
                       }),
              KT_OK);
    EXPECT_EQ(callbacks, 3);
    // Each reply ran the callback before the handler's send returned.
    EXPECT_EQ(seenAfterSend, (std::vector<int>{1, 2, 3}));
    // One entry from the handler and three from the callbacks.
    ASSERT_EQ(threads.size(), 4u);
    for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(CommsTransactionTest, AnEmptyBodyIsConsumedOnlyByTheEmptyBodySize) {
    std::vector<std::pair<StatusCode, uint64_t>> seen;
    Serve(520, [&](CommsConnection *connection, const ReceivedMessage &) {
        // The first two calls, with size 0, only report the length and leave the message in place.
        // The third consumes it, and the fourth finds nothing.
        for (uint64_t size : {uint64_t{0}, uint64_t{0}, uint64_t{KT_COMMS_EMPTY_BODY}, uint64_t{0}}) {
            // A marker that each call must overwrite, including the failing one, which sets the
            // length to 0.
            uint64_t length = 12345;
            const StatusCode status = ReceiveBytes(connection, nullptr, size, &length);
            seen.emplace_back(status, length);
        }
        return SendReply(connection, 521, "");
    });
    uint64_t replyLength = 0;
    // The reply is only peeked at, so its length shows the same marker for an empty body that the
    // handler sees.
    EXPECT_EQ(Transact(Client(), 520, "", [&](CommsConnection *client) { replyLength = PeekMessage(client).qwLength; }),
              KT_OK);
    const std::vector<std::pair<StatusCode, uint64_t>> expected = {{KT_OK, KT_COMMS_EMPTY_BODY},
                                                                   {KT_OK, KT_COMMS_EMPTY_BODY},
                                                                   {KT_OK, KT_COMMS_EMPTY_BODY},
                                                                   {KT_ERR_COMMS_NO_MESSAGE, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(replyLength, KT_COMMS_EMPTY_BODY);
}

TEST_F(CommsTransactionTest, WhatTheCallbackLeavesOfAReplyIsDiscarded) {
    // The first two replies use a and the last one c, so bytes left over from an earlier reply
    // would be visible in the last body.
    const std::string body(100, 'a');
    Serve(600, [&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        SendReply(connection, 601, body);
        SendReply(connection, 602, body);
        SendReply(connection, 603, std::string(100, 'c'));
        return StatusCode{KT_OK};
    });
    std::vector<std::pair<uint32_t, uint64_t>> opened;
    std::string last;
    EXPECT_EQ(Transact(Client(), 600, "",
                       [&](CommsConnection *client) {
                           const ReceivedMessage head = PeekMessage(client);
                           opened.emplace_back(head.dwId, head.qwLength);
                           char half[50];
                           // Three degrees of reading: 601 is only peeked at, 602 is read for 50
                           // of its 100 bytes, and 603 is read whole.
                           if (head.dwId == 602) {
                               EXPECT_EQ(ReceiveBytes(client, half, sizeof half), KT_OK);
                           }
                           if (head.dwId == 603) last = ReceiveMessage(client).sBody;
                       }),
              KT_OK);
    // Each reply opens with its own id and full length. Had the 50 unread bytes of 602 stayed, 603
    // would not have been seen like this.
    const std::vector<std::pair<uint32_t, uint64_t>> expected = {{601, 100}, {602, 100}, {603, 100}};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(last, std::string(100, 'c'));
}

TEST_F(CommsTransactionTest, ClientMessagesInsideATransactionCarryIdZero) {
    // Handler 700 leaves the client's message unread; handler 720 reads it.
    Serve(700, [](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        return SendReply(connection, 701, "ask");
    });
    ReceivedMessage fromClient{};
    Serve(720, [&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        SendReply(connection, 721, "ask");
        // With inline serving the client's callback has already run inside the SendReply above, so
        // its message is waiting here.
        fromClient = ReceiveMessage(connection);
        return StatusCode{KT_OK};
    });
    ReceivedMessage next{};
    Serve(710, [&](CommsConnection *connection, const ReceivedMessage &) {
        next = ReceiveMessage(connection);
        return StatusCode{KT_OK};
    });
    auto answer = [](CommsConnection *client) {
        ReceiveMessage(client);
        const std::string text = "answer";
        // The id given here is 999, yet the handler receives the message with id 0.
        EXPECT_EQ(SendMessage(client, 999, text.data(), text.size(), 0), KT_OK);
    };
    ASSERT_EQ(Transact(Client(), 720, "", answer), KT_OK);
    EXPECT_EQ(fromClient.iStatus, KT_OK);
    EXPECT_EQ(fromClient.dwId, 0u);
    EXPECT_EQ(fromClient.sBody, "answer");

    // Leaves the client's answer unread on the shared connection, which sets up the next request.
    ASSERT_EQ(Transact(Client(), 700, "", answer), KT_OK);
    // The stray id-0 message at the head of the ring is skipped.
    ASSERT_EQ(Transact(Client(), 710, "second"), KT_OK);
    // The handler must see its own request, not the leftover answer with id 0.
    EXPECT_EQ(next.dwId, 710u);
    EXPECT_EQ(next.sBody, "second");
}

TEST_F(CommsTransactionTest, BodiesOf0x40000BytesAreRefused) {
    StatusCode replyStatus = KT_OK;
    Serve(800, [&](CommsConnection *connection, const ReceivedMessage &) {
        const ReceivedMessage request = ReceiveMessage(connection);
        // The client never sees this refusal, since no reply arrives, so its status is kept for
        // the check below.
        replyStatus = SendReply(connection, 801, std::string(KT_COMMS_MAX_BODY, 'r'));
        // The size received is given back as the status, so the client can tell that the whole
        // body arrived.
        return static_cast<StatusCode>(request.sBody.size());
    });
    const std::string largest(KT_COMMS_MAX_BODY - 1, 'x');
    // The largest body accepted is one byte below the limit: 0x40000 - 1, or 262143 bytes.
    EXPECT_EQ(Transact(Client(), 800, largest), static_cast<StatusCode>(largest.size()));
    EXPECT_EQ(replyStatus, KT_ERR_COMMS_TOO_LARGE);
    // The limit itself is already too large, for a request just as for the reply above.
    EXPECT_EQ(Transact(Client(), 800, std::string(KT_COMMS_MAX_BODY, 'x')), KT_ERR_COMMS_TOO_LARGE);
}

TEST_F(CommsTransactionTest, MisplacedSendsAndReceives) {
    // A client's id 0 outside a transaction; code 4 outside one.
    EXPECT_EQ(SendMessage(Client(), 0, "x", 1, 0), KT_ERR_COMMS_ID_ZERO);
    // Client() is connected but has no transaction running, so there is nothing it could peek
    // into.
    EXPECT_EQ(PeekMessage(Client()).iStatus, KT_ERR_COMMS_NOT_BUSY);
    // A server-side send without the send-only flag sends nothing.
    std::vector<uint32_t> replies;
    Serve(900, [](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        // Reports success although nothing goes out; only the list of replies at the end shows the
        // difference.
        EXPECT_EQ(SendMessage(connection, 901, "a", 1, 0), KT_OK);
        EXPECT_EQ(SendMessage(connection, 902, "b", 1, KT_COMMS_SEND_ONLY | KT_COMMS_WAIT), KT_OK);
        return StatusCode{KT_OK};
    });
    EXPECT_EQ(Transact(Client(), 900, "", [&](CommsConnection *c) { replies.push_back(PeekMessage(c).dwId); }),
              KT_OK);
    // 901 is missing, so the flags of the second send are what made 902 reach the client.
    EXPECT_EQ(replies, std::vector<uint32_t>{902});
}

TEST_F(CommsTransactionTest, ACodeSeventeenTransactionTakesSendsWithItsOwnId) {
    std::string fromClient;
    Serve(950, [&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        SendReply(connection, 951, "ask");
        // Reads what the client's callback sent while the reply above was being delivered.
        fromClient = ReceiveMessage(connection).sBody;
        return StatusCode{KT_OK};
    });
    const uint64_t expected = 951;
    // A named variable, because its address is passed through ReplyTrampoline; it must live until
    // the outer send returns.
    ReplyFn answer = [&](CommsConnection *client) {
        ReceiveMessage(client);
        // Names the same id as the outer send, 951, which is also the id of the handler's reply.
        EXPECT_EQ(SendMessage(client, 5, "inside", 6, 0, nullptr, nullptr, 0, &expected), KT_OK);
    };
    // The outer send passes the address of the expected id as well, and it returns only after the
    // handler has answered, so fromClient can be checked right away.
    EXPECT_EQ(SendMessage(Client(), 950, "", 0, 0, &ReplyTrampoline, &answer, 0, &expected), KT_OK);
    EXPECT_EQ(fromClient, "inside");
}

}  // namespace
}  // namespace kt::test
