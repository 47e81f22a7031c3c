// Spotting without an instance (function code 49 of KTTOKAccess), and its
// internal form that spots with a country list the caller holds.
#include "kt_general.h"
#include "kt_status_tokeniser.h"
#include "tokeniser/spotting/tok_spot_internal.h"

namespace kt::tok {

StatusCode SpotWithCountryList(TokSpotRequest *request, CountryList *list) {
    TokenisedAddress *address = request->ptAddress;
    TOKInitialParse(address, request->ptLineSpec, request->psAddress != nullptr ? request->psAddress : "");
    StatusCode status = KT_OK;
    if (*request->pdwForeignListsLoaded == 0) {
        status = LoadForeignCities(*list, address->dwBaseCountry, request->phForeignCities, request->phConflicts);
        if (status == KT_OK) *request->pdwForeignListsLoaded = 1;
    }
    if (status == KT_OK) {
        status = SpotCountry(address, request->ptSettings, 0, request->ptLineSpec, list, *request->phConflicts,
                             nullptr, request->psEuroSeparators, request->dwEuroRestrict, 0);
    }
    if (status == KT_OK && request->dwSpotCity != 0 && address->dwCountry == 0 &&
        *request->phForeignCities != nullptr) {
        status = SpotCity(address, *request->phForeignCities);
    }
    return status;
}

}  // namespace kt::tok

// The caller's foreign-city and conflict handles belong to the country list
// of this call, which may be freed when the call releases it: they are
// looked up again after every acquisition, whatever the caller's flag says,
// and cleared again when the call ends.
StatusCode TOKSpotWithoutInstance(TokSpotRequest *ptRequest) {
    if (ptRequest->ptAddress == nullptr || ptRequest->pdwForeignListsLoaded == nullptr ||
        ptRequest->phForeignCities == nullptr || ptRequest->phConflicts == nullptr) {
        return _ErrorSignal(KT_ERR_TOK_COUNTRY_LIST, "TOK: Unable to country spot", 1);
    }
    CountryList *list = nullptr;
    if (TOKAcquireCountryList(&list) != KT_OK) {
        return _ErrorSignal(KT_ERR_TOK_COUNTRY_LIST, "TOK: Unable to country spot", 0);
    }
    *ptRequest->pdwForeignListsLoaded = 0;
    *ptRequest->phForeignCities = nullptr;
    *ptRequest->phConflicts = nullptr;
    const StatusCode status = kt::tok::SpotWithCountryList(ptRequest, list);
    TOKReleaseCountryList(list);
    *ptRequest->pdwForeignListsLoaded = 0;
    *ptRequest->phForeignCities = nullptr;
    *ptRequest->phConflicts = nullptr;
    return status;
}
