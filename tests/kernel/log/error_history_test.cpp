// Error histories: rings and their capacities, install counts, sections,
// the query flags, the main-thread query, snapshots, and recording from
// several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/log/kt_error_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"
#include "support/thread_wait.h"

namespace {

std::string Text(const char *text) { return text != nullptr ? text : "<none>"; }

// The messages that a query selects in the calling thread's history, in the
// order of n.
std::vector<std::string> Selected(uint32_t flags) {
    std::vector<std::string> texts;
    for (uint32_t n = 0;; ++n) {
        const char *text = LowErrorLogGet(flags, n);
        if (text == nullptr) return texts;
        texts.emplace_back(text);
    }
}

// Entry texts carry the standard text of the code (the language file's, else
// "Error <code>").
std::string Origin(int code) { return std::string("> ") + KTErrMsg(code); }
std::string PassOn(int code) { return std::string(">> ") + KTErrMsg(code); }

class ErrorHistory : public kt::test::KernelTest {};

TEST_F(ErrorHistory, RingsKeepTheirCapacityAndOverwriteTheOldest) {
    struct Case {
        const char *name;
        uint32_t createFlags;  // for _ErrorHandleCreate; 0 uses the main history
        uint32_t capacity;
    };
    const Case cases[] = {{"main", 0, 128}, {"thread handle", KT_ERRHANDLE_OWNER, 16}, {"large handle", 2, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorHandle *handle = nullptr;
        if (c.createFlags != 0) {
            ASSERT_EQ(_ErrorHandleCreate(c.createFlags, &handle), KT_OK);
            ASSERT_EQ(handle->dwCapacity, c.capacity);
            _ErrorHandleInstall(handle);
        }
        const int base = -2000 - static_cast<int>(c.createFlags) * 1000;
        const uint32_t signals = c.capacity + 5;
        for (uint32_t i = 0; i < signals; ++i) _ErrorSignal(base - static_cast<int>(i), nullptr, 1);
        std::vector<std::string> all = Selected(KT_ERRQUERY_ALL);
        ASSERT_EQ(all.size(), c.capacity);
        EXPECT_EQ(all.front(), Origin(base - static_cast<int>(signals - 1)));  // newest
        EXPECT_EQ(all.back(), Origin(base - 5));                             // oldest kept
        if (handle != nullptr) {
            _ErrorHandleInstall(nullptr);
            EXPECT_EQ(ErrorHandleDelete(&handle), nullptr);
            EXPECT_EQ(handle, nullptr);
        }
    }
}

TEST_F(ErrorHistory, InstallCountsAndOwners) {
    ErrorHandle *owned = nullptr;
    ErrorHandle *plain = nullptr;
    ASSERT_EQ(ErrorHandleCreate(KT_ERRHANDLE_OWNER, 4, &owned), KT_OK);
    ASSERT_EQ(ErrorHandleCreate(0, 4, &plain), KT_OK);
    _ErrorHandleInstall(owned);
    EXPECT_EQ(owned->iInstallCount, 1);
    EXPECT_EQ(owned->bHasOwner, 1);
    EXPECT_TRUE(pthread_equal(owned->tOwner, pthread_self()));
    _ErrorHandleInstall(plain);
    EXPECT_EQ(owned->iInstallCount, 0);
    EXPECT_EQ(owned->bHasOwner, 0);
    EXPECT_EQ(plain->iInstallCount, 1);
    EXPECT_EQ(plain->bHasOwner, 0);

    // The installed handle takes the default's place; the main history is
    // untouched meanwhile.
    _ErrorSignal(-1501, nullptr, 1);
    EXPECT_EQ(Selected(KT_ERRQUERY_ALL), std::vector<std::string>{Origin(-1501)});

    ErrorHandle *previous = nullptr;
    ErrorHandleInstallDefault(&gtMainKernelTls, plain, &previous);
    EXPECT_EQ(previous, &gtMainErrorHandle);
    EXPECT_EQ(plain->iInstallCount, 2);
    ErrorHandleInstallDefault(&gtMainKernelTls, &gtMainErrorHandle, nullptr);
    EXPECT_EQ(plain->iInstallCount, 1);

    // Deleting the handle the thread has installed takes it off the thread.
    ErrorHandleDelete(&plain);
    _ErrorSignal(-1502, nullptr, 1);
    EXPECT_EQ(Selected(KT_ERRQUERY_ALL), std::vector<std::string>{Origin(-1502)});
    ErrorHandleDelete(&owned);
    EXPECT_EQ(ErrorHandleDelete(nullptr), nullptr);
    EXPECT_EQ(ErrorHandleDelete(&owned), nullptr);  // already NULL: nothing happens
    ErrorHandle *main = &gtMainErrorHandle;
    ErrorHandleDelete(&main);  // the main history is never freed this way
    EXPECT_NE(gtMainErrorHandle.dwFlags, 0u);
}

TEST_F(ErrorHistory, CreateRefusesAMissingOutput) {
    EXPECT_EQ(ErrorHandleCreate(0, 4, nullptr), KT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KTErrorLogSnapshot(0, nullptr), KT_ERR_BAD_ARGUMENT);
}

// The raw entries of the main history, oldest first.
std::vector<ErrorEntry> MainEntries() {
    std::vector<ErrorEntry> entries;
    const ErrorHandle &h = gtMainErrorHandle;
    if (h.dwOldest == KT_ERRRING_EMPTY) return entries;
    uint32_t i = h.dwOldest;
    do {
        entries.push_back(h.ptEntries[i]);
        i = (i + 1) % h.dwCapacity;
    } while (i != h.dwNext);
    return entries;
}

TEST_F(ErrorHistory, QuietSectionEndedWithAFailureLeavesOneEntry) {
    _ErrorBeginSection();
    EXPECT_EQ(gtMainErrorHandle.iDepth, 1);
    _ErrorEndSection(KT_ERR_DATA_DIR);
    EXPECT_EQ(gtMainErrorHandle.iDepth, 0);
    std::vector<ErrorEntry> entries = MainEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].iCode, KT_ERR_DATA_DIR);
    EXPECT_EQ(entries[0].dwFlags, KT_ERRENTRY_SECTION_BEGIN | KT_ERRENTRY_SECTION_END);
    EXPECT_EQ(entries[0].iDepth, 1);
    EXPECT_EQ(Selected(0), std::vector<std::string>{PassOn(KT_ERR_DATA_DIR)});
}

