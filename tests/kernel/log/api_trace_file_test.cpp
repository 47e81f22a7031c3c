// Whether and where trace lines go, as the API trace file found on the
// search path says: off without it, a trace file started afresh or
// continued, standard output, the log, a trace file that cannot be opened,
// and tracing before start-up and after shut-down.
// The API trace file is read once per process, at the first traced call:
// every test here needs a process of its own.
// kt-test: process-per-test
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "kt_api.h"
#include "kt_general.h"
#include "support/api_trace_fixture.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace {

using kt::test::ApiTraceDir;

constexpr uint64_t kQuietStart = KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE;
const char *const kLevelTrace = "! Function: KTErrorLevel\n!     Status -> -5\n!     return 0\n";

// Files in the directory besides the trace file and the language file.
size_t OtherFilesIn(const std::string &dir) {
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "ktapi.ini" && name != "kttest.044") ++count;
    }
    return count;
}

TEST(ApiTraceFileTest, WithoutTraceFileTracingIsOffForTheProcess) {
    ApiTraceDir dir(std::nullopt);
    ASSERT_EQ(gbLogApi, 1u) << "set from load so that the first call reads the trace file";
    testing::internal::CaptureStdout();
    EXPECT_EQ(KTErrorLevel(-5), 0);
    dir.dir().WriteFile("ktapi.ini", "ApiConsole=1\n");  // read once: too late
    EXPECT_EQ(KTErrorLevel(-5), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gbLogApi, 0u);
    EXPECT_EQ(OtherFilesIn(dir.dir().path()), 0u);
}

TEST(ApiTraceFileTest, ConsoleFalseTurnsTracingOnWithNoOutputAnywhere) {
    ApiTraceDir dir(std::string("ApiConsole=false\n"));
    testing::internal::CaptureStdout();
    KTErrorLevel(-5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gbLogApi, 1u);
    EXPECT_EQ(OtherFilesIn(dir.dir().path()), 0u) << "no trace file made";
}

TEST(ApiTraceFileTest, ConsoleTrueWritesToStandardOutput) {
    ApiTraceDir dir(std::string("ApiConsole=Yes\n"));
    testing::internal::CaptureStdout();
    KTErrorLevel(-5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kLevelTrace);
}

struct FileModeCase {
    const char *name;
    const char *value;
    bool keepsOld;
};

class ApiTraceFileModeTest : public ::testing::TestWithParam<FileModeCase> {};

TEST_P(ApiTraceFileModeTest, NamedFileIsRestartedOrContinued) {
    const FileModeCase &c = GetParam();
    ApiTraceDir dir(std::string("ApiFile=") + c.value + "\n");
    dir.dir().WriteFile("trace.log", "line of an earlier run\n");
    _Function("First");
    _Function("Second");
    const std::string expected =
        std::string(c.keepsOld ? "line of an earlier run\n" : "") + "! Function: First\n! Function: Second\n";
    EXPECT_EQ(dir.Read("trace.log"), expected);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ApiTraceFileModeTest,
                         ::testing::Values(FileModeCase{"NoPrefix", "trace", false},
                                           FileModeCase{"NoPrefixWithExtension", "trace.log", false},
                                           FileModeCase{"Plus", "+trace", true},
                                           FileModeCase{"Greater", ">trace", true}),
                         [](const ::testing::TestParamInfo<FileModeCase> &info) { return info.param.name; });

TEST(ApiTraceFileTest, FreshFileMissingAtStartIsCreated) {
    ApiTraceDir dir(std::string("ApiFile=sub/trace\n"));
    dir.dir().MakeDir("sub");
    _Function("Only");
    EXPECT_EQ(dir.Read("sub/trace.log"), "! Function: Only\n");
}

TEST(ApiTraceFileTest, FileThatCannotBeOpenedIsForgottenWhileConsoleGoesOn) {
    ApiTraceDir dir(std::string("ApiFile=trace\nApiConsole=1\n"));
    dir.dir().MakeDir("trace.log");  // a directory cannot be written as a file
    testing::internal::CaptureStdout();
    _Function("First");
    std::filesystem::remove(dir.dir().Join("trace.log"));
    _Function("Second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "! Function: First\n! Function: Second\n");
    EXPECT_FALSE(dir.Read("trace.log").has_value()) << "the name was forgotten at the first failure";
}

class ApiTraceLogTest : public kt::test::KernelTest {};

TEST_F(ApiTraceLogTest, LogTrueWritesToTheLog) {
    ApiTraceDir dir(std::string("ApiLog=1\n"));
    kt::test::LogCapture log;
    KTErrorLevel(-5);
    EXPECT_EQ(log.Joined(), kLevelTrace);
}

TEST(ApiTraceFileTest, TracingBeforeStartUpAndAfterShutDownLeavesTheKernelStopped) {
    ApiTraceDir dir(std::string("ApiFile=trace\n"));
    EXPECT_EQ(KTErrorLevel(-5), 0);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u) << "the locks are lent for the call only";

    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", kQuietStart, nullptr, nullptr), KT_OK);
    EXPECT_EQ(gbLocksAvailable, 1u);
    KTErrorLevel(-5);
    EXPECT_EQ(gbLocksAvailable, 1u);
    KTEndLibrary(0);
    ASSERT_EQ(gwLibCount, 0u);

    KTErrorLevel(-5);
    EXPECT_EQ(gbLocksAvailable, 0u);
    EXPECT_EQ(dir.Read("trace.log"), std::string(kLevelTrace) + kLevelTrace + kLevelTrace);

    // A second life of the kernel after the lent locks.
    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", kQuietStart, nullptr, nullptr), KT_OK);
    KTEndLibrary(0);
}

TEST(ApiTraceFileTest, HostCanSwitchTracingOff) {
    ApiTraceDir dir(std::string("ApiFile=trace\n"));
    _Function("Before");
    gbLogApi = 0;
    _Function("After");
    EXPECT_EQ(dir.Read("trace.log"), "! Function: Before\n");
}

}  // namespace
