// Writing trace lines: to the trace file (opened and closed for every line,
// so that it can be read while the host runs), standard output and the log,
// under ghThreadLock so that lines of different threads never mix.
#include <optional>

#include "kernel/kt_api_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kernel/kt_started.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::api {

namespace {

// True after the first trace line of the process (under ghThreadLock).
bool g_writtenBefore = false;

// Makes the library locks usable while the kernel is not started (the
// caller holds ghThreadLock). At the first trace line of the process the
// kernel's globals are initialised, which creates the locks; later lines
// create only those that do not exist.
//
// The locks are not deleted again afterwards: a thread running without
// ghThreadLock (a host thread using thread-local slots or the file layer
// before start-up) may hold one of them, and deleting a held lock ends the
// process with a fatal error or leaves the holder with a reset mutex. Only
// gbLocksAvailable returns to its earlier value, so that other code goes on
// treating the locks as absent; start-up finds them created and keeps them,
// and the last shut-down deletes them as usual.
class BorrowedLocks {
public:
    explicit BorrowedLocks(bool firstLine) : before_(__atomic_load_n(&gbLocksAvailable, __ATOMIC_ACQUIRE)) {
        if (firstLine) {
            InitAppGlobals();
        } else {
            CreateAppLocks();
        }
    }
    ~BorrowedLocks() { __atomic_store_n(&gbLocksAvailable, before_, __ATOMIC_RELEASE); }
    BorrowedLocks(const BorrowedLocks &) = delete;
    BorrowedLocks &operator=(const BorrowedLocks &) = delete;

private:
    uint32_t before_;
};

void WriteTraceFile(TraceTarget &target, const char *text) {
    if (target.fullName[0] == '\0') return;
    uint64_t flags = target.openFlags | KT_FILE_QUIET;
    if (target.emptyAtNextOpen) flags = KT_FILE_WRITE_ONLY | KT_FILE_QUIET;  // created or emptied
    int file = -1;
    if (KTFileOpen(nullptr, nullptr, target.fullName, nullptr, flags, &file) != KT_OK) {
        target.fullName[0] = '\0';
        return;
    }
    target.emptyAtNextOpen = false;
    KTFilePrint(file, text);
    KTFileClose(file);
}

}  // namespace

void EmitTraceLine(const char *text) {
    TraceTarget &target = Target();
    WriteTraceFile(target, text);
    if (target.console) KTLogConsole(text);
    if (target.log) KTLogPrint(text);
}

void ApiTraceWrite(const char *text) {
    if (__atomic_load_n(&gbInitInstance, __ATOMIC_RELAXED) == 0 || text == nullptr) return;
    _LockGrab(&ghThreadLock);
    {
        const bool firstLine = !g_writtenBefore;
        g_writtenBefore = true;
        std::optional<BorrowedLocks> borrowed;
        if (!kt::LibraryStarted()) borrowed.emplace(firstLine);
        ErrorsSuspended quiet;  // tracing neither reports nor records errors
        ReadTraceFileOnce();
        EmitTraceLine(text);
    }
    _LockRelease(&ghThreadLock);
}

}  // namespace kt::api
