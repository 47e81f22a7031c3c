// Where the fuzz targets write their temporary files and data sets: one
// run directory per process, "<base>/<target>-XXXXXX", removed with all in
// it when the process ends normally. The base is $KT_FUZZ_TEMP when set
// (scripts/fuzz.sh gives each target a directory of its own there and
// empties it after the run, so that a target that crashed or timed out,
// which ends without its exit handlers, leaves nothing either), else the
// folder "temp" beside the targets, which is also the library's temporary
// directory (TempDir of ktfuzz.ini). The working directory is never used.
#pragma once

#include <errno.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_library.h"

namespace kt::fuzz {

// The longest pattern handed out: the library keeps its directories in
// fields of 256 bytes, and the data sets add their own names below.
constexpr size_t kTempPatternSize = 160;

[[noreturn]] inline void TempDirFailed(const std::string &what) {
    std::fprintf(stderr,
                 "ktfuzz: temporary directory %s: %s (KT_FUZZ_TEMP, or KT_FUZZ_WORK of scripts/fuzz.sh, can name "
                 "another base)\n",
                 what.c_str(), std::strerror(errno));
    std::abort();
}

// The run directory, made at the first call; the process stops when it
// cannot be made.
inline const std::string &RunDirectory() {
    static const std::string directory = [] {
        const char *chosen = std::getenv("KT_FUZZ_TEMP");
        const std::string base = chosen != nullptr && chosen[0] != '\0' ? chosen : ProgramDirectory() + "/temp";
        if (mkdir(base.c_str(), 0777) != 0 && errno != EEXIST) TempDirFailed(base);
        std::string pattern = base + "/" + program_invocation_short_name + "-XXXXXX";
        if (pattern.size() >= kTempPatternSize - 24) {
            errno = ENAMETOOLONG;
            TempDirFailed(pattern);
        }
        if (mkdtemp(pattern.data()) == nullptr) TempDirFailed(pattern);
        return pattern;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            auto removeEntry = [](const char *path, const struct stat *, int, struct FTW *) {
                std::remove(path);
                return 0;
            };
            nftw(RunDirectory().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        });
        return true;
    }();
    (void)removedAtExit;
    return directory;
}

// Writes "<run directory>/<prefix>XXXXXX" into pattern, for mkdtemp or
// mkstemp.
template <size_t N>
void TempPattern(char (&pattern)[N], const char *prefix) {
    static_assert(N >= kTempPatternSize, "a temporary pattern needs kTempPatternSize bytes");
    const int length = std::snprintf(pattern, N, "%s/%sXXXXXX", RunDirectory().c_str(), prefix);
    if (length < 0 || static_cast<size_t>(length) >= kTempPatternSize) {
        errno = ENAMETOOLONG;
        TempDirFailed(pattern);
    }
}

}  // namespace kt::fuzz
