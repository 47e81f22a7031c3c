// The session operations on engines: Engines lists the engines that serve
// the session's data set, Engine describes one of them, SetEngine closes
// the current engine and opens a listed one.
#include <cstdio>

#include "capture/records/uf_engine.h"
#include "capture/records/uf_engine_switch.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

// Room that Engines keeps in the engine list: one entry per id polled.
constexpr uint64_t kSelectListRoom = 5;
constexpr uint64_t kSelectFirstPolled = 1;

// Asks engine id whether it serves the session's data set; the name buffer
// may be null when only polling. Answers true when the status is 0 and the
// engine is available; the reply stays in info.
bool SelectAskEngine(UFInstance *session, uint64_t id, char *nameBuffer, uint32_t nameSize,
                     UFEngineInfoRequest &info) {
    info = UFEngineInfoRequest{};
    InitEngineRequest(&info.tHeader, KT_UFE_INFO_SIZE, KT_UFE_ENGINE_INFO);
    info.psCountryCode = session->sCountryCode;
    info.psNameBuffer = nameBuffer;
    info.dwNameSize = nameBuffer != nullptr ? nameSize : 0;
    KTUFTemplateAPI(&info.tHeader, id);
    return info.tHeader.iStatus == KT_OK && info.dwAvailable != 0;
}

StatusCode SelectNotServed(UFInstance *session) {
    return _ErrorSignal(KT_ERR_UF_COUNTRY_NOT_SERVED, session->sCountryCode, 1);
}

// An index past the engine list names no engine: the caller's index is
// wrong, whatever the engines serve.
StatusCode SelectBadIndex(uint64_t index) {
    char detail[48];
    std::snprintf(detail, sizeof detail, "Engine index %llu", static_cast<unsigned long long>(index));
    return _ErrorSignal(KT_ERR_UF_BAD_ENGINE_INDEX, detail, 1);
}

}  // namespace

uint64_t EngineListCount(const UFInstance *session) {
    if (session->pdwEngines == nullptr) return 0;
    uint64_t count = 0;
    while (count < session->dwEngineRoom && session->pdwEngines[count] != 0) ++count;
    return count;
}

StatusCode UFGetEngines(UFInstance *session, UFGetEnginesRequest *request) {
    request->dwCount = 0;
    // Forget the old list first, so that a failure below leaves it empty.
    for (uint64_t i = 0; session->pdwEngines != nullptr && i < session->dwEngineRoom; ++i)
        session->pdwEngines[i] = 0;
    if (session->dwEngineRoom < kSelectListRoom) {
        void *grown = _ReAllocFixed(session->pdwEngines, KT_ALLOC_ZERO, kSelectListRoom * sizeof(uint64_t));
        if (grown == nullptr)
            return FinishRequest(&request->tHeader, _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating engine array", 1));
        session->pdwEngines = static_cast<uint64_t *>(grown);
        for (uint64_t i = session->dwEngineRoom; i < kSelectListRoom; ++i) session->pdwEngines[i] = 0;
        session->dwEngineRoom = kSelectListRoom;
    }
    uint32_t count = 0;
    for (uint64_t id = kSelectFirstPolled; id <= kLastEngineId; ++id) {
        UFEngineInfoRequest info;
        if (SelectAskEngine(session, id, nullptr, 0, info)) session->pdwEngines[count++] = id;
    }
    request->dwCount = count;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetEngine(UFInstance *session, UFGetEngineRequest *request) {
    if (request->dwIndex >= EngineListCount(session))
        return FinishRequest(&request->tHeader, SelectBadIndex(request->dwIndex));
    const uint64_t id = session->pdwEngines[request->dwIndex];
    UFEngineInfoRequest info;
    if (!SelectAskEngine(session, id, request->psNameBuffer, request->dwNameSize, info))
        return FinishRequest(&request->tHeader, SelectNotServed(session));
    request->dwProperty = info.dwProperty;
    request->dwEngineId = static_cast<uint32_t>(id);
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFSetEngine(UFInstance *session, UFSetEngineRequest *request) {
    // An index outside the list is refused before the current engine is
    // touched, so that a bad choice leaves the session as it was.
    if (request->qwIndex >= EngineListCount(session))
        return FinishRequest(&request->tHeader, SelectBadIndex(request->qwIndex));

    StatusCode status = DestroySearchEngine(session);
    request->tHeader.iStatus = status;
    if (session->sCountryCode[0] == '\0')
        return FinishRequest(&request->tHeader, _ErrorSignal(KT_ERR_UF_FUNCTION_FORWARDED, "", 1));
    session->dwCurrentEngineID = session->pdwEngines[request->qwIndex];
    if (status != KT_OK) return FinishRequest(&request->tHeader, status);

    CountryData *country = session->hCDF;
    UFEngineOpenRequest open{};
    InitEngineRequest(&open.tHeader, KT_UFE_OPEN_SIZE, KT_UFE_OPEN_ENGINE, KT_UFE_OPEN_VERSION);
    open.ppvInstance = &session->pvEngineInstance;
    open.ptConnection = session->hComms;
    open.ptCountryData = country;
    open.qwStartupFlags = session->dwStartupFlags;
    open.psCountryCode = session->sCountryCode;
    open.pfnCallUserCallback = reinterpret_cast<UFEngineHostFn>(static_cast<UFCallUserCallbackFn>(CallUserCallback));
    open.pfnRelinquishCallback =
        reinterpret_cast<UFEngineHostFn>(static_cast<UFRelinquishCallbackFn>(RelinquishCallback));
    open.pvCallbackContext = session;
    open.ppsPOBoxes = session->ppsPOBoxes;
    open.dwPOBoxCount = session->dwPOBoxCount;
    open.qwOpenValue = session->dwOpenValue;
    open.dwSV1NoShowCount = country != nullptr ? KTCDF_SV1NoShowCount(country) : 0;
    open.pvSV1NoShowLevels = country != nullptr ? KTCDF_SV1NoShowLevels(country) : nullptr;
    open.dwExpandableRanges = country != nullptr ? KTCDF_ExpandableRanges(country) : 0;
    open.hIni = session->hSettingsIni;
    open.hEngineIni = session->hEngineIni;
    open.psSection = session->sSettingsSection;
    open.pvStepLevelHead = &session->tStepLevelHead;
    open.qwSetEngineValue = request->qwValue;
    // The session keeps no layout records yet, so there is no layout name to
    // hand over; no engine reads it.
    open.psLayoutName = nullptr;
    open.qwEngineId = session->dwCurrentEngineID;
    KTUFTemplateAPI(&open.tHeader, session->dwCurrentEngineID);
    status = static_cast<StatusCode>(open.tHeader.iStatus);
    return FinishRequest(&request->tHeader, status < 0 ? status : KT_OK);
}

}  // namespace kt::capture
