// Routing while handlers are registered: sessions find a request's handler
// without the server's lock, so a handler registered while they route must
// be found whole (its id range and link), on a server that serves in the
// caller's thread and on one with worker threads. Run under
// ThreadSanitizer with the suites labelled "threads".
// kt-test: own-unit
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "messaging/comms_connection.h"
#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

StatusCode EchoHandler(CommsConnection *connection) {
    if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    return SendReply(connection, request.dwId + 1, request.sBody);
}

StatusCode Echo(CommsConnection *client, uint32_t id, const std::string &body, std::string *echoed) {
    return Transact(client, id, body, [&](CommsConnection *c) { *echoed = ReceiveMessage(c).sBody; });
}

class CommsRoutingThreads : public CommsTest {};

// Six sessions send requests, mostly to the handler registered last, while
// the main thread registers sixty handlers one after another: every request
// is answered by its echo.
TEST_F(CommsRoutingThreads, HandlersRegisteredWhileSessionsRouteAreFoundWhole) {
    constexpr uint32_t kFirstId = 100;
    constexpr uint32_t kAddedIds = 200;
    constexpr int kClients = 6;
    constexpr int kRegistered = 60;
    for (const bool serveInline : {true, false}) {
        SCOPED_TRACE(serveInline ? "served inline" : "worker threads");
        const char *address = serveInline ? "KTLOCAL:routing_inline" : "KTLOCAL:routing_workers";
        ServerOptions options;
        options.bServeInline = serveInline;
        options.dwMaxWorkers = 4;
        CommsConnection *server = nullptr;
        ASSERT_EQ(StartServer(address, &server, options), KT_OK);
        ASSERT_EQ(RegisterHandler(server, &EchoHandler, kFirstId, kFirstId), KT_OK);
        std::atomic<int> registered{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> sessions;
        for (int c = 0; c < kClients; ++c) {
            sessions.emplace_back([&, c] {
                CommsConnection *client = nullptr;
                if (Connect(address, &client) != KT_OK) {
                    ++failures;
                    return;
                }
                for (int n = 0; n < 150 || registered.load(std::memory_order_acquire) < kRegistered; ++n) {
                    const int r = registered.load(std::memory_order_acquire);
                    // The newest handler (just published) or the one before it;
                    // every third request the first handler, deepest in the list.
                    uint32_t id = kFirstId;
                    if (r > 0 && n % 3 != 0) id = kAddedIds + static_cast<uint32_t>(r - 1 - (r > 1 ? n % 2 : 0));
                    const std::string body(static_cast<size_t>(1 + (n + c) % 17), static_cast<char>('a' + c));
                    std::string echoed;
                    const StatusCode status = Echo(client, id, body, &echoed);
                    if (status != KT_OK || echoed != body) {
                        ++failures;
                        ADD_FAILURE() << "id " << id << " status " << status;
                    }
                }
                EXPECT_EQ(Close(client), KT_OK);
            });
        }
        // Every count is published even when a registration fails, so that
        // the sessions end.
        for (int i = 0; i < kRegistered; ++i) {
            EXPECT_EQ(RegisterHandler(server, &EchoHandler, kAddedIds + i, kAddedIds + i), KT_OK);
            registered.store(i + 1, std::memory_order_release);
        }
        for (std::thread &session : sessions) session.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(Close(server), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
