// Fetching and releasing the CDF environment of a handle through the
// housekeeping client (KTHouse codes 6, 8 and 5) and the client ini cache.
#include "countrydata/cdf_house.h"

#include "kt_countrydata.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_ini_cache.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint32_t kHouseRequestVersion = 1;
constexpr uint64_t kCreateVerification = KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT;

HouseRequest HouseBlock(uint32_t code, void *instance) {
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kHouseRequestVersion;
    request.dwFunction = code;
    request.pvInstance = instance;
    return request;
}

}  // namespace

uint32_t CdfRequestOptions(uint64_t createFlags) {
    uint32_t options = kCdfRequestDataFile;
    if ((createFlags & kCreateVerification) == 0) options |= kCdfRequestNoVerifyKeys;
    if ((createFlags & KT_CDF_CREATE_SEARCH_PROMPTS) == 0) options |= kCdfRequestNoPromptKeys;
    return options;
}

StatusCode OpenHousekeepingAPI(CountryData *cd, const char *dataId) {
    IniCacheInfo *cache = &cd->tCdfCache;
    ClientHouseInitServerCacheInfo(cache, KT_INICACHE_DATA_SET);
    KTStrCpyMax(cache->sDataId, dataId, sizeof cache->sDataId);
    StatusCode status = KTIniCacheOpen(cache, nullptr);
    if (status != KT_OK) return status;

    // Code 6 puts the client into the variable even when it then fails;
    // the client stays on the handle so that the close destroys it.
    HouseRequest prepare = HouseBlock(KT_HOUSE_PREPARE_HOUSE, &cd->pvHouseClient);
    prepare.aSlot[0] = reinterpret_cast<uintptr_t>(cd->pvConnection);
    status = KTHouse(&prepare);
    if (status != KT_OK) return status;

    HouseRequest read = HouseBlock(KT_HOUSE_READ_INI_ENV, cd->pvHouseClient);
    read.aSlot[0] = CdfRequestOptions(cd->qwCreateFlags);
    read.aSlot[1] = reinterpret_cast<uintptr_t>(cache->sDataId);
    read.aSlot[2] = reinterpret_cast<uintptr_t>(cache);
    return KTHouse(&read);
}

StatusCode CloseHousekeepingAPI(CountryData *cd) {
    if (cd->pvHouseClient != nullptr) {
        HouseRequest destroy = HouseBlock(KT_HOUSE_DESTROY, cd->pvHouseClient);
        KTHouse(&destroy);
        cd->pvHouseClient = nullptr;
    }
    return KTIniCacheClose(&cd->tCdfCache);
}

}  // namespace kt::cdf
