// OpenEngine and CloseEngine of the verification engine plugin: build a
// VRCInstance for the session (engine log, country check, prompt,
// settings, tokeniser), send the initialise request (message 2802) once,
// and release everything again.
#include <cstring>

#include "kt_engine_countries.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vireon_glue.h"
#include "kt_vrh_text.h"
#include "verify/client/vrc_entry.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/search/vrc_search_buffer.h"
#include "verify/client/vrc_seams.h"
#include "verify/client/settings/vrc_settings.h"

namespace kt::vrc {
namespace {

StatusCode OpenEngineLog(VRCInstance &instance) {
    ElgRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = KT_ELG_VERSION;
    request.dwFunction = KT_ELG_OPEN;
    request.hIni = instance.hIni;
    const StatusCode status = KTELGAccess(&request);
    instance.ptEngineLog = request.ptLog;
    return status;
}

// The data set's base data id and its engine country; -8619 for a country
// the engine does not serve, or, interactive, not the session's country.
StatusCode CheckCountry(VRCInstance &instance) {
    StatusCode status = KTCDF_GetBaseDataID(instance.ptCountryData, instance.sDataId, sizeof instance.sDataId);
    if (status < 0) return status;
    instance.dwEngineCountry = TOKIsoVal(instance.sDataId).dwEngineCountry;
    const bool served =
        instance.dwEngineCountry != KT_ENGINE_COUNTRY_NONE && instance.dwEngineCountry != KT_ENGINE_COUNTRY_NUL;
    const bool sessionCountry = instance.psCountryCode != nullptr && _StrICmp(instance.sDataId, instance.psCountryCode) == 0;
    if (!served || (instance.bInteractive != 0 && !sessionCountry))
        return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, "VRC: Country not supported", 1);
    return KT_OK;
}

StatusCode CreatePrompt(VRCInstance &instance) {
    instance.ppsPrompts = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *)));
    if (instance.ppsPrompts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate prompt", 1);
    instance.ppsPrompts[0] = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, kVrcPromptSize));
    if (instance.ppsPrompts[0] == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate prompt string", 1);
    _ResStringX(_ResModule("VRCText", KT_RES_KIND_NUMBER), 0, instance.ppsPrompts[0], kVrcPromptSize);
    instance.qwPromptCount = 1;
    instance.qwPromptSize = kVrcPromptSize;
    return KT_OK;
}

StatusCode OpenTokeniser(VRCInstance &instance) {
    TokOpenRequest request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = kTokVersion;
    request.tHeader.dwFunction = KT_TOK_OPEN;
    request.hSettingsIni = instance.hIni;
    request.psSettingsSection = instance.psSection;
    request.hLineSpecIni = instance.hSettingsIni != nullptr ? instance.hSettingsIni : instance.hIni;
    request.psLineSpecSection = instance.psSection;
    request.ptCountryData = instance.ptCountryData;
    request.dwEngineCountry = instance.dwEngineCountry;
    request.ptEngineLog = instance.ptEngineLog;
    request.dwCertified = instance.tSettings.bCertification;
    KTTOKAccess(&request.tHeader);
    instance.ptTokeniser = static_cast<TokeniserInstance *>(request.tHeader.pvInstance);
    StatusCode status = static_cast<StatusCode>(request.tHeader.iStatus);
    if (status < 0) return _ErrorSignal(status, "Unable to create tokeniser instance", 0);
    if (instance.dwEngineCountry != KT_ENGINE_COUNTRY_FRX) return KT_OK;
    TokPremiseLinesRequest lines{};
    lines.tHeader.qwSize = sizeof lines;
    lines.tHeader.dwVersion = kTokVersion;
    lines.tHeader.dwFunction = KT_TOK_FRENCH_PREMISE_LINES;
    lines.tHeader.pvInstance = instance.ptTokeniser;
    KTTOKAccess(&lines.tHeader);
    status = static_cast<StatusCode>(lines.tHeader.iStatus);
    if (status < 0) return status;
    instance.pdwFrenchPremiseLines = lines.pdwPremiseLines;
    return KT_OK;
}

StatusCode SendInitialise(VRCInstance &instance) {
    SendBuffer body;
    const StatusCode status = GetInitialiseBufferWriter()(&instance, body);
    if (status != KT_OK) return status;
    return TransactWithEngine(&instance, KT_VRG_MSG_INITIALISE, body.Data(), body.Position());
}

