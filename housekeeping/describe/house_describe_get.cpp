// KTHouseAccess code 12 (KTHsv_DataSetGet): the data set object, data path
// and file details of a data set, for the server glues that open data sets.
//
// Fields: 0 out: DataSetRecord*; 1 out: data path (char*); 2 flags (bit 0
// from version 8: a new data set object for the reference, owned by the
// caller; bit 2 from version 5: read the instance's data set again);
// 3 DataFileDetails* or NULL (read from version 6 on; versions below 11 see
// the shorter layout); 4 data reference (read with bit 0).
#include "housekeeping/describe/house_describe_internal.h"
#include "housekeeping/house_internal.h"
#include "kt_status_house.h"

namespace {

constexpr uint64_t kFlagNewObject = 0x1;
constexpr uint64_t kFlagReread = 0x4;
constexpr uint32_t kFirstDetailsVersion = 6;
constexpr uint32_t kFirstRereadVersion = 5;
constexpr uint32_t kFirstNewObjectVersion = 8;
constexpr uint32_t kShortDetailsVersion = 9;
constexpr uint32_t kWholeDetailsVersion = 11;
constexpr uint32_t kFirstPathVersion = 4;

// A data set object of its own for the caller.
StatusCode GetNewObject(HouseRequest *request, DataFileDetails *details) {
    const char *reference = reinterpret_cast<const char *>(request->aSlot[4]);
    kt::house::LocateDataSet(reference != nullptr ? reference : "", details);
    DataSetInfo info{};
    DataSetRecord *dataSet = nullptr;
    const StatusCode status =
        kt::house::ReadDataSetInfo(static_cast<HouseInstance *>(request->pvInstance), &dataSet, &info, details);
    request->aSlot[0] = reinterpret_cast<uint64_t>(dataSet);
    request->aSlot[1] = 0;
    return status;
}

// The instance's current data set, read again first when asked.
StatusCode GetInstanceObject(HouseRequest *request, HouseInstance *instance, DataFileDetails *callerDetails,
                             DataFileDetails *local) {
    const uint32_t version = request->dwVersion;
    StatusCode status = KT_OK;
    if (version >= kFirstRereadVersion && (request->aSlot[2] & kFlagReread) != 0) {
        const DataSetInfo current = instance->tInfo;
        kt::house::LocateDataSet(current.sDataId, &instance->tDetails);
        KTDataSetDelete(instance->ptDataSet);
        instance->ptDataSet = nullptr;
        status = kt::house::ReadDataSetInfo(instance, &instance->ptDataSet, &instance->tInfo, &instance->tDetails);
    }
    request->aSlot[0] = reinterpret_cast<uint64_t>(instance->ptDataSet);
    if (callerDetails != nullptr && version >= kWholeDetailsVersion) {
        *callerDetails = instance->tDetails;
        request->aSlot[1] = 0;
    } else if (callerDetails != nullptr) {
        // Converted at the end; versions 9 and 10 get no data path.
        *local = instance->tDetails;
        if (version >= kShortDetailsVersion) {
            request->aSlot[1] = 0;
        } else {
            request->aSlot[1] = reinterpret_cast<uint64_t>(instance->tInfo.sDataPath);
        }
    } else if (version >= kFirstPathVersion) {
        request->aSlot[1] = reinterpret_cast<uint64_t>(instance->tInfo.sDataPath);
    }
    return status;
}

}  // namespace

extern "C" KT_API void KTHsv_DataSetGet(HouseRequest *ptRequest) {
    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    const uint32_t version = ptRequest->dwVersion;
    auto *callerDetails =
        version >= kFirstDetailsVersion ? reinterpret_cast<DataFileDetails *>(ptRequest->aSlot[3]) : nullptr;
    DataFileDetails local{};
    DataFileDetails *chosen = version >= kWholeDetailsVersion && callerDetails != nullptr ? callerDetails : &local;

    StatusCode status;
    if (version >= kFirstNewObjectVersion && (ptRequest->aSlot[2] & kFlagNewObject) != 0) {
        status = GetNewObject(ptRequest, chosen);
    } else if (instance == nullptr) {
        status = KT_ERR_HOUSE_NO_INSTANCE;
    } else {
        status = GetInstanceObject(ptRequest, instance, callerDetails, &local);
    }
    if (callerDetails != nullptr && chosen == &local) kt::house::ConvertDataFileDetails(callerDetails, &local, version);
    ptRequest->iStatus = status;
}
