// Servers that do not serve inline (worker threads), and handles used from
// several threads at once: serialised requests, many clients, closes that
// meet transactions or each other.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

// Echoes the request body as one reply (id + 1) and answers 0.
StatusCode Echo(CommsConnection *connection, const ReceivedMessage &) {
    // The second parameter is not read: the request is taken from the connection here, which also
    // consumes it. If that receive fails, its status becomes the handler's answer and no reply
    // goes out.
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    // The status of the send is the handler's answer, so a reply that could not be sent shows up
    // as the status of the client's transaction. A request with id 100 is echoed as id 101.
    return SendReply(connection, request.dwId + 1, request.sBody);
}

// Echo as a plain handler, for servers started in loops.
StatusCode EchoHandler(CommsConnection *connection) {
    // A plain handler can be handed the server's own handle, which carries no request to echo, so
    // that call is declined before Echo tries to receive.
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    // A blank message is enough, because Echo ignores this argument and reads from the connection.
    return Echo(connection, ReceivedMessage{});
}

// Runs one transaction on the client and gives its status; the echoed
// reply must be the body sent.
StatusCode EchoTransaction(CommsConnection *client, uint32_t id, const std::string &body) {
    std::string echoed;
    // The callback runs inside Transact, so echoed is filled before the status comes back. With no
    // reply it stays empty, and the comparison below then fails for a body that is not empty.
    const StatusCode status =
        Transact(client, id, body, [&](CommsConnection *c) { echoed = ReceiveMessage(c).sBody; });
    // After a failure there is no echo to compare. Callers that expect a refusal or a lost
    // connection can therefore use this helper too and check the returned status.
    if (status == KT_OK) {
        EXPECT_EQ(echoed, body);
    }
    return status;
}

// Waits for threads that must end by themselves; a deadlock ends the test
// program rather than hanging it.
void JoinAll(std::vector<std::thread> &threads, Counter &finished) {
    // Each thread must add itself to the counter exactly once, as its last step. A thread that
    // leaves early without doing so makes this wait fail even though nothing is stuck.
    if (!finished.WaitFor(static_cast<int>(threads.size()))) {
        ADD_FAILURE() << "threads did not finish";
        // Returning is no way out here: the threads still hold references to the test's locals,
        // and destroying a joinable std::thread terminates the program anyway.
        std::abort();
    }
    // By now each thread has counted itself, so a join only waits for its last instructions.
    for (std::thread &thread : threads) thread.join();
}

// Tests whose handlers run on worker threads. What a handler shares with the test body must
// therefore be atomic, locked, or read only after the transaction that wrote it has returned.
class CommsWorkerThreads : public CommsTest {
protected:
    // Call this before Register, which needs server_. The address must match the one the test
    // later gives to Connect.
    void StartWorkerServer(uint32_t maxWorkers, const char *address = "KTLOCAL:workers") {
        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = maxWorkers;
        // ASSERT_EQ leaves only this helper when it fails; the calling test body carries on.
        ASSERT_EQ(StartServer(address, &server_, options), KT_OK);
    }

    CommsConnection *server_ = nullptr;
};

