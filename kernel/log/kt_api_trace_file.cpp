// The trace state of the process and the reading of the API trace file
// "ktapi.ini", once, at the first traced call.
#include <cstdint>

#include "kernel/kt_api_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

extern "C" {
KT_API uint32_t gbLogApi = 1;
}

namespace kt::api {

namespace {

TraceTarget g_target;
bool g_traceFileRead = false;

// Feeds the whole file to the reader, a block at a time.
void ReadTraceText(const char *fullName, TraceSettings &settings) {
    int file = -1;
    if (KTFileOpen(nullptr, nullptr, fullName, nullptr, KT_FILE_QUIET, &file) != KT_OK) return;
    TraceTextReader reader(settings);
    char block[4096];
    int64_t got;
    while ((got = KTFileReadAvail(file, block, sizeof block)) > 0) {
        reader.Feed(std::string_view(block, static_cast<size_t>(got)));
    }
    reader.Finish();
    KTFileClose(file);
}

// Names the trace file from ApiFile: its full name (default extension
// "log") and open mode. Without a prefix an existing file is deleted now and
// the first open empties it as well, in case the deletion was refused.
void NameTraceFile(const TraceSettings &settings) {
    g_target.fullName[0] = '\0';
    if (settings.fileName[0] == '\0') return;
    char full[KT_PATH_SIZE];
    if (KTCreateFileName(full, nullptr, settings.fileName, "log") != KT_OK) return;
    switch (settings.fileMode) {
        case TraceFileMode::kFresh:
            g_target.openFlags = KT_FILE_WRITE_ONLY | KT_FILE_APPEND;
            g_target.emptyAtNextOpen = true;
            if (KTFileExists(nullptr, nullptr, full, nullptr) != 0) KTFileDelete(full);
            break;
        case TraceFileMode::kContinue:
            g_target.openFlags = KT_FILE_CREATE | KT_FILE_APPEND;
            g_target.emptyAtNextOpen = false;
            break;
        case TraceFileMode::kAppend:
            g_target.openFlags = KT_FILE_WRITE_ONLY | KT_FILE_APPEND;
            g_target.emptyAtNextOpen = false;
            break;
    }
    KTStrCpyMax(g_target.fullName, full, sizeof g_target.fullName);
}

}  // namespace

TraceTarget &Target() { return g_target; }

bool TraceOn() { return __atomic_load_n(&gbLogApi, __ATOMIC_RELAXED) != 0; }

// gbLogApi stays set while the file is read: a thread that tested it
// meanwhile waits on ghThreadLock and finds its line sent where the file
// says, instead of losing it to a flag that is cleared only for the reading.
void ReadTraceFileOnce() {
    if (g_traceFileRead) return;
    g_traceFileRead = true;

    TraceSettings settings;
    char full[KT_PATH_SIZE];
    if (KTSearchForFile(full, "ktapi", "ini", "PATH") != 0) ReadTraceText(full, settings);
    if (settings.enabled) {
        NameTraceFile(settings);
        g_target.console = settings.console;
        g_target.log = settings.log;
    }
    __atomic_store_n(&gbLogApi, settings.enabled ? 1u : 0u, __ATOMIC_RELAXED);
}

}  // namespace kt::api
