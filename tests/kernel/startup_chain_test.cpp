// Init and exit callbacks on gptLibInitChain, the last KTEndLibrary's
// shut-down and what it leaves, KTEndLibrary at count 0 and KTEndApplication
// after several KTBeginLibrary calls.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/startup_test_env.h"
#include "kt_api.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/log_capture.h"

namespace {

using kt::test::StartupEnv;

constexpr StatusCode kCallbackFailure = KT_ERR_TEMP_DIR;

StatusCode Begin(uint64_t flags = 0, const char *name = "kttest") {
    return KTBeginLibrary(name, "1.00", ":1 :1.0", flags, nullptr, nullptr);
}

// What the callbacks saw, in the order of their calls: "<name><phase>".
std::vector<std::string> g_calls;
StatusCode g_failB = KT_OK;

// A component's callback in the usual pattern: a started flag of its own, so
// that a second call with 0 does nothing, undone by the call with 1.
struct Component {
    const char *name;
    bool started;
    HookNode node;
};
Component g_a{"A", false, {}};
Component g_b{"B", false, {}};
Component g_c{"C", false, {}};

int Callback(Component &component, int phase, StatusCode result) {
    if (phase == 0) {
        if (component.started) return KT_OK;
        g_calls.push_back(std::string(component.name) + "0");
        if (result != KT_OK) return result;
        component.started = true;
    } else {
        g_calls.push_back(std::string(component.name) + "1");
        component.started = false;
    }
    return KT_OK;
}
int CallbackA(int phase) { return Callback(g_a, phase, KT_OK); }
int CallbackB(int phase) { return Callback(g_b, phase, g_failB); }
int CallbackC(int phase) { return Callback(g_c, phase, KT_OK); }

// Links a component onto the chain and, when the kernel runs, starts it at
// once under ghThreadLock, as components do.
void Link(Component &component, int (*callback)(int)) {
    KTLibraryHookLock(&gptLibInitChain, &component.node, reinterpret_cast<KTHookFn>(callback), &ghThreadLock);
    _LockGrab(&ghThreadLock);
    if (gwLibCount != 0) callback(0);
    _LockRelease(&ghThreadLock);
}

class StartupInitChain : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_failB = KT_OK;
        for (Component *c : {&g_a, &g_b, &g_c}) c->started = false;
        env_.CopyLanguageFile();
        env_.WriteFile("kttest.ini", "[kttest]\n");
    }
    StartupEnv env_;
};

TEST_F(StartupInitChain, CallbacksRunInChainOrderAtAFirstStartupWithinTheApplication) {
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", ":1 :1.0", KT_APPMODE_NO_CONSOLE, 0, nullptr, nullptr), KT_OK);
    Link(g_a, CallbackA);
    Link(g_b, CallbackB);
    Link(g_c, CallbackC);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A0", "B0", "C0"}));
    EXPECT_EQ(gptLibInitChain, &g_c.node);  // the last linked is the head

    // The last KTEndLibrary within the application calls the exit
    // callbacks from the head; the application and its chains stay.
    g_calls.clear();
    KTEndLibrary(0);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C1", "B1", "A1"}));

    // The next KTBeginLibrary is a first start-up that keeps the
    // application's globals: it calls the init callbacks from the head.
    g_calls.clear();
    ASSERT_EQ(Begin(0, "ktcomp"), KT_OK);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C0", "B0", "A0"}));
    EXPECT_STREQ(gsAppName, "kttest");
    EXPECT_EQ(gbLocksAvailable, 1u);
    // Linking again changes nothing and starts nothing twice.
    g_calls.clear();
    Link(g_b, CallbackB);
    EXPECT_TRUE(g_calls.empty());

    g_calls.clear();
    KTEndApplication(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C1", "B1", "A1"}));
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u);
}

TEST_F(StartupInitChain, FirstFailingCallbackIsTheStatusAndEndsTheWalk) {
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", ":1 :1.0", KT_APPMODE_NO_CONSOLE, 0, nullptr, nullptr), KT_OK);
    Link(g_a, CallbackA);
    Link(g_b, CallbackB);
    Link(g_c, CallbackC);
    KTEndLibrary(0);

    g_calls.clear();
    g_failB = kCallbackFailure;
    EXPECT_EQ(Begin(0, "ktcomp"), kCallbackFailure);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C0", "B0"}));  // A is not called
    EXPECT_EQ(Begin(0, "ktother"), kCallbackFailure);
    KTEndApplication(0);
}

