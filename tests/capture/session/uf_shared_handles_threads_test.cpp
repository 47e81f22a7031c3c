// Capture sessions on eight threads at once, all given the same ini
// environment as settings, layout and engine configuration (one
// configuration file a host opened once), on one server: the in-process
// server of the process, or a server process reached over TCP. A cold
// start (every thread opens its session and chooses the data set at the
// same moment, then opens each engine, the first to open it in the process
// included), then journeys on every engine, twice. Each thread's layouts,
// pick lists and final addresses must equal what one session alone gives
// afterwards, and each final address is the data writer's own record laid
// out by the layout's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kt_ini.h"
#include "kt_single_line.h"
#include "support/capture/capture_host_session.h"
#include "support/dataset_fixture.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/tcp_peer_process.h"

// Its own namespace: the names of this file's journeys are those of the
// type-ahead tests compiled in the same unit.
namespace kt::test::shared_configuration {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 2;  // the second opens and closes while others still search
constexpr uint64_t kTypeAheadFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;
constexpr uint64_t kTypeAheadMaxEntries = 100;

// Layout sections the host's configuration holds besides KTDefault (the
// four-line layout of the installation): every session lists them all.
const InstallationLayout kOneLine = {{"P11", "S11", "L11", "C11"}};
const InstallationLayout kLabel = {{"P11", "S11"}, {"L11", "C11"}};

// One journey: the searches a host makes, then the final address of an
// entry, which must be the set's address of that premise and street.
struct Journey {
    uint32_t engine;
    std::vector<std::string> steps;  // "S text" Search, "R text" Refine, "I n" StepIn
    std::string premise, street;     // the address the journey ends on
};

const std::vector<Journey> kJourneys = {
    {KT_UF_ENGINE_FUZZY, {"S 10 DOWNI*"}, "10", "DOWNING STREET"},
    {KT_UF_ENGINE_FUZZY, {"S LONDON, 5 LANER*"}, "5", "LANERCOST ROAD"},
    {KT_UF_ENGINE_FUZZY, {"S SW1A 2A*"}, "10", "DOWNING STREET"},
    {KT_UF_ENGINE_SIEVE, {"S ", "R LON", "I 0", "R DOW", "I 0", "R 10"}, "10", "DOWNING STREET"},
    {KT_UF_ENGINE_SIEVE, {"S ", "R LON", "I 0", "R HAM", "I 0", "R 5"}, "5", "HAMPSTEAD LANE"},
    {KT_UF_ENGINE_VERIFY, {"S 10 DOWNING STREET, LONDON"}, "10", "DOWNING STREET"},
    {KT_UF_ENGINE_VERIFY, {"S 5 DALSTON LANE, LONDON, EC8A 3AH"}, "5", "DALSTON LANE"},
};
const std::array<uint32_t, 3> kEngines = {KT_UF_ENGINE_FUZZY, KT_UF_ENGINE_SIEVE, KT_UF_ENGINE_VERIFY};

// What one session answered: its layouts, then for each engine every
// list its journeys showed and every final address, as text; or the first
// failing call.
struct Transcript {
    std::string failure;
    std::vector<std::string> layouts;
    std::array<std::vector<std::string>, 3> engines;
};

std::string Joined(const std::vector<std::string> &texts) {
    std::string joined;
    for (const std::string &text : texts) joined += text + " | ";
    return joined;
}

enum class SharedServer { kInProcess, kTcp };

// The GBR installation and the host's configuration (ktfarol.ini with two
// more layout sections), opened once for every session; the server that
// OverTcp() asks for.
class SharedConfigurationHost : public DataSetTest {
protected:
    virtual bool OverTcp() const { return false; }

