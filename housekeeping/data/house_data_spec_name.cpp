// Code 3, KTHsv_DataSpecName: the full name, without extension, of a data
// set's files, found by the data set locator.
#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

namespace {

// Request fields of code 3.
constexpr int kReference = 0;
constexpr int kFileName = 1;

}  // namespace

extern "C" KT_API void KTHsv_DataSpecName(HouseRequest *ptRequest) {
    ptRequest->aSlot[kFileName] = 0;
    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    if (instance == nullptr) {
        ptRequest->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return;
    }
    kt::house::ClearResults(instance);
    const char *reference = reinterpret_cast<const char *>(ptRequest->aSlot[kReference]);
    DataFileDetails details{};
    kt::house::LocateDataSet(reference != nullptr ? reference : "", &details);
    char name[KT_PATH_SIZE];
    KTCreateFileName(name, details.sDirectory, details.sFileName, nullptr);
    const StatusCode status = kt::house::AddResult(instance, name, "Failed to allocate string");
    if (status == KT_OK) ptRequest->aSlot[kFileName] = reinterpret_cast<uint64_t>(instance->ppsResults[0]);
    ptRequest->iStatus = status;
}
