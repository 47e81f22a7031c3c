// The framework glue on worker threads: two connections served at once,
// each with its own instance, and the process-wide statistic counting
// every data request of kinds 0 and 2 exactly once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "capture/uf_messages.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_data_threads_test {

class UsgDataThreadsTest : public kt::test::UfGlueTest {
protected:
    bool ServeInline() const override { return false; }
};

TEST_F(UsgDataThreadsTest, TwoConnectionsCountEveryRequestOnce) {
    constexpr int kRequests = 40;
    CommsConnection *second = Connect();
    ASSERT_NE(second, nullptr);
    for (CommsConnection *client : {client_, second}) {
        ASSERT_EQ(SelectDataSet(client), KT_OK);
        ASSERT_EQ(OpenData(client).status, KT_OK);
    }
    const uint64_t before = kt::capture::glue::g_usgSearchCount.load();
    std::vector<int> answered(2, 0);
    auto run = [&](CommsConnection *client, int slot, uint32_t kind, uint32_t position) {
        for (int i = 0; i < kRequests; ++i) {
            const Exchange exchange = GetData(kind, {position}, 25, client);
            if (exchange.status == KT_OK && exchange.replies.size() == 1) ++answered[slot];
        }
    };
    std::thread first(run, client_, 0, kt::capture::kUfKindSingle, Pos("flat1"));
    std::thread other(run, second, 1, kt::capture::kUfKindObjects, Pos("building"));
    first.join();
    other.join();
    EXPECT_EQ(answered, (std::vector<int>{kRequests, kRequests}));
    EXPECT_EQ(kt::capture::glue::g_usgSearchCount.load() - before, 2u * kRequests);
}

}  // namespace usg_data_threads_test
