// Loading the language file "<application>.<NNN>" of the program directory
// into memory: one read of the whole file, then the header check.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "kernel/log/kt_no_memory.h"
#include "kernel/resources/kt_res_internal.h"
#include "kernel/ini/kt_settings.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::res {
namespace {

constexpr uint32_t kDefaultLanguage = 44;
constexpr const char *kCorruptDetail = "corrupt?";

// Reads the whole file behind hFile into bytes.
StatusCode ReadWholeFile(int hFile, std::vector<uint8_t> &bytes) {
    const int64_t size = KTFileSize(hFile);
    if (size < 0) return KT_ERR_READ_SEEK;
    bytes.resize(static_cast<size_t>(size));
    StatusCode status = KTFileSeek(hFile, 0);
    if (status == KT_OK) status = KTFileRead(hFile, bytes.data(), bytes.size());
    return status;
}

StatusCode LoadNamed(uint32_t language, bool quiet, std::unique_ptr<ResourceImage> &out, std::string *tried) {
    char extension[16];
    std::snprintf(extension, sizeof extension, "!%03u", language);
    char fullName[KT_PATH_SIZE] = "";
    int file = -1;
    const StatusCode opened = KTFileOpen(fullName, gsProgDir, gsAppName, extension, KT_FILE_QUIET, &file);
    if (tried != nullptr) *tried = fullName;
    if (opened != KT_OK) {
        if (!quiet) _ErrorSignal(KT_ERR_RESOURCE_FILE, fullName, 1);
        return KT_ERR_RESOURCE_FILE;
    }
    std::vector<uint8_t> bytes;
    StatusCode status;
    status = kt::NoMemoryStatus([&] { return ReadWholeFile(file, bytes); });
    KTFileClose(file);
    if (status == KT_ERR_NO_MEMORY) return quiet ? status : _ErrorSignal(status, fullName, 1);
    if (status != KT_OK) return quiet ? KT_ERR_RESOURCE_FILE : _ErrorSignal(KT_ERR_RESOURCE_FILE, kCorruptDetail, 0);

    HeaderFault fault = HeaderFault::kNone;
    out = ResourceImage::Create(std::move(bytes), fault);
    if (out == nullptr) {
        // A file shorter than its header is a failed read, a wrong magic a
        // failure found here.
        const int level = fault == HeaderFault::kMagic ? 1 : 0;
        return quiet ? KT_ERR_RESOURCE_FILE : _ErrorSignal(KT_ERR_RESOURCE_FILE, kCorruptDetail, level);
    }
    return KT_OK;
}

}  // namespace

uint32_t ResolveLanguage(uint32_t dwLanguage) {
    if (dwLanguage != 0) return dwLanguage;
    // Without memory to read the setting: the default language.
    uint32_t language = kDefaultLanguage;
    kt::NoMemoryStatus([&language] { language = static_cast<uint32_t>(SettingNumber("Language", kDefaultLanguage)); });
    return language;
}

StatusCode LoadImage(uint32_t dwLanguage, bool bQuiet, std::unique_ptr<ResourceImage> &out, std::string *tried) {
    out.reset();
    // A quiet load also keeps the file layer's own reports (a failed read)
    // out of the error history.
    if (bQuiet) _ErrorDisable();
    const StatusCode status = kt::NoMemoryStatus([&] { return LoadNamed(dwLanguage, bQuiet, out, tried); },
                                                 [&]() -> StatusCode {
                                                     out.reset();
                                                     return bQuiet ? KT_ERR_NO_MEMORY
                                                                   : _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
                                                 });
    if (bQuiet) _ErrorEnable();
    return status;
}

}  // namespace kt::res
