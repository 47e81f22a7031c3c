// Open and Close of a capture session: the library started and the
// framework registered, the session record made and filled from the
// request and the settings ini, the connection and the housekeeping client
// with the server configuration, the step-level stack and the locale; the
// session works on copies of the ini environments it is given. A
// failing Open undoes everything it did; Close releases everything the
// session came to own. Every session Open makes is entered in the registry
// of open sessions until its Close, which refuses any other.
#include <cstdio>
#include <cstring>

#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/uf_comms.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/uf_session.h"
#include "capture/uf_session_hooks.h"
#include "capture/uf_session_layouts.h"
#include "capture/session/uf_session_environments.h"
#include "capture/session/uf_session_registry.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_locale.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

constexpr const char *kOpenComponent = "ktufwLD";
constexpr const char *kOpenVersion = "4.00";
constexpr const char *kOpenRevision = ":1 :1.0";
constexpr int32_t kOpenStepLevelRoom = 4;
constexpr size_t kOpenForceAcceptSize = 2;

// Undoes what a failing Open did after the session was allocated, in the
// reverse order of the steps, and forgets the session.
void OpenUndo(UFOpenRequest *request, UFInstance *session) {
    _LocaleDestroy(&session->hLocale);
    KTFreeFixed(session->tStepLevelHead.ptStepLevels);
    session->tStepLevelHead.ptStepLevels = nullptr;
    if (session->hHouse != nullptr) UFCloseHousekeepingAPI(session);
    KTIniCacheClose(&session->tServerIniCache);
    UFCancelComms(session->hComms);
    session->hComms = nullptr;
    FreeOpenEnvironments(session);
    KTFreeFixed(session);
    request->tHeader.pvInstance = nullptr;
}

// The request's fields and the session's starting state.
void OpenCopyRequest(const UFOpenRequest *request, UFInstance *session) {
    session->dwStartupFlags = request->qwStartupFlags;
    session->pfnUserCallback = request->pfnUserCallback;
    session->pvUserData = request->pvUserData;
    session->dwOpenValue = request->qwOpenValue;
    session->sSettingsSection = request->psSection;
    session->hUSAStreetDesc = nullptr;
    session->hUSASubPremDesc = nullptr;
    KTStrCpyMax(session->sUnmatchedTextFormat, request->psUnmatchedFormat != nullptr ? request->psUnmatchedFormat : "",
                sizeof session->sUnmatchedTextFormat);
    std::snprintf(session->sLanguage, sizeof session->sLanguage, "%03u", gwLanguageCode % 1000u);
    session->tSearchPrompt = SearchPrompt{};
    session->bAutoStepIn = 1;
    for (InitialPicklist &list : session->atInitialPicklist) {
        list = InitialPicklist{};
        list.iStepInOffset = -1;
    }
}

// Time-outs and the label switch; without a settings ini every key takes
// its default.
void OpenReadSettings(UFInstance *session, uint64_t *connectTimeout, uint64_t *transactTimeout) {
    HINI ini = session->hSettingsIni;
    const char *section = session->sSettingsSection;
    *connectTimeout = 0;
    *transactTimeout = 0;
    session->bMultiElementLabels = 0;
    if (ini == nullptr) return;
    const long connect = KTIniGetLongEx(ini, section, "ConnectionTimeout", 0);
    const long transact = KTIniGetLongEx(ini, section, "TransactionTimeout", 0);
    *connectTimeout = connect > 0 ? static_cast<uint64_t>(connect) : 0;
    *transactTimeout = transact > 0 ? static_cast<uint64_t>(transact) : 0;
    session->bMultiElementLabels = KTIniGetBoolEx(ini, section, "MultiElementLabels", 0) != 0 ? 1 : 0;
}

bool OpenIsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The language-dependent keys: each is looked up with the language number
// as key prefix first, then plain; the ini's prefix and mode are restored.
void OpenReadLanguageSettings(UFInstance *session) {
    session->cForceAccept = '\0';
    session->sNoMatchesMessage[0] = '\0';
    session->bRestrictInitialPicklist = 0;
    HINI ini = session->hSettingsIni;
    if (ini == nullptr) return;
    const char *section = session->sSettingsSection;
    char savedPrefix[KT_INI_PREFIX_SIZE];
    KTStrCpyMax(savedPrefix, ini->sKeyPrefix, sizeof savedPrefix);
    KTIniKeyPrefixEx(ini, session->sLanguage);
    const uint32_t savedMode = KTIniModeEx(ini, ini->dwMode | KT_INI_PLAIN_KEY);
    char accept[kOpenForceAcceptSize] = "";
    KTIniGetStrEx(ini, section, "ForceAccept", "", accept, sizeof accept);
    if (accept[0] != '\0' && !OpenIsLetterOrDigit(accept[0])) session->cForceAccept = accept[0];
    KTIniGetStrEx(ini, section, "NoMatchesMessage", "", session->sNoMatchesMessage, sizeof session->sNoMatchesMessage);
    session->bRestrictInitialPicklist = KTIniGetBoolEx(ini, section, "RestrictInitialPicklist", 0) != 0 ? 1 : 0;
    KTIniModeEx(ini, savedMode);
    KTIniKeyPrefixEx(ini, savedPrefix[0] != '\0' ? savedPrefix : nullptr);
}

