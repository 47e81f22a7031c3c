// Taking file names apart: splitting a path into directory, name and
// extension, the base name, shortening a path for display and telling a
// wildcard specification.
#include <cstring>
#include <string_view>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

void CopyCut(char *out, size_t size, std::string_view text) {
    size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace

extern "C" KT_API StatusCode KTParseFileName(const char *psPath, char *psDir, char *psName, char *psExt) {
    // An existing directory is the directory itself. The path is read
    // before any output is written: an output may be the path's buffer.
    char full[KT_PATH_SIZE];
    _ErrorDisable();
    StatusCode status = KTCreateFileName(full, psPath, nullptr, nullptr);
    _ErrorEnable();

    char dirLocal[KT_PATH_SIZE];
    char nameLocal[KT_NAME_SIZE];
    char *dir = psDir == nullptr ? dirLocal : psDir;
    char *name = psName == nullptr ? nameLocal : psName;
    dir[0] = '\0';
    name[0] = '\0';
    if (psExt != nullptr) psExt[0] = '\0';
    if (status == KT_OK && (gdwAppMode & KT_APPMODE_NO_DIR_CHANGE) == 0) {
        CopyCut(dir, KT_PATH_SIZE, full);
        return KT_OK;
    }

    std::string_view text(full);
    size_t slash = text.rfind('/');
    std::string_view file = slash == std::string_view::npos ? text : text.substr(slash + 1);
    CopyCut(name, KT_NAME_SIZE, file);
    size_t dot = file.rfind('.');
    if (psExt != nullptr && dot != std::string_view::npos && dot != 0) CopyCut(psExt, KT_EXT_SIZE, file.substr(dot + 1));
    if (slash != std::string_view::npos) CopyCut(dir, KT_PATH_SIZE, slash == 0 ? text.substr(0, 1) : text.substr(0, slash));

    if (status == KT_ERR_NO_DIRECTORY && name[0] != '.') {
        char directory[KT_PATH_SIZE];
        std::memcpy(directory, dir, std::strlen(dir) + 1);
        return KTCreateFileName(dir, directory, nullptr, nullptr);
    }
    return status;
}

extern "C" KT_API const char *KTBaseFileName(const char *psPath) {
    if (psPath == nullptr) return nullptr;
    const char *slash = std::strrchr(psPath, '/');
    return slash == nullptr ? psPath : slash + 1;
}

extern "C" KT_API int KTFormatDirStr(const char *psPath, char *psDest, uint32_t dwWidth) {
    if (psDest == nullptr) return 0;
    std::string_view path = psPath == nullptr ? std::string_view() : std::string_view(psPath);
    if (path.size() <= dwWidth) {
        std::memcpy(psDest, path.data(), path.size());
        psDest[path.size()] = '\0';
        return 0;
    }
    // The longest tail of whole components that fits after "/..".
    for (size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        std::string_view tail = path.substr(slash);
        if (tail.size() + 3 <= dwWidth) {
            std::memcpy(psDest, "/..", 3);
            std::memcpy(psDest + 3, tail.data(), tail.size());
            psDest[3 + tail.size()] = '\0';
            return 1;
        }
    }
    std::string_view last = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole path
    size_t length = last.size() < dwWidth ? last.size() : dwWidth;
    std::memcpy(psDest, last.data(), length);
    psDest[length] = '\0';
    return 1;
}

extern "C" KT_API int KTWildFileSpec(const char *psSpec) {
    return psSpec != nullptr && std::strpbrk(psSpec, "*?") != nullptr ? 1 : 0;
}