TEST_F(ErrorHistory, QuietSectionEndedWithZeroLeavesOnlyTheInvisiblePlaceholder) {
    _ErrorBeginSection();
    _ErrorEndSection(0);
    std::vector<ErrorEntry> entries = MainEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dwFlags, KT_ERRENTRY_SECTION_BEGIN | KT_ERRENTRY_PLACEHOLDER);
    for (uint32_t flags = 0; flags < 8; ++flags) EXPECT_EQ(LowErrorLogGet(flags, 0), nullptr) << flags;
    // The next section's placeholder takes a slot of its own.
    _ErrorBeginSection();
    _ErrorEndSection(KT_ERR_TEMP_DIR);
    EXPECT_EQ(MainEntries().size(), 2u);
}

TEST_F(ErrorHistory, FirstFailureInASectionTakesThePlaceholder) {
    _ErrorBeginSection();
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "a.dat", 1);
    _ErrorEndSection(KT_ERR_FILE_NOT_FOUND);  // already recorded last: nothing added
    std::vector<ErrorEntry> entries = MainEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dwFlags, KT_ERRENTRY_SECTION_BEGIN | KT_ERRENTRY_ORIGIN);

    _ErrorBeginSection();
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "b.dat", 1);
    _ErrorEndSection(KT_ERR_DATA_DIR);  // another code: an end entry of its own
    entries = MainEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].iCode, KT_ERR_DATA_DIR);
    EXPECT_EQ(entries[2].dwFlags, KT_ERRENTRY_SECTION_END);
    EXPECT_EQ(entries[2].iDepth, 1);
}

