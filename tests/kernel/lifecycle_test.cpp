// Library life cycle: counting libraries in and out, registration, revision
// texts, hook chains, status texts and levels, and the fatal-error path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/datasets/language_file.h"
#include "support/map_settings.h"

namespace {

// Runs the library through whole start and stop cycles and checks the globals it leaves behind:
// counts, names, chains, settings and memory use. Tests that start the library themselves must end
// it as often as they began it, because these globals are shared by the tests of one process. The
// hook tests take their running library from the fixture instead, and unlink their local nodes or
// restart the library before they return. The fatal-error tests end the process, so they run in a
// child.
constexpr uint64_t kQuietFlags = KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE;

// The null configuration file and section leave the start without any ini input from the test. The
// result is returned so that a refused start can be checked too.
StatusCode Begin(const char *name = "kttest") { return KTBeginLibrary(name, "1.00", ":1 :1.0", kQuietFlags, nullptr, nullptr); }

TEST(LibraryLifeCycle, CountsLibrariesInAndOut) {
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwLibCount, 1u);
    EXPECT_EQ(gbLocksAvailable, 1u);
    ASSERT_EQ(Begin("KTOTHER"), KT_OK);
    // Beginning under a name already counted still adds one, so three calls need three ends.
    ASSERT_EQ(Begin("KTOTHER"), KT_OK);
    EXPECT_EQ(gwLibCount, 3u);
    KTEndLibrary(0);
    KTEndLibrary(0);
    // Two ends out of three leave one user, so the locks must still be there. They go with the
    // last end.
    EXPECT_EQ(gbLocksAvailable, 1u);
    KTEndLibrary(0);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u);
    KTEndLibrary(0);  // already stopped: nothing happens
    EXPECT_EQ(gwLibCount, 0u);
    // It starts again afterwards.
    ASSERT_EQ(Begin(), KT_OK);
    KTEndLibrary(0);
}

// A host may close an ini environment of its own after the library has
// ended (as it may with any block it holds): later starts, which read the
// host's configuration file, still succeed, and the memory counted while
// the library runs is as it was.
TEST(LibraryLifeCycle, StartsAgainAfterAnEnvironmentIsClosedLate) {
    kt::test::LanguageDir language("kttest");
    ASSERT_TRUE(language.ok());
    const std::string config = language.WriteFile("kttest.ini", "[KTDefault]\nLogErrors=No\n");
    const std::string ini = language.WriteFile("late.ini", "[Late]\nKey=Value\n");
    auto begin = [&] { return KTBeginLibrary("kttest", "1.00", ":1 :1.0", kQuietFlags, config.c_str(), nullptr); };
    ASSERT_EQ(begin(), KT_OK);
    // This baseline is taken before the environment is opened, so it covers what a start with this
    // configuration uses by itself.
    const uint64_t usedAtStart = gdwUsedMemBytes;
    IniEnv env{};
    ASSERT_EQ(KTIniOpenEx(&env, ini.c_str()), KT_OK);
    KTEndLibrary(0);
    // The library has already stopped, so this releases memory that was allocated while it ran.
    // The starts below show whether that upset the accounting.
    KTIniCloseEx(&env);
    // Two rounds are run because the first one also opens and closes an environment, and its
    // effect would show in the second.
    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(begin(), KT_OK) << start;
        EXPECT_EQ(gdwUsedMemBytes, usedAtStart) << start;
        IniEnv again{};
        EXPECT_EQ(KTIniOpenEx(&again, ini.c_str()), KT_OK) << start;
        KTIniCloseEx(&again);
        KTEndLibrary(0);
    }
}

TEST(LibraryLifeCycle, RefusesWhileInitInstanceIsOff) {
    // The flag is a global, so it is set back to 1 at the end. Otherwise each later start in this
    // process would be refused.
    gbInitInstance = 0;
    EXPECT_EQ(Begin(), KT_ERR_INIT_INSTANCE_OFF);
    EXPECT_EQ(gwLibCount, 0u);
    gbInitInstance = 1;
}

