// KTCSPAccess, the country spotting entry: opening a spotter with the euro
// postcode settings and the input line specification of its caller,
// spotting addresses for a home country, closing; its registration and
// error texts.
#include <cstring>

#include "kernel/kt_started.h"
#include "kt_country_spot.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/spotting/tok_spot_internal.h"

// Serves country spotting through one entry that picks an operation by the function code in the
// request header and writes the outcome back to the header's status. Open builds a spotter and
// leaves it in the header's instance slot; spotting and closing take it from there, so a caller
// opens first and hands the same slot back each time. The spotter keeps the euro settings, line
// specification, country list and parsed address between calls. Each spot passes pointers to these
// to SpotWithCountryList, then turns the resulting country into a row for the caller.
static_assert(sizeof(TokCountry) == 12);
// Callers and KTCSPAccess share these layouts byte for byte: four eight-byte fields at 32, 40, 48
// and 56 end the open request at 64.
static_assert(offsetof(CspOpenRequest, hSettingsIni) == 32);
static_assert(offsetof(CspOpenRequest, hLineSpecIni) == 40);
static_assert(offsetof(CspOpenRequest, psSettingsSection) == 48);
static_assert(offsetof(CspOpenRequest, psLineSpecSection) == 56);
static_assert(sizeof(CspOpenRequest) == 64);
static_assert(sizeof(CspCloseRequest) == KT_REQUEST_HEADER_SIZE);
static_assert(offsetof(CspSpotRequest, psAddress) == 32);
// The twelve-byte country row fills 40 to 51, so dwSpotCity follows at 52 and the request ends at
// 56.
static_assert(offsetof(CspSpotRequest, tCountry) == 40);
static_assert(offsetof(CspSpotRequest, tCountry.dwDataId) == 40);
static_assert(offsetof(CspSpotRequest, tCountry.sCode) == 44);
static_assert(offsetof(CspSpotRequest, tCountry.dwEngineCountry) == 48);
static_assert(offsetof(CspSpotRequest, dwSpotCity) == 52);
static_assert(sizeof(CspSpotRequest) == 56);

namespace kt::tok {

namespace {

constexpr const char *kCspRefused = "CSP: Cannot perform API request";
constexpr const char *kCspUnableToSpot = "TOK: Unable to country spot";

HookNode g_cspErrorTextNode;
HookNode g_cspErrorLevelNode;

// Other codes get nullptr, even those that opening or spotting can signal, such as
// KT_ERR_NO_MEMORY.
const char *CspErrorText(int code) {
    if (code != KT_ERR_CSP_BAD_FUNCTION && code != KT_ERR_CSP_NOT_STARTED) return nullptr;
    return _ResLookup(_ResModule("CSPErrors", KT_RES_KIND_CODE), code);
}

// Country spotting answers no code as a warning.
int CspErrorLevel(int) { return 0; }

// Runs at the start of every open, successful or not, and passes the same two static nodes each
// time.
void RegisterCountrySpotting() {
    KTRegisterLibrary("KTCSPLD", "1.00", ":4 :1.7.13.13");
    KTLibraryHook(&gptErrMsgChain, &g_cspErrorTextNode, reinterpret_cast<KTHookFn>(&CspErrorText));
    KTLibraryHook(&gptErrLvlChain, &g_cspErrorLevelNode, reinterpret_cast<KTHookFn>(&CspErrorLevel));
}

// Also takes a half-opened spotter, whose unset fields are still zero from the allocation. The
// foreign-city and conflict handles are not freed here, since they come from a descriptor of the
// country list.
void FreeSpotter(CountrySpotter *spotter) {
    if (spotter == nullptr) return;
    TOKReleaseCountryList(spotter->ptCountryList);
    DestroySpec(&spotter->tLineSpec);
    KTFreeFixed(spotter);
}

// Code 1. A spotter whose settings cannot be read is freed again: the slot
// holds a spotter only after a successful open.
StatusCode OpenSpotter(CspOpenRequest *request) {
    RegisterCountrySpotting();
    // Cleared before anything can fail, so after a failed open a spot is refused and a close finds
    // nothing to free.
    request->tHeader.pvInstance = nullptr;
    auto *spotter = static_cast<CountrySpotter *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CountrySpotter)));
    if (spotter == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Unable to allocate country spotting instance", 1);
    spotter->hLineSpecIni = request->hLineSpecIni;
    spotter->psLineSpecSection = request->psLineSpecSection;
    StatusCode status = TOKReadEuroSettings(request->hSettingsIni, request->psSettingsSection,
                                            &spotter->dwEuroRestrict, spotter->sEuroSeparators,
                                            sizeof spotter->sEuroSeparators);
    if (status == KT_OK) {
        status = TOKCreateInputLineSpec(&spotter->tLineSpec, request->hLineSpecIni, request->psLineSpecSection);
    }
    if (status != KT_OK) {
        FreeSpotter(spotter);
        return status;
    }
    request->tHeader.pvInstance = spotter;
    return KT_OK;
}

