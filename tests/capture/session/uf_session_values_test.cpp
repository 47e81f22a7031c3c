// Nop, the engine's options, the threshold and settings block, the handles
// and the session's own IO-reset flag, against a scripted engine.
#include <gtest/gtest.h>

#include <vector>

#include "capture/uf_session.h"
#include "kt_capture.h"
#include "support/capture/capture_engine_fixture.h"

namespace kt::test {
namespace {

// Each test calls the capture functions directly on the fixture's session and checks three places:
// the caller's block, the session's fields and what the scripted engine received. SetUp selects
// the verification engine, so verify_ is the engine that answers unless a test chooses another.
class UFSessionValuesTest : public CaptureEngineTest {
protected:
    void SetUp() override {
        CaptureEngineTest::SetUp();
        blockStatus_ = 555;
        Use(KT_UF_ENGINE_VERIFY);
    }
};

TEST_F(UFSessionValuesTest, NopAnswersZero) {
    auto request = Block<UFNopRequest>(KT_UF_FN_NOP, KT_UF_NOP_SIZE);
    // A non-zero start value, so the zero expected below can only have been written by UFNop.
    request.qwZero = 0xdeadbeef;
    EXPECT_EQ(capture::UFNop(Session(), &request), KT_OK);
    EXPECT_EQ(request.qwZero, 0u);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
}

// ---- Options ------------------------------------------------------------------

TEST_F(UFSessionValuesTest, OptionsKeepTheSearchMode) {
    // The handler passes the engine's answer as a pointer to this table, which is static and so
    // outlives the call. The value 2 occurs in the Search mode row and nowhere in the Threshold
    // row, so a mode taken from the wrong option would show.
    static const UFEngineOption options[] = {
        {0, "Threshold", 0, nullptr, 1, 0, 100, 60, 1},
        {0, "Search mode", 0, nullptr, 1, 0, 3, 0x700000002ull, 2},
    };
    const struct {
        int64_t answer;
        // The mode the session must hold afterwards, starting from 9. An answer of KT_OK moves it
        // to 2; a failing answer leaves 9, although the engine filled in the same option list.
        uint64_t mode;
    } cases[] = {{KT_OK, 2}, {KT_ERR_UF_OPTIONS_UNSUPPORTED, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        Session()->dwSVMode = 9;
        verify_.OnCode(KT_UFE_GET_OPTIONS, [&](UFEngineRequest *block) {
            // The script is handed only the common header. The cast relies on that header lying at
            // the start of the larger options block.
            auto *answer = reinterpret_cast<UFEngineOptionsRequest *>(block);
            answer->qwOptionCount = 2;
            answer->ptOptions = const_cast<UFEngineOption *>(options);
            block->iStatus = c.answer;
        });
        // Options reach the engine even while the framework holds the results.
        Session()->bHandling = 1;
        auto request = Block<UFOptionsRequest>(KT_UF_FN_OPTIONS, KT_UF_OPTIONS_SIZE);
        EXPECT_EQ(capture::UFGetOptions(Session(), &request), c.answer);
        // The count reaches the caller in both cases, also when the engine's status is an error.
        EXPECT_EQ(request.qwCount, 2u);
        EXPECT_EQ(Session()->dwSVMode, c.mode);
    }
}

TEST_F(UFSessionValuesTest, SetOptionAlwaysReachesTheEngine) {
    // Each case sends the value 4 over a session mode of 9. Only index 1 on the sieve engine turns
    // the 9 into 4; another index, or the same index on another engine, leaves it alone.
    const struct {
        uint64_t engine;
        uint64_t index;
        uint64_t mode;
    } cases[] = {
        {KT_UF_ENGINE_SIEVE, 1, 4},   // the drill-down's search mode
        {KT_UF_ENGINE_SIEVE, 0, 9},
        {KT_UF_ENGINE_VERIFY, 1, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engine * 10 + c.index);
        FakeEngine &engine = Use(c.engine);
        // The sieve engine serves two cases, and the check on Codes() wants exactly one call, so
        // nothing may carry over from the case before.
        engine.Forget();
        // The engine refuses the option, yet the first case still expects mode 4: the session
        // records the mode whatever the engine answers. The caller gets the forwarded status, not
        // this one.
        engine.Answer(KT_UFE_SET_OPTION, KT_ERR_UF_UNKNOWN_FUNCTION);
        Session()->dwSVMode = 9;
        Session()->bHandling = 1;
        auto request = Block<UFSetOptionRequest>(KT_UF_FN_SET_OPTION, KT_UF_SET_OPTION_SIZE);
        request.qwIndex = c.index;
        request.qwValue = 4;
        EXPECT_EQ(capture::UFSetOption(Session(), &request), KT_ERR_UF_FUNCTION_FORWARDED);
        EXPECT_EQ(engine.Codes(), std::vector<uint32_t>{KT_UFE_SET_OPTION});
        EXPECT_EQ(Session()->dwSVMode, c.mode);
    }
}

// ---- Threshold and settings ---------------------------------------------------

TEST_F(UFSessionValuesTest, ThresholdStaysInTheSession) {
    auto set = Block<UFThresholdRequest>(KT_UF_FN_SET_THRESHOLD, KT_UF_THRESHOLD_SIZE);
    set.qwThreshold = 4100;
    EXPECT_EQ(capture::UFSetThreshold(Session(), &set), KT_OK);
    auto get = Block<UFThresholdRequest>(KT_UF_FN_THRESHOLD, KT_UF_THRESHOLD_SIZE);
    EXPECT_EQ(capture::UFGetThreshold(Session(), &get), KT_OK);
    EXPECT_EQ(get.qwThreshold, 4100u);
    EXPECT_EQ(get.tHeader.iStatus, KT_OK);
    // Neither the set nor the get may reach the engine; the 4100 read back comes from the session
    // alone.
    EXPECT_TRUE(verify_.Received().empty());
}

TEST_F(UFSessionValuesTest, SettingsMaskIsWhatThisEngineWrote) {
    const struct {
        const char *name;
        bool writesMask;
        int64_t answer;
    } cases[] = {
        {"engine names its settings", true, KT_OK},
        {"engine names none", false, KT_OK},
        {"engine fails", false, KT_ERR_UF_UNKNOWN_FUNCTION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier engine left.
        Session()->dwSettingsMask = 0xff;
        // The settings are written in every case, including the failing one, while the mask is
        // written only on request. This separates values that are passed on regardless of status
        // from a mask that must not be left over.
        verify_.OnCode(KT_UFE_GET_SETTINGS, [&](UFEngineRequest *block) {
            auto *settings = reinterpret_cast<UFEngineSettingsRequest *>(block);
            *settings->ptSettings = UFEngineSettings{70, 3000, 2, 1};
            if (c.writesMask) *settings->pqwSupportedMask = 0x5;
            block->iStatus = c.answer;
        });
        UFEngineSettings out{};
        // Differs from the session's 0xff, so a wrong result tells which old value survived. With
        // no mask from the engine both must end at 0.
        uint64_t mask = 0x77;
        auto request = Block<UFSettingsRequest>(KT_UF_FN_SETTINGS, KT_UF_SETTINGS_SIZE);
        request.ptSettings = &out;
        request.pqwMask = &mask;
        EXPECT_EQ(capture::UFGetSettings(Session(), &request), c.answer);
        EXPECT_EQ(mask, c.writesMask ? 0x5u : 0u);
        EXPECT_EQ(Session()->dwSettingsMask, mask);
        EXPECT_EQ(out.qwThreshold, 70u);
        EXPECT_EQ(out.qwTimeout, 3000u);
        EXPECT_EQ(out.qwFuzziness, 2u);
        EXPECT_EQ(out.qwMode, 1u);
        // The session takes over the engine's threshold and mode even when the engine reports
        // failure.
        EXPECT_EQ(Session()->dwThreshold, 70u);
        EXPECT_EQ(Session()->dwSVMode, 1u);
    }
}

TEST_F(UFSessionValuesTest, SetSettingsHandsTheCallersValuesToTheEngine) {
    UFEngineSettings seen{};
    verify_.OnCode(KT_UFE_SET_SETTINGS, [&](UFEngineRequest *block) {
        auto *settings = reinterpret_cast<UFEngineSettingsRequest *>(block);
        // Copied before the next line changes the block, so seen keeps the caller's fuzziness of 3
        // while the caller's own block ends at 1.
        seen = *settings->ptSettings;
        settings->ptSettings->qwFuzziness = 1;  // the engine keeps what it can
        *settings->pqwSupportedMask = 0x3;
        block->iStatus = KT_OK;
    });
    UFEngineSettings values{80, 1500, 3, 2};
    uint64_t mask = 0;
    auto request = Block<UFSettingsRequest>(KT_UF_FN_SET_SETTINGS, KT_UF_SETTINGS_SIZE);
    request.ptSettings = &values;
    request.pqwMask = &mask;
    EXPECT_EQ(capture::UFSetSettings(Session(), &request), KT_OK);
    EXPECT_EQ(seen.qwThreshold, 80u);
    EXPECT_EQ(seen.qwTimeout, 1500u);
    EXPECT_EQ(seen.qwFuzziness, 3u);
    EXPECT_EQ(seen.qwMode, 2u);
    EXPECT_EQ(values.qwFuzziness, 1u);
    // The engine's correction goes to the session as well as to the caller, and the second call
    // below depends on that.
    EXPECT_EQ(Session()->dwFuzzyness, 1u);
    EXPECT_EQ(mask, 0x3u);

    // Without the caller's pointers the session's block is sent as it is.
    auto bare = Block<UFSettingsRequest>(KT_UF_FN_SET_SETTINGS, KT_UF_SETTINGS_SIZE);
    // The handler is still installed and dereferences both pointers, so the session has to supply
    // its own. It sends fuzziness 1, as the engine left it, not the 3 first asked for.
    EXPECT_EQ(capture::UFSetSettings(Session(), &bare), KT_OK);
    EXPECT_EQ(seen.qwThreshold, 80u);
    EXPECT_EQ(seen.qwFuzziness, 1u);
}

TEST_F(UFSessionValuesTest, SettingsWithoutAnEngine) {
    Session()->pvEngineInstance = nullptr;
    Session()->dwSettingsMask = 0xff;
    uint64_t mask = 0x77;
    auto request = Block<UFSettingsRequest>(KT_UF_FN_SETTINGS, KT_UF_SETTINGS_SIZE);
    request.pqwMask = &mask;
    EXPECT_EQ(capture::UFGetSettings(Session(), &request), KT_ERR_UF_NO_ENGINE);
    // The caller's mask is cleared even though the call fails, so neither 0x77 nor the session's
    // 0xff can pass for an answer.
    EXPECT_EQ(mask, 0u);
}

// ---- Handles and the IO flag --------------------------------------------------

TEST_F(UFSessionValuesTest, HandlesGiveTheSessionsOwn) {
    // Only the addresses of these ints matter; the handles made from them are compared and must
    // not be dereferenced.
    int connection = 0;
    int country = 0;
    int house = 0;
    Session()->hComms = reinterpret_cast<CommsConnection *>(&connection);
    Session()->hCDF = reinterpret_cast<CountryData *>(&country);
    Session()->hHouse = &house;
    auto comms = Block<UFHandlesRequest>(KT_UF_FN_COMMS, KT_UF_HANDLES_SIZE);
    EXPECT_EQ(capture::UFGetComms(Session(), &comms), KT_OK);
    EXPECT_EQ(comms.ptConnection, Session()->hComms);
    EXPECT_EQ(comms.ptServerIni, &Session()->tServerIniCache.tEnv);
    // UFGetComms gives the connection and server ini but no country data, although the session
    // holds some; UFGetHandles below gives all of them.
    EXPECT_EQ(comms.ptCountryData, nullptr);
    auto handles = Block<UFHandlesRequest>(KT_UF_FN_HANDLES, KT_UF_HANDLES_SIZE);
    EXPECT_EQ(capture::UFGetHandles(Session(), &handles), KT_OK);
    EXPECT_EQ(handles.ptConnection, Session()->hComms);
    EXPECT_EQ(handles.ptServerIni, &Session()->tServerIniCache.tEnv);
    EXPECT_EQ(handles.ptCountryData, Session()->hCDF);
    EXPECT_EQ(handles.pvHouse, &house);
    // The handles point at locals of this test, so they are cleared before those go out of scope.
    Session()->hCDF = nullptr;
    Session()->hComms = nullptr;
    Session()->hHouse = nullptr;
}

TEST_F(UFSessionValuesTest, LocalIOResetOnlySetsTheFlag) {
    auto flag = Block<UFValueRequest>(KT_UF_FN_IO_FLAG, KT_UF_VALUE_SIZE);
    EXPECT_EQ(capture::UFGetIOFlag(Session(), &flag), KT_OK);
    EXPECT_EQ(flag.dwValue, 0u);
    // No housekeeping client: a reset that went to the server would fail.
    auto reset = Block<UFIOResetRequest>(KT_UF_FN_IO_RESET, KT_UF_IO_RESET_SIZE);
    reset.qwLocalOnly = 1;
    EXPECT_EQ(capture::UFIOReset(Session(), &reset), KT_OK);
    EXPECT_EQ(Session()->dwIOFlag, 1);
    // The same block is read again, so its value has to be overwritten from 0 to 1.
    EXPECT_EQ(capture::UFGetIOFlag(Session(), &flag), KT_OK);
    EXPECT_EQ(flag.dwValue, 1u);
}

TEST_F(UFSessionValuesTest, UsaListsWithoutADataSet) {
    auto request = Block<UFUsaListsRequest>(KT_UF_FN_USA_LISTS, KT_UF_USA_LISTS_SIZE);
    // Any non-null pointer will do, as it is never followed: the null expected below then proves
    // that the call cleared the field. Having no data set is not an error here.
    request.phStreetDesc = reinterpret_cast<HLIST *>(&request);
    EXPECT_EQ(capture::UFGetUSALists(Session(), &request), KT_OK);
    EXPECT_EQ(request.phStreetDesc, nullptr);
    EXPECT_EQ(request.phSubPremDesc, nullptr);
}

}  // namespace
}  // namespace kt::test