TEST(LibraryLifeCycle, ApplicationParametersAndLibraryList) {
    kt::test::LanguageDir language("ktapp");
    ASSERT_TRUE(language.ok());
    // A configuration that has the section named, so that it is kept.
    const std::string ini = language.WriteFile("ktapp.ini", "[Batch]\n");
    ASSERT_EQ(KTBeginLibrary("KTApp", "4.70", ":236 :1.252.1.8", kQuietFlags, ini.c_str(), "Batch,ignored"), KT_OK);
    EXPECT_STREQ(gsAppName, "ktapp");
    EXPECT_STREQ(gsAppTitle, "KTApp 4.70");
    EXPECT_STREQ(gsAppRev, "(1.252.1.8)");
    EXPECT_STREQ(gsIniSection, "Batch");  // the section argument up to its comma
    EXPECT_STREQ(gsLibVer, "ktkrnlf 2.30(1.252.1.8)");

    KTRegisterLibrary("KTCDILD", "4.50", ":12 :3.4");
    KTRegisterLibrary("KTCDILD", "4.50", ":12 :3.4");  // listed once
    KTRegisterLibrary("ktapp", "9.99", nullptr);        // the application's own name: not listed
    // Library names are put in lower case too, and an entry without a revision would add no
    // brackets. The kernel's own entry comes first, then libraries in the order they registered.
    EXPECT_STREQ(gsLibVer, "ktkrnlf 2.30(1.252.1.8), ktcdild 4.50(3.4)");
    KTEndLibrary(0);
}

TEST(LibraryLifeCycle, LibraryListIsCutAtItsSize) {
    ASSERT_EQ(Begin(), KT_OK);
    std::string name(60, 'x');
    for (int i = 0; i < 40; ++i) {
        // The first two letters make the 40 names distinct, since a repeated name is listed once:
        // 0 gives "aa", 25 gives "za", 26 gives "ab" and 39 gives "nb".
        name[0] = static_cast<char>('a' + i % 26);
        name[1] = static_cast<char>('a' + i / 26);
        KTRegisterLibrary(name.c_str(), "1.00", nullptr);
    }
    // The list must fill its array to the last byte before the terminator, which shows that an
    // entry is cut and not dropped whole.
    EXPECT_EQ(std::strlen(gsLibVer), sizeof gsLibVer - 1);
    KTEndLibrary(0);
}

TEST(ConcatRevision, TakesTheRevisionPart) {
    // The text after the last colon counts, without leading blanks and up to the next blank. No
    // colon gives an empty string, while a colon with nothing after it gives empty brackets.
    const std::pair<const char *, const char *> cases[] = {
        {":236 :1.252.1.8", "(1.252.1.8)"},
        {":  1.5 trailing", "(1.5)"},
        {"no colon", ""},
        {":", "()"},
    };
    for (const auto &[revision, expected] : cases) {
        char out[32];
        ConcatRevision(out, sizeof out, revision);
        EXPECT_STREQ(out, expected) << revision;
    }
    char small[6];
    // Six bytes hold "(1.25" and the terminator, so the closing bracket is lost to the cut.
    ConcatRevision(small, sizeof small, ":236 :1.252.1.8");
    EXPECT_STREQ(small, "(1.25");
}

TEST(RevisionInformation, KernelTextCarriesTheMarker) {
    ASSERT_EQ(Begin(), KT_OK);
    ASSERT_NE(gapsRevisionInformation[0], nullptr);
    EXPECT_STREQ(gapsRevisionInformation[0], "\n:RESDEFMARK:KTKRNLF 2.30(1.252.1.8):CC  FASTER\n");
    KTEndLibrary(0);
}

TEST(AppIniFile, FirstCallerWins) {
    kt::test::LanguageDir language("ktfarol");
    ASSERT_TRUE(language.ok());
    gsAppIniFile[0] = '\0';  // forget the name an earlier test of this process set
    // The extension is dropped, so "ktfarol.exe" sets the name to "ktfarol", and the call below
    // can no longer change it.
    ASSERT_EQ(Begin("ktfarol.exe"), KT_OK);  // the application name sets it first
    KTAppIniFile("other");
    EXPECT_STREQ(gsAppIniFile, "ktfarol");
    KTEndLibrary(0);
}

// ---- Init chain ----------------------------------------------------------

int g_initCalls[2];
// The value RecordingInit returns for phase 0. Tests set it before linking the node.
StatusCode g_initResult;
// The phase is used as an index into g_initCalls, which has two entries, so 0 and 1 are the values
// it can take.
int RecordingInit(int phase) {
    ++g_initCalls[phase];
    return phase == 0 ? g_initResult : 0;
}
// The chain holds the node's address, so the node must live longer than the test that links it. It
// is therefore not a local variable.
HookNode g_initNode;

TEST(LibraryInitChain, CallbacksRunAtStartAndStop) {
    g_initCalls[0] = g_initCalls[1] = 0;
    g_initResult = KT_OK;
    ASSERT_EQ(Begin(), KT_OK);
    // A component that links after start-up calls itself with 0.
    KTLibraryHookLock(&gptLibInitChain, &g_initNode, reinterpret_cast<KTHookFn>(RecordingInit), &ghThreadLock);
    KTEndLibrary(0);
    // The stop calls the linked function exactly once with phase 1.
    EXPECT_EQ(g_initCalls[1], 1);
}

