// Ini environments through the glue: 1406 sends the server configuration
// or a data set's ini block (or only its cache key when the client holds
// it) and drops the keys a client asks to be left out; 1407 saves an
// environment and resets every connection's data, as 1416 does.
#include <gtest/gtest.h>

#include "house_glue_test_support.h"

namespace kt::test {
namespace {

using kt::house::GenerateDataStoreCacheKey;

class HouseGlueEnv : public HouseGlueTest {
protected:
    static uint32_t KeyOf(const std::string &body) {
        EXPECT_GE(body.size(), 4u);
        uint32_t key = 0;
        for (size_t i = 0; i < 4 && i < body.size(); ++i) key |= static_cast<uint32_t>(static_cast<uint8_t>(body[i])) << (8 * i);
        return key;
    }
    // Counts the resets (message 99) that a further glue receives.
    void CountResets() {
        RegisterOther(
            1600, 1600, [](CommsConnection *, const ReceivedMessage &) { return KT_ERR_COMMS_NOT_SERVED; },
            [this](CommsConnection *, const ReceivedMessage &message) {
                if (message.dwId != KT_COMMS_MSG_RESET) return KT_ERR_COMMS_NOT_SERVED;
                ++resets_;
                return KT_OK;
            });
    }

    int resets_ = 0;
};

TEST_F(HouseGlueEnv, TheServerConfigurationIsSentWholeUnlessTheClientHoldsItsKey) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\nItemSeparator=,\n[App]\nKey=1\n");
    const std::string sections = T("KTDefault") + T("InstalledCountries=GBR,Britain,gbr\nItemSeparator=,\n") +
                                 T("App") + T("Key=1\n");
    const Exchange full = Send(1406, U32(0) + U16(0));
    ASSERT_EQ(full.status, KT_OK);
    EXPECT_EQ(full.replies.at(0).dwId, 1457u);
    const uint32_t key = KeyOf(full.Body());
    ASSERT_NE(key, 0u);
    EXPECT_EQ(full.Body(), U32(key) + sections);

    // The key among the client's keys: the key alone, 4 bytes.
    EXPECT_EQ(Send(1406, U32(0) + U16(2) + U32(key ^ 1) + U32(key)).Body(), U32(key));
    // Another key: all of it again. Option 0x10000 without 0x10 drops
    // nothing.
    EXPECT_EQ(Send(1406, U32(0x10000) + U16(1) + U32(key ^ 1)).Body(), U32(key) + sections);

    // Writing a key renews the server's key: the old one no longer holds.
    ASSERT_EQ(Send(1404, T("") + T("App") + T("") + T("Key") + U32(0) + U16(1) + T("2")).status, KT_OK);
    const std::string after = Send(1406, U32(0) + U16(1) + U32(key)).Body();
    EXPECT_NE(KeyOf(after), key);
    EXPECT_EQ(after.substr(4), T("KTDefault") + T("InstalledCountries=GBR,Britain,gbr\nItemSeparator=,\n") +
                                   T("App") + T("Key=2\n"));
}

TEST_F(HouseGlueEnv, ADataSetsEnvironmentLosesTheKeysTheClientDrops) {
    DataFileBlock block;
    block.keys =
        "ItemSeparator=,\nitemseparator2=x\nGroupInStreet=1\nSingleInTown=2\nUSCountyList=3\n"
        "AlternativeSearchPromptSets=4\nSearchPromptSet1Line2=5\n044SearchPromptSet1Line2=6\nKeep=7\n";
    WriteDataSet(prog_.path(), "gbr", block);
    const std::string head = "Date=01/02/2024\nCopyright=(c) Mapping One\n";
    const uint32_t key = static_cast<uint32_t>(GenerateDataStoreCacheKey("GBR", ""));

    const Exchange verify = Send(1406, U32(0x10 | 0x10000) + U16(0) + T("GBR"));
    ASSERT_EQ(verify.status, KT_OK);
    EXPECT_EQ(verify.Body(), U32(key) + T("GBR") +
                                 T(head + "itemseparator2=x\nAlternativeSearchPromptSets=4\nSearchPromptSet1Line2=5\n"
                                          "044SearchPromptSet1Line2=6\nKeep=7\n"));
    // The keys stay dropped from the connection's environment.
    EXPECT_EQ(Send(1406, U32(0x10) + U16(0) + T("GBR")).Body(), verify.Body());

    // Another connection reads the data set afresh.
    CommsConnection *other = Connect();
    EXPECT_EQ(Send(1406, U32(0x10 | 0x20000) + U16(0) + T("GBR"), 3, other).Body(),
              U32(key) + T("GBR") +
                  T(head + "ItemSeparator=,\nitemseparator2=x\nGroupInStreet=1\nSingleInTown=2\nUSCountyList=3\nKeep=7\n"));
    // Holding the data set's key: the key alone.
    EXPECT_EQ(Send(1406, U32(0x10) + U16(1) + U32(key) + T("GBR"), 3, other).Body(), U32(key));
}

TEST_F(HouseGlueEnv, WriteIniEnvSavesTheSectionsAndResetsEveryConnection) {
    CountResets();
    Connect();  // two connections in all
    const Exchange written =
        Send(1407, T("KTDefault") + T("InstalledCountries=FRA,x,fra\n") + T("App") + T("Key=1\n") + T("="));
    EXPECT_EQ(written.status, KT_OK);
    EXPECT_TRUE(written.replies.empty());
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nInstalledCountries=FRA,x,fra\n[App]\nKey=1\n");
    EXPECT_EQ(resets_, 2);

    // Only "=": an empty environment is saved.
    EXPECT_EQ(Send(1407, T("=")).status, KT_OK);
    EXPECT_EQ(ServerIniText(), "");
    EXPECT_EQ(resets_, 4);
}

TEST_F(HouseGlueEnv, ForceServerIOResetResetsEveryConnection) {
    CountResets();
    Connect();
    const Exchange reset = Send(1416, "");
    EXPECT_EQ(reset.status, KT_OK);
    EXPECT_TRUE(reset.replies.empty());
    EXPECT_EQ(resets_, 2);
}

}  // namespace
}  // namespace kt::test
