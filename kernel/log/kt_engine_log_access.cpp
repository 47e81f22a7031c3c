// KTELGAccess, the entry of the engine log: opening and closing the
// process's one EngineLog, which the shared-object registry keeps in its
// pool 6, with the pool's create and release callbacks; and the
// component's marker function.
#include <cstddef>
#include <cstring>

#include "kernel/kt_shu_request.h"
#include "kernel/log/kt_engine_log_internal.h"
#include "kernel/kt_started.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_request.h"
#include "kt_shared_objects.h"
#include "kt_status_kernel.h"

// The request block begins with the instance-before-status header.
static_assert(offsetof(ElgRequest, ptLog) == offsetof(RequestBlockIS, pvInstance));
static_assert(offsetof(ElgRequest, iStatus) == offsetof(RequestBlockIS, iStatus));
static_assert(offsetof(ElgRequest, hIni) == KT_REQUEST_HEADER_SIZE);

namespace kt::elg {

namespace {

constexpr uint64_t kOpenFlags = KT_FILE_CREATE | KT_FILE_APPEND;  // 20: append, create when missing
constexpr size_t kKeyTextSize = 80;

// Reads the settings of the application section into a new log and, with
// encryption on, creates its lock and opens its file. On a failure nothing
// is left open or created.
StatusCode Configure(EngineLog *log, HINI ini) {
    log->hFile = -1;
    log->bEncryption = KTIniGetBoolEx(ini, gsIniSection, "Encryption", 0) != 0 ? 1 : 0;
    if (log->bEncryption == 0) return KT_OK;

    char keyText[kKeyTextSize];
    KTIniGetStrEx(ini, gsIniSection, "EngineLogKey", "", keyText, sizeof keyText);
    if (!ParseKey(keyText, log->adwKey)) {
        return _ErrorSignal(KT_ERR_ELG_FILE_OPEN, "ELG: EngineLogKey is not 32 hexadecimal digits", 1);
    }
    char name[KT_ELG_NAME_SIZE];
    KTIniGetStrEx(ini, gsIniSection, "EngineLogFile", "ktelg.enc", name, sizeof name);
    int file = -1;
    if (KTFileOpen(log->sFileName, nullptr, name, "enc", kOpenFlags, &file) != KT_OK) {
        return _ErrorSignal(KT_ERR_ELG_FILE_OPEN, "ELG: Unable to open log file", 1);
    }
    log->hFile = file;
    _LowLockCreate(&log->tLock);
    return KT_OK;
}

// Create callback of pool 6: hands out the log that the registry holds, or
// makes it from the settings of the HINI in the request's user pointer.
void CreateLog(void **value, uint64_t, ShuRequest *request) {
    ShuAcquire &acquire = request->u.tAcquire;
    if (*value != nullptr) {
        acquire.pvObject = *value;
        request->iStatus = KT_OK;
        return;
    }
    acquire.pvObject = nullptr;
    auto *log = static_cast<EngineLog *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(EngineLog)));
    if (log == nullptr) {
        request->iStatus = _ErrorSignal(KT_ERR_NO_MEMORY, "ELG: Unable to allocate instance", 1);
        return;
    }
    const StatusCode status = Configure(log, static_cast<HINI>(acquire.pvUser));
    if (status != KT_OK) {
        KTFreeFixed(log);
        request->iStatus = status;
        return;
    }
    *value = log;
    acquire.pvObject = log;
    request->iStatus = KT_OK;
}

// Release callback of pool 6: the last user's release writes the text still
// collected (the tail of the log), closes the file and frees the log.
void ReleaseLog(void **value, void *, uint64_t users) {
    if (users != 0 || *value == nullptr) return;
    auto *log = static_cast<EngineLog *>(*value);
    if (log->bEncryption != 0) {
        LogPrintEnc(log, nullptr);
        KTFileClose(log->hFile);
        _LowLockDelete(&log->tLock);
    }
    KTFreeFixed(log);
    *value = nullptr;
}

StatusCode Open(ElgRequest *request) {
    KTRegisterLibrary("KTELGLD", "1.00", ":10 :1.7");
    ShuRequest start = kt::shu::MakeRequest(KT_SHU_START, KT_SHU_POOL_ENGINE_LOG);
    KTSHUApi(&start);
    ShuRequest acquire = kt::shu::MakeRequest(KT_SHU_ACQUIRE, KT_SHU_POOL_ENGINE_LOG);
    std::memcpy(acquire.u.tAcquire.sKey, KT_ELG_SHU_KEY, sizeof KT_ELG_SHU_KEY);
    acquire.u.tAcquire.pfnCreate = &CreateLog;
    acquire.u.tAcquire.pfnRelease = &ReleaseLog;
    acquire.u.tAcquire.pvUser = request->hIni;
    acquire.u.tAcquire.dwMustExist = 0;
    const StatusCode status = KTSHUApi(&acquire);
    request->ptLog = status == KT_OK ? static_cast<EngineLog *>(acquire.u.tAcquire.pvObject) : nullptr;
    return status;
}

StatusCode Close(ElgRequest *request) {
    StatusCode status = KT_OK;
    if (request->ptLog != nullptr) {
        ShuRequest release = kt::shu::MakeRequest(KT_SHU_RELEASE, KT_SHU_POOL_ENGINE_LOG);
        std::memcpy(release.u.tRelease.sKey, KT_ELG_SHU_KEY, sizeof KT_ELG_SHU_KEY);
        release.u.tRelease.pvReleaseValue = request->ptLog;
        status = KTSHUApi(&release);
    }
    ShuRequest shutdown = kt::shu::MakeRequest(KT_SHU_SHUTDOWN, KT_SHU_POOL_ENGINE_LOG);
    KTSHUApi(&shutdown);
    return status;
}

}  // namespace

}  // namespace kt::elg

extern "C" KT_API StatusCode KTELGAccess(ElgRequest *ptRequest) {
    constexpr const char *kRefused = "ELG: Cannot perform API request";
    if (ptRequest == nullptr) return _ErrorSignal(KT_ERR_ELG_BAD_FUNCTION, kRefused, 1);
    StatusCode status;
    if (!kt::LibraryStarted()) {
        status = _ErrorSignal(KT_ERR_ELG_NOT_STARTED, kRefused, 1);
    } else if (ptRequest->dwFunction == KT_ELG_OPEN) {
        status = kt::elg::Open(ptRequest);
    } else if (ptRequest->dwFunction == KT_ELG_CLOSE) {
        status = kt::elg::Close(ptRequest);
    } else {
        status = _ErrorSignal(KT_ERR_ELG_BAD_FUNCTION, kRefused, 1);
    }
    ptRequest->iStatus = status;
    return status;
}

extern "C" KT_API void KTELGLD_ResourceDummy(void) {}