    void SetUp() override {
        DataSetTest::SetUp();
        if (HasFatalFailure()) return;
        GbrInstallation install;
        install.dir = DataDir();
        SieveDataSet set(DataDir(), install.base);
        gbr_ = WriteEngineGbrSet(set, &install.index);
        WriteGbrInstallation(install);
        // The host's configuration, opened once for every session.
        ASSERT_EQ(KTIniOpenEx(&config_, (DataDir() + "/ktfarol.ini").c_str()), KT_OK);
        ASSERT_EQ(KTIniAddSectionEx(&config_, "OneLine", LayoutKeys(kOneLine).c_str()), KT_OK);
        ASSERT_EQ(KTIniAddSectionEx(&config_, "Label", LayoutKeys(kLabel).c_str()), KT_OK);
        if (!OverTcp()) return;
        // A server process on the installation, with every glue a capture
        // session needs.
        peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
            "--port", "0", "--glue", "capture", "--program-dir", DataDir(), "--data-dir", DataDir(), "--work-dir",
            DataDir()});
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        server_ = peer_->Address();
    }

    void TearDown() override {
        KTIniCloseEx(&config_);
        DataSetTest::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
    }

    // One session from Open to Close, the engines in the order given.
    Transcript Run(const std::array<uint32_t, 3> &order, Gate *start) {
        Transcript t;
        CaptureHostSession session;
        if (start != nullptr && !start->Wait()) return {"the start gate stayed shut", {}, {}};
        StatusCode status = session.Open(server_.c_str(), &config_, &config_, &config_, kGbrBatchSection);
        if (status == KT_OK) status = session.SetCountry("GBR");
        std::string current;
        if (status == KT_OK) status = session.Layouts(&t.layouts, &current);
        if (status != KT_OK) return {"Open, SetCountry or Layouts: " + std::to_string(status), {}, {}};
        t.layouts.push_back("current: " + current);
        for (const uint32_t engine : order) {
            const size_t slot = static_cast<size_t>(std::find(kEngines.begin(), kEngines.end(), engine) - kEngines.begin());
            if ((status = session.UseEngine(engine)) != KT_OK) {
                t.failure = "engine " + std::to_string(engine) + ": " + std::to_string(status);
                return t;
            }
            for (const Journey &j : kJourneys) {
                if (j.engine != engine) continue;
                t.failure = Walk(session, j, &t.engines[slot]);
                if (!t.failure.empty()) return t;
            }
        }
        if ((status = session.Close()) != KT_OK) t.failure = "Close: " + std::to_string(status);
        return t;
    }

    // The journey's steps, each list shown; the final address of entry 0
    // is checked against the set's record. Empty, or what went wrong.
    std::string Walk(CaptureHostSession &session, const Journey &j, std::vector<std::string> *seen) {
        for (const std::string &step : j.steps) {
            const char kind = step[0];
            const std::string text = step.substr(2);
            StatusCode status = KT_OK;
            if (kind == 'S') {
                status = j.engine == KT_UF_ENGINE_FUZZY ? session.Search(text, kTypeAheadFlags, kTypeAheadMaxEntries)
                                                        : session.Search(text);
            } else if (kind == 'R') {
                status = session.Refine(text);
            } else {
                status = session.StepIn(std::stoull(text));
            }
            std::vector<std::string> entries;
            if (status == KT_OK) status = session.Entries(&entries);
            if (status != KT_OK) return step + ": " + std::to_string(status);
            seen->push_back(step + " -> " + Joined(entries));
        }
        std::vector<std::string> lines;
        StatusCode status = session.FinalLines(0, &lines);
        if (status == KT_OK) status = session.EndSearch();
        if (status != KT_OK) return j.steps.back() + ", final address: " + std::to_string(status);
        seen->push_back("final: " + Joined(lines));
        const std::vector<std::string> expected = RecordLines(j);
        if (lines != expected) return j.steps.back() + ": " + Joined(lines) + "instead of " + Joined(expected);
        return "";
    }

    // The set's address of the journey's premise and street, laid out by
    // the installation's layout (KTDefault, the current one).
    std::vector<std::string> RecordLines(const Journey &j) const {
        for (const EngineGbrAddress &a : gbr_.addresses) {
            if (a.premise != j.premise || a.street != j.street) continue;
            InstalledAddress address;
            address.elements = {{"P11", a.premise}, {"S11", a.street}, {"L11", a.place}, {"C11", a.postcode}};
            return InstalledLines(GbrLayout(), address);
        }
        return {"no such address in the set"};
    }

    EngineGbrSet gbr_;
    IniEnv config_{};
    std::string server_ = "KTLOCAL:";
    std::unique_ptr<TcpPeerProcess> peer_;
};

class UFSharedHandlesThreads : public SharedConfigurationHost, public ::testing::WithParamInterface<SharedServer> {
protected:
    bool OverTcp() const override { return GetParam() == SharedServer::kTcp; }
};

