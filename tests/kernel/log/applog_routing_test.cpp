// Application log: routing of messages (the default destinations, the
// app-log hook and its prefix, the console, the print hook), the message
// text with its extra text and line end, cutting at the message buffer, and
// messages from resource modules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/log/kt_applog_internal.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace {

// What the hooks saw and what the app-log hook answers; set by each test.
struct HookRecord {
    std::vector<uint32_t> ids;
    std::vector<std::string> printed;
    uint32_t answer = 0;
    std::string prefix;
};
HookRecord g_record;

uint32_t RecordingHook(uint32_t id, char *prefix) {
    g_record.ids.push_back(id);
    // The prefix buffer arrives cleared.
    for (uint32_t i = 0; i < KT_APPLOG_PREFIX_SIZE; ++i) EXPECT_EQ(prefix[i], '\0') << i;
    g_record.prefix.copy(prefix, KT_APPLOG_PREFIX_SIZE);
    return g_record.answer;
}

void RecordingPrint(const char *text) { g_record.printed.emplace_back(text); }

class AppLogRouting : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        kt::applog::ResetForTests();
        ASSERT_EQ(KTAppLogInit(), KT_OK);
        g_record = HookRecord{};
    }
    void TearDown() override {
        kt::applog::ResetForTests();
        KernelTest::TearDown();
    }
};

using Texts = std::vector<std::string>;

TEST_F(AppLogRouting, WithoutAHookMessagesGoToTheKernelLog) {
    kt::test::LogCapture log;
    _AppLogMsg(5, "five", nullptr);
    _AppLogMsg(999, "below audit", "extra");
    _AppLogMsg(1100, "after audit", nullptr);
    EXPECT_EQ(log.Texts(), (Texts{"five\n", "below audit extra\n", "after audit\n"}));
}

TEST_F(AppLogRouting, AuditMessagesReachTheKernelLogOnlyWithAnAuditLevel) {
    kt::test::LogCapture log;
    _AppLogMsg(1000, "audit first", nullptr);
    _AppLogMsg(1099, "audit last", nullptr);
    EXPECT_EQ(log.Texts(), Texts{});
    KTAppLogLevelSet(KT_APPLOG_AUDIT, 1);
    _AppLogMsg(1000, "audit first", nullptr);
    _AppLogMsg(1099, "audit last", nullptr);
    EXPECT_EQ(log.Texts(), (Texts{"audit first\n", "audit last\n"}));
}

