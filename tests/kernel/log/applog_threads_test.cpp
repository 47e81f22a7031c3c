// Application log under concurrent use: messages, blocks and binary dumps
// from several threads reach the audit file and the log whole and not
// interleaved, while other threads change and test levels and the date
// moves the audit file on.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/log/kt_applog_internal.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "support/applog_fixture.h"
#include "support/writers/datafile_writer.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"
#include "kernel/ini_test_env.h"

namespace {

constexpr int kWriters = 4;
constexpr int kRounds = 150;

std::atomic<uint32_t> g_day{2};

StatusCode MovingToday(CalendarDate *date) {
    *date = CalendarDate{g_day.load(), 3, 2024};
    return KT_OK;
}

std::mutex g_printedMutex;
std::vector<std::string> g_printed;

void Collect(const char *text) {
    std::lock_guard<std::mutex> lock(g_printedMutex);
    g_printed.emplace_back(text);
}

using kt::test::ReadFileBytes;

class AppLogThreads : public kt::test::AppLogHomeTest {
protected:
    void SetUp() override {
        g_day = 2;
        g_printed.clear();
        StartAppLog(&MovingToday);
    }
};

TEST_F(AppLogThreads, ConcurrentWritersAreNotInterleaved) {
    {
        kt::test::ScopedIni ini("[KTDefault]\nAuditLog=audit%D\n");
        ASSERT_EQ(KTAppLogReadIniSetting(ini.get()), KT_OK);
    }
    // Everything goes to the print hook (and audit ids to the file too).
    ASSERT_EQ(KTAppLogHook([](uint32_t, char *) -> uint32_t { return KT_APPLOG_TO_PRINT_HOOK; }), 1);
    ASSERT_EQ(KTAppPrintHook(&Collect), 1);

    std::atomic<bool> stop{false};
    std::thread levels([&stop] {
        uint64_t n = 0;
        while (!stop.load()) {
            KTAppLogLevelSetStr((n++ & 1) != 0 ? "KTTCP*:3 SMTP" : ":0");
            KTAppLogTest(KT_APPLOG_SMTP, 1);
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            const std::string tag = "w" + std::to_string(w);
            for (int r = 0; r < kRounds; ++r) {
                const std::string text = tag + " message " + std::to_string(r);
                _AppLogMsg(1000, text.c_str(), nullptr);
                const std::string block = tag + " line a\n" + tag + " line b";
                _AppLogBlock(1001, tag.c_str(), block.data(), block.size(), 0);
                if (w == 0 && r == kRounds / 2) g_day = 3;  // the date moves on mid-way
            }
        });
    }
    for (std::thread &t : writers) t.join();
    stop = true;
    levels.join();

    // The print hook saw every line whole, each block's three lines together.
    std::map<std::string, int> messages;
    {
        std::lock_guard<std::mutex> lock(g_printedMutex);
        ASSERT_EQ(g_printed.size(), static_cast<size_t>(kWriters * kRounds * 4));
        for (size_t i = 0; i < g_printed.size(); ++i) {
            const std::string &line = g_printed[i];
            const std::string tag = line.substr(0, 2);
            if (line.find(" (Block data ") != std::string::npos) {
                ASSERT_LE(i + 2, g_printed.size() - 1);
                EXPECT_EQ(g_printed[i + 1], tag + " line a\n");
                EXPECT_EQ(g_printed[i + 2], tag + " line b\n");
                i += 2;
            } else {
                ++messages[tag];
            }
        }
    }
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(messages["w" + std::to_string(w)], kRounds);

    // Both audit files together hold every audit line once, whole.
    const std::string first = ReadFileBytes(home_.Join("audit2024-03-Mar-02.log"));
    const std::string second = ReadFileBytes(home_.Join("audit2024-03-Mar-03.log"));
    EXPECT_NE(first.find("file being closed"), std::string::npos);
    std::istringstream all(first + second);
    std::string line;
    int audited = 0;
    while (std::getline(all, line)) {
        if (line.rfind("Audit:Log Time:", 0) == 0) continue;
        ++audited;
        EXPECT_EQ(line[0], 'w') << line;
    }
    EXPECT_EQ(audited, kWriters * kRounds * 4);
}

}  // namespace
