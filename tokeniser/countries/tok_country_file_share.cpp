// The process-wide country list: kept by the shared-object registry in the
// country list pool, loaded from the country file by its first user and
// freed by the release of its last.
#include <cstring>

#include "kernel/kt_shu_request.h"
#include "kt_shared_objects.h"
#include "tokeniser/countries/tok_country_list.h"

namespace kt::tok {

namespace {

// Create callback, under the pool's lock: hands out the list the entry
// holds, or loads it (the entry stays empty when loading fails).
void CreateSharedCountryList(void **value, uint64_t, ShuRequest *request) {
    ShuAcquire &acquire = request->u.tAcquire;
    if (*value == nullptr) {
        CountryList *list = nullptr;
        request->iStatus = LoadCountryFile(&list);
        *value = list;
    } else {
        request->iStatus = KT_OK;
    }
    acquire.pvObject = *value;
}

// Release callback, under the pool's lock: the last user's release frees
// the list.
void ReleaseSharedCountryList(void **value, void *, uint64_t users) {
    if (users != 0) return;
    FreeCountryList(static_cast<CountryList *>(*value));
    *value = nullptr;
}

}  // namespace

}  // namespace kt::tok

using kt::tok::kCountryListKey;

StatusCode TOKAcquireCountryList(CountryList **pptList) {
    *pptList = nullptr;
    ShuRequest start = kt::shu::MakeRequest(KT_SHU_START, KT_SHU_POOL_COUNTRY_LIST);
    KTSHUApi(&start);
    ShuRequest acquire = kt::shu::MakeRequest(KT_SHU_ACQUIRE, KT_SHU_POOL_COUNTRY_LIST);
    std::memcpy(acquire.u.tAcquire.sKey, kCountryListKey, sizeof kCountryListKey);
    acquire.u.tAcquire.pfnCreate = &kt::tok::CreateSharedCountryList;
    acquire.u.tAcquire.pfnRelease = &kt::tok::ReleaseSharedCountryList;
    acquire.u.tAcquire.dwMustExist = 0;
    const StatusCode status = KTSHUApi(&acquire);
    if (status == KT_OK) {
        // The create callback succeeds only with a list.
        *pptList = static_cast<CountryList *>(acquire.u.tAcquire.pvObject);
        return KT_OK;
    }
    // A failed acquisition counted no user of the entry; the registry is
    // shut down again, so the caller has nothing to release.
    ShuRequest shutdown = kt::shu::MakeRequest(KT_SHU_SHUTDOWN, KT_SHU_POOL_COUNTRY_LIST);
    KTSHUApi(&shutdown);
    return status;
}

StatusCode TOKReleaseCountryList(CountryList *ptList) {
    if (ptList == nullptr) return KT_OK;
    ShuRequest release = kt::shu::MakeRequest(KT_SHU_RELEASE, KT_SHU_POOL_COUNTRY_LIST);
    std::memcpy(release.u.tRelease.sKey, kCountryListKey, sizeof kCountryListKey);
    release.u.tRelease.pvReleaseValue = ptList;
    const StatusCode status = KTSHUApi(&release);
    ShuRequest shutdown = kt::shu::MakeRequest(KT_SHU_SHUTDOWN, KT_SHU_POOL_COUNTRY_LIST);
    KTSHUApi(&shutdown);
    return status;
}