// ---- Hook chains ---------------------------------------------------------

const char *TextA(int code) { return code == -5 ? "five from A" : nullptr; }
const char *TextB(int code) { return code == -6 ? "six from B" : nullptr; }
// The string is static, so the pointer stays valid after the return. Its 300 characters are well
// beyond the message buffer.
const char *LongText(int) {
    static std::string text(300, 'z');
    return text.c_str();
}
// Returns 1 for the one code it declares and 0 for others, which leaves those at their default
// level.
int WarnMinusFive(int code) { return code == -5 ? 1 : 0; }

class HookChains : public kt::test::KernelTest {};

TEST_F(HookChains, LinkedNodeKeepsItsCallbackAndUnlinks) {
    // The nodes are local and the chain points straight at them, so both have to be unlinked
    // before the test returns.
    HookNode a{}, b{};
    KTLibraryHook(&gptErrMsgChain, &a, reinterpret_cast<KTHookFn>(TextA));
    KTLibraryHook(&gptErrMsgChain, &b, reinterpret_cast<KTHookFn>(TextB));
    EXPECT_EQ(gptErrMsgChain, &b);  // pushed at the head
    // The node is already linked, so this call changes nothing. Had TextB replaced TextA, code -5
    // would no longer find its text below.
    KTLibraryHook(&gptErrMsgChain, &a, reinterpret_cast<KTHookFn>(TextB));
    EXPECT_EQ(a.pfnCallback, reinterpret_cast<KTHookFn>(TextA));
    // The head, b, is asked first and returns null for -5, so the search goes on to a.
    EXPECT_STREQ(KTErrMsg(-5), "five from A");
    EXPECT_STREQ(KTErrMsg(-6), "six from B");
    // A null callback unlinks the node. It is found by its address, so one that is not at the head
    // can be removed as well.
    KTLibraryHook(&gptErrMsgChain, &a, nullptr);
    EXPECT_STREQ(KTErrMsg(-5), "Error -5");
    KTLibraryHook(&gptErrMsgChain, &a, nullptr);  // not linked: nothing changes
    EXPECT_EQ(gptErrMsgChain, &b);
    KTLibraryHook(&gptErrMsgChain, &b, nullptr);
    EXPECT_EQ(gptErrMsgChain, nullptr);
}

TEST_F(HookChains, ErrMsgFallsBackToTheSingleHookThenToErrorNumber) {
    EXPECT_STREQ(KTErrMsg(-4242), "Error -4242");
    EXPECT_STREQ(KTErrMsg(KT_ERR_RESOURCE_FILE), "Could not locate language file");
    // The single hook is asked when the chain has no answer. It is a global, so it is cleared
    // again after the check.
    gpfnErrMsgHook = TextB;
    EXPECT_STREQ(KTErrMsg(-6), "six from B");
    gpfnErrMsgHook = nullptr;
}

TEST_F(HookChains, ErrMsgCutsLongTextsToTheMessageBuffer) {
    HookNode node{};
    KTLibraryHook(&gptErrMsgChain, &node, reinterpret_cast<KTHookFn>(LongText));
    // The message buffer holds 100 bytes, one of them for the terminator.
    EXPECT_EQ(std::strlen(KTErrMsg(-1)), 99u);
    KTLibraryHook(&gptErrMsgChain, &node, nullptr);
}

TEST_F(HookChains, ErrLvlDefaultsBySignUnlessDeclared) {
    // Without a declaration, zero and positive codes have level 1 and negative codes level 0.
    EXPECT_EQ(KTErrLvl(5), 1);
    EXPECT_EQ(KTErrLvl(0), 1);
    EXPECT_EQ(KTErrLvl(-5), 0);
    HookNode node{};
    KTLibraryHook(&gptErrLvlChain, &node, reinterpret_cast<KTHookFn>(WarnMinusFive));
    EXPECT_EQ(KTErrLvl(-5), 1);
    EXPECT_EQ(KTErrLvl(-6), 0);
    KTLibraryHook(&gptErrLvlChain, &node, nullptr);
}

TEST_F(HookChains, ActionCountersLinkWithCountZero) {
    // The count starts at 77 to show that linking sets it to zero.
    ActionNode node{nullptr, 77, nullptr};
    KTActionHook(&gptActionCountChain, &node, "searches");
    EXPECT_EQ(gptActionCountChain, &node);
    EXPECT_EQ(node.qwCount, 0u);
    EXPECT_STREQ(node.psLabel, "searches");
    // For action nodes a null label unlinks, as a null callback does for hook nodes.
    KTActionHook(&gptActionCountChain, &node, nullptr);
    EXPECT_EQ(gptActionCountChain, nullptr);
}

