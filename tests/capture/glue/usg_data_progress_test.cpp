// The progress poll that every glue scan is given: nothing within 1024
// positions of the last poll or of the end, then one progress message
// (2053, one NUL) and none again before the next second is due.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "kt_thread.h"
#include "kt_uf_glue.h"
#include "support/hosts/comms_test_handlers.h"
#include "support/hosts/comms_calls.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_data_progress_test {

class UsgDataProgressTest : public kt::test::UfGlueTest {};

// The poll runs where a scan runs: inside a handler serving a request on
// the connection (here a test handler of its own id range).
TEST_F(UsgDataProgressTest, ProgressGoesOutOnceUntilItsTimeComesAgain) {
    constexpr uint64_t kEnd = 100000;
    std::vector<StatusCode> answers;
    std::vector<uint64_t> startPositions;
    uint64_t firstDue = 0;
    const kt::test::RequestFn poller = [&](CommsConnection *connection, const kt::test::ReceivedMessage &) {
        EXPECT_EQ(kt::test::ReceiveMessage(connection).iStatus, KT_OK);
        kt::capture::glue::UFGlueInstance instance;
        std::memset(&instance, 0, sizeof instance);
        instance.hComms = connection;
        kt::capture::glue::UFGlueSearch &search = instance.tSearch;
        // Too close to the last poll, too close to the end: nothing happens.
        answers.push_back(kt::capture::glue::UsgProgressPoll(&instance, kEnd, 1000));
        answers.push_back(kt::capture::glue::UsgProgressPoll(&instance, kEnd, kEnd - 1000));
        startPositions.push_back(search.dwStartPos);
        // Due: one progress message.
        answers.push_back(kt::capture::glue::UsgProgressPoll(&instance, kEnd, 5000));
        startPositions.push_back(search.dwStartPos);
        firstDue = search.dwCallbackTime;
        // Not due again: polled, but no second message.
        search.dwCallbackTime = KTTickCount() + 3600 * 1000;
        answers.push_back(kt::capture::glue::UsgProgressPoll(&instance, kEnd, 9000));
        startPositions.push_back(search.dwStartPos);
        return KT_OK;
    };
    ASSERT_EQ(kt::test::RegisterHandler(server_, kt::test::HandlerTable::Add(poller, nullptr), 1400, 1500), KT_OK);
    const Exchange exchange = Send(1400, "scan");
    EXPECT_EQ(exchange.status, KT_OK);
    EXPECT_EQ(answers, (std::vector<StatusCode>{KT_OK, KT_OK, KT_OK, KT_OK}));
    EXPECT_EQ(startPositions, (std::vector<uint64_t>{0, 5000, 9000}));
    EXPECT_NE(firstDue, 0u);
    ASSERT_EQ(exchange.replies.size(), 1u);
    EXPECT_EQ(exchange.replies[0].dwId, KT_USG_MSG_PROGRESS);
    EXPECT_EQ(exchange.replies[0].sBody, std::string(1, '\0'));
}

}  // namespace usg_data_progress_test
