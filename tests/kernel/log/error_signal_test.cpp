// Error signalling: what _ErrorSignal logs and records under the error
// modes, LogErrors and the disable count, the pass-on rule, the form and
// length of error lines, and that recording leaves the message to the reader.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/log/kt_error_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace {

// The standard text of a status code, as log lines and entries carry it.
std::string Msg(int code) { return KTErrMsg(code); }

class ErrorSignal : public kt::test::KernelTest {
protected:
    // Entries in the main history, counted over the whole ring.
    static int HistoryEntries() {
        int count = 0;
        while (LowErrorLogGet(KT_ERRQUERY_ALL, static_cast<uint32_t>(count)) != nullptr) ++count;
        return count;
    }
};

TEST_F(ErrorSignal, FailurePassedOnIsLoggedAndRecordedOnce) {
    gbLogErrors = 1;
    kt::test::LogCapture log;
    auto callee = [] { return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "missing.dat", 1); };
    auto pass = [](StatusCode status) { return _ErrorSignal(status, nullptr, 0); };
    EXPECT_EQ(pass(pass(pass(callee()))), KT_ERR_FILE_NOT_FOUND);

    ASSERT_EQ(log.Texts().size(), 1u);
    const std::string missing = "> " + Msg(KT_ERR_FILE_NOT_FOUND) + " (missing.dat)";
    EXPECT_EQ(log.Texts()[0], missing + "\n");
    EXPECT_EQ(HistoryEntries(), 1);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), missing);

    // A fresh failure of the same code is a new report.
    EXPECT_EQ(_ErrorSignal(KT_ERR_FILE_NOT_FOUND, nullptr, 1), KT_ERR_FILE_NOT_FOUND);
    ASSERT_EQ(log.Texts().size(), 2u);
    EXPECT_EQ(log.Texts()[1], "> " + Msg(KT_ERR_FILE_NOT_FOUND) + "\n");
    EXPECT_EQ(HistoryEntries(), 2);

    // Passing on with a detail, or passing on another code, is reported.
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "while loading", 0);
    _ErrorSignal(KT_ERR_BAD_ARGUMENT, nullptr, 0);
    _ErrorSignal(KT_ERR_BAD_ARGUMENT, nullptr, 0);
    ASSERT_EQ(log.Texts().size(), 4u);
    EXPECT_EQ(log.Texts()[2], ">> " + Msg(KT_ERR_FILE_NOT_FOUND) + " (while loading)\n");
    EXPECT_EQ(log.Texts()[3], ">> " + Msg(KT_ERR_BAD_ARGUMENT) + "\n");
    // Only bit 0 of the level counts.
    _ErrorSignal(KT_ERR_BAD_ARGUMENT, nullptr, 2);
    EXPECT_EQ(log.Texts().size(), 4u);
}

struct ModeCase {
    uint64_t mode;
    uint32_t logErrors;
    bool logged;
    bool recorded;
};

TEST_F(ErrorSignal, ModeAndLogErrorsDecideWhereAFailureGoes) {
    const ModeCase cases[] = {
        {KT_ERRMODE_REPORT | KT_ERRMODE_HISTORY, 0, false, true},  // the main thread's default
        {0, 0, false, false},
        {KT_ERRMODE_HISTORY, 0, false, false},  // nothing without bit 1 or LogErrors
        {KT_ERRMODE_REPORT, 0, false, false},
        {KT_ERRMODE_REPORT | KT_ERRMODE_LOG_ALWAYS, 0, true, false},
        {0, 1, true, false},
        {KT_ERRMODE_HISTORY, 1, true, true},
    };
    kt::test::LogCapture log;
    int code = -1900;
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " LogErrors " << c.logErrors);
        gbLogErrors = c.logErrors;
        _ErrorModeSet(c.mode);
        log.Clear();
        int before = HistoryEntries();
        --code;
        EXPECT_EQ(_ErrorSignal(code, "d", 1), code);
        EXPECT_EQ(log.Texts().size(), c.logged ? 1u : 0u);
        EXPECT_EQ(HistoryEntries() - before, c.recorded ? 1 : 0);
    }
}

TEST_F(ErrorSignal, MainThreadStartsWithModeFive) {
    EXPECT_EQ(_ErrorModeGet(), KT_ERRMODE_REPORT | KT_ERRMODE_HISTORY);
    _ErrorModeSet(0xF);
    EXPECT_EQ(_ErrorModeGet(), 0xFu);
}

