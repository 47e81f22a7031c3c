// The session's value handlers: Nop, the engine's options, the threshold
// and settings block, the connection handles, the IO-reset flag and the US
// pre-processor lists of the data set.
#include <cstring>

#include "capture/records/uf_engine.h"
#include "capture/uf_session.h"
#include "kt_house.h"
#include "kt_house_client.h"

namespace kt::capture {

namespace {

// Version of the housekeeping request that resets the server's IO.
constexpr uint32_t kValuesIOResetVersion = 9;
// The option whose value is the drill-down search mode.
constexpr const char *kValuesSearchModeOption = "Search mode";
// The drill-down engine's option index of its search mode.
constexpr uint64_t kValuesSieveModeOption = 1;

// The session's settings block as the engine protocol carries it.
UFEngineSettings ValuesSessionSettings(const UFInstance *session) {
    return UFEngineSettings{session->dwThreshold, session->dwTimeout, session->dwFuzzyness, session->dwSVMode};
}

void ValuesStoreSettings(UFInstance *session, const UFEngineSettings &settings) {
    session->dwThreshold = settings.qwThreshold;
    session->dwTimeout = settings.qwTimeout;
    session->dwFuzzyness = settings.qwFuzziness;
    session->dwSVMode = settings.qwMode;
}

// Sends GetSettings or SetSettings with the session's block and mask word;
// what the engine writes lands in the session. Answers the engine's status.
StatusCode ValuesSettingsExchange(UFInstance *session, uint32_t code) {
    UFEngineSettings settings = ValuesSessionSettings(session);
    UFEngineSettingsRequest exchange{};
    InitEngineRequest(&exchange.tHeader, KT_UFE_SETTINGS_SIZE, code);
    exchange.ptSettings = &settings;
    exchange.pqwSupportedMask = &session->dwSettingsMask;
    const StatusCode status = SendEngineRequest(session, &exchange.tHeader);
    ValuesStoreSettings(session, settings);
    return status;
}

// Gives the session's block and mask to the caller's pointers, when given.
void ValuesCopySettingsOut(const UFInstance *session, UFSettingsRequest *request) {
    if (request->ptSettings != nullptr) *request->ptSettings = ValuesSessionSettings(session);
    if (request->pqwMask != nullptr) *request->pqwMask = session->dwSettingsMask;
}

}  // namespace

StatusCode UFNop(UFInstance *, UFNopRequest *request) {
    request->qwZero = 0;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetOptions(UFInstance *session, UFOptionsRequest *request) {
    request->tHeader.pvInstance = session;
    ForwardToEngine(&request->tHeader, true);
    const auto status = static_cast<StatusCode>(request->tHeader.iStatus);
    if (status != KT_OK || request->ptOptions == nullptr) return status;
    for (uint64_t n = 0; n < request->qwCount; ++n) {
        const UFEngineOption &option = request->ptOptions[n];
        if (option.psGroup != nullptr && std::strcmp(option.psGroup, kValuesSearchModeOption) == 0) {
            session->dwSVMode = static_cast<uint32_t>(option.dwValue);
            break;
        }
    }
    return status;
}

StatusCode UFSetOption(UFInstance *session, UFSetOptionRequest *request) {
    if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE && request->qwIndex == kValuesSieveModeOption) {
        session->dwSVMode = request->qwValue;
    }
    request->tHeader.pvInstance = session;
    ForwardToEngine(&request->tHeader, true);
    return static_cast<StatusCode>(request->tHeader.iStatus);
}

StatusCode UFSetThreshold(UFInstance *session, UFThresholdRequest *request) {
    session->dwThreshold = request->qwThreshold;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetThreshold(UFInstance *session, UFThresholdRequest *request) {
    request->qwThreshold = session->dwThreshold;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetSettings(UFInstance *session, UFSettingsRequest *request) {
    // An engine that names no settings leaves the mask at 0, not at what an
    // earlier engine wrote.
    session->dwSettingsMask = 0;
    const StatusCode status = ValuesSettingsExchange(session, KT_UFE_GET_SETTINGS);
    ValuesCopySettingsOut(session, request);
    return FinishRequest(&request->tHeader, status);
}

StatusCode UFSetSettings(UFInstance *session, UFSettingsRequest *request) {
    if (request->ptSettings != nullptr) ValuesStoreSettings(session, *request->ptSettings);
    const StatusCode status = ValuesSettingsExchange(session, KT_UFE_SET_SETTINGS);
    ValuesCopySettingsOut(session, request);
    return FinishRequest(&request->tHeader, status);
}

StatusCode UFGetComms(UFInstance *session, UFHandlesRequest *request) {
    request->ptConnection = session->hComms;
    request->ptServerIni = &session->tServerIniCache.tEnv;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetHandles(UFInstance *session, UFHandlesRequest *request) {
    request->ptConnection = session->hComms;
    request->ptServerIni = &session->tServerIniCache.tEnv;
    request->ptCountryData = session->hCDF;
    request->pvHouse = session->hHouse;
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFGetIOFlag(UFInstance *session, UFValueRequest *request) {
    request->dwValue = static_cast<uint32_t>(session->dwIOFlag);
    return FinishRequest(&request->tHeader, KT_OK);
}

StatusCode UFIOReset(UFInstance *session, UFIOResetRequest *request) {
    if (request->qwLocalOnly != 0) {
        session->dwIOFlag = 1;
        return FinishRequest(&request->tHeader, KT_OK);
    }
    // The server decides whether this connection may reset it; a refusal is
    // the answer and the session's flag stays as it was.
    HouseRequest reset{};
    reset.qwSize = sizeof reset;
    reset.dwVersion = kValuesIOResetVersion;
    reset.dwFunction = KT_HOUSE_FORCE_IO_RESET;
    reset.pvInstance = session->hHouse;
    KTHouse(&reset);
    return FinishRequest(&request->tHeader, static_cast<StatusCode>(reset.iStatus));
}

StatusCode UFGetUSALists(UFInstance *session, UFUsaListsRequest *request) {
    request->phStreetDesc = nullptr;
    request->phSubPremDesc = nullptr;
    if (session->hCDF != nullptr) {
        KTCDF_GetUsaPreProcessorLists(session->hCDF, &request->phStreetDesc, &request->phSubPremDesc);
    }
    return FinishRequest(&request->tHeader, KT_OK);
}

}  // namespace kt::capture