// Code 2; a NULL slot gives 0.
StatusCode CloseSpotter(TokRequest *request) {
    FreeSpotter(static_cast<CountrySpotter *>(request->pvInstance));
    request->pvInstance = nullptr;
    return KT_OK;
}

// Code 3: spots the text for the home country of tCountry and leaves the
// spotted row there. The spotter acquires the country list on its first
// spot that can and keeps it until close.
StatusCode Spot(CspSpotRequest *request) {
    auto *spotter = static_cast<CountrySpotter *>(request->tHeader.pvInstance);
    if (spotter == nullptr) return _ErrorSignal(KT_ERR_CSP_BAD_FUNCTION, kCspRefused, 1);
    // Must precede SpotWithCountryList, which picks the foreign-city lists by this home country.
    spotter->tAddress.dwBaseCountry = request->tCountry.dwEngineCountry;
    if (spotter->ptCountryList == nullptr) {
        CountryList *list = nullptr;
        // The pointer is stored only on success, so after a failure the next spot tries again.
        if (TOKAcquireCountryList(&list) != KT_OK) return _ErrorSignal(KT_ERR_TOK_COUNTRY_LIST, kCspUnableToSpot, 0);
        spotter->ptCountryList = list;
    }
    TokSpotRequest spot;
    std::memset(&spot, 0, sizeof spot);
    spot.psAddress = request->psAddress;
    spot.ptAddress = &spotter->tAddress;
    spot.psEuroSeparators = spotter->sEuroSeparators;
    spot.dwEuroRestrict = spotter->dwEuroRestrict;
    spot.ptLineSpec = &spotter->tLineSpec;
    spot.ptSettings = &spotter->tSettings;
    // The flag and both handles live in the spotter, so once loaded the lists serve its later
    // spots without another lookup.
    spot.pdwForeignListsLoaded = &spotter->dwForeignListsLoaded;
    spot.phForeignCities = &spotter->hForeignCities;
    spot.phConflicts = &spotter->hConflicts;
    spot.dwSpotCity = request->dwSpotCity;
    const StatusCode status = SpotWithCountryList(&spot, spotter->ptCountryList);
    if (status != KT_OK) return status;
    TokCountry spotted = TOKCountryVal(spotter->tAddress.dwCountry, 0);
    // The spotted code wins over the row's own; the row's other two fields stay as looked up by
    // engine country.
    if (std::strcmp(spotted.sCode, spotter->tAddress.sSpottedCode) != 0) {
        KTStrCpyMax(spotted.sCode, spotter->tAddress.sSpottedCode, sizeof spotted.sCode);
    }
    // Overwrites the home country the caller passed in, so it must be set again before the next
    // spot. A failed spot leaves it untouched.
    request->tCountry = spotted;
    return KT_OK;
}

}  // namespace

}  // namespace kt::tok

// A null request returns silently, as there is nowhere to put a status. The function code alone
// decides which structure the request is read as, so the two must match.
extern "C" KT_API void KTCSPAccess(TokRequest *ptRequest) {
    using namespace kt::tok;
    if (ptRequest == nullptr) return;
    StatusCode status;
    // Tested before the dispatch, so even a close is refused while the library is not started.
    if (!kt::LibraryStarted()) {
        status = _ErrorSignal(KT_ERR_CSP_NOT_STARTED, kCspRefused, 1);
    } else {
        switch (ptRequest->dwFunction) {
        case KT_CSP_OPEN: status = OpenSpotter(reinterpret_cast<CspOpenRequest *>(ptRequest)); break;
        case KT_CSP_CLOSE: status = CloseSpotter(ptRequest); break;
        case KT_CSP_SPOT: status = Spot(reinterpret_cast<CspSpotRequest *>(ptRequest)); break;
        default: status = _ErrorSignal(KT_ERR_CSP_BAD_FUNCTION, kCspRefused, 1); break;
        }
    }
    ptRequest->iStatus = status;
}
