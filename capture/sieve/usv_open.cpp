// OpenEngine, CloseEngine and EngineInfo of the drill-down client: the open
// message 1200 built from the open request and the country data, sent as a
// transaction whose status is the data set's capability word.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "capture/sieve/usv_instance.h"
#include "drilldown/sig_messages.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"
#include "messaging/comms_calls.h"

namespace kt::capture::sieve {
namespace {

// Starts and ends a client instance against the server and describes the engine to callers.
// OpenEngine allocates the instance, encodes the request into a body, sends it, and fills in and
// hands over the instance once the server has accepted. The non-negative status of that exchange
// is kept as the country flags, which later decide the search modes on offer. CloseEngine takes
// back what OpenEngine handed out, while EngineInfo needs no instance.
constexpr size_t kUsvCountryChars = 3;
constexpr size_t kUsvEngineNameChars = 99;

// The 1200 body: country code, data language, the levels not shown at
// stage one, the expandable-ranges value and the data set's PO box texts.
StatusCode UsvBuildOpenBody(const UFEngineOpenRequest &request, kt::WireString *out) {
    sig::OpenBody body;
    const char *country = request.psCountryCode != nullptr ? request.psCountryCode : "";
    // The length is bounded, so a code of three characters needs no NUL, and a longer text such as
    // "GBRX" goes out as "GBR".
    body.database.assign(country, strnlen(country, kUsvCountryChars));
    body.value = request.ptCountryData != nullptr
                     ? static_cast<uint16_t>(KTCDF_DataInfo(request.ptCountryData, nullptr, nullptr))
                     : 0;
    const auto *levels = static_cast<const int32_t *>(request.pvSV1NoShowLevels);
    // A null array counts as empty whatever count comes with it, and entries past 65535 are left
    // out. The PO box texts below follow the same rule.
    const uint32_t levelCount = levels != nullptr ? std::min<uint32_t>(request.dwSV1NoShowCount, UINT16_MAX) : 0;
    body.noShowLevels.reserve(levelCount);
    for (uint32_t n = 0; n < levelCount; ++n) body.noShowLevels.push_back(static_cast<uint16_t>(levels[n]));
    body.poBoxValue = static_cast<uint16_t>(request.dwExpandableRanges);
    const uint32_t boxCount =
        request.ppsPOBoxes != nullptr ? std::min<uint32_t>(request.dwPOBoxCount, UINT16_MAX) : 0;
    body.poBoxStrings.reserve(boxCount);
    // A null text is sent as an empty one, so the texts after it keep their positions.
    for (uint32_t n = 0; n < boxCount; ++n)
        body.poBoxStrings.emplace_back(request.ppsPOBoxes[n] != nullptr ? request.ppsPOBoxes[n] : "");
    return sig::EncodeOpen(body, KT_SIG_MSG_VERSION, out);
}

// Sends the body as a transaction without reply callback: the glue answers
// 1200 with its status alone.
StatusCode UsvSendOpen(CommsConnection *connection, const kt::WireString &body) {
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(connection);
    request.aSlot[3] = KT_SIG_MSG_OPEN;
    request.aSlot[4] = body.size();
    request.aSlot[5] = comms::Slot(body.data());
    request.aSlot[7] = KT_SIG_MSG_VERSION;
    return KTComms(&request);
}

}  // namespace

StatusCode OpenEngine(UFEngineOpenRequest *request) {
    if (request->ppvInstance == nullptr) return KT_ERR_UF_NO_ENGINE;
    // Allocated before anything is sent, so running out of memory here leaves no open on the
    // server. Each early return below frees it and leaves *ppvInstance untouched.
    kt::UniquePtr<SieveClientInstance> instance;
    if (kt::NoMemoryStatus([&] { instance = kt::MakeUnique<SieveClientInstance>(); }) != KT_OK) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Cannot allocate initialisation instance", 1);
    }
    RegisterSieveClient();

    kt::WireString body;
    // A body that memory cannot hold is signalled here, with its own text.
    StatusCode status = kt::NoMemoryStatus([&] { return UsvBuildOpenBody(*request, &body); });
    if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(status, "allocating send buffer", 1);
    if (status != KT_OK) return status;
    status = UsvSendOpen(request->ptConnection, body);
    // Here a positive status is a success too, so the test is for negative values and not for
    // KT_OK.
    if (status < 0) return status;

    instance->dwCountryFlags = static_cast<uint64_t>(status);
    instance->hComms = request->ptConnection;
    if (request->psCountryCode != nullptr)
        std::memcpy(instance->sCountryCode, request->psCountryCode, strnlen(request->psCountryCode, kUsvCountryChars));
    instance->pfnCallUserCallback = reinterpret_cast<UFCallUserCallbackFn>(request->pfnCallUserCallback);
    instance->pfnRelinquishCallback = reinterpret_cast<UFRelinquishCallbackFn>(request->pfnRelinquishCallback);
    instance->pvCallbackContext = request->pvCallbackContext;
    instance->hCDF = request->ptCountryData;
    instance->dwStartupFlags = request->qwStartupFlags;
    instance->ptStepLevelHead = static_cast<StepLevelHead *>(request->pvStepLevelHead);
    instance->bHandling = 1;
    // With no stage set, GetPrompt hands out no lines.
    instance->wStage = kUsvStageNone;
    *request->ppvInstance = instance.release();
    return KT_OK;
}

// The results and step levels are reached through the instance, so they go first. The reference is
// dangling once this returns.
StatusCode CloseEngine(SieveClientInstance &instance) {
    FreeResultStack(instance);
    if (instance.ptStepLevelHead != nullptr) ResetStepLevels(instance.ptStepLevelHead);
    kt::KernelDelete<SieveClientInstance>()(&instance);
    return KT_OK;
}

StatusCode EngineInfo(UFEngineInfoRequest *request) {
    request->dwAvailable = 1;
    request->qwExtra = 0;
    request->dwProperty = KT_UF_PROPERTY_SIEVE;
    if (request->psNameBuffer != nullptr && request->dwNameSize != 0) {
        RegisterSieveClient();
        const kt::String name = SieveText(kUsvTextEngineName);
        // One byte is kept for the NUL: a buffer of 10 takes at most 9 characters. The test for
        // size 0 above keeps this subtraction from wrapping.
        const size_t n = std::min<size_t>({name.size(), kUsvEngineNameChars, request->dwNameSize - size_t{1}});
        std::memcpy(request->psNameBuffer, name.data(), n);
        request->psNameBuffer[n] = '\0';
    }
    return KT_OK;
}

}  // namespace kt::capture::sieve