TEST_F(ErrorHistory, QueryFlagsSelectChainsDepthsAndSections) {
    // An older failure at depth 0, then a newer chain: origin -2, passed on
    // with a detail, then passed on as -3.
    _ErrorSignal(-1, nullptr, 1);
    _ErrorSignal(-2, nullptr, 1);
    _ErrorSignal(-2, "p1", 0);
    _ErrorSignal(-3, nullptr, 0);
    const std::vector<std::string> chain = {PassOn(-3), PassOn(-2) + " (p1)", Origin(-2)};
    EXPECT_EQ(Selected(0), chain);
    std::vector<std::string> all = chain;
    all.push_back(Origin(-1));
    EXPECT_EQ(Selected(KT_ERRQUERY_ALL), all);

    // Inside an open section the reference depth is 1.
    _ErrorBeginSection();
    _ErrorSignal(-5, nullptr, 1);
    EXPECT_EQ(Selected(0), std::vector<std::string>{Origin(-5)});
    EXPECT_EQ(Selected(KT_ERRQUERY_ALL | KT_ERRQUERY_DEPTH), std::vector<std::string>{Origin(-5)});
    EXPECT_EQ(Selected(KT_ERRQUERY_ALL).size(), 5u);
    _ErrorSignal(-6, "inner", 0);
    _ErrorEndSection(-6);  // recorded last already

    // Back at depth 0: the closed section is the newest failure chain, and
    // query flag 4 looks into it and stops at its begin.
    const std::vector<std::string> section = {PassOn(-6) + " (inner)", Origin(-5)};
    EXPECT_EQ(Selected(0), section);
    EXPECT_EQ(Selected(KT_ERRQUERY_INNER), section);
    EXPECT_EQ(Selected(KT_ERRQUERY_INNER | KT_ERRQUERY_ALL), section);
    EXPECT_EQ(Selected(KT_ERRQUERY_INNER | KT_ERRQUERY_DEPTH), section);
    EXPECT_TRUE(Selected(KT_ERRQUERY_DEPTH).empty());  // depth 0 lies behind a deeper origin
    EXPECT_EQ(Selected(KT_ERRQUERY_DEPTH | KT_ERRQUERY_ALL), all);

    char buffer[8];
    EXPECT_EQ(KTErrorLogGetEx(0, 1, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "> Error");
    EXPECT_EQ(KTErrorLogGetEx(0, 2, buffer, sizeof buffer), 0);
    EXPECT_EQ(KTErrorLogGetEx(0, 0, buffer, 0), 0);
}

TEST_F(ErrorHistory, MainThreadQueryReadsTheMainHistory) {
    _ErrorSignal(-7, nullptr, 1);
    _ErrorSignal(-8, nullptr, 1);
    ErrorHandle *other = nullptr;
    ASSERT_EQ(ErrorHandleCreate(0, 4, &other), KT_OK);
    _ErrorHandleInstall(other);  // KTErrorLogGet ignores the installed handle
    EXPECT_EQ(Text(KTErrorLogGet(0, 0)), Origin(-8));
    EXPECT_EQ(KTErrorLogGet(0, 1), nullptr);
    EXPECT_EQ(Text(KTErrorLogGet(1, 1)), Origin(-7));
    _ErrorHandleInstall(nullptr);
    ErrorHandleDelete(&other);
}

TEST_F(ErrorHistory, SnapshotOfAnEmptyProcessHasNoEntries) {
    ErrorHandle *snapshot = nullptr;
    ASSERT_EQ(KTErrorLogSnapshot(0, &snapshot), KT_OK);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->dwCapacity, 0u);
    _ErrorHandleInstall(snapshot);
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);
    _ErrorSignal(-9, nullptr, 1);  // a ring without room records nothing
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);
    _ErrorHandleInstall(nullptr);
    EXPECT_EQ(_ErrorHandleDelete(&snapshot), nullptr);
}

TEST_F(ErrorHistory, SnapshotCopiesEveryHistoryInListOrSequenceOrder) {
    _ErrorSignal(-11, nullptr, 1);
    _ErrorSignal(-12, nullptr, 1);
    ErrorHandle *other = nullptr;
    ASSERT_EQ(ErrorHandleCreate(0, 4, &other), KT_OK);
    _ErrorHandleInstall(other);
    _ErrorSignal(-13, nullptr, 1);
    _ErrorHandleInstall(nullptr);
    _ErrorBeginSection();
    _ErrorSignal(-14, nullptr, 1);
    _ErrorEndSection(-14);

    struct Case {
        uint32_t flags;
        std::vector<int> codes;  // entry order in the new ring
        bool cleared;
    };
    const Case cases[] = {{0, {-14, -12, -11, -13}, false}, {KT_SNAPSHOT_ORDERED, {-14, -13, -12, -11}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        ErrorHandle *snapshot = nullptr;
        ASSERT_EQ(KTErrorLogSnapshot(c.flags, &snapshot), KT_OK);
        ASSERT_EQ(snapshot->dwCapacity, c.codes.size());
        EXPECT_EQ(snapshot->dwNext, 0u);
        EXPECT_EQ(snapshot->dwOldest, 0u);
        std::vector<int> codes;
        for (uint32_t i = 0; i < snapshot->dwCapacity; ++i) codes.push_back(snapshot->ptEntries[i].iCode);
        EXPECT_EQ(codes, c.codes);
        const ErrorEntry &sectioned = snapshot->ptEntries[0];  // -14 was recorded in a section
        EXPECT_EQ(sectioned.dwFlags == 0 && sectioned.iDepth == 0, c.cleared);
        // The copy is a full ring that reads from its last slot.
        _ErrorHandleInstall(snapshot);
        EXPECT_EQ(Selected(KT_ERRQUERY_ALL).size(), c.codes.size());
        EXPECT_EQ(Text(LowErrorLogGet(KT_ERRQUERY_ALL, 0)), Origin(c.codes.back()));
        _ErrorHandleInstall(nullptr);
        ErrorHandleDelete(&snapshot);
    }
    ErrorHandleDelete(&other);
}

TEST_F(ErrorHistory, EndingTheMainHistoryReportsHandlesLeftOpen) {
    kt::test::LogCapture log;
    ErrorHandle *open = nullptr;
    ASSERT_EQ(ErrorHandleCreate(0, 2, &open), KT_OK);
    ErrorHandleMainEnd();
    EXPECT_EQ(gtMainErrorHandle.dwFlags, 0u);
    EXPECT_EQ(gtMainKernelTls.ptDefault, nullptr);
    EXPECT_EQ(log.Joined(), "kttest: ERROR! Not all Error handles closed -- Error 0\n");
    _ErrorSignal(-15, nullptr, 1);  // no history left: nothing recorded, nothing breaks
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);
    ErrorHandleDelete(&open);
    log.Clear();
    EXPECT_EQ(ErrorHandleMainStart(KT_ERRHANDLE_LOCKED), KT_OK);
    ErrorHandleMainEnd();
    EXPECT_EQ(log.Joined(), "");  // nothing left open
}