TEST_P(UFSharedHandlesThreads, SessionsSharingOneConfigurationAnswerAsOneAlone) {
    const std::string text(config_.psText, static_cast<size_t>(config_.qwTextLength));
    std::vector<std::vector<Transcript>> transcripts(kThreads);
    Gate start;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread takes the engines in another order, so that the
        // first opens of different engines overlap.
        std::array<uint32_t, 3> order;
        for (size_t e = 0; e < order.size(); ++e) order[e] = kEngines[(e + static_cast<size_t>(t)) % kEngines.size()];
        threads.emplace_back([this, t, order, &transcripts, &start] {
            for (int round = 0; round < kRounds; ++round)
                transcripts[t].push_back(Run(order, round == 0 ? &start : nullptr));
        });
    }
    start.Open();
    for (std::thread &thread : threads) thread.join();

    const Transcript alone = Run(kEngines, nullptr);
    ASSERT_EQ(alone.failure, "");
    // The layouts: the data set's own, then the configuration's sections.
    ASSERT_EQ(alone.layouts.size(), 5u) << Joined(alone.layouts);
    EXPECT_EQ(alone.layouts[2], "OneLine");
    EXPECT_EQ(alone.layouts[3], "Label");
    EXPECT_EQ(alone.layouts[4], "current: " + alone.layouts[1]);
    for (int t = 0; t < kThreads; ++t) {
        for (const Transcript &round : transcripts[t]) {
            SCOPED_TRACE("thread " + std::to_string(t));
            EXPECT_EQ(round.failure, "");
            EXPECT_EQ(round.layouts, alone.layouts);
            for (size_t e = 0; e < kEngines.size(); ++e)
                EXPECT_EQ(round.engines[e], alone.engines[e]) << "engine " << kEngines[e];
        }
    }
    // The host's configuration is as the host left it.
    EXPECT_EQ(std::string(config_.psText, static_cast<size_t>(config_.qwTextLength)), text);
    EXPECT_EQ(config_.dwMode, 0u);
    EXPECT_STREQ(config_.sKeyPrefix, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, UFSharedHandlesThreads,
                         ::testing::Values(SharedServer::kInProcess, SharedServer::kTcp),
                         [](const ::testing::TestParamInfo<SharedServer> &info) {
                             return info.param == SharedServer::kTcp ? "Tcp" : "InProcess";
                         });

// Open takes the configuration over: the host may change or close its
// environment once Open has returned, and the session goes on with what it
// was given (its layout sections, its settings); a session opened after the
// change works with the changed configuration.
class UFOpenTakesConfiguration : public SharedConfigurationHost {};

TEST_F(UFOpenTakesConfiguration, HostMayChangeOrCloseItOnceOpenReturns) {
    CaptureHostSession before;
    ASSERT_EQ(before.Open(server_.c_str(), &config_, &config_, &config_, kGbrBatchSection), KT_OK);
    EXPECT_NE(KTIniDeleteSectionEx(&config_, "OneLine"), 0u);
    CaptureHostSession after;
    ASSERT_EQ(after.Open(server_.c_str(), &config_, &config_, &config_, kGbrBatchSection), KT_OK);
    KTIniCloseEx(&config_);

    const Journey &verify = kJourneys[5];
    ASSERT_EQ(verify.engine, KT_UF_ENGINE_VERIFY);
    for (CaptureHostSession *session : {&before, &after}) {
        const bool changed = session == &after;
        SCOPED_TRACE(changed ? "opened after the change" : "opened before the change");
        ASSERT_EQ(session->SetCountry("GBR"), KT_OK);
        std::vector<std::string> names;
        std::string current;
        ASSERT_EQ(session->Layouts(&names, &current), KT_OK);
        EXPECT_EQ(std::count(names.begin(), names.end(), "OneLine"), changed ? 0 : 1) << Joined(names);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Label"), 1) << Joined(names);
        EXPECT_EQ(current, names.at(1));
        ASSERT_EQ(session->UseEngine(KT_UF_ENGINE_VERIFY), KT_OK);
        std::vector<std::string> seen;
        EXPECT_EQ(Walk(*session, verify, &seen), "");
        EXPECT_EQ(session->Close(), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test::shared_configuration