const void *g_lastAction;
int g_actionHookCalls;
void ActionHook(const void *action) {
    g_lastAction = action;
    ++g_actionHookCalls;
}

TEST_F(HookChains, ReportActionTellsTheHookOnFirstAndLast) {
    g_actionHookCalls = 0;
    gpfnReportActionHook = ActionHook;
    int a = 0, b = 0;
    KTReportAction(&a);
    // One action is already running, so the second goes unreported and the hook's last value stays
    // &a.
    KTReportAction(&b);
    EXPECT_EQ(g_actionHookCalls, 1);
    EXPECT_EQ(g_lastAction, &a);
    // A null ends one action. Two were begun, so the hook stays silent here and is called with
    // null at the second end.
    KTReportAction(nullptr);
    EXPECT_EQ(g_actionHookCalls, 1);
    KTReportAction(nullptr);
    EXPECT_EQ(g_actionHookCalls, 2);
    EXPECT_EQ(g_lastAction, nullptr);
    gpfnReportActionHook = nullptr;
}

TEST_F(HookChains, FirstStartupEmptiesTheChains) {
    HookNode node{};
    KTLibraryHook(&gptErrMsgChain, &node, reinterpret_cast<KTHookFn>(TextA));
    // Ending and then beginning keeps the library count where it was before. The node is still
    // linked at this point, so unless the start emptied the chain, it would go on pointing at a
    // local variable after the test returned.
    KTEndLibrary(0);
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gptErrMsgChain, nullptr);
}

// ---- Settings read at start-up -----------------------------------------

TEST(LibrarySettings, LogAndThreadKeysAreRead) {
    // The settings have to be in place before Begin, because the start is when they are read.
    kt::test::MapSettings settings;
    settings.Set("LogTimeStamp", "Yes");
    settings.Set("LogThreadId", "1");
    // Numbers may be hexadecimal: "0x10" is read as 16.
    settings.Set("LockTimeout", "0x10");
    settings.Set("ThreadScope", "system");
    settings.Set("ThreadsDetach", "off");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwLogMode & (KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID),
              static_cast<uint32_t>(KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID));
    EXPECT_EQ(gdwLockTimeout, 16u);
    // "system" turns the process scope off, so the flag is 0.
    EXPECT_EQ(giThreadScopeProcess, 0);
    EXPECT_EQ(giThreadsDetach, 0);
    KTEndLibrary(0);
}

TEST(LibrarySettings, ConsoleFlagsWinOverLogConsole) {
    kt::test::MapSettings settings;
    settings.Set("LogConsole", "no");
    ASSERT_EQ(KTBeginLibrary("kttest", "1", nullptr, kQuietFlags | KT_APPMODE_CONSOLE_ON, nullptr, nullptr), KT_OK);
    // The flag passed by the caller beats the setting "no".
    EXPECT_EQ(gbLogConsole, 1u);
    KTEndLibrary(0);
    ASSERT_EQ(KTBeginLibrary("kttest", "1", nullptr, kQuietFlags | KT_APPMODE_NO_CONSOLE | KT_APPMODE_CONSOLE_ON |
                                                         KT_APPMODE_ERRORS_CONSOLE,
                             nullptr, nullptr),
              KT_OK);
    // With both console flags given, the one that forbids the console wins, and it also clears the
    // errors-to-console bit from the stored mode.
    EXPECT_EQ(gbLogConsole, 0u);
    EXPECT_EQ(gdwAppMode & KT_APPMODE_ERRORS_CONSOLE, 0u);
    KTEndLibrary(0);
}

// ---- Fatal errors --------------------------------------------------------

TEST(FatalErrorDeathTest, HookMessageAndExitStatusOne) {
    // This style runs the test program afresh for the child, so the child does not inherit a copy
    // of a process that may have had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so the hook set in it and the library it starts do
    // not reach later tests.
    EXPECT_EXIT(
        {
            Begin("ktfatal");
            gpfnFatalErrorHook = [](const char *message) {
                // The closing bar marks the end of the message, so the pattern also checks that
                // nothing follows it. There the bar is escaped, as it would otherwise mean
                // alternation.
                std::fprintf(stderr, "hook:%s|", message);
            };
            HandleFatalError("Failure to create lock");
        },
        ::testing::ExitedWithCode(1), "hook:Failure to create lock\\|");
}

TEST(FatalErrorDeathTest, WritesApplicationNameAndMessageToStandardOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Begin("ktfatal");
            // Standard output is copied to standard error so that the
            // death test can see it.
            dup2(2, 1);
            HandleFatalError("SHUTDOWN WHILST THREADS ACTIVE");
        },
        ::testing::ExitedWithCode(1), "ktfatal: SHUTDOWN WHILST THREADS ACTIVE");
}

}  // namespace