// Steps from the connection on; the first failure ends them.
StatusCode OpenConnectAndPrepare(UFOpenRequest *request, UFInstance *session, uint64_t connectTimeout,
                                 uint64_t transactTimeout) {
    ClientHouseInitServerCacheInfo(&session->tServerIniCache, KT_INICACHE_SERVER);
    StatusCode status = UFSetupComms(request->psServerAddress, connectTimeout, transactTimeout, session);
    if (status != KT_OK) return status;
    if ((status = ClientHouseCreateServerCacheKey(&session->tServerIniCache, request->psServerAddress)) != KT_OK)
        return status;
    if ((status = UFOpenHousekeepingAPI(session, 0)) != KT_OK) return status;

    session->ptCrude = &session->tBase;
    session->ptCurrent = &session->tBase;
    StepLevelHead &head = session->tStepLevelHead;
    head.swLevel = -1;
    head.wErrorLevels = 0;
    head.ptStepLevels =
        static_cast<StepLevel *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(StepLevel) * kOpenStepLevelRoom));
    if (head.ptStepLevels == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocated step levels", 1);
    head.wAllocLevels = kOpenStepLevelRoom;

    if ((status = _LocaleCreate(&session->hLocale)) != KT_OK) return status;
    // A language without locale data leaves the locale as the default one.
    _LocaleSetLang(session->hLocale, KT_LOCALE_LANGUAGE, session->sLanguage);
    OpenReadLanguageSettings(session);
    return KT_OK;
}

}  // namespace

StatusCode UFOpen(UFOpenRequest *request) {
    request->tHeader.pvInstance = nullptr;
    KTAppIniFile("");
    StatusCode status = KTBeginLibrary(kOpenComponent, kOpenVersion, kOpenRevision, 0, nullptr, nullptr);
    if (status < 0) {
        // A start refused outright counts nothing; any other failure still
        // counted the library in.
        if (status != KT_ERR_INIT_INSTANCE_OFF) KTEndLibrary(status);
        request->tHeader.iStatus = status;
        return status;
    }
    RegisterCaptureFramework();

    auto *session = static_cast<UFInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UFInstance)));
    if (session == nullptr) {
        status = _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate instance", 1);
        KTEndLibrary(status);
        request->tHeader.iStatus = status;
        return status;
    }
    request->tHeader.pvInstance = session;
    OpenCopyRequest(request, session);
    uint64_t connectTimeout = 0;
    uint64_t transactTimeout = 0;
    status = CopyOpenEnvironments(session, request);
    if (status == KT_OK) {
        OpenReadSettings(session, &connectTimeout, &transactTimeout);
        status = OpenConnectAndPrepare(request, session, connectTimeout, transactTimeout);
    }
    if (status == KT_OK) status = RegisterOpenSession(session);
    if (status != KT_OK) {
        OpenUndo(request, session);
        KTEndLibrary(status);
    }
    request->tHeader.iStatus = status;
    return status;
}

StatusCode UFClose(UFRequest *request) {
    // A session closed already (the slot a first Close cleared, or the
    // handle a host kept) owns nothing and counts no library any more:
    // touching it would free it twice and end the library for others.
    UFInstance *session = ForgetOpenSession(request->pvInstance);
    if (session == nullptr) {
        request->iStatus = _ErrorSignal(KT_ERR_UF_NOT_OPEN, "Close", 1);
        return static_cast<StatusCode>(request->iStatus);
    }
    KTLL2_DestroyData(&session->ptData);
    ReleaseKeptAddress(session);
    DestroySearchEngine(session);
    DestroyCDF(session);
    DestroyPOBoxText(session);
    UFCloseHousekeepingAPI(session);
    ClearMatchHead(&session->tBase);
    SpareFreeItems(session);
    // The formatted lines handed out by Format.
    for (uint64_t i = 0; i < session->dwUFAllocCount && session->ppsUFAlloc != nullptr; ++i)
        KTFreeFixed(session->ppsUFAlloc[i]);
    KTFreeFixed(session->ppsUFAlloc);
    KTFreeFixed(session->pdwUFAlloc);
    KTFreeFixed(session->pdwEngines);
    DeleteLayoutArray(session);
    UFCancelComms(session->hComms);
    session->hComms = nullptr;
    _LocaleDestroy(&session->hLocale);
    KTFreeFixed(session->ptMatchedByEngine);
    UFClearSearchPrompt(&session->tSearchPrompt, 0);
    KTListDelete(session->hUSAStreetDesc);
    KTListDelete(session->hUSASubPremDesc);
    request->iStatus = KT_OK;
    ResetStepLevels(&session->tStepLevelHead);
    session->tStepLevelHead.hPreferredPOBoxTypes = KTListDelete(session->tStepLevelHead.hPreferredPOBoxTypes);
    KTFreeFixed(session->tStepLevelHead.ptStepLevels);
    KTFreeFixed(session->psCustomerInfo);
    KTFreeFixed(session->psCompareText1);
    KTFreeFixed(session->psCompareText2);
    SetInitialPicklistSize(session, 0, 0);
    SetInitialPicklistSize(session, 1, 0);
    FreeOpenEnvironments(session);
    KTFreeFixed(session);
    request->pvInstance = nullptr;
    KTEndLibrary(0);
    return KT_OK;
}

}  // namespace kt::capture
