// The instance's data sources: the connection's current data set as
// housekeeping gives it, and the opening of the sources in their order.
#include "verify/engine/engine_sources.h"

#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_glue.h"
#include "kt_status_house.h"
#include "kt_string.h"
#include "kt_vru.h"
#include "messaging/comms_calls.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {
namespace {

// Finds the connection's current data set through housekeeping and opens the data sources that the
// settings call for. The data set's location is copied into the instance first, and its record is
// then handed to each open call. Opening starts by closing whatever was open, so it can be
// repeated on the same instance. The first failing step ends the sequence and its status is
// returned.
constexpr uint32_t kSourcesDataSetGetVersion = 11;

// KTHouseAccess request 12 on the connection's housekeeping instance.
StatusCode SourcesQueryDataSet(CommsConnection *connection, DataFileDetails *details, void **dataSetRecord) {
    HouseInstance *house = nullptr;
    StatusCode status = KTHsg_GetServerInstance(connection, &house);
    if (status != KT_OK) return status;
    // The call can succeed and still yield no instance, so that case gets an error of its own
    // before the request is built.
    if (house == nullptr) return KT_ERR_HOUSE_NO_INSTANCE;
    HouseRequest get{};
    get.qwSize = sizeof get;
    get.dwVersion = kSourcesDataSetGetVersion;
    get.dwFunction = KT_HOUSE_DATA_SET_GET;
    get.pvInstance = house;
    // Slot 3 carries the address of the caller's details for housekeeping to fill; the data set
    // record comes back in slot 0.
    get.aSlot[3] = kt::comms::Slot(details);
    status = KTHouseAccess(&get);
    if (status != KT_OK) return status;
    *dataSetRecord = reinterpret_cast<void *>(static_cast<uintptr_t>(get.aSlot[0]));
    return KT_OK;
}

// Closes every open source; each handle becomes none.
void SourcesCloseAll(EngineInstance *instance) {
    // Each guard reflects what was really opened, so this also works on an instance with no
    // sources open or only some of them.
    if (instance->settings.suppressionCount > 0) CloseSuppressionOverlay(instance);
    if (instance->sources.uspsOpened != 0) {
        VRURequest close;
        VRUBuildClose(&close);
        KTVRUAccess(&close);
        // Without this reset the next close would send a second close request for a component that
        // is no longer open.
        instance->sources.uspsOpened = 0;
    }
    CloseMorvaneAPI(instance, 0);
    CloseMorvaneAPI(instance, 1);
    CloseSieveAPI(instance);
    if (instance->sources.store != nullptr) CloseDataAPI(&instance->sources.store);
}

// uspsOpened is set only after the open succeeds, so a failed open leaves nothing for the close
// functions to undo.
StatusCode SourcesOpenUsps(EngineInstance *instance) {
    VRURequest open;
    VRUBuildOpen(&open, &instance->settings.usaCertified);
    const StatusCode status = KTVRUAccess(&open);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Unable to open USPS component", 0);
    instance->sources.uspsOpened = 1;
    return KT_OK;
}

}  // namespace

// Only the outcome of the query matters; details and record are dropped. Whatever the query's
// failure status was, the caller gets KT_ERR_HOUSE_NO_INSTANCE.
StatusCode CheckDataSetSelected(CommsConnection *connection) {
    DataFileDetails details{};
    void *record = nullptr;
    if (SourcesQueryDataSet(connection, &details, &record) != KT_OK) {
        return _ErrorSignal(KT_ERR_HOUSE_NO_INSTANCE, "VOV: No data set selected on the connection", 1);
    }
    return KT_OK;
}

StatusCode GetDataSetLocation(CommsConnection *connection, EngineInstance *instance, void **dataSetRecord) {
    DataFileDetails details{};
    *dataSetRecord = nullptr;
    // On failure the instance's location fields keep their earlier values and the caller's record
    // stays null.
    const StatusCode status = SourcesQueryDataSet(connection, &details, dataSetRecord);
    if (status != KT_OK) return _ErrorSignal(status, nullptr, 0);
    KTStrCpyMax(instance->dataId, details.sDataId, sizeof instance->dataId);
    KTStrCpyMax(instance->dataDirectory, details.sDirectory, sizeof instance->dataDirectory);
    KTStrCpyMax(instance->indexBaseName, details.sFileName, sizeof instance->indexBaseName);
    KTStrCpyMax(instance->additionalSets, details.sOtherAds, sizeof instance->additionalSets);
    KTStrCpyMax(instance->declaredSets, details.sAdsFiles, sizeof instance->declaredSets);
    // Kept as a bare pointer beside the copied texts; the release of the instance zeroes it
    // without freeing it.
    instance->dataSetRecord = *dataSetRecord;
    return KT_OK;
}

// On a failure part way, the sources already opened stay open and are closed by the next call here
// or by the release of the instance.
StatusCode OpenDataSources(EngineInstance *instance) {
    SourcesCloseAll(instance);
    void *record = nullptr;
    StatusCode status = GetDataSetLocation(instance->connection, instance, &record);
    if (status != KT_OK) return status;
    status = OpenDataAPI(instance, record);
    if (status != KT_OK) return status;
    status = OpenSieveAPI(instance, record);
    if (status != KT_OK) return status;
    // The dictionaries are opened only when a stage uses them, so code that relies on them has to
    // check the same setting.
    if (instance->settings.stagesUseDictionary != 0) {
        status = OpenMorvane(instance, record);
        if (status != KT_OK) return status;
    }
    // Needs both the USA as country and the certified setting; either one alone leaves the
    // component closed.
    if (instance->settings.country == kCountryUsa && instance->settings.certified != 0) {
        status = SourcesOpenUsps(instance);
        if (status != KT_OK) return status;
    }
    if (instance->settings.suppressionCount > 0) status = OpenSuppressionOverlay(instance, record);
    return status;
}

// The name settings come first, and if they fail the scoring threshold is not set.
StatusCode InitialiseScoringSettings(EngineInstance *instance) {
    const StatusCode status = CreateNameSettings(instance);
    if (status != KT_OK) return status;
    return SetScoringThreshold(instance, 0);
}

}  // namespace kt::engine
