// KTHouseAccess code 20 (KTHsv_GetDataFileDetails): the short description of
// one data file of a data set: an overlay data file (kind 2), an additional
// data set (kind 4) or an external data module (kind 8).
//
// Fields: 0 data reference; 1 file name; 2 kind flags; 3 DataFileDescription*
// to fill.
#include "housekeeping/house_internal.h"

extern "C" KT_API void KTHsv_GetDataFileDetails(HouseRequest *ptRequest) {
    const char *reference = reinterpret_cast<const char *>(ptRequest->aSlot[0]);
    const char *name = reinterpret_cast<const char *>(ptRequest->aSlot[1]);
    const uint64_t kind = ptRequest->aSlot[2];
    DataFileDescription scratch{};
    auto *description = reinterpret_cast<DataFileDescription *>(ptRequest->aSlot[3]);
    if (description == nullptr) description = &scratch;

    DataFileDetails details{};
    kt::house::LocateDataSet(reference != nullptr ? reference : "", &details);
    IniEnv env{};
    DataSetRecord *dataSet = nullptr;
    const StatusCode status = kt::house::ReadDataFileDescription(&dataSet, description, &details, name, kind, &env);
    KTIniCloseEx(&env);
    KTDataSetDelete(dataSet);
    ptRequest->iStatus = status;
}
