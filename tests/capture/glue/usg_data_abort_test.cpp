// A client message stops a running scan, as the framework stops one: its
// progress callback answers the glue's progress message by sending the
// cancel (id 0, body "X" and its NUL) inside the running transaction; the
// glue sees it at its next poll and answers with an empty list reply; the
// connection goes on serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "capture/uf_messages.h"
#include "kt_uf_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_data_abort_test {

using kt::capture::UfDataReplyBody;

class UsgDataAbort : public kt::test::UfGlueTest {
protected:
    void SetUp() override {
        UfGlueTest::SetUp();
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(OpenData().status, KT_OK);
        // Progress at every poll, so that a scan of a few records already
        // reports it.
        kt::capture::glue::g_usgProgressIntervalMs.store(0);
    }
    void TearDown() override {
        kt::capture::glue::g_usgProgressIntervalMs.store(kt::capture::glue::kUsgProgressIntervalMs);
        UfGlueTest::TearDown();
    }

    // Sends the request; the first progress message is answered with the
    // cancel. The replies in order.
    Exchange SendCancelling(uint32_t id, const std::vector<uint8_t> &body, int *cancels) {
        Exchange exchange;
        exchange.status = kt::test::Transact(
            client_, id, Bytes(body),
            [&](CommsConnection *connection) {
                if (connection == nullptr) return;
                exchange.replies.push_back(kt::test::ReceiveMessage(connection));
                if (exchange.replies.back().dwId != KT_USG_MSG_PROGRESS || *cancels != 0) return;
                ++*cancels;
                EXPECT_EQ(kt::test::SendMessage(connection, 0, "X", 2, KT_COMMS_SEND_ONLY, nullptr, nullptr,
                                                KT_USG_MSG_VERSION),
                          KT_OK);
            },
            0, KT_USG_MSG_VERSION);
        return exchange;
    }
};

TEST_F(UsgDataAbort, TheCancelStopsTheScanWithAnEmptyReply) {
    struct Case {
        const char *name;
        uint32_t id;
        std::vector<uint8_t> body;
        uint32_t replyId;
    };
    kt::capture::UfGetDataBody children;
    children.kind = kt::capture::kUfKindChildren;
    children.threshold = 9999;
    children.references = {Pos("row")};
    std::vector<uint8_t> childrenBytes;
    ASSERT_EQ(kt::capture::EncodeUfGetData(KT_USG_MSG_GET_DATA, children, &childrenBytes), KT_OK);
    kt::capture::UfRefineSearchBody showAll;
    showAll.references = {Pos("row")};
    showAll.threshold = 9999;
    std::vector<uint8_t> showAllBytes;
    ASSERT_EQ(kt::capture::EncodeUfRefineSearch(showAll, &showAllBytes), KT_OK);
    const Case cases[] = {
        {"children of LONG ROW", KT_USG_MSG_GET_DATA, childrenBytes, KT_USG_MSG_DATA_REPLY},
        {"show-all under LONG ROW", KT_USG_MSG_REFINE, showAllBytes, KT_USG_MSG_REFINE_REPLY},
    };
    for (const Case &c : cases) {
        int cancels = 0;
        const Exchange exchange = SendCancelling(c.id, c.body, &cancels);
        EXPECT_EQ(exchange.status, KT_OK) << c.name;
        EXPECT_EQ(cancels, 1) << c.name;
        ASSERT_GE(exchange.replies.size(), 2u) << c.name;
        // One progress message, then at the next poll the empty reply.
        EXPECT_EQ(exchange.replies[0].dwId, KT_USG_MSG_PROGRESS) << c.name;
        const auto &last = exchange.replies.back();
        EXPECT_EQ(last.dwId, c.replyId) << c.name;
        EXPECT_EQ(exchange.replies.size(), 2u) << c.name;
        UfDataReplyBody reply;
        ASSERT_EQ(kt::capture::DecodeUfDataReply(reinterpret_cast<const uint8_t *>(last.sBody.data()),
                                                 last.sBody.size(), &reply),
                  KT_OK)
            << c.name;
        EXPECT_EQ(reply.head.total, 0u) << c.name;
        EXPECT_EQ(reply.head.entries, 0u) << c.name;
        EXPECT_TRUE(reply.entries.empty()) << c.name;

        // The connection serves the next request as usual.
        UfDataReplyBody next;
        ASSERT_NO_FATAL_FAILURE(Decode(GetData(kt::capture::kUfKindObjects, {Pos("1")}, 9999), &next)) << c.name;
        EXPECT_EQ(next.head.total, 1u) << c.name;
        EXPECT_EQ(next.entries.size(), 1u) << c.name;
    }
}

}  // namespace usg_data_abort_test
