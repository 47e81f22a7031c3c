// Suites that each leave one kind of process state behind on purpose. The
// test programs' main must name each of them as a failure; CTest runs every
// suite alone and expects that report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

TEST(LeavesLibraryStarted, BeginsWithoutEnd) {
    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                             nullptr),
              KT_OK);
}

TEST(LeavesFile, WritesIntoTheWorkingDirectory) {
    FILE *f = std::fopen("left_behind.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST(LeavesEnvironment, SetsAVariable) { setenv("KT_LEFT_BEHIND", "1", 1); }

TEST(LeavesLock, GrabsWithoutRelease) { _LockGrab(&ghHookChainLock); }

TEST(LeavesNothing, CleanSuitePasses) { SUCCEED(); }
