// Opening, loading, closing, writing, saving and copying whole ini texts,
// and counting in and out of the main configuration environment gtIniEnv.
#include <cstring>

#include "kernel/files/kt_file_internal.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kernel/ini/kt_ini_startup.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

// Loads the whole of an open file into env (reset first).
StatusCode LoadFile(HINI env, int hFile) {
    kt::ini::ResetEnv(env);
    const int64_t size = KTFileSize(hFile);
    if (size < 0) return _ErrorSignal(KT_ERR_READ_SEEK, "ini file size", 1);
    const uint64_t allocSize = static_cast<uint64_t>(size) + kt::ini::kBufferExtra;
    char *block = static_cast<char *>(AllocBlockX(allocSize, 0));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "ini text", 1);
    StatusCode status = KTFileSeek(hFile, 0);
    if (status == KT_OK) status = KTFileRead(hFile, block, static_cast<uint64_t>(size));
    if (status != KT_OK) {
        FreeBlockX(block, allocSize, 0);
        return status;
    }
    kt::ini::AdoptText(env, block, allocSize, static_cast<size_t>(size));
    return KT_OK;
}

}  // namespace

extern "C" KT_API StatusCode KTIniOpenEx(HINI hIni, const char *psName) {
    if (hIni == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTIniOpenEx", 1);
    kt::ini::ResetEnv(hIni);
    if (psName == nullptr) return kt::ini::LoadText(hIni, {});
    int hFile = -1;
    StatusCode status = KTFileOpen(nullptr, nullptr, psName, "ini", 0, &hFile);
    if (status != KT_OK) return status;
    status = LoadFile(hIni, hFile);
    KTFileClose(hFile);
    return status;
}

extern "C" KT_API StatusCode KTIniOpen(const char *psName) {
    if (gtIniEnv.iOpenCount != 0) {
        ++gtIniEnv.iOpenCount;
        return KT_OK;
    }
    return KTIniOpenEx(&gtIniEnv, psName);
}

extern "C" KT_API StatusCode KTIniReadEx(HINI hIni, int hFile) {
    if (hIni == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTIniReadEx", 1);
    return LoadFile(hIni, hFile);
}

extern "C" KT_API HINI KTIniCloseEx(HINI hIni) {
    if (hIni != nullptr) kt::ini::CloseEnv(hIni);
    return hIni;
}

extern "C" KT_API void KTIniClose(void) {
    if (gbInitInstance == 0 || gtIniEnv.iOpenCount <= 0) return;
    if (--gtIniEnv.iOpenCount == 0) kt::ini::CloseEnv(&gtIniEnv);
}

extern "C" KT_API StatusCode KTIniWriteEx(HINI hIni, int hFile) {
    if (hIni == nullptr || hIni->psText == nullptr) return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "KTIniWriteEx", 1);
    kt::ini::DropSection(hIni);
    return KTFileWrite(hFile, hIni->psText, hIni->qwTextLength);
}

// The text is checked before the file is touched, so that saving an
// environment without text does not empty the file. The file is replaced
// whole: readers and a crash see the old text or the new one, never an
// empty or partial file.
extern "C" KT_API StatusCode KTIniSaveEx(HINI hIni, const char *psName) {
    if (hIni == nullptr || hIni->psText == nullptr) return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "KTIniSaveEx", 1);
    kt::ini::DropSection(hIni);
    char fullName[KT_PATH_SIZE];
    return kt::files::ReplaceWhole(fullName, nullptr, psName, "ini", hIni->psText, hIni->qwTextLength);
}

extern "C" KT_API char *KTIniCopyEx(HINI hIni) {
    if (hIni == nullptr || hIni->psText == nullptr) return nullptr;
    kt::ini::DropSection(hIni);
    char *copy = static_cast<char *>(_AllocFixed(0, hIni->qwTextLength + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, hIni->psText, hIni->qwTextLength);
    copy[hIni->qwTextLength] = '\0';
    return copy;
}

extern "C" KT_API char *KTIniCopySectionEx(HINI hIni, const char *psSection) {
    if (hIni == nullptr || !kt::ini::FindSection(hIni, psSection)) return nullptr;
    const size_t start = kt::ini::OffsetOf(hIni, hIni->psBodyStart);
    size_t end = kt::ini::OffsetOf(hIni, hIni->psBodyEnd);
    // The last section: the sentinel's line break is not part of the body.
    if (end > hIni->qwTextLength) end = static_cast<size_t>(hIni->qwTextLength);
    const size_t length = end > start ? end - start : 0;
    char *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, hIni->psText + start, length);
    copy[length] = '\0';
    return copy;
}

namespace kt {

void IniGlobalsReset() { kt::ini::CloseEnv(&gtIniEnv); }

}  // namespace kt
