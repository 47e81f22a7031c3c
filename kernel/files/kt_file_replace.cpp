// Replacing a whole file so that no reader, and no crash, ever finds it
// empty or half written: the new bytes go to a temporary file beside it,
// are flushed to the disk, and the temporary file is renamed over the old
// one. A reader opens either the old file or the new one, whole; a process
// killed at any moment leaves one of them.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kernel/files/kt_file_internal.h"
#include "kernel/files/kt_filename_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

using kt::files::kNewFileMode;
using kt::files::OpenRetrying;

// Global heap: these paths live only for the call and may be made before
// the allocator starts.
struct Place {
    std::string file;       // the file to replace (a link's target)
    std::string directory;  // the directory that holds it
    bool existed = false;
    struct stat old {};
};

int SyncRetrying(int fd) {
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The probe of the data-directory search for a write: the file goes to the
// first data directory, as a write-only open creates it there.
StatusCode TakeFirst(const char *, void *) { return KT_OK; }

// Where the bytes go. A symbolic link stays a link: its target is replaced.
Place PlaceOf(const char *fullName) {
    Place place;
    place.file = fullName;
    struct stat link {};
    if (lstat(fullName, &link) == 0 && S_ISLNK(link.st_mode)) {
        char *target = realpath(fullName, nullptr);
        if (target != nullptr) {
            place.file = target;
            free(target);
        }
    }
    place.existed = stat(place.file.c_str(), &place.old) == 0;
    const size_t slash = place.file.rfind('/');
    place.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : place.file.substr(0, slash);
    return place;
}

// A name beside the file that no other writer uses: the process id and a
// counter of this process.
std::string TempNameBeside(const Place &place) {
    static uint32_t counter = 0;
    const uint32_t number = __atomic_add_fetch(&counter, 1u, __ATOMIC_RELAXED);
    const size_t slash = place.file.rfind('/');
    const std::string base = slash == std::string::npos ? place.file : place.file.substr(slash + 1);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%lu.tmp", static_cast<long>(getpid()),
                  static_cast<unsigned long>(number));
    std::string name = place.directory == "/" ? "/" : place.directory + "/";
    return name + "." + base + suffix;
}

// The new file takes the old one's permissions and, where the process may
// give them, its owner and group.
void KeepAttributes(int fd, const Place &place) {
    if (!place.existed) return;
    fchmod(fd, place.old.st_mode & 07777);
    struct stat now {};
    if (fstat(fd, &now) == 0 && (now.st_uid != place.old.st_uid || now.st_gid != place.old.st_gid)) {
        if (fchown(fd, place.old.st_uid, place.old.st_gid) != 0) {
            // Not allowed: the file keeps this process's owner.
        }
    }
}

// Writes all the bytes to fd and flushes them to the disk.
StatusCode WriteSynced(int fd, const void *data, uint64_t length) {
    StatusCode status = kt::files::WriteExact(fd, data, length);
    if (status == KT_OK && SyncRetrying(fd) != 0) status = KT_ERR_HEAD_BLOCK_SIZE;
    return status;
}

bool Refused(int err) { return err == EACCES || err == EPERM; }

// Writes the bytes to a file that has no name until it is whole, then names
// it tempName: a process killed while writing leaves nothing behind. False
// (and nothing made) where the system offers no such file; *status is then
// unset, unless the directory refused a new file (*refused).
bool WriteNameless(const Place &place, const std::string &tempName, const void *data, uint64_t length,
                   StatusCode *status, bool *refused) {
#ifdef O_TMPFILE
    const int fd = OpenRetrying(place.directory.c_str(), O_TMPFILE | O_WRONLY, kNewFileMode);
    if (fd < 0) {
        *refused = Refused(errno);
        return *refused;
    }
    KeepAttributes(fd, place);
    *status = WriteSynced(fd, data, length);
    if (*status == KT_OK) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, procPath, AT_FDCWD, tempName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            close(fd);
            return false;  // no /proc to name it by: a named file instead
        }
    }
    close(fd);
    return true;
#else
    (void)place, (void)tempName, (void)data, (void)length, (void)status, (void)refused;
    return false;
#endif
}

// Writes the bytes to a new file named tempName. On failure nothing stays.
StatusCode WriteNamed(const Place &place, const std::string &tempName, const void *data, uint64_t length,
                      bool *refused) {
    const int fd = OpenRetrying(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
    if (fd < 0) {
        *refused = Refused(errno);
        return kt::files::StatusFromErrno(errno, kt::files::FileOp::kCreate, KT_FILE_WRITE_ONLY);
    }
    KeepAttributes(fd, place);
    const StatusCode status = WriteSynced(fd, data, length);
    close(fd);
    if (status != KT_OK) unlink(tempName.c_str());
    return status;
}

// The rename is made durable; a directory that cannot be synced still
// holds the new name.
void SyncDirectory(const std::string &directory) {
    const int fd = OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return;
    SyncRetrying(fd);
    close(fd);
}

// A directory where this process may not make a file, though it may write
// the file itself: the file is rewritten in place, as before there was a
// way to replace it whole.
StatusCode WriteInPlace(const Place &place, const void *data, uint64_t length) {
    const int fd = OpenRetrying(place.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode);
    if (fd < 0) {
        return kt::files::StatusFromErrno(errno, kt::files::FileOp::kOpen, KT_FILE_WRITE_ONLY);
    }
    const StatusCode status = WriteSynced(fd, data, length);
    close(fd);
    return status;
}

StatusCode Replace(const Place &place, const void *data, uint64_t length) {
    // A file this process may not write stays as it is, as its open would
    // refuse it; the directory's permission alone would let a rename by.
    if (place.existed && faccessat(AT_FDCWD, place.file.c_str(), W_OK, AT_EACCESS) != 0) {
        return kt::files::StatusFromErrno(errno, kt::files::FileOp::kOpen, KT_FILE_WRITE_ONLY);
    }
    const std::string tempName = TempNameBeside(place);
    StatusCode status = KT_OK;
    bool refused = false;
    if (!WriteNameless(place, tempName, data, length, &status, &refused)) {
        status = WriteNamed(place, tempName, data, length, &refused);
    }
    if (refused) return WriteInPlace(place, data, length);
    if (status != KT_OK) return status;
    if (rename(tempName.c_str(), place.file.c_str()) != 0) {
        status = kt::files::StatusFromErrno(errno, kt::files::FileOp::kRename);
        unlink(tempName.c_str());
        return status;
    }
    SyncDirectory(place.directory);
    return KT_OK;
}

}  // namespace

namespace kt::files {

StatusCode ReplaceWhole(char *fullName, const char *dir, const char *name, const char *ext, const void *data,
                        uint64_t length) {
    fullName[0] = '\0';
    StatusCode status;
    {
        kt::ErrorsSuspended quiet;
        kt::LibraryLockGuard lock(&ghFileLock);
        if (name == nullptr || name[0] == '\0') {
            status = KT_ERR_FILE_NOT_FOUND;
        } else {
            status = KTCreateFileName(fullName, dir, name, ext);
            if (status == KT_OK && fullName[0] == '$' && gwSearchCount != 0) {
                status = SearchDataDirs(fullName, true, TakeFirst, nullptr, fullName);
            }
        }
    }
    if (status == KT_OK) status = Replace(PlaceOf(fullName), data, length);
    TraceStatus("ReplaceWhole", fullName, status);
    if (status != KT_OK) _ErrorSignal(status, fullName, 1);
    return status;
}

}  // namespace kt::files
