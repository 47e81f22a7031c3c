// Opening and closing files: the open flags, the open of one full name with
// its data check, the search of the data directories for a '$' name, and
// closing under the file lock.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/files/kt_file_check.h"
#include "kernel/files/kt_file_internal.h"
#include "kernel/files/kt_filename_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

constexpr uint64_t kCreateModes = KT_FILE_REPLACE | KT_FILE_CREATE | KT_FILE_WRITE_ONLY;

// The open flags as the open uses them; a '+' before the name of a
// write-by-name open is consumed (it asks for appending).
uint64_t AdjustFlags(uint64_t flags, const char **name) {
    if ((flags & KT_FILE_WRITE_BY_NAME) != 0) {
        flags |= KT_FILE_WRITE_ONLY;
        if (*name != nullptr && (*name)[0] == '+') {
            flags |= KT_FILE_APPEND;
            ++*name;
        }
    }
    if ((flags & KT_FILE_READWRITE) != 0) flags &= ~static_cast<uint64_t>(KT_FILE_WRITE_ONLY);
    if ((flags & KT_FILE_WRITE_ONLY) != 0) {
        flags &= ~static_cast<uint64_t>(KT_FILE_REPLACE | KT_FILE_CREATE | KT_FILE_NEW_ONLY);
    } else if ((flags & (KT_FILE_REPLACE | KT_FILE_CREATE | KT_FILE_APPEND)) != 0) {
        flags |= KT_FILE_READWRITE;
    }
    return flags;
}

// Creates (or empties) a file read and write. With new only the creation
// is exclusive, so that two openers racing for one name cannot both get it.
int CreateEmpty(const char *path, uint64_t flags) {
    const int exclusive = (flags & KT_FILE_NEW_ONLY) != 0 ? O_EXCL : 0;
    return kt::files::OpenRetrying(path, O_RDWR | O_CREAT | O_TRUNC | exclusive, kt::files::kNewFileMode);
}

// Opens one full name in the mode of the adjusted flags. 0 and the handle,
// or a status with *handle -1 and nothing open.
StatusCode OpenPath(const char *path, uint64_t flags, int *handle) {
    *handle = -1;
    int fd;
    if ((flags & KT_FILE_WRITE_ONLY) != 0) {
        const int mode = (flags & KT_FILE_APPEND) != 0 ? O_APPEND : O_TRUNC;
        fd = kt::files::OpenRetrying(path, O_WRONLY | O_CREAT | mode, kt::files::kNewFileMode);
    } else {
        fd = kt::files::OpenRetrying(path, (flags & KT_FILE_READWRITE) != 0 ? O_RDWR : O_RDONLY, 0);
    }
    if (fd >= 0) {
        if ((flags & KT_FILE_NEW_ONLY) != 0) {
            close(fd);
            return KT_ERR_FILE_EXISTS;
        }
        if ((flags & KT_FILE_REPLACE) != 0) {
            close(fd);
            fd = kt::files::OpenRetrying(path, O_RDWR | O_CREAT | O_TRUNC, kt::files::kNewFileMode);
            if (fd < 0) return kt::files::StatusFromErrno(errno, kt::files::FileOp::kCreate, flags);
        }
    } else {
        const int err = errno;
        if (err != ENOENT || (flags & kCreateModes) == 0) {
            return kt::files::StatusFromErrno(err, kt::files::FileOp::kOpen, flags);
        }
        fd = CreateEmpty(path, flags);
        if (fd < 0) return kt::files::StatusFromErrno(errno, kt::files::FileOp::kCreate, flags);
    }
    if ((flags & KT_FILE_APPEND) != 0 && lseek(fd, 0, SEEK_END) < 0) {
        const int err = errno;
        close(fd);
        return kt::files::StatusFromErrno(err, kt::files::FileOp::kSeek, flags);
    }
    *handle = fd;
    return KT_OK;
}

struct OpenRequest {
    uint64_t flags;
    DataSetRecord *record;
    int handle;
};

// Opens one full name and, with a data-check flag, checks its ini block;
// the probe of the data-directory search.
StatusCode OpenChecked(const char *path, void *user) {
    auto *request = static_cast<OpenRequest *>(user);
    StatusCode status = OpenPath(path, request->flags, &request->handle);
    if (status != KT_OK || (request->flags & KT_FILE_CHECK_MASK) == 0) return status;
    status = kt::CheckDataFileBlock(request->handle, path, request->flags, request->record);
    if (status == KT_OK) status = kt::files::SeekTo(request->handle, 0);
    if (status != KT_OK) {
        close(request->handle);
        request->handle = -1;
    }
    return status;
}

}  // namespace

namespace kt::files {

int OpenRetrying(const char *path, int oflags, mode_t mode) {
    int fd;
    do {
        fd = open(path, oflags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

StatusCode OpenQuiet(char *fullName, const char *dir, const char *name, const char *ext, uint64_t flags,
                     int *handle, DataSetRecord *record) {
    fullName[0] = '\0';
    *handle = -1;
    flags = AdjustFlags(flags, &name);

    kt::LibraryLockGuard lock(&ghFileLock);
    if (name == nullptr || name[0] == '\0') return KT_ERR_FILE_NOT_FOUND;
    StatusCode status = KTCreateFileName(fullName, dir, name, ext);
    if (status != KT_OK) return status;

    OpenRequest request{flags, record, -1};
    if (fullName[0] == '$' && gwSearchCount != 0) {
        const bool writing = (flags & (KT_FILE_READWRITE | KT_FILE_WRITE_ONLY)) != 0;
        status = SearchDataDirs(fullName, writing, OpenChecked, &request, fullName);
    } else {
        status = OpenChecked(fullName, &request);
    }
    *handle = status == KT_OK ? request.handle : -1;
    return status;
}

}  // namespace kt::files

extern "C" KT_API StatusCode KTFileOpenEx(char *psFullName, const char *psDir, const char *psName,
                                          const char *psExt, uint64_t dwFlags, int *phFile,
                                          DataSetRecord *ptRecord) {
    char localName[KT_PATH_SIZE];
    char *fullName = psFullName != nullptr ? psFullName : localName;
    int localHandle = -1;
    int *handle = phFile != nullptr ? phFile : &localHandle;

    StatusCode status;
    {
        kt::ErrorsSuspended quiet;
        status = kt::files::OpenQuiet(fullName, psDir, psName, psExt, dwFlags, handle, ptRecord);
    }
    // Without a place for the handle the file cannot be used: do not keep it.
    if (phFile == nullptr) KTFileClose(localHandle);

    if ((dwFlags & KT_FILE_QUIET) == 0) {
        kt::files::TraceStatus("KTFileOpen", fullName, status);
        if (status != KT_OK) _ErrorSignal(status, fullName, 1);
    }
    return status;
}

extern "C" KT_API StatusCode KTFileOpen(char *psFullName, const char *psDir, const char *psName,
                                        const char *psExt, uint64_t dwFlags, int *phFile) {
    return KTFileOpenEx(psFullName, psDir, psName, psExt, dwFlags, phFile, kt::GlobalDataSetRecord());
}

extern "C" KT_API void KTFileClose(int hFile) {
    if (hFile < 0) return;
    kt::LibraryLockGuard lock(&ghFileLock);
    close(hFile);
}

extern "C" KT_API StatusCode KTFileClone(int hFile, int *phOut) {
    if (phOut != nullptr) *phOut = -1;
    return _ErrorSignal(KT_ERR_ACCESS_DENIED, "handles are not duplicated", 1);
}
