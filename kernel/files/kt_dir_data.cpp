// The data directories: the list of up to 16 directories in which data files
// are looked for, and the search of that list for a name beginning with '$'.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

extern "C" {
KT_API char *gapsSearchDir[KT_MAX_DATA_DIRS];
// Zero while at most one directory is set, which then stands in gsDataDir alone. KTSetDataDirEx
// moves to the list with the second directory, so the count goes from 0 to 2.
KT_API uint32_t gwSearchCount;
// Index at which SearchDataDirs starts; it stays on the directory of the last hit.
KT_API uint32_t gwSearchCurrent;
}

namespace {

void ForgetDataDirs() {
    gsDataDir[0] = '\0';
    for (char *&entry : gapsSearchDir) {
        if (entry != nullptr) KTFreeFixed(entry);
        entry = nullptr;
    }
    gwSearchCount = 0;
    gwSearchCurrent = 0;
}

bool AlreadySet(const char *path) {
    if (gwSearchCount == 0) return strcasecmp(path, gsDataDir) == 0;
    for (uint32_t i = 0; i < gwSearchCount; ++i) {
        if (strcasecmp(path, gapsSearchDir[i]) == 0) return true;
    }
    return false;
}

// A data-directory block holding text; NULL when memory is exhausted.
char *NewEntry(std::string_view text) {
    auto *entry = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, KT_PATH_SIZE));
    // At most KT_PATH_SIZE - 1 bytes are copied, so the zeroed block always keeps a terminator.
    if (entry != nullptr) std::memcpy(entry, text.data(), text.size() < KT_PATH_SIZE ? text.size() : KT_PATH_SIZE - 1);
    return entry;
}

}  // namespace

extern "C" KT_API StatusCode KTSetDataDirEx(const char *psPath, int bReset) {
    // The reset comes before any check of the path: a null path with bReset just clears the list,
    // and a path refused later leaves it cleared.
    if (bReset != 0) ForgetDataDirs();
    if (psPath == nullptr) return KT_OK;

    // A path that does not fit is refused: cutting it would name another
    // directory.
    size_t length = strnlen(psPath, KT_PATH_SIZE);
    if (length >= KT_PATH_SIZE) {
        char shown[KT_PATH_SIZE];
        std::memcpy(shown, psPath, KT_PATH_SIZE - 1);
        shown[KT_PATH_SIZE - 1] = '\0';
        return _ErrorSignal(KT_ERR_NAME_TOO_LONG, shown, 1);
    }
    char path[KT_PATH_SIZE];
    std::memcpy(path, psPath, length + 1);
    // KTConfirmDirectory rewrites its buffer, hence the full-size copy; from here on path holds
    // the confirmed form, which is what gets compared and stored. The 0 means that a missing
    // directory is not created.
    StatusCode status = KTConfirmDirectory(path, 0);
    if (status != KT_OK) return status;

    if (gsDataDir[0] == '\0') {
        std::memcpy(gsDataDir, path, std::strlen(path) + 1);
        return KT_OK;
    }
    // A full list and a repeated directory both report success, without adding anything.
    if (gwSearchCount >= KT_MAX_DATA_DIRS || AlreadySet(path)) return KT_OK;

    // Take every block first, so that a failure leaves the list as it was.
    char *first = nullptr;
    if (gwSearchCount == 0) {
        first = NewEntry(kt::files::FieldView(gsDataDir, sizeof gsDataDir));
        if (first == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, path, 1);
    }
    char *added = NewEntry(path);
    if (added == nullptr) {
        if (first != nullptr) KTFreeFixed(first);
        return _ErrorSignal(KT_ERR_NO_MEMORY, path, 1);
    }
    // With /a set, adding /b puts /a in slot 0 and turns gsDataDir into "$"; /b then goes to slot
    // 1 and the count becomes 2.
    if (first != nullptr) {
        gapsSearchDir[0] = first;
        gwSearchCount = 1;
        gwSearchCurrent = 0;
        std::memcpy(gsDataDir, "$", 2);
    }
    gapsSearchDir[gwSearchCount++] = added;
    return KT_OK;
}

extern "C" KT_API int KTGetDataDirEx(uint32_t dwIndex, char *psDest) {
    if (psDest == nullptr) return 0;
    const char *source = nullptr;
    if (gwSearchCount == 0) {
        // With no directory set, index 0 still returns 1, with an empty name.
        if (dwIndex == 0) source = gsDataDir;
    } else if (dwIndex < gwSearchCount) {
        source = gapsSearchDir[dwIndex];
    }
    if (source == nullptr) {
        psDest[0] = '\0';
        return 0;
    }
    size_t length = strnlen(source, KT_PATH_SIZE - 1);
    std::memcpy(psDest, source, length);
    psDest[length] = '\0';
    return 1;
}

namespace kt::files {

StatusCode SearchDataDirs(const char *dollarName, bool fromFirst, DataDirProbe probe, void *user, char *fullOut) {
    uint32_t count = gwSearchCount;
    if (count == 0 || count > KT_MAX_DATA_DIRS || dollarName[0] != '$') return KT_ERR_FILE_NOT_FOUND;
    const char *rest = dollarName + 1;
    if (*rest == '/') ++rest;
    if (fromFirst || gwSearchCurrent >= count) gwSearchCurrent = 0;

    StatusCode status = KT_ERR_FILE_NOT_FOUND;
    for (uint32_t tried = 0; tried < count; ++tried) {
        char candidate[KT_PATH_SIZE];
        // A directory with which no name can be built counts as a miss, so its error is kept
        // quiet; reporting is back on before the probe runs.
        _ErrorDisable();
        StatusCode named = KTCreateFileName(candidate, gapsSearchDir[gwSearchCurrent], rest, nullptr);
        _ErrorEnable();
        status = named == KT_OK ? probe(candidate, user) : KT_ERR_FILE_NOT_FOUND;
        if (status == KT_OK) {
            std::memcpy(fullOut, candidate, std::strlen(candidate) + 1);
            return KT_OK;
        }
        // Only "not found" moves on to the next directory. Another failure ends the search with
        // the index left on that directory.
        if (status != KT_ERR_FILE_NOT_FOUND) return status;
        // With three directories and a start at 2, the order is 2, 0, 1; after a complete miss the
        // index is back at 2.
        gwSearchCurrent = (gwSearchCurrent + 1) % count;
    }
    return status;
}

}  // namespace kt::files
