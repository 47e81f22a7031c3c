// The engine switch: which ids reach an entry, what the drill-down client
// on id 2 answers, and the test hook that replaces an entry.
#include <gtest/gtest.h>

#include <cstring>

#include "capture/records/uf_engine.h"
#include "kt_engine_protocol.h"
#include "kt_status_capture.h"
#include "kt_uf_sieve.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"

namespace kt::test {
namespace {

using EngineSwitchTest = KernelTest;

constexpr int64_t kSwitchSenderStatus = 12345;

UFEngineInfoRequest SwitchInfoBlock() {
    UFEngineInfoRequest info{};
    kt::capture::InitEngineRequest(&info.tHeader, KT_UFE_INFO_SIZE, KT_UFE_ENGINE_INFO);
    info.tHeader.iStatus = kSwitchSenderStatus;
    info.dwAvailable = 1;
    return info;
}

TEST_F(EngineSwitchTest, IdsWithoutEngineLeaveTheRequestUntouched) {
    // Fakes on every routed id make sure nothing is delivered anywhere.
    FakeEngine e2(2), e3(3), e4(4), e5(5);
    for (uint64_t id : {0ull, 1ull, 6ull, 255ull, ~0ull}) {
        UFEngineInfoRequest info = SwitchInfoBlock();
        UFEngineInfoRequest before = info;
        KTUFTemplateAPI(&info.tHeader, id);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "id " << id;
        EXPECT_EQ(info.tHeader.iStatus, kSwitchSenderStatus) << "id " << id;
    }
    EXPECT_TRUE(e2.Received().empty() && e3.Received().empty() && e4.Received().empty() && e5.Received().empty());
    KTUFTemplateAPI(nullptr, 3);  // no block: nothing happens
}

TEST_F(EngineSwitchTest, EachRoutedIdReachesItsOwnEntry) {
    FakeEngine e2(2), e3(3), e4(4), e5(5);
    FakeEngine *fakes[] = {&e2, &e3, &e4, &e5};
    for (uint64_t id = 2; id <= 5; ++id) {
        for (FakeEngine *fake : fakes) fake->Forget();
        UFEngineInfoRequest info = SwitchInfoBlock();
        KTUFTemplateAPI(&info.tHeader, id);
        for (uint64_t other = 2; other <= 5; ++other) {
            const FakeEngine &fake = *fakes[other - 2];
            EXPECT_EQ(fake.Received().size(), other == id ? 1u : 0u) << "sent to " << id << ", seen by " << other;
        }
        EXPECT_EQ(info.tHeader.iStatus, 0);
    }
}

TEST_F(EngineSwitchTest, BuiltInEntriesAnswerAnUnknownCode) {
    // The fuzzy-search and verification entries do not serve code 19: they
    // answer -4320, which shows the request reached them.
    for (uint64_t id = 3; id <= 5; ++id) {
        UFEngineRequest block{};
        kt::capture::InitEngineRequest(&block, KT_REQUEST_HEADER_SIZE, 19);
        KTUFTemplateAPI(&block, id);
        EXPECT_EQ(block.iStatus, KT_ERR_UF_UNKNOWN_FUNCTION) << "id " << id;
    }
}

TEST_F(EngineSwitchTest, DrillDownIdReachesTheDrillDownClient) {
    // EngineInfo needs no instance: the client is available.
    UFEngineInfoRequest info = SwitchInfoBlock();
    info.dwAvailable = 0;
    KTUFTemplateAPI(&info.tHeader, KT_UF_ENGINE_SIEVE);
    EXPECT_EQ(info.tHeader.iStatus, 0);
    EXPECT_EQ(info.dwAvailable, 1u);
    EXPECT_EQ(info.dwProperty, KT_UF_PROPERTY_SIEVE);

    // A code it serves, without an open instance; then a code it does not serve.
    const struct {
        uint32_t code;
        int64_t status;
    } cases[] = {{KT_UFE_STEP_OUT, KT_ERR_UF_NO_ENGINE}, {KT_UFE_GET_FORMATTED_RESULT, KT_ERR_UFSV_NOT_SERVED}};
    for (const auto &c : cases) {
        UFEngineRequest block{};
        kt::capture::InitEngineRequest(&block, KT_REQUEST_HEADER_SIZE, c.code);
        block.iStatus = kSwitchSenderStatus;
        KTUFTemplateAPI(&block, KT_UF_ENGINE_SIEVE);
        EXPECT_EQ(block.iStatus, c.status) << "code " << c.code;
    }
}

TEST_F(EngineSwitchTest, FakeEngineRestoresTheEntryItReplaced) {
    {
        FakeEngine fake(4);
        UFEngineRequest block{};
        kt::capture::InitEngineRequest(&block, KT_REQUEST_HEADER_SIZE, 19);
        KTUFTemplateAPI(&block, 4);
        EXPECT_EQ(block.iStatus, 0);
        EXPECT_EQ(fake.Codes(), std::vector<uint32_t>{19});
    }
    UFEngineRequest block{};
    kt::capture::InitEngineRequest(&block, KT_REQUEST_HEADER_SIZE, 19);
    KTUFTemplateAPI(&block, 4);
    EXPECT_EQ(block.iStatus, KT_ERR_UF_UNKNOWN_FUNCTION);
    // Ids outside the table cannot be replaced.
    EXPECT_EQ(kt::capture::ReplaceEngineEntry(6, nullptr), nullptr);
}

}  // namespace
}  // namespace kt::test
