// The log: one per process, written to the log file, then to the host's log
// hook or, without one, to the console. Also the log state globals and the
// status report.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/log/kt_error_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_date.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

extern "C" {
KT_API int ghLogFile = -1;
KT_API char gsLogFileName[256];
KT_API uint32_t gbLogConsole;
KT_API uint32_t gbLogErrors;
KT_API uint32_t gbLogDebugger;
KT_API uint32_t gbLogFlush;
KT_API uint32_t gwLogTrace;
KT_API uint32_t gwLogMode;
}

namespace {

// Longest piece of a split text, prefix included, without its line end.
constexpr size_t kPieceMax = 510;

// The host's log hook; under ghLogLock.
KTLogHookFn g_logHook = nullptr;

// Opens the log file through the file layer, appended to or emptied, with
// the default extension "log". Quiet: a failure must not signal, because a
// signal writes back into the log.
int OpenLogFile(const char *name, bool append, char (&full)[sizeof gsLogFileName]) {
    int fd = -1;
    uint64_t flags = KT_FILE_WRITE_ONLY | KT_FILE_QUIET | (append ? KT_FILE_APPEND : 0);
    if (KTFileOpenEx(full, nullptr, name, "log", flags, &fd, nullptr) != KT_OK) return -1;
    return fd;
}

void CloseLocked() {
    if (ghLogFile >= 0) KTFileClose(ghLogFile);
    ghLogFile = -1;
    gsLogFileName[0] = '\0';
    gwLogMode &= ~static_cast<uint32_t>(KT_LOGMODE_FILE);
}

void WriteAll(int fd, const char *data, size_t length) {
    while (length != 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the log never fails its caller
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteConsole(const char *data, size_t length, bool direct) {
    if (direct) {
        std::fwrite(data, 1, length, stdout);
        std::fflush(stdout);
        return;
    }
    kt::LibraryLockGuard guard(&ghTextLock);
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
}

// Sends one piece (or a whole unprefixed text) to its places.
void Emit(const char *data, size_t length, unsigned options) {
    if (ghLogFile >= 0) WriteAll(ghLogFile, data, length);
    if ((options & kt::kLogFileOnly) != 0) return;
    const bool direct = (options & kt::kLogSkipHook) != 0;
    if (!direct && g_logHook != nullptr) {
        g_logHook(data);
        return;
    }
    if (__atomic_load_n(&gbLogConsole, __ATOMIC_RELAXED) != 0 || (options & kt::kLogForceConsole) != 0) {
        WriteConsole(data, length, direct);
    }
}

size_t BuildPrefix(char *prefix, unsigned options) {
    size_t length = 0;
    const uint32_t mode = __atomic_load_n(&gwLogMode, __ATOMIC_RELAXED);
    if ((mode & KT_LOGMODE_TIMESTAMP) != 0) {
        KTTimeString(prefix);
        length = std::strlen(prefix);
        prefix[length++] = ' ';
    }
    if ((mode & KT_LOGMODE_THREADID) != 0 || (options & kt::kLogThreadPrefix) != 0) {
        KTThreadCurrentStr(prefix + length);
        length += std::strlen(prefix + length);
        prefix[length++] = ' ';
    }
    prefix[length] = '\0';
    return length;
}

void LogPrintLocked(const char *text, unsigned options) {
    char prefix[64];  // time text (17), thread text (up to 21), two blanks
    const size_t prefixLength = BuildPrefix(prefix, options);
    if (prefixLength == 0 && (options & kt::kLogLines) == 0) {
        Emit(text, std::strlen(text), options);
        return;
    }
    // Every line, and every stretch of a line that fills a piece, becomes
    // one piece: prefix, text, "\n". A line end right after a full piece
    // belongs to that piece.
    char piece[kPieceMax + 2];
    std::memcpy(piece, prefix, prefixLength);
    const char *cursor = text;
    do {
        size_t length = prefixLength;
        while (*cursor != '\0' && *cursor != '\n' && length < kPieceMax) piece[length++] = *cursor++;
        if (*cursor == '\n') ++cursor;
        piece[length++] = '\n';
        piece[length] = '\0';
        Emit(piece, length, options);
    } while (*cursor != '\0');
}

}  // namespace

namespace kt {

void LogPrint(const char *text, unsigned options) {
    if (text == nullptr) return;
    if ((options & kLogSkipHook) != 0) {
        LogPrintLocked(text, options);
        return;
    }
    LibraryLockGuard guard(&ghLogLock);
    LogPrintLocked(text, options);
}

void LogPrintFatal(const char *text) { LogPrint(text, kLogLines | kLogForceConsole | kLogSkipHook); }

}  // namespace kt

// Closes the present log file and opens psName (leading blanks skipped; a
// leading '+' appends, otherwise the file is emptied; ".log" added when the
// name has no extension). An empty name leaves no log file and gives 0. A
// failure is signalled (level 1, the name as detail) and gives -1032.
extern "C" KT_API StatusCode KTLogOpen(const char *psName) {
    char name[sizeof gsLogFileName];
    const char *start = psName == nullptr ? "" : psName;
    while (*start == ' ' || *start == '\t') ++start;
    const bool fits = strnlen(start, sizeof name) < sizeof name;
    std::snprintf(name, sizeof name, "%s", start);  // the argument may be gsLogFileName itself

    char full[sizeof gsLogFileName] = "";
    bool opened = true;
    {
        kt::LibraryLockGuard guard(&ghLogLock);
        CloseLocked();
        const bool append = name[0] == '+';
        const char *file = append ? name + 1 : name;
        if (*file != '\0') {
            int fd = fits ? OpenLogFile(file, append, full) : -1;
            if (fd >= 0) {
                ghLogFile = fd;
                std::memcpy(gsLogFileName, full, sizeof gsLogFileName);
                gwLogMode |= KT_LOGMODE_FILE;
            } else {
                opened = false;
            }
        }
    }
    if (!opened) return _ErrorSignal(KT_ERR_LOG_OPEN, full[0] != '\0' ? full : name, 1);
    return KT_OK;
}

extern "C" KT_API void KTLogClose(void) {
    kt::LibraryLockGuard guard(&ghLogLock);
    CloseLocked();
}

extern "C" KT_API void KTLogPrint(const char *psText) {
    kt::ErrorsSuspended quiet;
    kt::LogPrint(psText, kt::kLogPlain);
}

// As KTLogPrint, with the thread-id prefix on every line written by a
// thread other than the main one.
extern "C" KT_API void _LogPrintThread(const char *psText) {
    kt::ErrorsSuspended quiet;
    kt::LogPrint(psText, kt::IsMainThread() ? kt::kLogPlain : kt::kLogThreadPrefix);
}

extern "C" KT_API void KTLogClear(void) {
    kt::ErrorsSuspended quiet;
    kt::LibraryLockGuard guard(&ghLogLock);
    if (ghLogFile >= 0) WriteAll(ghLogFile, "\n\n", 2);
    if (g_logHook != nullptr) {
        g_logHook(nullptr);
    } else if (__atomic_load_n(&gbLogConsole, __ATOMIC_RELAXED) != 0) {
        WriteConsole("\n\n", 2, false);
    }
}

// Sets the log hook (the console bit of gwLogMode gives way to the hook
// bit) or removes it (the console bit returns when console logging is on).
extern "C" KT_API void KTLogHook(KTLogHookFn pfnHook) {
    kt::LibraryLockGuard guard(&ghLogLock);
    g_logHook = pfnHook;
    if (pfnHook != nullptr) {
        gwLogMode = (gwLogMode | KT_LOGMODE_HOOK) & ~static_cast<uint32_t>(KT_LOGMODE_CONSOLE);
    } else {
        gwLogMode &= ~static_cast<uint32_t>(KT_LOGMODE_HOOK);
        if (gbLogConsole != 0) gwLogMode |= KT_LOGMODE_CONSOLE;
    }
}

namespace {

// The newest failure chain of a history as the lines of a status report.
struct ChainLines {
    std::vector<std::string> lines;
    bool failed = false;
};

bool AddChainLine(void *user, ErrorEntry &entry) {
    auto *chain = static_cast<ChainLines *>(user);
    const char *message = kt::EntryMessage(&entry);
    try {
        // The first entry is the report's detail (200 characters), the others
        // lines of their own (250 characters).
        size_t limit = chain->lines.empty() ? 200 : 250;
        chain->lines.emplace_back(message, strnlen(message, limit));
    } catch (const std::bad_alloc &) {
        chain->failed = true;
        return false;
    }
    return true;
}

}  // namespace

// Writes "<application>: <text> -- <detail>" and, for a failure, the rest of
// the calling thread's newest failure chain, one entry per line. The detail
// is the chain's newest entry, or the code's own text.
// No exception leaves it: when memory runs out, or anything else throws, the
// report is dropped and the caller goes on.
extern "C" KT_API void KTLogStatus(const char *psText, StatusCode iStatus) {
    kt::NoExceptionStatus([psText, iStatus] {
        ChainLines chain;
        if (iStatus != 0) kt::WalkSelected(kt::QueryHandle(), 0, AddChainLine, &chain);
        std::string detail;
        if (chain.lines.empty()) {
            const char *text = KTErrMsg(iStatus);
            detail.assign(text, strnlen(text, 200));
        } else {
            detail = chain.lines.front();
        }
        std::string line = std::string(gsAppName) + ": " + (psText != nullptr ? psText : "") + " -- " + detail + "\n";
        KTLogPrint(line.c_str());
        for (size_t i = 1; i < chain.lines.size(); ++i) {
            line = chain.lines[i] + "\n";
            KTLogPrint(line.c_str());
        }
    });
}
