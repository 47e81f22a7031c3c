// Deleting and renaming files by path.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kernel/files/kt_file_internal.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

// Both calls here work on paths alone, without the file lock, and signal every failure. On POSIX
// systems, unlink removes only the name: a handle still open keeps the contents until it is
// closed.
extern "C" KT_API StatusCode KTFileDelete(const char *psPath) {
    if (psPath == nullptr || psPath[0] == '\0') return _ErrorSignal(KT_ERR_FILE_DELETE, "", 1);
    if (unlink(psPath) == 0) return KT_OK;
    return _ErrorSignal(kt::files::StatusFromErrno(errno, kt::files::FileOp::kDelete), psPath, 1);
}

extern "C" KT_API StatusCode KTFileRename(const char *psOldPath, const char *psNewPath) {
    // Chosen before the checks so that a null old path still gives the signal a valid string.
    const char *detail = psOldPath != nullptr ? psOldPath : "";
    if (psOldPath == nullptr || psNewPath == nullptr || psOldPath[0] == '\0' || psNewPath[0] == '\0') {
        return _ErrorSignal(KT_ERR_FILE_RENAME, detail, 1);
    }
    // An existing file at the new path is replaced in one step.
    if (std::rename(psOldPath, psNewPath) == 0) return KT_OK;
    return _ErrorSignal(kt::files::StatusFromErrno(errno, kt::files::FileOp::kRename), detail, 1);
}
