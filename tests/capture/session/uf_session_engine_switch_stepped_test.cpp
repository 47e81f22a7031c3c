// A host that switches engines while stepped into an entry: the session
// starts fresh on the new engine, as after EndSearch there. Count, ItemText
// of the entry stepped into and StepOut answer what they answer after
// EndSearch on the new engine (no level, list or entry of the engine that
// went), for every pair of engines the GBR sample set offers, and a search
// with the new engine then finds its address.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/capture/capture_host_fixture.h"
#include "support/hosts/tcp_peer_process.h"

namespace kt::test {
namespace {

// How a journey reaches an entry below the root with one engine.
struct SteppedJourney {
    uint32_t engine;
    const char *search;  // Search text
    const char *refine;  // then Refine, when not null
    bool deeper;         // a second step, into entry 0 below the first
};

const SteppedJourney kSteppedJourneys[] = {
    {KT_UF_ENGINE_SIEVE, "", "SW1A", false},
    {KT_UF_ENGINE_SIEVE, "", "LONDON", true},
    {KT_UF_ENGINE_FUZZY, "DOWNING STREET", nullptr, false},
    {KT_UF_ENGINE_VERIFY_BATCH, "DOWNING STREET, LONDON", nullptr, false},
    {KT_UF_ENGINE_VERIFY, "DOWNING STREET, LONDON", nullptr, false},
};

enum class SwitchServer { kInProcess, kTcp };

class SessionEngineSwitchStepped : public CaptureHostTest, public ::testing::WithParamInterface<SwitchServer> {
protected:
    // Over TCP: a server process on the installation.
    void BeforeOpen() override {
        if (GetParam() != SwitchServer::kTcp) return;
        peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
            "--port", "0", "--glue", "capture", "--program-dir", DataDir(), "--data-dir", DataDir(), "--work-dir",
            DataDir()});
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        serverAddress_ = peer_->Address();
    }
    void TearDown() override {
        CaptureHostTest::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
    }

    // What a host sees of the session: Count (entries, status, warning,
    // below-root flag), ItemText -1 (text, status) and StepOut's status.
    struct Seen {
        uint64_t entries = 0;
        StatusCode countStatus = 0;
        int32_t warning = 0;
        bool belowRoot = false;
        std::string stepped;
        StatusCode steppedStatus = 0;
        StatusCode stepOut = 0;
    };

    Seen Look() {
        Seen seen;
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        seen.countStatus = Call(count);
        seen.entries = count.qwResultCount;
        seen.warning = count.iWarningStatus;
        seen.belowRoot = (count.qwCountFlags & 4) != 0;
        seen.stepped = ItemText(-1, &seen.steppedStatus);
        UFRequest out = Block<UFRequest>(KT_UF_FN_STEP_OUT, sizeof(UFRequest));
        seen.stepOut = Call(out);
        return seen;
    }

    // The journey's search, stepped into its first entry.
    void StepDown(const SteppedJourney &j) {
        ASSERT_EQ(Search(j.search, j.engine == KT_UF_ENGINE_SIEVE ? KT_UF_SEARCH_NO_TAB : 0), KT_OK);
        if (j.refine != nullptr) {
            ASSERT_EQ(Refine(j.refine), KT_OK);
        }
        ASSERT_GT(Count(), 0u);
        ASSERT_EQ(StepIn(0), KT_OK);
        if (j.deeper) {
            ASSERT_GT(Count(), 0u);
            ASSERT_EQ(StepIn(0), KT_OK);
        }
        StatusCode status = -1;
        ASSERT_NE(ItemText(-1, &status), "");
        ASSERT_EQ(status, KT_OK);
    }

    // The ids Engines lists for the data set.
    std::vector<uint32_t> ListedEngines() {
        std::vector<uint32_t> ids;
        UFGetEnginesRequest engines = Block<UFGetEnginesRequest>(KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE);
        EXPECT_EQ(Call(engines), KT_OK);
        for (uint32_t n = 0; n < engines.dwCount; ++n) {
            UFGetEngineRequest engine = Block<UFGetEngineRequest>(KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
            engine.dwIndex = n;
            EXPECT_EQ(Call(engine), KT_OK);
            ids.push_back(engine.dwEngineId);
        }
        return ids;
    }

    std::unique_ptr<TcpPeerProcess> peer_;
};

INSTANTIATE_TEST_SUITE_P(Servers, SessionEngineSwitchStepped,
                         ::testing::Values(SwitchServer::kInProcess, SwitchServer::kTcp),
                         [](const ::testing::TestParamInfo<SwitchServer> &info) {
                             return info.param == SwitchServer::kTcp ? "Tcp" : "InProcess";
                         });

TEST_P(SessionEngineSwitchStepped, TheNewEngineStartsAsAfterEndSearch) {
    // Every engine the set offers has a journey here.
    for (uint32_t id : ListedEngines()) {
        bool covered = false;
        for (const SteppedJourney &j : kSteppedJourneys) covered = covered || j.engine == id;
        EXPECT_TRUE(covered) << "no journey for engine " << id;
    }
    for (const SteppedJourney &from : kSteppedJourneys) {
        for (const SteppedJourney &to : kSteppedJourneys) {
            SCOPED_TRACE(std::to_string(from.engine) + " -> " + std::to_string(to.engine));
            ASSERT_NO_FATAL_FAILURE(UseEngine(from.engine));
            ASSERT_NO_FATAL_FAILURE(StepDown(from));

            ASSERT_NO_FATAL_FAILURE(UseEngine(to.engine));
            const Seen switched = Look();
            ASSERT_EQ(EndSearch(), KT_OK);
            const Seen ended = Look();
            EXPECT_EQ(switched.entries, ended.entries);
            EXPECT_EQ(switched.countStatus, ended.countStatus);
            EXPECT_EQ(switched.warning, ended.warning);
            EXPECT_EQ(switched.belowRoot, ended.belowRoot);
            EXPECT_EQ(switched.stepped, ended.stepped);
            EXPECT_EQ(switched.steppedStatus, ended.steppedStatus);
            EXPECT_EQ(switched.stepOut, ended.stepOut);
            EXPECT_EQ(switched.entries, 0u);
            EXPECT_FALSE(switched.belowRoot);
            EXPECT_EQ(switched.stepped, "");

            // The new engine's own journey works from there.
            ASSERT_NO_FATAL_FAILURE(StepDown(to));
            ASSERT_EQ(EndSearch(), KT_OK);
        }
    }
}

}  // namespace
}  // namespace kt::test
