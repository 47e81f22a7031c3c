// The housekeeping engine (component KTHSVLD): its start and stop, the entry
// KTHouseAccess with its function codes, the system-information line, the
// texts of the housekeeping status codes and the registry of external data
// modules.
#include <cstdio>
#include <cstring>
#include <new>

#include "housekeeping/house_internal.h"
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_api.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_list.h"
#include "kt_resource.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_thread.h"

namespace {

constexpr const char *kComponent = "KTHSVLD";
constexpr const char *kVersion = "3.30";
constexpr const char *kRevision = ":117 :1.116.4.33";

// Status codes whose texts the module "HouseErrors" holds.
constexpr int kFirstHouseCode = KT_ERR_HOUSE_REFUSED;
constexpr int kLastHouseCode = KT_ERR_HOUSE_BAD_FUNCTION;

// The longest system-information line.
constexpr size_t kSysInfoLineSize = 306;

// Engine state. The start count and the hook nodes change under
// ghThreadLock; the list of external data modules under g_houseLock; the
// rewrites of the server configuration file run under g_configLock.
int32_t g_startCount = 0;
RecursiveLock g_houseLock;
RecursiveLock g_configLock;
ExternalDataModule *g_modules = nullptr;
HookNode g_sysInfoNode;
HookNode g_errorTextNode;
HookNode g_libInitNode;

// The text of a housekeeping status code, from the language file.
const char *HouseErrorText(int iCode) {
    if (iCode < kFirstHouseCode || iCode > kLastHouseCode) return nullptr;
    thread_local char text[256];
    return _ResLookupX(_ResModule("HouseErrors", KT_RES_KIND_CODE), iCode, text, sizeof text);
}

// The system-information line naming the server configuration file.
void HouseSystemInformation(HLIST hList) {
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    const StatusCode status = kt::house::OpenServerConfiguration(&env, name, 0);
    kt::house::CloseServerConfiguration(&env);
    char line[kSysInfoLineSize];
    std::snprintf(line, sizeof line, "Server-side INI file:\t%s", status == KT_OK ? name : KTErrMsg(status));
    _ListAdd(hList, "", nullptr);
    _ListAdd(hList, line, nullptr);
}

// A start of the kernel while the engine runs registers the component again
// (each start of the kernel forgets the registered components).
int HouseLibInit(int iPhase) {
    if (iPhase == 0) KTRegisterLibrary(kComponent, kVersion, kRevision);
    return KT_OK;
}

// The housekeeping lock exists only while the engine runs; the registry is
// used unguarded outside that time.
void GrabModules() {
    if (g_houseLock.dwCreated != 0) _LockGrab(&g_houseLock);
}
void ReleaseModules() {
    if (g_houseLock.dwCreated != 0) _LockRelease(&g_houseLock);
}

// Runs an operation that leaves its status in the request; no exception
// leaves it: memory that the C++ parts cannot get, or any other exception,
// ends the operation with -1001.
void Run(void (*operation)(HouseRequest *), HouseRequest *request) {
    kt::NoExceptionStatus([operation, request] { operation(request); },
                          [request] { return request->iStatus = KT_ERR_NO_MEMORY; });
}

void Dispatch(HouseRequest *request) {
    switch (request->dwFunction) {
    case KT_HOUSE_READ_INI: Run(&KTHsv_ReadIni, request); break;
    case KT_HOUSE_WRITE_INI: Run(&KTHsv_WriteIni, request); break;
    case KT_HOUSE_MATCH_FILES: Run(&KTHsv_MatchFiles, request); break;
    case KT_HOUSE_DATA_SPEC_NAME: Run(&KTHsv_DataSpecName, request); break;
    case KT_HOUSE_COUNTRY_LIST: Run(&KTHsv_CountryList, request); break;
    case KT_HOUSE_DESTROY: Run(&KTHsv_DestroyHouse, request); break;
    case KT_HOUSE_PREPARE: Run(&KTHsv_PrepareInstance, request); break;
    case KT_HOUSE_DATA_SET_INFO: Run(&KTHsv_DataSetInfo, request); break;
    case KT_HOUSE_READ_INI_ENV: Run(&KTHsv_ReadIniEnv, request); break;
    case KT_HOUSE_WRITE_INI_ENV: Run(&KTHsv_WriteIniEnv, request); break;
    case KT_HOUSE_RELEASE_INI_ENV: Run(&KTHsv_ReleaseIniEnv, request); break;
    case KT_HOUSE_SET_DATA: Run(&KTHsv_SetData, request); break;
    case KT_HOUSE_DATA_SET_GET: Run(&KTHsv_DataSetGet, request); break;
    case KT_HOUSE_DATA_SET_INFO_A: Run(&KTHsv_DataSetInfoA, request); break;
    case KT_HOUSE_DATA_FILE_DETAILS: Run(&KTHsv_GetDataFileDetails, request); break;
    default: request->iStatus = KT_ERR_HOUSE_BAD_FUNCTION; break;
    }
}

}  // namespace