TEST_F(CommsWorkerThreads, OneWorkerServesEveryRequestInTurn) {
    StartWorkerServer(0);  // room for one worker thread only
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> served{0};
    ASSERT_EQ(Register(server_, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &message) {
                           // fetch_add gives the value from before the addition: 0 when no other
                           // handler is running, 1 or more when requests overlap.
                           if (running.fetch_add(1) != 0) ++overlaps;
                           EXPECT_EQ(ThreadCount(), 1u);
                           const StatusCode status = Echo(connection, message);
                           ++served;
                           // Counted down only after Echo, so that receiving and replying both
                           // belong to the span in which no second handler may enter.
                           --running;
                           return status;
                       }),
              KT_OK);
    constexpr int kClients = 4;
    constexpr int kRequests = 25;
    std::vector<CommsConnection *> clients(kClients);
    // The handles are opened here, before the threads start, and thread c then uses only
    // clients[c]. No handle is shared between threads in this test.
    for (CommsConnection *&client : clients) ASSERT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
    Counter finished;
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        // c is captured by value because the loop goes on changing it. The rest is captured by
        // reference and stays alive until JoinAll has returned.
        threads.emplace_back([&, c] {
            for (int r = 0; r < kRequests; ++r) {
                // Each body names its sender and its turn, such as c2r17, so a reply that reached
                // the wrong client or came from another request fails the comparison in
                // EchoTransaction.
                EXPECT_EQ(EchoTransaction(clients[c], 100, "c" + std::to_string(c) + "r" + std::to_string(r)), KT_OK);
            }
            finished.Add();
        });
    }
    JoinAll(threads, finished);
    // 4 clients with 25 requests each make 100 handler runs; a lost or repeated request would
    // change the sum.
    EXPECT_EQ(served.load(), kClients * kRequests);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(CommsWorkerThreads, RequestsOfManyClientThreadsAreServedByWorkers) {
    StartWorkerServer(3);
    std::mutex mutex;
    std::set<std::thread::id> handlerThreads;
    ASSERT_EQ(Register(server_, 200, 299,
                       [&](CommsConnection *connection, const ReceivedMessage &message) {
                           {
                               // Several workers may insert at once. The inner block drops the
                               // lock before Echo, so the test itself does not force the requests
                               // into single file.
                               std::lock_guard<std::mutex> guard(mutex);
                               handlerThreads.insert(std::this_thread::get_id());
                           }
                           EXPECT_LE(ThreadCount(), 4u);  // maximum workers + 1
                           return Echo(connection, message);
                       }),
              KT_OK);
    constexpr int kClients = 6;
    std::vector<std::thread::id> clientThreads(kClients);
    Counter finished;
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            // The vector already has its full size and each thread writes only its own element, so
            // no lock is needed.
            clientThreads[c] = std::this_thread::get_id();
            CommsConnection *client = nullptr;
            // EXPECT_EQ and not ASSERT_EQ: an assertion that returned from the lambda would skip
            // finished.Add, and JoinAll would abort the program. The null checks below carry a
            // failed connect through to that line.
            EXPECT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
            for (int r = 0; r < 20 && client != nullptr; ++r) {
                // Ids run from 200 to 219 and lengths differ by client and turn: client 3 sends
                // 307 characters in turn 7, and client 0 starts with an empty body.
                EXPECT_EQ(EchoTransaction(client, 200 + r, std::string(c * 100 + r, 'x')), KT_OK);
            }
            if (client != nullptr) {
                EXPECT_EQ(Close(client), KT_OK);
            }
            finished.Add();
        });
    }
    JoinAll(threads, finished);
    // The joins make the ids written by the client threads visible here. None of them may have run
    // a handler, as inline serving would have it.
    for (std::thread::id id : clientThreads) EXPECT_EQ(handlerThreads.count(id), 0u);
    EXPECT_FALSE(handlerThreads.empty());
}

