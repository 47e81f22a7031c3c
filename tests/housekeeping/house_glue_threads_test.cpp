// The glue served by worker threads: clients on their own threads send
// requests at the same time, each connection with its own glue instance,
// and every reply is the one its request asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "house_glue_test_support.h"

namespace kt::test {
namespace {

class HouseGlueThreads : public HouseGlueTest {
protected:
    bool ServeInline() const override { return false; }
};

TEST_F(HouseGlueThreads, ConcurrentClientsGetTheirOwnAnswers) {
    DataFileBlock block;
    block.keys = "CountryName=Britain\n";
    WriteDataSet(prog_.path(), "gbr", block);
    const std::string info = std::string("GBR\0", 4) + U32(0);
    const std::string countries = U16(1) + T("GBRBritain") + U16(1) + U16(0x7fff) + U16(0);
    const Exchange first = Send(1410, info);
    ASSERT_EQ(first.status, KT_OK);
    const std::string description = first.Body();

    constexpr int kClients = 4;
    constexpr int kRounds = 25;
    std::vector<CommsConnection *> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(Connect());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (CommsConnection *client : clients) {
        threads.emplace_back([&, client] {
            for (int round = 0; round < kRounds; ++round) {
                if (Send(1402, T("044"), 3, client).Body() != countries) ++wrong;
                if (Send(1410, info, 3, client).Body() != description) ++wrong;
                const Exchange env = Send(1406, U32(0x10) + U16(0) + T("GBR"), 3, client);
                if (env.status != KT_OK || env.replies.size() != 1) ++wrong;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kt::test
