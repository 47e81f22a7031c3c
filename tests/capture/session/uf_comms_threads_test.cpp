// Sessions of many threads opening and closing the in-process server at
// once: it is started once, serves them all and stops with the last.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture/uf_comms.h"
#include "kt_comms.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/comms_fixture.h"
#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

class UFCommsThreadsTest : public DataSetTest {
protected:
    // Starts a server of the test's own at "KTLOCAL:"; its status tells
    // whether the name is taken.
    static StatusCode TryLocalName() {
        CommsConnection *server = nullptr;
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server);
        start.aSlot[1] = AsSlot("KTLOCAL:");
        start.aSlot[2] = PackU32(4, 100);
        start.aSlot[3] = PackU32(100, 1);
        const StatusCode status = KTComms(&start);
        if (server != nullptr) {
            EXPECT_EQ(CloseRaw(server), KT_OK);
        }
        return status;
    }
};

// Eight threads open "KTLOCAL:" at once: a second start of the server would
// fail its thread (the name is taken), and a thread that connected before
// the server was up would fail too. Each session is then served (the
// framework's glue answers it); closing them all at once stops the server.
TEST_F(UFCommsThreadsTest, EightSessionsShareOneServer) {
    constexpr int kThreads = 8;
    std::vector<UFInstance> sessions(kThreads);
    std::vector<StatusCode> opened(kThreads, -1);
    std::vector<StatusCode> served(kThreads, -1);
    std::vector<StatusCode> closed(kThreads, -1);
    Gate openGate;
    Gate closeGate;
    Counter openedCount;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            UFInstance *session = &sessions[t];
            if (!openGate.Wait()) return;
            opened[t] = capture::UFSetupComms("KTLOCAL:", 0, 0, session);
            if (opened[t] == KT_OK) {
                const char body[] = "GBR";
                served[t] = capture::UFTransaction(nullptr, session->hComms, 2000, body, sizeof body, 0);
            }
            openedCount.Add();
            if (!closeGate.Wait()) return;
            closed[t] = capture::UFCancelComms(session->hComms);
        });
    }
    openGate.Open();
    const bool allOpened = openedCount.WaitFor(kThreads);
    EXPECT_TRUE(allOpened);
    if (allOpened) {
        EXPECT_EQ(capture::ProcessSessionUsers(), static_cast<uint64_t>(kThreads));
        EXPECT_TRUE(capture::InProcessServerRunning());
        EXPECT_EQ(TryLocalName(), KT_ERR_COMMS_SERVER_EXISTS);
    }
    closeGate.Open();
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(opened[t], KT_OK);
        // Served: the framework's glue answers, refusing the 2000 since no
        // data set was made current on the connection.
        EXPECT_EQ(served[t], KT_ERR_UF_GLUE_NO_SERVER);
        EXPECT_EQ(closed[t], KT_OK);
    }
    EXPECT_EQ(capture::ProcessSessionUsers(), 0u);
    EXPECT_FALSE(capture::InProcessServerRunning());
    EXPECT_EQ(TryLocalName(), KT_OK);
}

}  // namespace
}  // namespace kt::test