TEST_F(CommsWorkerThreads, ConsoleRequestsAreServedByAWorker) {
    StartWorkerServer(2);
    std::thread::id servedBy;
    ASSERT_EQ(Register(server_, 1701, 1800,
                       [&](CommsConnection *connection, const ReceivedMessage &message) {
                           servedBy = std::this_thread::get_id();
                           return Echo(connection, message);
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
    EXPECT_EQ(EchoTransaction(client, 1750, "console"), KT_OK);
    // An id that was never assigned would pass this check as well. The matching echo above is what
    // shows that the handler ran.
    EXPECT_NE(servedBy, std::this_thread::get_id());
}

TEST_F(CommsWorkerThreads, WorkersGiveTheHandlerAuditEntries) {
    StartWorkerServer(1, "KTLOCAL:audited");
    std::string prefix;
    std::string address;
    ASSERT_EQ(Register(server_, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           // Consumes the empty request; its result is not needed.
                           ReceiveMessage(connection);
                           CommsRequest request = CommsBlock(KT_COMMS_AUDIT);
                           // Slot 0 carries the connection in, and slot 1 carries the audit
                           // framework's address back out.
                           request.aSlot[0] = AsSlot(connection);
                           EXPECT_EQ(KTComms(&request), KT_OK);
                           auto *audit = reinterpret_cast<AuditFramework *>(request.aSlot[1]);
                           AuditFrameworkEntry *first = AuditFrameworkGet(audit, 1);
                           AuditFrameworkEntry *second = AuditFrameworkGet(audit, 2);
                           // The text is copied into the test's strings while the handler still
                           // runs, so nothing of the audit is touched after the transaction. A
                           // missing entry leaves its string empty and fails the comparison below.
                           if (first != nullptr) prefix = static_cast<const char *>(first->pvData);
                           if (second != nullptr) address = static_cast<const char *>(second->pvData);
                           return StatusCode{KT_OK};
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:audited", &client), KT_OK);
    ASSERT_EQ(Transact(client, 100, ""), KT_OK);
    // The address given to StartServer comes back split after its colon: entry 1 holds KTLOCAL:
    // and entry 2 holds the rest.
    EXPECT_EQ(prefix, "KTLOCAL:");
    EXPECT_EQ(address, "audited");
}

StatusCode RefuseOdd(CommsConnection *, uint32_t id, void *reserved) {
    EXPECT_EQ(reserved, nullptr);
    // Any status but KT_OK becomes the client's answer and keeps the handler from running. So 101
    // is refused here and 102 goes on to the handler.
    return id % 2 != 0 ? KT_ERR_COMMS_REFUSED : KT_OK;
}

TEST_F(CommsWorkerThreads, TheDispatchFilterCanAnswerInsteadOfTheHandler) {
    StartWorkerServer(1);
    std::atomic<int> calls{0};
    ASSERT_EQ(Register(server_, 100, 199,
                       [&](CommsConnection *connection, const ReceivedMessage &message) {
                           ++calls;
                           return Echo(connection, message);
                       }),
              KT_OK);
    CommsRequest filter = CommsBlock(KT_COMMS_SET_FILTER);
    filter.aSlot[0] = AsSlot(server_);
    // The slot holds a plain integer, and the cast drops the function's type. The compiler cannot
    // notice if the signature of RefuseOdd stops matching what the filter call expects.
    filter.aSlot[1] = reinterpret_cast<uintptr_t>(&RefuseOdd);
    ASSERT_EQ(KTComms(&filter), KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
    EXPECT_EQ(EchoTransaction(client, 101, "odd"), KT_ERR_COMMS_REFUSED);
    // The status alone could have come from a handler; the untouched counter shows that the filter
    // answered.
    EXPECT_EQ(calls.load(), 0);
    // The refused request is gone: the next one is seen as itself.
    EXPECT_EQ(EchoTransaction(client, 102, "even"), KT_OK);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(CommsWorkerThreads, TheTickFlagCallsBackBeforeEachWait) {
    StartWorkerServer(1);
    Gate ticked;
    ASSERT_EQ(Register(server_, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &message) {
                           // The reply is held back until the client has had a tick, so the
                           // transaction can only succeed if the callback ran while no reply was
                           // there yet.
                           EXPECT_TRUE(ticked.Wait());
                           return Echo(connection, message);
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
    std::string echoed;
    EXPECT_EQ(Transact(
                  client, 100, "tick",
                  [&](CommsConnection *c) {
                      // One callback serves both purposes: a null connection means a tick, any
                      // other a reply to read. The null case must be split off before
                      // ReceiveMessage.
                      if (c == nullptr) {
                          ticked.Open();
                      } else {
                          echoed = ReceiveMessage(c).sBody;
                      }
                  },
                  KT_COMMS_TICK),
              KT_OK);
    EXPECT_EQ(echoed, "tick");
}

TEST_F(CommsWorkerThreads, ClosingDuringATransactionEndsItAndLeavesTheHandle) {
    StartWorkerServer(1);
    Gate entered;
    Gate release;
    Counter handled;  // the handler is done with the gates
    ASSERT_EQ(Register(server_, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           ReceiveMessage(connection);
                           entered.Open();
                           EXPECT_TRUE(release.Wait());
                           // The gate opens only after the client has closed, so this send finds
                           // its transaction gone.
                           const StatusCode late = SendReply(connection, 101, "late");
                           EXPECT_EQ(late, KT_ERR_COMMS_LOST);
                           handled.Add();
                           return late;
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
    std::atomic<StatusCode> result{KT_OK};
    Gate returned;
    Counter finished;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        result = Transact(client, 100, "");
        // Opened after the result is stored, so whoever passes this gate can read it.
        returned.Open();
        finished.Add();
    });
    // Closing before the handler has been entered could miss the transaction; this gate makes sure
    // the close meets one in progress.
    ASSERT_TRUE(entered.Wait());
    // This close ends the transaction but does not release the handle, which is why the test
    // closes it a second time at the end.
    EXPECT_EQ(Close(client), KT_ERR_COMMS_BUSY_CLOSE);
    // The transaction ends at the close, before the handler is done.
    EXPECT_TRUE(returned.Wait());
    EXPECT_EQ(result.load(), KT_ERR_COMMS_BUSY_CLOSE);
    release.Open();
    JoinAll(threads, finished);
    // JoinAll covers only the client's thread. The worker still uses the gates and this counter,
    // which are locals, so the test must not end before the handler has finished with them.
    EXPECT_TRUE(handled.WaitFor(1));
    EXPECT_EQ(Close(client), KT_OK);
}

TEST_F(CommsWorkerThreads, BackToBackTransactionsOfOneClient) {
    // A request that arrives while the worker still finishes the previous one
    // waits for it, without holding the server's lock.
    StartWorkerServer(2);
    ASSERT_EQ(Register(server_, 100, 100, &Echo), KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:workers", &client), KT_OK);
    // Each request follows the previous answer at once, which gives it many chances to arrive
    // while a worker is still finishing.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(EchoTransaction(client, 100, std::to_string(i)), KT_OK);
}

// ---- Closes from several threads --------------------------------------------------

class CommsCloseThreads : public CommsTest {};

TEST_F(CommsCloseThreads, TwoPeersClosingAtOnceDoNotDeadlock) {
    for (bool serveInline : {true, false}) {
        for (int round = 0; round < (serveInline ? 40 : 10); ++round) {
            // Both ends are closed in each round, so the next one can start a fresh server at the
            // same address.
            ServerOptions options;
            options.bServeInline = serveInline;
            CommsConnection *server = nullptr;
            ASSERT_EQ(StartServer("KTLOCAL:pair", &server, options), KT_OK);
            ASSERT_EQ(RegisterHandler(server, &EchoHandler, 100, 100), KT_OK);
            CommsConnection *client = nullptr;
            ASSERT_EQ(Connect("KTLOCAL:pair", &client), KT_OK);
            ASSERT_EQ(EchoTransaction(client, 100, "before"), KT_OK);
            // Both threads wait here until the two of them exist, which brings the two closes as
            // close together as possible.
            Gate start;
            Counter finished;
            // Starts at a value other than KT_OK, so a close that never stored its status cannot
            // pass.
            std::atomic<StatusCode> serverClose{1};
            std::atomic<StatusCode> clientClose{1};
            std::vector<std::thread> threads;
            threads.emplace_back([&] {
                start.Wait();
                serverClose = Close(server);
                finished.Add();
            });
            threads.emplace_back([&] {
                start.Wait();
                clientClose = Close(client);
                finished.Add();
            });
            start.Open();
            // A deadlock between the closes shows up here, as a count that never reaches two.
            JoinAll(threads, finished);
            EXPECT_EQ(serverClose.load(), KT_OK);
            EXPECT_EQ(clientClose.load(), KT_OK);
        }
    }
}

TEST_F(CommsCloseThreads, ClosingAServerWhileItsClientsSend) {
    for (bool serveInline : {true, false}) {
        ServerOptions options;
        options.bServeInline = serveInline;
        CommsConnection *server = nullptr;
        ASSERT_EQ(StartServer("KTLOCAL:busy", &server, options), KT_OK);
        ASSERT_EQ(RegisterHandler(server, &EchoHandler, 100, 100), KT_OK);
        constexpr int kClients = 4;
        Counter started;
        Counter finished;
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&] {
                CommsConnection *client = nullptr;
                EXPECT_EQ(Connect("KTLOCAL:busy", &client), KT_OK);
                bool first = true;
                // Runs until the first status other than KT_OK; the server's close is expected to
                // supply it as KT_ERR_COMMS_LOST.
                for (StatusCode status = KT_OK; status == KT_OK && client != nullptr;) {
                    status = EchoTransaction(client, 100, "until closed");
                    EXPECT_TRUE(status == KT_OK || status == KT_ERR_COMMS_LOST) << status;
                    // Counted once per client, after its first transaction, whatever the status of
                    // that was.
                    if (first) started.Add();
                    first = false;
                }
                if (client != nullptr) {
                    // Losing the server does not release the client's handle; it must still be
                    // closed, and that succeeds.
                    EXPECT_EQ(Close(client), KT_OK);
                }
                finished.Add();
            });
        }
        // All four clients are past their first transaction here, so the close below meets running
        // traffic and not clients that are still connecting.
        ASSERT_TRUE(started.WaitFor(kClients));
        EXPECT_EQ(Close(server), KT_OK);
        JoinAll(threads, finished);
    }
}

}  // namespace
}  // namespace kt::test