TEST_F(StartupInitChain, NoCallbacksWhenStartupFailedBefore) {
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", ":1 :1.0", KT_APPMODE_NO_CONSOLE, 0, nullptr, nullptr), KT_OK);
    Link(g_a, CallbackA);
    KTEndLibrary(0);

    g_calls.clear();
    std::remove(env_.Join("kttest.ini").c_str());
    EXPECT_EQ(Begin(0, "ktcomp"), KT_ERR_NO_CONFIG_FILE);
    EXPECT_TRUE(g_calls.empty());
    KTEndApplication(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A1"}));
}

TEST_F(StartupInitChain, ExitCallbacksAtTheLastEndLibraryOnly) {
    ASSERT_EQ(Begin(), KT_OK);
    ASSERT_EQ(Begin(0, "ktcomp"), KT_OK);
    Link(g_a, CallbackA);
    Link(g_b, CallbackB);
    g_calls.clear();
    KTEndLibrary(0);
    EXPECT_TRUE(g_calls.empty());
    KTEndLibrary(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B1", "A1"}));

    // Count 0: nothing happens, no callback is called again.
    g_calls.clear();
    KTEndLibrary(0);
    KTEndLibrary(KT_ERR_DATA_DIR);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_TRUE(g_calls.empty());

    // A new first start-up outside an application empties the chains.
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gptLibInitChain, nullptr);
}

// A component that unlinks its node when it stops.
int UnlinkingCallbackB(int phase) {
    int result = Callback(g_b, phase, KT_OK);
    if (phase == 1) KTLibraryHookLock(&gptLibInitChain, &g_b.node, nullptr, &ghThreadLock);
    return result;
}

TEST_F(StartupInitChain, CallbackThatUnlinksItselfDoesNotEndTheWalk) {
    ASSERT_EQ(Begin(), KT_OK);
    Link(g_a, CallbackA);
    Link(g_b, UnlinkingCallbackB);
    Link(g_c, CallbackC);
    g_calls.clear();
    KTEndLibrary(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C1", "B1", "A1"}));
    EXPECT_EQ(gptLibInitChain, &g_c.node);
    EXPECT_EQ(g_c.node.ptNext, &g_a.node);
}

// ---- What the last KTEndLibrary undoes, and in which order ---------------

struct ExitView {
    bool called = false;
    uint32_t locks = 0;
    uint32_t count = 99;
    bool allocated = false;
    std::string dataDir;
    std::string text;
};
ExitView g_exitView;

int InspectingCallback(int phase) {
    if (phase != 1) return KT_OK;
    g_exitView.called = true;
    g_exitView.locks = gbLocksAvailable;
    g_exitView.count = gwLibCount;
    void *block = _AllocFixed(0, 64);
    g_exitView.allocated = block != nullptr;
    if (block != nullptr) KTFreeFixed(block);
    char dir[KT_PATH_SIZE] = "";
    KTGetDataDirEx(0, dir);
    g_exitView.dataDir = dir;
    g_exitView.text = gsLanguageTitle;
    KTLogPrint("exit callback\n");
    return KT_OK;
}
HookNode g_inspectNode;

TEST_F(StartupInitChain, ExitCallbacksRunBeforeAnythingIsTakenDown) {
    std::string data = env_.MakeDir("data");
    std::string log = env_.Join("run.log");
    env_.WriteFile("kttest.ini", "[kttest]\nDataDir=" + data + "\nLogFile=" + log + "\nMemAllocator=Pools\n");
    g_exitView = ExitView{};
    ASSERT_EQ(Begin(), KT_OK);
    KTLibraryHookLock(&gptLibInitChain, &g_inspectNode, reinterpret_cast<KTHookFn>(InspectingCallback), &ghThreadLock);
    kt::test::LogCapture capture;

    KTEndLibrary(0);
    ASSERT_TRUE(g_exitView.called);
    EXPECT_EQ(g_exitView.count, 0u);
    EXPECT_EQ(g_exitView.locks, 1u);
    EXPECT_TRUE(g_exitView.allocated);
    EXPECT_EQ(g_exitView.dataDir.rfind(data, 0), 0u) << g_exitView.dataDir;
    EXPECT_EQ(g_exitView.text, "English");                        // language file still open
    EXPECT_EQ(capture.Joined(), "exit callback\n");               // log hook still in place

    // Afterwards: locks gone, hook removed, console off, data directories
    // forgotten, allocator stopped, language file and log closed.
    EXPECT_EQ(gbLocksAvailable, 0u);
    EXPECT_EQ(gbLogConsole, 0u);
    EXPECT_EQ(gwLogMode & KT_LOGMODE_CONSOLE, 0u);
    EXPECT_STREQ(gsDataDir, "");
    EXPECT_EQ(gwSearchCount, 0u);
    EXPECT_STREQ(gsLanguageTitle, "");
    EXPECT_STREQ(gsLogFileName, "");
    capture.Clear();
    KTLogPrint("after shut-down\n");
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_EQ(gbMemStats, 1u);  // the allocator's shut-down turns statistics back on
}

// ---- The final status --------------------------------------------------------

TEST_F(StartupInitChain, NegativeFinalStatusIsReportedOutsideAnApplication) {
    ASSERT_EQ(Begin(), KT_OK);
    ASSERT_EQ(Begin(0, "ktcomp"), KT_OK);
    kt::test::LogCapture capture;
    KTEndLibrary(KT_ERR_DATA_DIR);
    EXPECT_NE(capture.Joined().find("kttest: Application error -- "), std::string::npos) << capture.Joined();
    capture.Clear();
    KTEndLibrary(0);
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(StartupInitChain, NegativeFinalStatusIsNotReportedWithinAnApplication) {
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", ":1 :1.0", KT_APPMODE_NO_CONSOLE, 0, nullptr, nullptr), KT_OK);
    ASSERT_EQ(Begin(0, "ktcomp"), KT_OK);
    kt::test::LogCapture capture;
    KTEndLibrary(KT_ERR_DATA_DIR);
    EXPECT_TRUE(capture.Texts().empty());
    // KTEndApplication ends the application first, so its status is reported.
    KTEndApplication(KT_ERR_DATA_DIR);
    EXPECT_NE(capture.Joined().find("kttest: Application error -- "), std::string::npos) << capture.Joined();
}

// ---- KTEndApplication ------------------------------------------------------

TEST_F(StartupInitChain, EndApplicationAfterThreeBeginLibraryShutsDownAtOnce) {
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", ":1 :1.0", KT_APPMODE_NO_CONSOLE, 0, nullptr, nullptr), KT_OK);
    Link(g_a, CallbackA);
    for (const char *name : {"ktone", "kttwo", "ktthree"}) ASSERT_EQ(Begin(0, name), KT_OK);
    EXPECT_EQ(gwLibCount, 4u);
    g_calls.clear();
    KTEndApplication(0);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A1"}));
    // The kernel is stopped: another KTEndApplication does nothing.
    KTEndApplication(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A1"}));
    // A KTBeginLibrary now starts a kernel of its own again, named after
    // it (its language file "ktlib.044" is missing), with the configuration
    // base name of the process's first caller.
    EXPECT_EQ(Begin(0, "ktlib"), KT_ERR_RESOURCE_FILE);
    EXPECT_STREQ(gsAppName, "ktlib");
    EXPECT_STREQ(gsIniDefault, env_.Join("kttest.ini").c_str());
    EXPECT_STREQ(gsIniSection, "KTDefault");
}

TEST_F(StartupInitChain, EndApplicationWithoutApplicationShutsDownAtOnce) {
    ASSERT_EQ(Begin(), KT_OK);
    ASSERT_EQ(Begin(0, "ktone"), KT_OK);
    ASSERT_EQ(Begin(0, "kttwo"), KT_OK);
    Link(g_a, CallbackA);
    g_calls.clear();
    KTEndApplication(0);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A1"}));
}

// ---- Shut-down with kernel threads still running ---------------------------

SyncEvent g_never;

void WaitForever(void *, void *) { _EventWait(&g_never); }

TEST(StartupShutdownThreadsDeathTest, KernelThreadStillRunningIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The start-up's status does not matter here (the language file
            // "ktfatal.044" is missing); the kernel runs all the same.
            KTBeginLibrary("ktfatal", "1.00", nullptr, KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                           nullptr);
            _EventCreate(&g_never);
            _ThreadCreate(WaitForever, nullptr, nullptr);
            dup2(2, 1);  // standard output to standard error, where the death test looks
            KTEndLibrary(0);
        },
        ::testing::ExitedWithCode(1), "ktfatal: SHUTDOWN WHILST THREADS ACTIVE");
}

}  // namespace
