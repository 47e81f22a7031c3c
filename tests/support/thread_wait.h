// Helpers for tests that start kernel or host threads: waiting, without a
// fixed sleep, until the kernel's thread count or library count reaches a
// value that another thread will set.
#pragma once

#include <cstdint>

#include "kt_general.h"
#include "kt_thread.h"

namespace kt::test {

// The kernel's thread count, read under the lock that guards it.
inline uint32_t ThreadCount() {
    _LockGrab(&ghTlsLock);
    uint32_t count = gdwThreadCount;
    _LockRelease(&ghTlsLock);
    return count;
}

// The library count, read under the lock that guards it.
inline uint32_t LibraryCount() {
    _LockGrab(&ghThreadLock);
    uint32_t count = gwLibCount;
    _LockRelease(&ghThreadLock);
    return count;
}

// Polls read() until it gives expected; false after about ten seconds.
template <typename Read>
bool WaitUntilEquals(Read read, uint32_t expected) {
    for (int i = 0; i < 2000; ++i) {
        if (read() == expected) return true;
        _ThreadSleep(5);
    }
    return read() == expected;
}

}  // namespace kt::test
