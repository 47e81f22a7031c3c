// The verification settings as a host meets them: OpenEngine of the engine
// plugin fills them from the session's settings environment before it
// sends the initialise request, and a settings failure fails the opening.
#include <gtest/gtest.h>

#include "kt_engine_protocol.h"
#include "kt_status_verify.h"
#include "kt_verify_client.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"

namespace vrc_settings_entry_test {

using kt::test::kVrcMsgInitialise;

class VrcSettingsEntryTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    void TearDown() override {
        gdwTracing = savedTracing_;
        VrcClientTest::TearDown();
    }
    uint32_t savedTracing_ = gdwTracing;
};

TEST_F(VrcSettingsEntryTest, UsaDpvWithCompatibilityFormattingFailsOpenWithoutSending) {
    VRCInstance *instance = nullptr;
    EXPECT_EQ(Open(&instance, "USA", "CompatibilityFormatting=Y\nDPV=Y\nLLK=Y\n"), KT_ERR_VRC_DPV_COMPATIBILITY);
    ASSERT_NE(instance, nullptr);  // handed back for CloseEngine
    EXPECT_EQ(instance->tSettings.bLLK, 1u);
    EXPECT_TRUE(stub_.Requests(kVrcMsgInitialise).empty());

    // Interactive verification never combines the two.
    EXPECT_EQ(Open(&instance, "USA", "CompatibilityFormatting=Y\nDPV=Y\n", KT_UF_ENGINE_VERIFY), KT_OK);
    EXPECT_EQ(stub_.Requests(kVrcMsgInitialise).size(), 1u);
}

TEST_F(VrcSettingsEntryTest, OpenEngineReadsTheSessionKeys) {
    gdwTracing = 0;
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR", "BatchTrace=0x3\nCleaningAction=p\nGBRSearchLevel=V\nBatchTimeout=250\n"), KT_OK);
    EXPECT_EQ(gdwTracing, 0x3u);
    EXPECT_EQ(instance->tSettings.dwCleaningAction, KT_VRC_CLEAN_CORRECT);
    EXPECT_EQ(instance->tSettings.dwSearchLevel, 0u);
    EXPECT_EQ(instance->tSettings.iBatchTimeout, 250);
}

}  // namespace vrc_settings_entry_test
