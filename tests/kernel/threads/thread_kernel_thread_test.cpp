// Kernel threads, adopted host threads and host threads the kernel never
// adopted: their state, counting, nesting and the end of the library by the
// last kernel thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "kernel/threads/kt_thread_state.h"
#include "support/kernel_fixture.h"
#include "kt_general.h"
#include "kt_thread.h"
#include "support/thread_wait.h"

namespace {

using kt::test::LibraryCount;
using kt::test::ThreadCount;
using kt::test::WaitUntilEquals;

// Exercises the per-thread kernel state in the ways a thread can come by it: created by
// _ThreadCreate, adopted through _BeginThread, running as a stray host thread, or being the main
// thread. The tests compare state pointers, error modes, histories and the global thread count
// before, during and after. Created threads are not joined; the tests wait until a count returns
// to its earlier value and only then read what the threads left behind.
class KernelThreadThreads : public kt::test::KernelTest {};
class HostThreadThreads : public kt::test::KernelTest {};
class MainThread : public kt::test::KernelTest {};

// What a kernel thread finds about itself.
struct Observation {
    void *pvFirst = nullptr;
    void *pvSecond = nullptr;
    uint32_t dwCountInside = 0;
    // The -1 starting values match no expected result, so a field that was never filled in cannot
    // pass.
    int iOwned = -1;
    uint64_t dwMode = 0;
    KernelTls *ptTls = nullptr;
    int32_t bHostThread = -1;
    int32_t bStray = -1;
    ErrorHandle *ptHistory = nullptr;
    int iOwnedAfterNesting = -1;
};

// Runs on the new thread and only records; the creator does the checking after the thread has
// ended. The record arrives through the first argument, which also shows that both arguments are
// handed over.
void Observe(void *pvFirst, void *pvSecond) {
    auto *seen = static_cast<Observation *>(pvFirst);
    seen->pvFirst = pvFirst;
    seen->pvSecond = pvSecond;
    seen->dwCountInside = ThreadCount();
    seen->iOwned = _ThreadOwned();
    KernelTls *tls = kt::CurrentKernelTls();
    seen->ptTls = tls;
    seen->dwMode = tls->dwErrorMode;
    seen->bHostThread = tls->bHostThread;
    seen->bStray = tls->bStray;
    seen->ptHistory = kt::CurrentErrorHandle(tls);
    // Two begins and three ends: the surplus end must not take away the state that came with
    // _ThreadCreate.
    _BeginThread();
    _BeginThread();
    _EndThread();
    _EndThread();
    _EndThread();  // one more than begun: still a kernel thread
    seen->iOwnedAfterNesting = _ThreadOwned();
}

TEST_F(KernelThreadThreads, RunsTheFunctionWithItsOwnStateAndTheCreatorsMode) {
    const uint32_t before = ThreadCount();
    const uint64_t mode = KT_ERRMODE_REPORT | KT_ERRMODE_THREAD_TEXT | KT_ERRMODE_LOG_ALWAYS;
    // Set on the creating thread before the create call, since the new thread is expected to start
    // with its creator's mode.
    _ErrorModeSet(mode);
    Observation seen;
    int second = 0;
    ASSERT_EQ(_ThreadCreate(Observe, &seen, &second), KT_OK);
    // The record lives on this stack and is written by the other thread, so nothing may be read or
    // go out of scope before the count has dropped back.
    ASSERT_TRUE(WaitUntilEquals(ThreadCount, before));

    EXPECT_EQ(seen.pvFirst, &seen);
    EXPECT_EQ(seen.pvSecond, &second);
    EXPECT_EQ(seen.dwCountInside, before + 1);
    EXPECT_EQ(seen.iOwned, 1);
    EXPECT_EQ(seen.dwMode, mode);
    EXPECT_NE(seen.ptTls, &gtMainKernelTls);
    EXPECT_EQ(seen.bHostThread, 0);
    EXPECT_EQ(seen.bStray, 0);
    EXPECT_NE(seen.ptHistory, nullptr);
    EXPECT_NE(seen.ptHistory, gtMainKernelTls.ptDefault);
    EXPECT_EQ(seen.iOwnedAfterNesting, 1);
    EXPECT_EQ(_ThreadOwned(), 0);  // the main thread has not begun
}

TEST_F(KernelThreadThreads, ManyThreadsAreCountedAndAllEnd) {
    const uint32_t before = ThreadCount();
    // Static because the body must convert to a plain function pointer, which a lambda with
    // captures cannot do. It is set to 0 below since a static keeps its value when the test is
    // repeated in one process.
    static std::atomic<int> ran{0};
    ran = 0;
    SyncEvent hold{};
    _EventCreate(&hold);
    constexpr int kThreads = 8;
    auto body = [](void *pvHold, void *) {
        ++ran;
        _EventWait(static_cast<SyncEvent *>(pvHold));
    };
    for (int i = 0; i < kThreads; ++i) ASSERT_EQ(_ThreadCreate(body, &hold, nullptr), KT_OK);
    EXPECT_EQ(ThreadCount(), before + kThreads);  // each has started before _ThreadCreate returned
    _EventSet(&hold);
    // The event may be deleted only after this wait, as the threads use it until they end.
    ASSERT_TRUE(WaitUntilEquals(ThreadCount, before));
    EXPECT_EQ(ran.load(), kThreads);
    _EventDelete(&hold);
}

TEST_F(KernelThreadThreads, LastThreadToEndEndsOneLibraryCountWhenAsked) {
    // Raises the library count to 2, so the end made by the last thread leaves 1 and the library
    // stays usable for the rest of the test.
    ASSERT_EQ(KTBeginLibrary("second", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL, nullptr, nullptr), KT_OK);
    ASSERT_EQ(LibraryCount(), 2u);
    ASSERT_EQ(ThreadCount(), 0u);
    EXPECT_EQ(_ThreadEndsLibrary(3), 0);  // other values change nothing
    // The call returns the setting as it was before: 1 switches it on, 2 switches it off, and 0
    // only reports. So this gives 0, the next line gives 1 without changing anything, and the two
    // calls with 2 further down give 1 and then 0.
    EXPECT_EQ(_ThreadEndsLibrary(1), 0);
    EXPECT_EQ(_ThreadEndsLibrary(0), 1);

    auto nothing = [](void *, void *) {};
    ASSERT_EQ(_ThreadCreate(nothing, nullptr, nullptr), KT_OK);
    // Waits on the library count rather than the thread count, because the thread count must
    // already be 0 when the library count falls.
    ASSERT_TRUE(WaitUntilEquals(LibraryCount, 1u));
    EXPECT_EQ(ThreadCount(), 0u);
    EXPECT_EQ(_ThreadEndsLibrary(2), 1);
    EXPECT_EQ(_ThreadEndsLibrary(2), 0);

    // The same thread again with the setting off: the thread count returns to 0, but the library
    // count stays at 1.
    ASSERT_EQ(_ThreadCreate(nothing, nullptr, nullptr), KT_OK);
    ASSERT_TRUE(WaitUntilEquals(ThreadCount, 0u));
    EXPECT_EQ(LibraryCount(), 1u);
}

TEST_F(HostThreadThreads, AdoptionGivesStateOfItsOwnUntilTheLastEnd) {
    const uint32_t before = ThreadCount();
    std::thread host([&] {
        EXPECT_EQ(_ThreadOwned(), 0);
        // Kept to compare with later: adoption must give a different record, and the last
        // _EndThread must bring this same one back.
        KernelTls *stray = kt::CurrentKernelTls();
        EXPECT_EQ(stray->bStray, 1);

        // A failed ASSERT inside the lambda leaves only the lambda, so the join below still takes
        // place.
        ASSERT_EQ(_BeginThread(), KT_OK);
        KernelTls *tls = kt::CurrentKernelTls();
        EXPECT_NE(tls, stray);
        EXPECT_NE(tls, &gtMainKernelTls);
        EXPECT_EQ(tls->bStray, 0);
        EXPECT_EQ(tls->bHostThread, 1);
        // An adopted thread starts with mode 0, whereas a stray thread shows the main thread's
        // mode.
        EXPECT_EQ(tls->dwErrorMode, 0u);
        EXPECT_EQ(_ThreadOwned(), 1);
        EXPECT_EQ(ThreadCount(), before + 1);
        ErrorHandle *history = kt::CurrentErrorHandle(tls);
        EXPECT_NE(history, nullptr);
        EXPECT_NE(history, gtMainKernelTls.ptDefault);
        EXPECT_EQ(_ErrorSignal(KT_ERR_TASK_FAILED, "adopted", 1), KT_ERR_TASK_FAILED);

        // A nested begin keeps the same record and does not count the thread twice; only the
        // matching last end releases it.
        ASSERT_EQ(_BeginThread(), KT_OK);
        EXPECT_EQ(kt::CurrentKernelTls(), tls);
        _EndThread();
        EXPECT_EQ(_ThreadOwned(), 1);
        EXPECT_EQ(ThreadCount(), before + 1);

        _EndThread();
        EXPECT_EQ(_ThreadOwned(), 0);
        EXPECT_EQ(ThreadCount(), before);
        EXPECT_EQ(kt::CurrentKernelTls(), stray);

        _EndThread();  // without state of its own: nothing changes
        EXPECT_EQ(ThreadCount(), before);
    });
    host.join();
}

TEST_F(HostThreadThreads, NeverAdoptedThreadsSignalAndKeepTheirOwnMessageText) {
    const uint64_t mainMode = gtMainKernelTls.dwErrorMode;
    ErrorHandle *const mainHistory = gtMainKernelTls.ptDefault;
    struct Worker {
        int iCode;
        std::string sExpected;
        int iMismatches = 0;
        const char *psBuffer = nullptr;
    };
    // The expected texts are copied into strings on the main thread, so later KTErrMsg calls
    // cannot change them.
    Worker workers[2] = {{-4242, KTErrMsg(-4242)}, {-4343, KTErrMsg(-4343)}};
    ASSERT_NE(workers[0].sExpected, workers[1].sExpected);
    // Keeps the pointer, not a copy: the last check reads through it to show that the workers left
    // the main thread's text alone.
    const char *mainBuffer = KTErrMsg(-4444);

    auto run = [&](Worker &worker) {
        KernelTls *tls = kt::CurrentKernelTls();
        EXPECT_EQ(tls->bStray, 1);
        EXPECT_EQ(tls->dwErrorMode, mainMode);
        EXPECT_EQ(kt::CurrentErrorHandle(tls), mainHistory);
        EXPECT_EQ(_ThreadOwned(), 0);
        EXPECT_EQ(_ErrorSignal(KT_ERR_TASK_FAILED, "stray", 1), KT_ERR_TASK_FAILED);
        // Many rounds make it likely that the two threads overlap; with a shared buffer one would
        // then see the other's number.
        for (int i = 0; i < 2000; ++i) {
            const char *text = KTErrMsg(worker.iCode);
            if (worker.sExpected != text) ++worker.iMismatches;
            worker.psBuffer = text;
        }
    };
    // std::thread copies its arguments, so std::ref is needed for the results to land in the
    // array.
    std::thread first(run, std::ref(workers[0]));
    std::thread second(run, std::ref(workers[1]));
    first.join();
    second.join();
    for (const Worker &worker : workers) {
        EXPECT_EQ(worker.iMismatches, 0) << worker.iCode;
        EXPECT_NE(worker.psBuffer, mainBuffer);
    }
    EXPECT_NE(workers[0].psBuffer, workers[1].psBuffer);
    EXPECT_STREQ(mainBuffer, "Error -4444");
}

TEST_F(MainThread, BeginAndEndThreadNest) {
    const uint32_t before = ThreadCount();
    EXPECT_EQ(_ThreadOwned(), 0);
    ASSERT_EQ(_BeginThread(), KT_OK);
    EXPECT_EQ(_ThreadOwned(), 1);
    ASSERT_EQ(_BeginThread(), KT_OK);
    _EndThread();
    EXPECT_EQ(_ThreadOwned(), 1);
    _EndThread();
    EXPECT_EQ(_ThreadOwned(), 0);
    _EndThread();  // one more than begun changes nothing
    EXPECT_EQ(_ThreadOwned(), 0);
    ASSERT_EQ(_BeginThread(), KT_OK);
    EXPECT_EQ(_ThreadOwned(), 1);
    _EndThread();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(kt::CurrentKernelTls(), &gtMainKernelTls);
}

TEST_F(MainThread, NotOwnedWhenInstancesAreOff) {
    ASSERT_EQ(_BeginThread(), KT_OK);
    // The flag hides ownership without ending it: once it is back at 1 the earlier begin counts
    // again. It is restored before _EndThread so that later tests find it on.
    gbInitInstance = 0;
    EXPECT_EQ(_ThreadOwned(), 0);
    gbInitInstance = 1;
    EXPECT_EQ(_ThreadOwned(), 1);
    _EndThread();
}

TEST(ThreadText, NamesTheCallingThread) {
    // Room for '#', the up to 20 digits of a 64-bit value and the terminator.
    char buffer[24];
    KTThreadCurrentStr(buffer);
    EXPECT_EQ(std::string(buffer), "#" + std::to_string(static_cast<unsigned long>(pthread_self())));
    EXPECT_EQ(_BeginInstance(), KT_OK);
    _EndInstance();
}

}  // namespace
