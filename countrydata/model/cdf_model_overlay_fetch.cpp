// The one call of the model into the Overlay client: initialise the data
// id's Overlay client instance and list its sets (KTDCPApi code 8), and
// shut that instance down when the handle is deleted (code 1).
#include <cstdint>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "kt_general.h"
#include "kt_overlay.h"

namespace kt::cdf {

StatusCode FetchOverlaySets(CountryData *cd) {
    if (cd->pvConnection == nullptr) return KT_OK;
    OverlayRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_DCP_INIT_LIST;
    request.pvHandle = cd->pvConnection;
    request.aSlot[0] = reinterpret_cast<uintptr_t>(cd->sDataId);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(cd->sCallerLanguage);
    request.aSlot[2] = reinterpret_cast<uintptr_t>(cd);
    request.aSlot[3] = reinterpret_cast<uintptr_t>(&StoreOverlaySets);
    const StatusCode status = KTDCPApi(&request);
    cd->pvOverlayClient = reinterpret_cast<void *>(static_cast<uintptr_t>(request.aSlot[4]));
    return status;
}

void CloseOverlayClient(CountryData *cd) {
    if (cd->pvOverlayClient == nullptr) return;
    OverlayRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_DCP_SHUTDOWN;
    request.pvHandle = cd->pvOverlayClient;
    cd->pvOverlayClient = nullptr;
    if (KTDCPApi(&request) != KT_OK) {
        _ErrorSignal(static_cast<StatusCode>(request.iStatus), "CDF: Error while removing Overlay instance. Ignoring", 1);
    }
}

}  // namespace kt::cdf