TEST_F(AppLogRouting, AHookReturningThreeSendsToTheConsoleOnly) {
    g_record.answer = KT_APPLOG_TO_LOG | KT_APPLOG_TO_CONSOLE;
    ASSERT_EQ(KTAppLogHook(&RecordingHook), 1);
    kt::test::LogCapture log;
    testing::internal::CaptureStdout();
    _AppLogMsg(5, "to the console", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\n");
    EXPECT_EQ(log.Texts(), Texts{});
    EXPECT_EQ(g_record.ids, std::vector<uint32_t>{5});
}

TEST_F(AppLogRouting, TheHookDecidesAndMayWriteAPrefix) {
    ASSERT_EQ(KTAppLogHook([](uint32_t id, char *prefix) -> uint32_t {
                  g_record.ids.push_back(id);
                  std::snprintf(prefix, KT_APPLOG_PREFIX_SIZE, "[%u]", id);
                  return id == 6 ? 0u : KT_APPLOG_TO_LOG;
              }),
              1);
    kt::test::LogCapture log;
    _AppLogMsg(5, "five", "more");
    _AppLogMsg(6, "six", nullptr);  // routed nowhere
    _AppLogMsg(1000, "audit", nullptr);  // the hook's answer, whatever the AUDIT level
    EXPECT_EQ(log.Texts(), (Texts{"[5] five more\n", "[1000] audit\n"}));
    EXPECT_EQ(g_record.ids, (std::vector<uint32_t>{5, 6, 1000}));
}

TEST_F(AppLogRouting, APrefixFillingItsBufferIsCut) {
    ASSERT_EQ(KTAppLogHook([](uint32_t, char *prefix) -> uint32_t {
                  for (uint32_t i = 0; i < KT_APPLOG_PREFIX_SIZE; ++i) prefix[i] = 'p';  // no terminator
                  return KT_APPLOG_TO_LOG;
              }),
              1);
    kt::test::LogCapture log;
    _AppLogMsg(5, "text", nullptr);
    EXPECT_EQ(log.Texts(), Texts{std::string(KT_APPLOG_PREFIX_SIZE - 1, 'p') + " text\n"});
}

TEST_F(AppLogRouting, ThePrintHookGetsWhatIsRoutedToIt) {
    g_record.answer = KT_APPLOG_TO_LOG | KT_APPLOG_TO_PRINT_HOOK;
    ASSERT_EQ(KTAppLogHook(&RecordingHook), 1);
    kt::test::LogCapture log;
    // No print hook installed: the bit is ignored.
    _AppLogMsg(5, "before", nullptr);
    ASSERT_EQ(KTAppPrintHook(&RecordingPrint), 1);
    _AppLogMsg(5, "both", nullptr);
    g_record.answer = KT_APPLOG_TO_PRINT_HOOK;
    _AppLogMsg(5, "print only", nullptr);
    g_record.answer = KT_APPLOG_TO_LOG;
    _AppLogMsg(5, "log only", nullptr);
    EXPECT_EQ(log.Texts(), (Texts{"before\n", "both\n", "log only\n"}));
    EXPECT_EQ(g_record.printed, (Texts{"both\n", "print only\n"}));
}

TEST_F(AppLogRouting, TheLineEndIsAddedOnlyWhenMissing) {
    kt::test::LogCapture log;
    _AppLogMsg(5, "ends\n", nullptr);
    _AppLogMsg(5, "text", "extra\n");
    _AppLogMsg(5, "", nullptr);
    _AppLogMsg(5, nullptr, nullptr);
    _AppLogMsg(5, "two\nlines", nullptr);
    EXPECT_EQ(log.Texts(), (Texts{"ends\n", "text extra\n", "\n", "\n", "two\nlines\n"}));
}

TEST_F(AppLogRouting, LongMessagesAreCutAtTheBuffer) {
    ASSERT_EQ(KTAppLogHook([](uint32_t, char *prefix) -> uint32_t {
                  prefix[0] = 'P';
                  return KT_APPLOG_TO_LOG;
              }),
              1);
    kt::test::LogCapture log;
    // 1023 characters fill the buffer: no room for the line end.
    const std::string huge(3000, 'a');
    _AppLogMsg(5, huge.c_str(), "extra");
    // "P " and 1020 characters leave room for the blank before the extra
    // text only.
    const std::string text(1020, 'b');
    _AppLogMsg(5, text.c_str(), "xyz");
    // One character less: "P ", 1019 characters, the blank and "x" make
    // 1023, the rest of the extra text is cut.
    const std::string shorter(1019, 'c');
    _AppLogMsg(5, shorter.c_str(), "xyz");
    // 1021 characters leave room for the line end.
    const std::string fits(1019, 'd');
    _AppLogMsg(5, fits.c_str(), nullptr);
    ASSERT_EQ(log.Texts().size(), 4u);
    EXPECT_EQ(log.Texts()[0], "P " + std::string(1021, 'a'));
    EXPECT_EQ(log.Texts()[1], "P " + text + " ");
    EXPECT_EQ(log.Texts()[2], "P " + shorter + " x");
    EXPECT_EQ(log.Texts()[3], "P " + fits + "\n");
    for (const std::string &t : log.Texts()) EXPECT_LE(t.size(), KT_APPLOG_MESSAGE_SIZE - 1);
}

TEST_F(AppLogRouting, MessagesFromResourceModules) {
    const ResModuleHandle errors = _ResModule("KTKernel_ErrMsg", KT_RES_KIND_CODE);
    ASSERT_NE(errors, KT_RES_NO_MODULE);
    char expected[256];
    ASSERT_NE(_ResLookupX(errors, -2415, expected, sizeof expected), nullptr);
    ASSERT_NE(expected[0], '\0');
    const ResModuleHandle main = _ResModule("KTKernel_Main", KT_RES_KIND_NUMBER);
    char numbered[256] = "";
    _ResStringX(main, 1, numbered, sizeof numbered);

    kt::test::LogCapture log;
    _AppLogRscVal(5, errors, -2415, "(detail)");
    _AppLogRscVal(5, errors, -123456, "unknown");  // no text: the extra text alone
    _AppLogRscStr(5, main, 1, nullptr);
    _AppLogRscStr(5, KT_RES_NO_MODULE, 1, "none");
    EXPECT_EQ(log.Texts(), (Texts{std::string(expected) + " (detail)\n", " unknown\n", std::string(numbered) + "\n",
                                  " none\n"}));
}

TEST_F(AppLogRouting, MessagesAreWrittenBeforeTheStartAndAfterTheStop) {
    KTAppLogLibInit(1);
    kt::test::LogCapture log;
    _AppLogMsg(5, "stopped", nullptr);
    EXPECT_EQ(log.Texts(), Texts{"stopped\n"});
}

}  // namespace