namespace kt::house {

StatusCode CallExternalModule(const char *name, HINI env) {
    if (name == nullptr) return KT_ERR_FILE_NOT_FOUND;
    ExternalDataDescribeFn describe = nullptr;
    bool found = false;
    GrabModules();
    for (const ExternalDataModule *node = g_modules; node != nullptr; node = node->ptNext) {
        if (_StrICmp(node->sName, name) == 0) {
            describe = node->pfnDescribe;
            found = true;
            break;
        }
    }
    ReleaseModules();
    if (!found) return KT_ERR_FILE_NOT_FOUND;
    // The module's callback runs outside the housekeeping lock.
    return describe != nullptr ? describe(env) : KT_OK;
}

ConfigurationWriteScope::ConfigurationWriteScope() : held_(g_configLock.dwCreated != 0) {
    if (held_) _LockGrab(&g_configLock);
}

ConfigurationWriteScope::~ConfigurationWriteScope() {
    if (held_) _LockRelease(&g_configLock);
}

}  // namespace kt::house

extern "C" KT_API StatusCode KTHouseInit(void) {
    _LockGrab(&ghThreadLock);
    if (g_startCount++ == 0) {
        _LowLockCreate(&g_houseLock);
        _LowLockCreate(&g_configLock);
        KTRegisterLibrary(kComponent, kVersion, kRevision);
        KTLibraryHook(&gptSysInfoChain, &g_sysInfoNode, reinterpret_cast<KTHookFn>(&HouseSystemInformation));
        KTLibraryHook(&gptErrMsgChain, &g_errorTextNode, reinterpret_cast<KTHookFn>(&HouseErrorText));
        KTLibraryHookLock(&gptLibInitChain, &g_libInitNode, reinterpret_cast<KTHookFn>(&HouseLibInit), &ghThreadLock);
    }
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

extern "C" KT_API void KTHouseDeInit(void) {
    _LockGrab(&ghThreadLock);
    if (g_startCount > 0 && --g_startCount == 0) {
        // The nodes belong to their modules and are not freed.
        _LockGrab(&g_houseLock);
        g_modules = nullptr;
        _LockRelease(&g_houseLock);
        _LowLockDelete(&g_houseLock);
        _LowLockDelete(&g_configLock);
        KTLibraryHook(&gptSysInfoChain, &g_sysInfoNode, nullptr);
        KTLibraryHookLock(&gptLibInitChain, &g_libInitNode, nullptr, &ghThreadLock);
        // The error texts stay linked: statuses handed out before the stop
        // keep their texts.
    }
    _LockRelease(&ghThreadLock);
}

extern "C" KT_API StatusCode KTHouseAccess(HouseRequest *ptRequest) {
    if (ptRequest == nullptr) return KT_ERR_HOUSE_BAD_FUNCTION;
    if (!kt::LibraryStarted()) {
        ptRequest->iStatus = KT_ERR_HOUSE_NOT_STARTED;
    } else {
        Dispatch(ptRequest);
    }
    return static_cast<StatusCode>(ptRequest->iStatus);
}

extern "C" KT_API void KTHsv_Register3rdParty(ExternalDataModule *ptModule) {
    if (ptModule == nullptr) return;
    GrabModules();
    ExternalDataModule **link = &g_modules;
    while (*link != nullptr && *link != ptModule) link = &(*link)->ptNext;
    // A node already in the list stays where it is (appending it again
    // would make the list a loop).
    if (*link == nullptr) {
        ptModule->ptNext = nullptr;
        *link = ptModule;
    }
    ReleaseModules();
}

extern "C" KT_API void KTHsv_Unregister3rdParty(ExternalDataModule *ptModule) {
    if (ptModule == nullptr) return;
    GrabModules();
    ExternalDataModule **link = &g_modules;
    while (*link != nullptr && *link != ptModule) link = &(*link)->ptNext;
    if (*link != nullptr) {
        *link = ptModule->ptNext;
        ptModule->ptNext = nullptr;
    }
    ReleaseModules();
}

extern "C" KT_API int KTHsv_Check3rdParty(const char *psName) {
    if (psName == nullptr) return 0;
    int found = 0;
    GrabModules();
    for (const ExternalDataModule *node = g_modules; node != nullptr && found == 0; node = node->ptNext) {
        if (_StrICmp(node->sName, psName) == 0) found = 1;
    }
    ReleaseModules();
    return found;
}

extern "C" KT_API void KTHSVLD_ResourceDummy(void) {}
