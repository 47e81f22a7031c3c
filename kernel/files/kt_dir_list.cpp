// Directory listings (one at a time in the process, under ghDirLock), read
// with opendir and readdir (the stream is used by the lock's holder only),
// the matcher of their file specifications, and the drive functions, which
// on this system know only the root.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

// The listing in progress; only the holder of ghDirLock touches it.
struct DirListing {
    bool active = false;  // a start has taken ghDirLock and not yet ended
    uint32_t flags = 0;
    char directory[KT_PATH_SIZE] = {};
    char pattern[KT_NAME_SIZE] = {};
    DIR *stream = nullptr;
};

DirListing g_listing;

void CloseListing() {
    if (g_listing.stream != nullptr) closedir(g_listing.stream);
    g_listing.stream = nullptr;
    g_listing.flags = 0;
    g_listing.directory[0] = '\0';
    g_listing.pattern[0] = '\0';
}

void CopyName(char *out, const char *name) {
    size_t length = strnlen(name, KT_PATH_SIZE - 1);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

// Holds ghDirLock for one call, so that a thread other than the listing's
// holder waits instead of touching the listing (the lock is recursive: the
// holder passes at once).
class DirLockScope {
public:
    DirLockScope() { _LockGrab(&ghDirLock); }
    ~DirLockScope() { _LockRelease(&ghDirLock); }
    DirLockScope(const DirLockScope &) = delete;
    DirLockScope &operator=(const DirLockScope &) = delete;
};

// 1 file, 2 directory, 0 anything else or an entry that cannot be examined.
int EntryKind(int directoryFd, const char *name) {
    struct stat info {};
    if (fstatat(directoryFd, name, &info, 0) != 0) return 0;
    if (S_ISDIR(info.st_mode)) return 2;
    if (S_ISREG(info.st_mode)) return 1;
    return 0;
}

std::atomic<int> g_driveEntry{0};  // 0 none left, 1 the root, 2 an empty name

}  // namespace

namespace kt::files {

bool MatchFileSpec(const char *pattern, const char *name) {
    const char *p = pattern;
    const char *s = name;
    const char *starPattern = nullptr;  // pattern after the last '*' seen
    const char *starName = nullptr;     // where that '*' began to match
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            starPattern = p;
            starName = s;
            continue;
        }
        if (*s == '\0') {
            while (*p == '*') ++p;
            return *p == '\0' || (p[0] == '\\' && p[1] == '\0');
        }
        bool matched = false;
        const char *next = p;
        if (*p == '?') {
            matched = true;
            next = p + 1;
        } else if (*p == '\\') {
            matched = p[1] != '\0' && p[1] == *s;
            next = p + 2;
        } else if (*p != '\0') {
            matched = *p == *s;
            next = p + 1;
        }
        if (matched) {
            p = next;
            ++s;
            continue;
        }
        if (starPattern == nullptr) return false;
        p = starPattern;
        s = ++starName;
    }
}

}  // namespace kt::files

extern "C" KT_API StatusCode KTStartDirListEx(const char *psSpec, uint32_t dwFlags) {
    _LockGrab(&ghDirLock);
    if (g_listing.active) {
        // The holder starts again without ending: keep one grab only.
        _LockRelease(&ghDirLock);
        CloseListing();
    }
    g_listing.active = true;
    g_listing.flags = dwFlags;

    const char *spec = psSpec == nullptr ? "" : psSpec;
    KTParseFileName(spec, g_listing.directory, g_listing.pattern, nullptr);
    if (g_listing.directory[0] == '$') return _ErrorSignal(KT_ERR_NO_DIRECTORY, spec, 1);
    g_listing.stream = opendir(g_listing.directory);
    if (g_listing.stream == nullptr) return _ErrorSignal(KT_ERR_NO_DIRECTORY, spec, 1);
    return KT_OK;
}

extern "C" KT_API StatusCode KTStartDirList(const char *psSpec, uint32_t dwFlags) {
    return KTStartDirListEx(psSpec, dwFlags);
}

extern "C" KT_API int KTNextDirListEx(char *psName) {
    DirLockScope lock;
    if (psName != nullptr) psName[0] = '\0';
    if (!g_listing.active || g_listing.stream == nullptr || psName == nullptr) return 0;
    const int directoryFd = dirfd(g_listing.stream);
    while (const dirent *entry = readdir(g_listing.stream)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (name[0] == '.' && (g_listing.flags & KT_DIRLIST_HIDDEN) == 0) continue;
        if (!kt::files::MatchFileSpec(g_listing.pattern, name)) continue;
        // An entry that vanished since it was read, or a link that leads
        // nowhere, is skipped rather than ending the listing.
        const int kind = EntryKind(directoryFd, name);
        if (kind == 0 || (static_cast<uint32_t>(kind) & g_listing.flags) == 0) continue;
        CopyName(psName, name);
        return kind;
    }
    return 0;
}

extern "C" KT_API int KTNextDirList(char *psName) { return KTNextDirListEx(psName) != 0 ? 1 : 0; }

extern "C" KT_API void KTEndDirList(void) {
    _LockGrab(&ghDirLock);
    if (g_listing.active) {
        CloseListing();
        g_listing.active = false;
        _LockRelease(&ghDirLock);  // the grab of the start
    }
    _LockRelease(&ghDirLock);
}

extern "C" KT_API StatusCode KTStartDriveList(uint32_t dwFlags) {
    g_driveEntry.store((dwFlags & KT_DRIVELIST_ROOT) != 0 ? 1 : 2);
    return KT_OK;
}

extern "C" KT_API int KTNextDriveList(char *psName) {
    const int entry = g_driveEntry.exchange(0);
    if (psName != nullptr) std::memcpy(psName, entry == 1 ? "/" : "", entry == 1 ? 2 : 1);
    return entry != 0 ? 1 : 0;
}

extern "C" KT_API void KTEndDriveList(void) { g_driveEntry.store(0); }

extern "C" KT_API StatusCode KTGetCDRomDir(char *psName) {
    if (psName != nullptr) psName[0] = '\0';
    return KT_ERR_NO_DIRECTORY;
}

extern "C" KT_API int KTGetDriveType(const char * /*psPath*/) { return 0; }
