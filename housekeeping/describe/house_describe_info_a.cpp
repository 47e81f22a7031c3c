// KTHouseAccess code 13 (KTHsv_DataSetInfoA): describe a data set, either
// into the instance (which then holds its data set object, description and
// file details) or without touching the instance.
//
// Fields: 0 data reference; 1 flags (bit 0 leave the instance alone, with
// bit 1 also only the version text); 2 DataSetInfo*; 3 DataFileDetails* or
// NULL (read from version 9 on; versions 9 and 10 see the shorter layout).
// kt-build: own-unit
#include <cstring>

#include "housekeeping/describe/house_describe_internal.h"
#include "housekeeping/house_internal.h"
#include "kt_status_house.h"
#include "kt_string.h"

namespace {

constexpr uint64_t kFlagKeepInstance = 0x1;
constexpr uint64_t kFlagVersionOnly = 0x2;
constexpr uint32_t kFirstDetailsVersion = 9;
constexpr uint32_t kWholeDetailsVersion = 11;

// Opens only the tree file: the version text, the kind and nothing else.
StatusCode DescribeVersionOnly(const DataFileDetails *details, DataSetInfo *info) {
    DataSetRecord *dataSet = nullptr;
    const StatusCode status =
        kt::house::OpenDataFileSpec(details, &dataSet, details->sDataId, KT_HOUSE_KIND_DATA_SET, nullptr);
    if (status != KT_OK) return status;
    info->qwFlags = KT_HOUSE_KIND_DATA_SET;
    info->sSpecFile[0] = '\0';
    info->sCopyright[0] = '\0';
    info->sFileDescription[0] = '\0';
    info->sFileType[0] = '\0';
    KTDataSetVer(dataSet, info->sVersion, sizeof info->sVersion);
    KTDataSetDelete(dataSet);
    return KT_OK;
}

StatusCode DescribeAside(const char *reference, uint64_t flags, DataSetInfo *info, DataFileDetails *details) {
    kt::house::LocateDataSet(reference, details);
    if ((flags & kFlagVersionOnly) != 0) return DescribeVersionOnly(details, info);
    DataSetRecord *dataSet = nullptr;
    const StatusCode status = kt::house::ReadDataSetInfo(nullptr, &dataSet, info, details);
    KTDataSetDelete(dataSet);
    return status;
}

StatusCode DescribeIntoInstance(HouseInstance *instance, const char *reference, DataSetInfo *info) {
    kt::house::LocateDataSet(reference, &instance->tDetails);
    KTDataSetDelete(instance->ptDataSet);
    instance->ptDataSet = nullptr;
    const StatusCode status =
        kt::house::ReadDataSetInfo(instance, &instance->ptDataSet, &instance->tInfo, &instance->tDetails);
    if (status == KT_OK) *info = instance->tInfo;
    return status;
}

}  // namespace

extern "C" KT_API void KTHsv_DataSetInfoA(HouseRequest *ptRequest) {
    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    const char *reference = reinterpret_cast<const char *>(ptRequest->aSlot[0]);
    if (reference == nullptr) reference = "";
    const uint64_t flags = ptRequest->aSlot[1];
    DataSetInfo scratch{};
    auto *info = reinterpret_cast<DataSetInfo *>(ptRequest->aSlot[2]);
    if (info == nullptr) info = &scratch;
    const uint32_t version = ptRequest->dwVersion;
    auto *callerDetails =
        version >= kFirstDetailsVersion ? reinterpret_cast<DataFileDetails *>(ptRequest->aSlot[3]) : nullptr;

    // Callers of versions 9 and 10 hold the shorter record: fill a whole
    // one here and convert it at the end.
    DataFileDetails local{};
    DataFileDetails *chosen = version >= kWholeDetailsVersion && callerDetails != nullptr ? callerDetails : &local;
    info->sDataId[0] = '\0';
    chosen->qwReserved = 0;

    StatusCode status;
    if ((flags & kFlagKeepInstance) != 0) {
        status = DescribeAside(reference, flags, info, chosen);
    } else if (instance == nullptr) {
        status = KT_ERR_HOUSE_NO_INSTANCE;
    } else {
        status = DescribeIntoInstance(instance, reference, info);
        // The details handed back are the instance's.
        if (version >= kWholeDetailsVersion && callerDetails != nullptr) {
            *callerDetails = instance->tDetails;
        } else {
            local = instance->tDetails;
        }
    }
    if (callerDetails != nullptr && chosen == &local) kt::house::ConvertDataFileDetails(callerDetails, &local, version);
    if (status != KT_OK && info->sDataId[0] == '\0') {
        kt::house::DataIdOfReference(reference, info->sDataId, sizeof info->sDataId);
    }
    ptRequest->iStatus = status;
}
