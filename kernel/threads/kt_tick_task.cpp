// The millisecond tick count and tasks (a command line run through the shell).
//
// Ticks come from CLOCK_MONOTONIC, counted from the moment the kernel's
// globals were last initialised; gdwStartTickCount keeps the wall-clock time
// of that moment for hosts that read it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "kernel/log/kt_no_memory.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

extern "C" {
KT_API uint64_t gdwStartTickCount;
}

namespace {

// Monotonic milliseconds at the last ResetTickStart.
uint64_t g_monotonicStartMs;

constexpr size_t kMaxCommand = 511;

bool IsReadableFile(const std::string &name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(name.c_str(), R_OK) == 0;
}

// The text as one single-quoted shell word.
std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

}  // namespace

namespace kt {

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

timespec MonotonicDeadline(uint32_t dwMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(dwMs / 1000u);
    deadline.tv_nsec += static_cast<long>(dwMs % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

void ResetTickStart() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    gdwStartTickCount = static_cast<uint64_t>(wall.tv_sec) * 1000u + static_cast<uint64_t>(wall.tv_nsec) / 1000000u;
    __atomic_store_n(&g_monotonicStartMs, MonotonicMs(), __ATOMIC_RELAXED);
}

}  // namespace kt

extern "C" KT_API uint64_t KTTickCount(void) {
    return kt::MonotonicMs() - __atomic_load_n(&g_monotonicStartMs, __ATOMIC_RELAXED);
}

extern "C" KT_API uint64_t KTTickElapsed(uint64_t qwStart, uint64_t qwEnd) { return qwEnd - qwStart; }

namespace {

StatusCode RunTask(const char *psProgram, const char *psArguments) {
    std::string_view name = psProgram == nullptr ? std::string_view() : std::string_view(psProgram);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    // The home directory, the program directory, then PATH; only a readable
    // regular file counts as the program.
    char found[KT_PATH_SIZE];
    if (name.empty() || !KTSearchForFile(found, std::string(name).c_str(), nullptr, "PATH") ||
        !IsReadableFile(found)) {
        return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, psProgram, 1);
    }
    std::string program = found;
    std::string command = ShellQuote(program);
    if (psArguments != nullptr && psArguments[0] != '\0') {
        command += "  ";
        command += psArguments;
    }
    if (command.size() > kMaxCommand) return _ErrorSignal(KT_ERR_TASK_FAILED, program.c_str(), 1);
    int result = std::system(command.c_str());
    if (result == -1 || !WIFEXITED(result) || WEXITSTATUS(result) != 0) {
        return _ErrorSignal(KT_ERR_TASK_FAILED, command.c_str(), 1);
    }
    return KT_OK;
}

}  // namespace

// Runs psProgram (found on the search path) with the command-line tail
// psArguments through the shell and waits for it. The program's full name
// is quoted so that blanks or shell characters in it cannot change what runs;
// the arguments are passed as the caller wrote them. Gives 0, -1010 when the
// program is not found, -1090 when the command is longer than 511 characters
// or the command fails or exits non-zero. *pqwTask is always 0.
extern "C" KT_API StatusCode KTTaskCreate(const char *psProgram, const char *psArguments, uint64_t *pqwTask) {
    if (pqwTask != nullptr) *pqwTask = 0;
    return kt::NoMemoryStatus([&] { return RunTask(psProgram, psArguments); }, nullptr);
}

extern "C" KT_API int KTTaskActive(uint64_t *pqwTask) {
    if (pqwTask != nullptr) *pqwTask = 0;
    return 0;
}

extern "C" KT_API int KTTaskCurrentStr(char *psBuffer, size_t nSize) {
    if (psBuffer != nullptr && nSize != 0) {
        std::snprintf(psBuffer, nSize, "#%lx", static_cast<unsigned long>(getpid()));
    }
    return 0;
}
