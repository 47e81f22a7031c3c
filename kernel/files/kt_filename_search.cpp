// Finding files: whether a named file opens for reading (looking through the
// data directories for a '$' name), and the search of a file along the home
// directory, the program directory and a path variable.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

// Opens a full name for reading and closes it again.
StatusCode ProbeReadable(const char *fullName, void * /*user*/) {
    int fd = open(fullName, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return KT_OK;
    }
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return KT_ERR_FILE_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return KT_ERR_TOO_MANY_FILES;
        default:
            return KT_ERR_ACCESS_DENIED;
    }
}

// Holds ghFileLock while the library's locks exist: naming and the data
// directory search position are shared with the file layer's open.
class FileLockScope {
public:
    FileLockScope() : held_(__atomic_load_n(&gbLocksAvailable, __ATOMIC_ACQUIRE) != 0) {
        if (held_) _LockGrab(&ghFileLock);
    }
    ~FileLockScope() {
        if (held_) _LockRelease(&ghFileLock);
    }
    FileLockScope(const FileLockScope &) = delete;
    FileLockScope &operator=(const FileLockScope &) = delete;

private:
    bool held_;
};

}  // namespace

extern "C" KT_API int KTFileExists(char *psFullName, const char *psDir, const char *psName, const char *psExt) {
    char local[KT_PATH_SIZE];
    char *full = psFullName == nullptr ? local : psFullName;
    full[0] = '\0';
    if (psName == nullptr || psName[0] == '\0') return 0;

    _ErrorDisable();
    StatusCode status;
    {
        FileLockScope lock;
        status = KTCreateFileName(full, psDir, psName, psExt);
        if (status == KT_OK) {
            if (full[0] == '$' && gwSearchCount != 0) {
                status = kt::files::SearchDataDirs(full, false, ProbeReadable, nullptr, full);
            } else {
                status = ProbeReadable(full, nullptr);
            }
        }
    }
    _ErrorEnable();
    return status == KT_OK ? 1 : 0;
}

extern "C" KT_API int KTSearchForFile(char *psFullName, const char *psName, const char *psExt,
                                     const char *psVariable) {
    char local[KT_PATH_SIZE];
    char *full = psFullName == nullptr ? local : psFullName;
    if ((gdwAppMode & KT_APPMODE_PROGDIR_ONLY) != 0) {
        if (KTFileExists(full, gsProgDir, psName, psExt) != 0) return 1;
        full[0] = '\0';
        return 0;
    }
    if (KTFileExists(full, nullptr, psName, psExt) != 0) return 1;
    if (gsProgDir[0] != '\0' && KTFileExists(full, gsProgDir, psName, psExt) != 0) return 1;

    const char *value = psVariable == nullptr || psVariable[0] == '\0' ? nullptr : std::getenv(psVariable);
    std::string_view rest = value == nullptr ? std::string_view() : std::string_view(value);
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view element = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty element would stand for the home directory, already
        // tried; one longer than a full name cannot name a directory.
        if (element.empty() || element.size() > kt::files::kMaxPath) continue;
        char directory[KT_PATH_SIZE];
        std::memcpy(directory, element.data(), element.size());
        directory[element.size()] = '\0';
        if (KTFileExists(full, directory, psName, psExt) != 0) return 1;
    }
    full[0] = '\0';
    return 0;
}
