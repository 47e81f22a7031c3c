// A process killed while it rewrites the server configuration file leaves
// the old file or the new one whole. A child process (fork) writes one key
// in a loop, alternating between two lists of installed data, through the
// engine (code 1) or through the administration message 1404; the test
// kills it with SIGKILL at varied moments and reads the file after each
// kill: it must load, hold one of the two lists whole and keep the keys and
// sections the writes do not touch.
//
// KT_CONFIG_KILLS sets the number of kills (default 12).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "house_glue_test_support.h"
#include "support/hosts/house_fixture.h"
#include "support/writers/installed_releases.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

std::string ServerIni() {
    std::string text = "[KTDefault]\nInstalledCountries=GBR,Britain,gbr/2025-12\n+FRA,France,fra/2025-12\n";
    text += "AllInstalledCountries=";
    const Texts older = MonthlyReleases(2025);
    for (size_t i = 0; i < older.size(); ++i) text += (i == 0 ? "" : "+") + older[i] + "\n";
    text += "LimitWebInstances=*,4,16,0\n\n[kttest]\nLayout=Royal Mail\nAdminPeers=127.0.0.1\n";
    return text;
}

int KillsToMake() {
    const char *text = std::getenv("KT_CONFIG_KILLS");
    const int kills = text != nullptr ? std::atoi(text) : 0;
    return kills > 0 ? kills : 12;
}

// What the file held after one kill.
enum class Found { kOld, kNew, kEmpty, kBroken };

// Forks a child that runs write(round) for rounds 0, 1, 2, ... until it is
// killed; the child tells each finished write through a pipe, and the test
// kills it after one to three finished writes and a varied wait, so that
// the kills fall anywhere in a write. Judges the file with judge() after
// each kill; gives how often each finding came up. restore() writes the
// old file before each child starts, so that each kill stands alone.
std::vector<int> KillWhileWriting(const std::function<void()> &restore, const std::function<void(int)> &write,
                                  const std::function<Found()> &judge) {
    std::vector<int> found(4, 0);
    std::mt19937 random(106);
    std::uniform_int_distribution<int> writesBefore(1, 3);
    std::uniform_int_distribution<int> waitUs(0, 3000);
    const int kills = KillsToMake();
    for (int kill = 0; kill < kills; ++kill) {
        restore();
        int done[2];
        if (pipe2(done, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            break;
        }
        const pid_t child = fork();
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        if (child == 0) {
            close(done[0]);
            fcntl(done[1], F_SETFL, O_NONBLOCK);  // a full pipe must not stop the writes
            for (int round = 0; round < 100000; ++round) {
                write(round);
                if (::write(done[1], "w", 1) < 0) {
                    // The test reads only the first few.
                }
            }
            _exit(0);
        }
        close(done[1]);
        const int wanted = writesBefore(random);
        int finished = 0;
        char byte;
        pollfd entry{done[0], POLLIN, 0};
        while (finished < wanted && poll(&entry, 1, 10000) > 0 && read(done[0], &byte, 1) == 1) ++finished;
        usleep(static_cast<useconds_t>(waitUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(done[0]);
        EXPECT_EQ(finished, wanted) << "the writer did not finish its first writes";
        ++found[static_cast<size_t>(judge())];
    }
    return found;
}

class HouseConfigKill : public HouseGlueTest {
protected:
    void SetUp() override {
        HouseGlueTest::SetUp();
        WriteServerIni(ServerIni());
        // The engine's own instance, for the writes of code 1 and the reads.
        instance_ = NewInstance();
        ASSERT_NE(instance_, nullptr);
    }

    Texts ReadKey(const char *section, const char *key) { return ReadIni(instance_, section, key).values; }

    // The file after a kill: the old or the new list whole, with the keys
    // around it untouched.
    Found Judge() {
        if (ReadFileBytes(ServerIniPath()).empty()) return Found::kEmpty;
        const Texts all = ReadKey("KTDefault", "AllInstalledCountries");
        const bool around = ReadKey("KTDefault", "InstalledCountries") == Texts{"GBR,Britain,gbr/2025-12", "FRA,France,fra/2025-12"} &&
                            ReadKey("KTDefault", "LimitWebInstances") == Texts{"*,4,16,0"} &&
                            ReadKey("kttest", "AdminPeers") == Texts{"127.0.0.1"};
        if (!around) return Found::kBroken;
        if (all == older_) return Found::kOld;
        return all == newer_ ? Found::kNew : Found::kBroken;
    }

    // The tally, and the files a killed writer left beside the file.
    std::string Report(const std::vector<int> &found) const {
        int left = 0;
        for (const auto &entry : std::filesystem::directory_iterator(prog_.path())) {
            if (entry.path().filename().string().rfind(".ktxserve.ini.", 0) == 0) ++left;
        }
        return "old " + std::to_string(found[0]) + ", new " + std::to_string(found[1]) + ", empty " +
               std::to_string(found[2]) + ", broken " + std::to_string(found[3]) + "; temporary files left " +
               std::to_string(left);
    }

    HouseInstance *instance_ = nullptr;
    const Texts older_ = MonthlyReleases(2025);
    const Texts newer_ = MonthlyReleases(2026);
};

TEST_F(HouseConfigKill, EngineWriterKilledLeavesTheOldOrTheNewFileWhole) {
    const std::vector<int> found = KillWhileWriting([this] { WriteServerIni(ServerIni()); }, [this](int round) { WriteIni(instance_, "KTDefault", "AllInstalledCountries", round % 2 == 0 ? newer_ : older_); },
                                                    [this] { return Judge(); });
    std::printf("[ kills    ] %s\n", Report(found).c_str());
    EXPECT_EQ(found[2] + found[3], 0) << Report(found);
}

TEST_F(HouseConfigKill, MessageWriterKilledLeavesTheOldOrTheNewFileWhole) {
    auto body = [](const Texts &values) {
        std::string text = T("") + T("KTDefault") + T("") + T("AllInstalledCountries") + U32(0) +
                           U16(static_cast<uint16_t>(values.size()));
        for (const std::string &value : values) text += T(value);
        return text;
    };
    const std::string toNew = body(newer_);
    const std::string toOld = body(older_);
    const std::vector<int> found = KillWhileWriting(
        [this] { WriteServerIni(ServerIni()); }, [&](int round) { Send(1404, round % 2 == 0 ? toNew : toOld); }, [this] { return Judge(); });
    std::printf("[ kills    ] %s\n", Report(found).c_str());
    EXPECT_EQ(found[2] + found[3], 0) << Report(found);
}

}  // namespace
}  // namespace kt::test