TEST_F(ErrorSignal, ThreadTextLeadsTheLoggedLineButNotTheEntry) {
    gbLogErrors = 1;
    _ErrorModeSet(KT_ERRMODE_THREAD_TEXT | KT_ERRMODE_HISTORY);
    kt::test::LogCapture log;
    char thread[24];
    KTThreadCurrentStr(thread);
    _ErrorSignal(KT_ERR_DATA_DIR, "/data", 1);
    ASSERT_EQ(log.Texts().size(), 1u);
    const std::string entry = "> " + Msg(KT_ERR_DATA_DIR) + " (/data)";
    EXPECT_EQ(log.Texts()[0], std::string(thread) + " " + entry + "\n");
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), entry);
}

TEST_F(ErrorSignal, DisabledReportingIsSilentAndNests) {
    gbLogErrors = 1;
    kt::test::LogCapture log;
    _ErrorDisable();
    _ErrorDisable();
    _ErrorSignal(KT_ERR_TEMP_DIR, nullptr, 1);
    _ErrorEnable();
    _ErrorSignal(KT_ERR_TEMP_DIR, nullptr, 1);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(HistoryEntries(), 0);
    _ErrorEnable();
    _ErrorEnable();  // unbalanced: ignored, reporting stays on
    _ErrorSignal(KT_ERR_TEMP_DIR, nullptr, 1);
    EXPECT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(HistoryEntries(), 1);
}

TEST_F(ErrorSignal, LinesAreCutAtFourHundredCharacters) {
    gbLogErrors = 1;
    kt::test::LogCapture log;
    const std::string head = "> " + Msg(KT_ERR_FILE_NOT_FOUND) + " (";
    // A detail that just fits keeps its closing parenthesis; one more
    // character pushes it out.
    const std::string fits(400 - head.size() - 1, 'f');
    const std::string over(fits.size() + 1, 'o');
    const std::string huge(5000, 'h');

    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, fits.c_str(), 1);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), head + fits + ")");
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, over.c_str(), 1);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), head + over);
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, huge.c_str(), 1);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), head + huge.substr(0, 400 - head.size()));

    ASSERT_EQ(log.Texts().size(), 3u);
    EXPECT_EQ(log.Texts()[0], head + fits + ")\n");
    EXPECT_EQ(log.Texts()[1].size(), 401u);
    EXPECT_EQ(log.Texts()[2], head + huge.substr(0, 400 - head.size()) + "\n");
}

// A code that neither the language file nor the kernel describes, so that
// the hook below is asked for its text.
constexpr int kUndescribedCode = -4242;

int g_describerCalls;
const char *CountingDescriber(int code) {
    ++g_describerCalls;
    return code == kUndescribedCode ? "Date differs" : nullptr;
}

TEST_F(ErrorSignal, RecordingLeavesTheMessageToTheFirstReader) {
    HookNode node{};
    KTLibraryHook(&gptErrMsgChain, &node, reinterpret_cast<KTHookFn>(CountingDescriber));
    g_describerCalls = 0;
    for (int i = 0; i < 50; ++i) _ErrorSignal(kUndescribedCode, "tree.dts", 1);
    EXPECT_EQ(g_describerCalls, 0);  // recorded, not logged: no text looked up
    EXPECT_STREQ(LowErrorLogGet(0, 0), "> Date differs (tree.dts)");
    EXPECT_EQ(g_describerCalls, 1);
    char copy[16];
    EXPECT_EQ(KTErrorLogGetEx(0, 0, copy, sizeof copy), 1);  // formatted once, then kept
    EXPECT_STREQ(copy, "> Date differs ");
    EXPECT_EQ(g_describerCalls, 1);
    KTLibraryHook(&gptErrMsgChain, &node, nullptr);
}

TEST(ErrorSignalOutsideLibrary, OnlyGivesTheCodeBack) {
    ASSERT_EQ(gbLocksAvailable, 0u);
    EXPECT_EQ(_ErrorSignal(KT_ERR_FILE_NOT_FOUND, "x", 1), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);
    ASSERT_EQ(KTBeginLibrary("kttest", "1", nullptr, KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr, nullptr),
              KT_OK);
    KTEndLibrary(0);
    EXPECT_EQ(_ErrorSignal(KT_ERR_FILE_NOT_FOUND, "x", 1), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);
}

}  // namespace
