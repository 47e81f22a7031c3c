// Readers of the server configuration file while an administrator rewrites
// it: the glue served by worker threads, one client writing a key with 1404
// in a loop (two lists of data releases in turn), other clients asking for
// the key (1400) and the country list (1402), and a plain reader of the
// file's bytes. No reader may find the file empty or cut, and every answer
// is the old list or the new one whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "house_glue_test_support.h"
#include "support/writers/installed_releases.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

// A 1451 or 1404 list: u16 count and the texts.
std::string WireList(const Texts &values) {
    std::string bytes = U16(static_cast<uint16_t>(values.size()));
    for (const std::string &value : values) bytes += T(value);
    return bytes;
}

constexpr const char *kLastLine = "Layout=Royal Mail\n";

class HouseConfigWriteThreads : public HouseGlueTest {
protected:
    bool ServeInline() const override { return false; }
};

TEST_F(HouseConfigWriteThreads, ReadersNeverFindTheConfigurationEmptyOrCut) {
    const Texts older = MonthlyReleases(2025, 4);
    const Texts newer = MonthlyReleases(2026, 4);
    std::string text = "[KTDefault]\nInstalledCountries=GBR,Britain,gbr/2025-12\n+FRA,France,fra/2025-12\n";
    text += "AllInstalledCountries=" + older[0] + "\n";
    for (size_t i = 1; i < older.size(); ++i) text += "+" + older[i] + "\n";
    text += "[kttest]\n" + std::string(kLastLine);
    WriteServerIni(text);

    const std::string head = T("") + T("KTDefault") + T("") + T("AllInstalledCountries") + U32(0);
    const std::string toNew = head + WireList(newer);
    const std::string toOld = head + WireList(older);
    const std::string countries = U16(2) + T("GBRBritain") + T("FRAFrance") + U16(1) + U16(0x7fff) + U16(0) + U16(1) +
                                  U16(0x7fff) + U16(0);
    const std::string oldReply = WireList(older);
    const std::string newReply = WireList(newer);

    constexpr int kWrites = 24;
    constexpr int kReaders = 3;
    CommsConnection *writer = Connect();
    std::vector<CommsConnection *> readers;
    for (int i = 0; i < kReaders; ++i) readers.push_back(Connect());
    std::atomic<bool> writing{true};
    std::atomic<int> failedWrites{0};
    std::atomic<int> reads{0};
    std::atomic<int> wrongKey{0};
    std::atomic<int> wrongCountries{0};
    std::atomic<int> fileReads{0};
    std::atomic<int> emptyFiles{0};
    std::atomic<int> cutFiles{0};

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kWrites; ++i) {
            if (Send(1404, i % 2 == 0 ? toNew : toOld, 3, writer).status != KT_OK) ++failedWrites;
        }
        writing = false;
    });
    for (CommsConnection *reader : readers) {
        threads.emplace_back([&, reader] {
            // At least a few rounds, however quickly the writer ends.
            for (int round = 0; writing || round < 5; ++round) {
                const Exchange key = Send(1400, head, 3, reader);
                if (key.status != KT_OK || (key.Body() != oldReply && key.Body() != newReply)) ++wrongKey;
                const Exchange list = Send(1402, T("044"), 3, reader);
                if (list.status != KT_OK || list.Body() != countries) ++wrongCountries;
                ++reads;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; writing || round < 5; ++round) {
            const std::string bytes = ReadFileBytes(ServerIniPath());
            ++fileReads;
            if (bytes.empty()) {
                ++emptyFiles;
            } else if (bytes.size() < std::strlen(kLastLine) ||
                       bytes.compare(bytes.size() - std::strlen(kLastLine), std::string::npos, kLastLine) != 0) {
                ++cutFiles;
            }
        }
    });
    for (std::thread &thread : threads) thread.join();

    std::printf("[ readers  ] %d rounds of 1400 and 1402, %d reads of the file while %d writes ran\n", reads.load(),
                fileReads.load(), kWrites);
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_EQ(wrongKey.load(), 0) << "of " << reads.load() << " rounds";
    EXPECT_EQ(wrongCountries.load(), 0) << "of " << reads.load() << " rounds";
    EXPECT_EQ(emptyFiles.load(), 0) << "of " << fileReads.load() << " reads of the file";
    EXPECT_EQ(cutFiles.load(), 0) << "of " << fileReads.load() << " reads of the file";
    // The last write was the old list.
    EXPECT_EQ(Send(1400, head).Body(), oldReply);
}

// Administrators of several servers' sites writing their own keys at once:
// every write answered 0 must be in the file afterwards.
TEST_F(HouseConfigWriteThreads, ConcurrentWritesOfDifferentKeysAllLand) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr/2025-12\n[kttest]\nLayout=Royal Mail\n");
    static const char *const kSites[] = {"Leeds", "York", "Bristol", "Norwich"};
    constexpr int kRounds = 12;
    std::vector<CommsConnection *> clients;
    for (size_t i = 0; i < std::size(kSites); ++i) clients.push_back(Connect());
    std::atomic<int> failedWrites{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(kSites); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 1; round <= kRounds; ++round) {
                const std::string value = std::string("KTTCPIP:") + kSites[i] + ".example:" + std::to_string(4000 + round);
                const std::string body =
                    T("") + T("kttest") + T("") + T(std::string("Server") + kSites[i]) + U32(0) + U16(1) + T(value);
                if (Send(1404, body, 3, clients[i]).status != KT_OK) ++failedWrites;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failedWrites.load(), 0);
    for (const char *site : kSites) {
        const std::string key = T("") + T("kttest") + T("") + T(std::string("Server") + site) + U32(0);
        EXPECT_EQ(Send(1400, key).Body(),
                  WireList({std::string("KTTCPIP:") + site + ".example:" + std::to_string(4000 + kRounds)}))
            << site;
    }
}

// Administrators asking for the lock of the configuration at once: one gets
// it, the others are told it is held.
TEST_F(HouseConfigWriteThreads, OnlyOneOfSeveralAdministratorsGetsTheLock) {
    constexpr int kAdministrators = 4;
    constexpr int kRounds = 8;
    std::vector<CommsConnection *> clients;
    for (int i = 0; i < kAdministrators; ++i) clients.push_back(Connect());
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> granted{0};
        std::atomic<int> held{0};
        std::vector<std::thread> threads;
        for (CommsConnection *client : clients) {
            threads.emplace_back([&, client] {
                const StatusCode status = Send(1406, U32(0x40) + U16(0), 3, client).status;
                if (status == KT_OK) ++granted;
                if (status == KT_ERR_HOUSE_LOCK_STATE) ++held;
            });
        }
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(granted.load(), 1) << "round " << round;
        EXPECT_EQ(held.load(), kAdministrators - 1) << "round " << round;
        ASSERT_EQ(Send(1408, "Z").status, KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
