/*
 * Gives a session private copies of the ini environments named in its open request. Copying fills
 * the session's handles one by one and records each new copy in aptOpenIni, the list from which
 * freeing later works.
 */
#include "capture/session/uf_session_environments.h"

#include <cstddef>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

StatusCode CopyOpenEnvironments(UFInstance *session, const UFOpenRequest *request) {
    const HINI given[kOpenEnvironments] = {request->hSettingsIni, request->hLayoutIni, request->hEngineIni};
    HINI *held[kOpenEnvironments] = {&session->hSettingsIni, &session->hLayoutIni, &session->hEngineIni};
    for (size_t i = 0; i < kOpenEnvironments; ++i) {
        *held[i] = nullptr;
        if (given[i] == nullptr) continue;
        // A handle seen earlier shares that copy: with settings and engine equal, i = 2 takes
        // held[0] and aptOpenIni[2] isn't written, so freeing meets the copy once.
        for (size_t before = 0; before < i && *held[i] == nullptr; ++before)
            if (given[before] == given[i]) *held[i] = *held[before];
        if (*held[i] != nullptr) continue;
        auto *copy = static_cast<IniEnv *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(IniEnv)));
        if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Copying the ini environments of Open", 1);
        // Recorded before DuplicateEnv runs, so that FreeOpenEnvironments also finds a copy whose
        // filling failed.
        session->aptOpenIni[i] = copy;
        const StatusCode status = kt::ini::DuplicateEnv(copy, given[i]);
        if (status != KT_OK) return status;
        *held[i] = copy;
    }
    return KT_OK;
}

void FreeOpenEnvironments(UFInstance *session) {
    for (IniEnv *&copy : session->aptOpenIni) {
        if (copy == nullptr) continue;
        KTIniCloseEx(copy);
        KTFreeFixed(copy);
        copy = nullptr;
    }
    session->hSettingsIni = nullptr;
    session->hLayoutIni = nullptr;
    session->hEngineIni = nullptr;
}

}  // namespace kt::capture