// ---- Threads -------------------------------------------------------------

class ErrorHistoryThreads : public kt::test::KernelTest {};

TEST_F(ErrorHistoryThreads, MainThreadQueryAnswersOnlyTheIdleMainThread) {
    _ErrorSignal(-21, nullptr, 1);
    const char *fromOther = "unset";
    std::thread([&] { fromOther = KTErrorLogGet(1, 0); }).join();
    EXPECT_EQ(fromOther, nullptr);

    // While a kernel thread runs, the main thread gets no answer either.
    static SyncEvent release;
    static std::atomic<const char *> seen;
    _EventCreate(&release);
    ASSERT_EQ(_ThreadCreate([](void *, void *) { _EventWait(&release); }, nullptr, nullptr), KT_OK);
    seen = KTErrorLogGet(1, 0);
    _EventSet(&release);
    ASSERT_TRUE(kt::test::WaitUntilEquals(kt::test::ThreadCount, 0));
    _EventDelete(&release);
    EXPECT_EQ(seen.load(), nullptr);
    EXPECT_EQ(Text(KTErrorLogGet(1, 0)), Origin(-21));
}

TEST_F(ErrorHistoryThreads, KernelThreadsRecordIntoTheirOwnHistory) {
    static std::atomic<int> entries;
    static std::string newest;
    ASSERT_EQ(_ThreadCreate(
                  [](void *, void *) {
                      for (int i = 0; i < 20; ++i) _ErrorSignal(-3000 - i, nullptr, 1);
                      int n = 0;
                      while (LowErrorLogGet(KT_ERRQUERY_ALL, static_cast<uint32_t>(n)) != nullptr) ++n;
                      newest = Text(LowErrorLogGet(0, 0));
                      entries = n;
                  },
                  nullptr, nullptr),
              KT_OK);
    ASSERT_TRUE(kt::test::WaitUntilEquals(kt::test::ThreadCount, 0));
    EXPECT_EQ(entries.load(), 16);  // inherited mode 5, a 16-entry ring
    EXPECT_EQ(newest, Origin(-3019));
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);  // the main history saw none of it
}

TEST_F(ErrorHistoryThreads, HostThreadsRecordIntoTheLockedMainHistory) {
    constexpr int kThreads = 4;
    constexpr int kSignals = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kSignals; ++i) _ErrorSignal(-4000 - t * 100 - i, nullptr, 1);
        });
    }
    // The main thread reads and snapshots meanwhile.
    for (int i = 0; i < 20; ++i) {
        char buffer[64];
        KTErrorLogGetEx(KT_ERRQUERY_ALL, 3, buffer, sizeof buffer);
        ErrorHandle *snapshot = nullptr;
        ASSERT_EQ(KTErrorLogSnapshot(KT_SNAPSHOT_ORDERED, &snapshot), KT_OK);
        ErrorHandleDelete(&snapshot);
    }
    for (std::thread &thread : threads) thread.join();

    std::set<uint64_t> sequences;
    for (const ErrorEntry &entry : MainEntries()) sequences.insert(entry.qwSequence);
    EXPECT_EQ(sequences.size(), 128u);  // the ring is full and every entry distinct
    EXPECT_EQ(Selected(KT_ERRQUERY_ALL).size(), 128u);
}

}  // namespace
