// Kernel-private entry to the log: the options form of the log writer and
// the guard for library locks that may not exist yet.
#ifndef KT_LOG_INTERNAL_H
#define KT_LOG_INTERNAL_H

#include "kt_general.h"

namespace kt {

// Options of LogPrint.
enum LogOption : unsigned {
    kLogPlain        = 0,
    kLogLines        = 0x1,   // split into prefixed lines even without a prefix
    kLogThreadPrefix = 0x2,   // thread-id prefix whatever gwLogMode says
    kLogForceConsole = 0x4,   // standard output even when console logging is off
    kLogSkipHook     = 0x8,   // bypass the log hook and ghTextLock (fatal path)
    kLogFileOnly     = 0x10,  // the log file alone
};

// Writes text to the log file, then to the log hook or standard output, as
// the options and the log state say. Takes ghLogLock (once the library locks
// exist) unless kLogSkipHook is given. Never signals.
void LogPrint(const char *text, unsigned options);

// The fatal-error message: line handling, console forced, hook and locks
// bypassed, because the failing primitive may be one of the log's own locks.
void LogPrintFatal(const char *text);

// Holds a library lock for a scope, or nothing while the library locks do
// not exist (before the first start-up, after the last shut-down).
class LibraryLockGuard {
public:
    explicit LibraryLockGuard(RecursiveLock *lock)
        : lock_(__atomic_load_n(&gbLocksAvailable, __ATOMIC_ACQUIRE) != 0 ? lock : nullptr) {
        if (lock_ != nullptr) _LockGrab(lock_);
    }
    ~LibraryLockGuard() {
        if (lock_ != nullptr) _LockRelease(lock_);
    }
    LibraryLockGuard(const LibraryLockGuard &) = delete;
    LibraryLockGuard &operator=(const LibraryLockGuard &) = delete;

private:
    RecursiveLock *lock_;
};

// Suspends the calling thread's error reporting for a scope.
class ErrorsSuspended {
public:
    ErrorsSuspended() { _ErrorDisable(); }
    ~ErrorsSuspended() { _ErrorEnable(); }
    ErrorsSuspended(const ErrorsSuspended &) = delete;
    ErrorsSuspended &operator=(const ErrorsSuspended &) = delete;
};

}  // namespace kt

#endif
