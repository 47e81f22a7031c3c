// Numbered temporary files "kt%06lu.tmp" in the temporary directory: the
// process-wide counter, creating a new one and closing and deleting it.
#include <cstdio>

#include "kernel/files/kt_file_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

constexpr uint64_t kTempOpenFlags = KT_FILE_READWRITE | KT_FILE_CREATE | KT_FILE_NEW_ONLY | KT_FILE_QUIET;

// Names tried by one creation before it gives up, so that a directory in
// which every name is taken cannot hold the caller for ever.
constexpr uint32_t kMaxAttempts = 1000000;

// Raised before each attempt; 0 is skipped, since it stands for no file.
uint32_t g_tempCounter = 0;

uint32_t NextTempNumber() {
    kt::LibraryLockGuard lock(&ghFileLock);
    uint32_t number = __atomic_add_fetch(&g_tempCounter, 1u, __ATOMIC_RELAXED);
    if (number == 0) number = __atomic_add_fetch(&g_tempCounter, 1u, __ATOMIC_RELAXED);
    return number;
}

void TempName(char (&name)[24], uint32_t number) {
    std::snprintf(name, sizeof name, "kt%06lu", static_cast<unsigned long>(number));
}

}  // namespace

extern "C" KT_API StatusCode KTFileCreateTemp(char *psFullName, uint64_t dwFlags, int *phFile,
                                              uint32_t *pdwNumber) {
    char localName[KT_PATH_SIZE];
    char *fullName = psFullName != nullptr ? psFullName : localName;
    int handle = -1;
    uint32_t number = 0;
    StatusCode status = KT_ERR_FILE_EXISTS;
    {
        kt::ErrorsSuspended quiet;
        for (uint32_t attempt = 0; attempt < kMaxAttempts && status == KT_ERR_FILE_EXISTS; ++attempt) {
            number = NextTempNumber();
            char name[24];
            TempName(name, number);
            status = kt::files::OpenQuiet(fullName, gsTempDir, name, "tmp", dwFlags | kTempOpenFlags, &handle,
                                          nullptr);
        }
    }
    kt::files::TraceStatus("KTFileCreateTemp", fullName, status);
    if (status != KT_OK) {
        handle = -1;
        number = 0;
        _ErrorSignal(status, fullName, 1);
    }
    if (phFile != nullptr) {
        *phFile = handle;
    } else {
        KTFileClose(handle);
    }
    if (pdwNumber != nullptr) *pdwNumber = number;
    return status;
}

extern "C" KT_API StatusCode KTFileCloseTemp(int hFile, uint32_t dwNumber) {
    KTFileClose(hFile);
    if (dwNumber == 0) return KT_OK;
    char name[24];
    TempName(name, dwNumber);
    char fullName[KT_PATH_SIZE];
    const StatusCode status = KTCreateFileName(fullName, gsTempDir, name, "tmp");
    if (status != KT_OK) return _ErrorSignal(status, fullName, 0);
    return KTFileDelete(fullName);
}