// Without a configuration environment from the caller the engine reads the
// application section of the main configuration file, as the batch API
// does: the tokeniser's postcode formats and the verification settings are
// kept there, and without them no postcode of the input is recognised. A
// file that cannot be read leaves every key at its default.
void UseMainConfiguration(VRCInstance &instance) {
    if (instance.hIni != nullptr) return;
    if (KTIniOpenEx(&instance.tOwnIni, gsIniDefault) != KT_OK) {
        KTIniCloseEx(&instance.tOwnIni);
        return;
    }
    KTStrCpyMax(instance.sOwnSection, gsIniSection, sizeof instance.sOwnSection);
    instance.hIni = &instance.tOwnIni;
    instance.psSection = instance.sOwnSection;
}

// Steps after the allocation; the first failure ends them.
StatusCode BuildInstance(VRCInstance &instance) {
    UseMainConfiguration(instance);
    KTIniModeEx(instance.hIni, 0);
    KTIniKeyPrefixEx(instance.hIni, nullptr);
    StatusCode status = OpenEngineLog(instance);
    if (status < 0) return status;
    if ((status = CheckCountry(instance)) != KT_OK) return status;
    if ((status = CreatePrompt(instance)) != KT_OK) return status;
    if ((status = CreateSettings(&instance)) != KT_OK) return status;
    if ((status = OpenTokeniser(instance)) != KT_OK) return status;
    if (instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_UPDATE &&
        instance.dwEngineCountry != KT_ENGINE_COUNTRY_GBR)
        return _ErrorSignal(KT_ERR_VRC_CLEANING_ACTION, "VRC: Invalid cleaning action for specified country", 1);
    return SendInitialise(instance);
}

}  // namespace

StatusCode OpenEngine(UFEngineOpenRequest *ptRequest) {
    KTRegisterLibrary("KTVRCLD", "1.00", ":60.17 :1.62.1.54");
    VRHInit();
    auto *instance = static_cast<VRCInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(VRCInstance)));
    StatusCode status;
    if (instance == nullptr) {
        status = _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate instance", 1);
    } else {
        instance->ptConnection = ptRequest->ptConnection;
        instance->tRecordBlocks.bActive = true;
        instance->ptCountryData = ptRequest->ptCountryData;
        instance->hIni = ptRequest->hIni;
        instance->psSection = ptRequest->psSection;
        instance->hSettingsIni = ptRequest->hEngineIni;
        instance->psCountryCode = ptRequest->psCountryCode;
        instance->qwStartupFlags = ptRequest->qwStartupFlags;
        instance->bInteractive = ptRequest->qwEngineId == KT_UF_ENGINE_VERIFY ? 1 : 0;
        status = BuildInstance(*instance);
    }
    // Handed back also after a failure, for CloseEngine to release; with no
    // place to hand it to, it is released here.
    if (ptRequest->ppvInstance != nullptr) {
        *ptRequest->ppvInstance = instance;
    } else if (instance != nullptr) {
        CloseEngine(instance);
    }
    return status;
}

StatusCode CloseEngine(VRCInstance *ptInstance) {
    // A search not ended by EndSearch still holds its matches.
    DestroyMatches(ptInstance);
    if (ptInstance->ptEngineLog != nullptr) {
        ElgRequest request{};
        request.qwSize = sizeof request;
        request.dwVersion = KT_ELG_VERSION;
        request.dwFunction = KT_ELG_CLOSE;
        request.ptLog = ptInstance->ptEngineLog;
        const StatusCode status = KTELGAccess(&request);
        if (status < 0) _ErrorSignal(status, "ELG: Logging instance not successfully destroyed.", 0);
    }
    if (ptInstance->ptTokeniser != nullptr) {
        TokRequest request{};
        request.qwSize = sizeof request;
        request.dwVersion = kTokVersion;
        request.dwFunction = KT_TOK_CLOSE;
        request.pvInstance = ptInstance->ptTokeniser;
        KTTOKAccess(&request);
        if (request.iStatus < 0)
            _ErrorSignal(static_cast<StatusCode>(request.iStatus), "Tokeniser not successfully destroyed. Ignoring", 0);
    }
    // The prompt array has one entry, set or still NULL.
    if (ptInstance->ppsPrompts != nullptr) KTFreeFixed(ptInstance->ppsPrompts[0]);
    KTFreeFixed(ptInstance->ppsPrompts);
    DestroySettings(&ptInstance->tSettings);
    KTFreeFixed(ptInstance->pbyReceive);
    DestroySearchKeeps(ptInstance);
    KTFreeFixed(ptInstance->pbyChunks);
    kt::store::DrainRecycler(&ptInstance->tRecordBlocks);
    KTIniCloseEx(&ptInstance->tOwnIni);
    KTFreeFixed(ptInstance);
    return KT_OK;
}

}  // namespace kt::vrc
