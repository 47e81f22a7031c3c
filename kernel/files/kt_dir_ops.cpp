// Directory operations: confirming (and creating) a directory, changing the
// working directory and removing an empty directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The trimmed text of a path buffer; a buffer without a terminator ends at
// its last byte, which then becomes the terminator.
std::string_view TrimmedPath(char *path) {
    size_t length = strnlen(path, KT_PATH_SIZE);
    if (length == KT_PATH_SIZE) path[--length] = '\0';
    std::string_view text(path, length);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

StatusCode ConfirmPath(char *psPath, uint32_t dwFlags) {
    std::string_view text = TrimmedPath(psPath);
    kt::files::WorkPath trimmed(text);
    std::memcpy(psPath, trimmed.c_str(), trimmed.size() + 1);
    if (trimmed.empty()) return KT_OK;  // the current directory
    if (trimmed.View().front() == '$') return _ErrorSignal(KT_ERR_NO_DIRECTORY, psPath, 1);

    kt::files::WorkPath cut;
    kt::files::AppendCutComponents(cut, trimmed.View());
    kt::files::WorkPath full;
    StatusCode status = kt::files::NormalisePath(cut.View(), full);
    if (status != KT_OK) return status;
    if (full.Overflowed() || full.size() > kt::files::kMaxPath) return _ErrorSignal(KT_ERR_NAME_TOO_LONG, psPath, 1);
    std::memcpy(psPath, full.c_str(), full.size() + 1);

    struct stat info {};
    if (stat(psPath, &info) == 0) {
        return S_ISDIR(info.st_mode) ? KT_OK : _ErrorSignal(KT_ERR_NO_DIRECTORY, psPath, 1);
    }
    if ((dwFlags & KT_CONFIRM_CREATE) == 0) return _ErrorSignal(KT_ERR_NO_DIRECTORY, psPath, 1);
    if (mkdir(psPath, 0777) == 0) return KT_OK;
    // Another process may have created it in the meantime.
    if (errno == EEXIST && stat(psPath, &info) == 0 && S_ISDIR(info.st_mode)) return KT_OK;
    return _ErrorSignal(KT_ERR_DIR_CREATE, psPath, 1);
}

}  // namespace

extern "C" KT_API StatusCode KTConfirmDirectoryEx(char *psPath, uint32_t dwFlags) {
    if (psPath == nullptr) return _ErrorSignal(KT_ERR_NO_DIRECTORY, nullptr, 1);
    // With flag 0x10 every directory is taken on trust (a '$' path excepted),
    // so nothing is signalled for it.
    const bool trusted = (gdwAppMode & KT_APPMODE_DIRCHECK_OK) != 0;
    if (trusted) _ErrorDisable();
    StatusCode status = ConfirmPath(psPath, dwFlags);
    if (trusted) {
        _ErrorEnable();
        if (psPath[0] == '$') return _ErrorSignal(KT_ERR_NO_DIRECTORY, psPath, 1);
        return KT_OK;
    }
    return status;
}

extern "C" KT_API StatusCode KTConfirmDirectory(char *psPath, int bCreate) {
    return KTConfirmDirectoryEx(psPath, bCreate != 0 ? KT_CONFIRM_CREATE : 0u);
}

extern "C" KT_API StatusCode KTChangeDirectory(const char *psPath) {
    if (psPath == nullptr || psPath[0] == '\0' || (gdwAppMode & KT_APPMODE_NO_DIR_CHANGE) != 0) return KT_OK;
    if (chdir(psPath) == 0) return KT_OK;
    return _ErrorSignal(KT_ERR_NO_DIRECTORY, psPath, 1);
}

extern "C" KT_API StatusCode KTRemoveDirectory(const char *psPath) {
    if (psPath != nullptr && psPath[0] != '\0' && rmdir(psPath) == 0) return KT_OK;
    return _ErrorSignal(KT_ERR_NO_DIRECTORY, psPath, 1);
}
