// Tracing and the general API with several threads: every trace line of
// concurrent calls, whole, also while the first call reads the trace file;
// library locks lent before start-up while another thread holds them; and
// the main error history answered in the main thread only.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kt_api.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/api_trace_fixture.h"
#include "support/kernel_fixture.h"

namespace {

class ApiTraceThreadsTest : public kt::test::KernelTest {};

TEST_F(ApiTraceThreadsTest, ConcurrentFirstCallsKeepEveryLineWhole) {
    kt::test::ApiTraceDir dir(std::string("ApiFile=trace\n"));
    constexpr int kThreads = 4;
    constexpr int kCalls = 50;
    std::vector<std::string> texts;
    for (int t = 0; t < kThreads; ++t) texts.emplace_back(90, static_cast<char>('a' + t));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &texts] {
            char buffer[128];
            const std::string label = "Label" + std::to_string(t);
            for (int i = 0; i < kCalls; ++i) _GetStrVal(label.c_str(), texts[t].c_str(), buffer, sizeof buffer);
        });
    }
    for (std::thread &thread : threads) thread.join();

    std::map<std::string, int> seen;
    std::istringstream content(dir.Read("trace.log").value_or(""));
    for (std::string line; std::getline(content, line);) ++seen[line];
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads)) << "only whole lines";
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen["!     Label" + std::to_string(t) + " -> '" + texts[t] + "'"], kCalls);
    }
}

// Before start-up every traced call lends the library locks. Another thread
// that takes them meanwhile (the file layer's lock while the locks are
// available, the thread-local slot lock always) must never find them
// deleted under it.
TEST(ApiTraceLentLocksThreadsTest, AnotherThreadKeepsUsingTheLocksBeforeStartUp) {
    kt::test::ApiTraceDir dir(std::string("ApiFile=trace\n"));
    _Function("First");  // initialises the globals before the other thread runs
    constexpr int kRounds = 2000;
    std::thread user([&dir] {
        char full[KT_PATH_SIZE];
        for (int i = 0; i < kRounds; ++i) {
            KTFileExists(full, dir.dir().path().c_str(), "ktapi", "ini");
            const uint32_t slot = KTTlsAlloc();
            if (slot != KT_TLS_NONE) KTTlsFree(slot);
        }
    });
    for (int i = 0; i < kRounds; ++i) _Function("Again");
    user.join();
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u);
    const std::string content = dir.Read("trace.log").value_or("");
    const size_t expected =
        std::string("! Function: First\n").size() + kRounds * std::string("! Function: Again\n").size();
    EXPECT_EQ(content.size(), expected);

    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                             nullptr),
              KT_OK);
    KTEndLibrary(0);
}

class ApiGeneralThreadsTest : public kt::test::KernelTest {};

TEST_F(ApiGeneralThreadsTest, ErrorHistoryAnswersTheMainThreadOnly) {
    kt::test::ApiTraceDir dir(std::nullopt);
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "missing.dat", 1);
    char buffer[256];
    EXPECT_EQ(KTErrorHistory(0, 0, buffer, sizeof buffer), KT_OK);
    StatusCode other = KT_OK;
    std::thread([&other] {
        char own[256];
        other = KTErrorHistory(0, 0, own, sizeof own);
    }).join();
    EXPECT_EQ(other, KT_ERR_INDEX_PAST_END);
}

}  // namespace
