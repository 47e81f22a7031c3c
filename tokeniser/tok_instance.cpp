// The tokeniser instance: open (code 1), close (code 2), the euro postcode
// settings (code 48) and tokenising (code 4).
#include <cstring>
#include <mutex>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_internal.h"
#include "tokeniser/tok_instance.h"

namespace {
// Taken while an instance reads its settings environments at its first
// tokenise (see Tokenise).
std::mutex gTokSharedSettingsLock;
}  // namespace

namespace kt::tokeniser {
namespace {

constexpr const char *kTokDefaultEuroSeparators = "- ";

// Frees everything hung on the instance except the country list. The
// instance may be partly made.
void FreeInstanceParts(TokeniserInstance *inst) {
    // Covers the specs and settings of all countries, not only the instance's own. Parts that were
    // never filled still hold the zeros of the allocation.
    for (InputLineSpec &spec : inst->atLineSpecs) DestroySpec(&spec);
    DestroySpec(&inst->tGenericSpec);
    for (PostcodeSetting &setting : inst->atSettings) {
        DestroyPostcodeSetting(&setting);
        DestroyPOBoxSetting(&setting);
    }
    inst->hFrxPremiseSuffixes = KTListDelete(inst->hFrxPremiseSuffixes);
    // Runs to the capacity, not the count, because unused slots own a text buffer too.
    for (uint32_t n = 0; n < inst->dwExtraCapacity; ++n) KTFreeFixed(inst->ppsExtra[n]);
    KTFreeFixed(inst->ppsExtra);
    inst->ppsExtra = nullptr;
    inst->dwExtraCount = inst->dwExtraCapacity = 0;
}

// The open steps after the allocation; the first failing one gives its status.
StatusCode FillInstance(TokeniserInstance *inst, const TokOpenRequest &request) {
    // The handles and pointers are kept, not copied, and closing does not free them. They must
    // outlive the instance, since Tokenise can still read settings through them.
    inst->hLineSpecIni = request.hLineSpecIni;
    inst->psLineSpecSection = request.psLineSpecSection;
    inst->hSettingsIni = request.hSettingsIni;
    inst->psSettingsSection = request.psSettingsSection;
    inst->ptCountryData = request.ptCountryData;
    inst->dwCountry = request.dwEngineCountry;
    inst->dwCertified = request.dwCertified;

    StatusCode status = TOKAcquireCountryList(&inst->ptCountryList);
    if (status != KT_OK) {
        // Keeps the clean-up in OpenInstance from releasing a list that was never acquired.
        inst->ptCountryList = nullptr;
        return status;
    }
    status = TOKCreateInputLineSpec(&inst->tGenericSpec, inst->hLineSpecIni, inst->psLineSpecSection);
    if (status != KT_OK) return status;
    status = TOKReadEuroSettings(inst->hSettingsIni, inst->psSettingsSection, &inst->dwEuroRestrict,
                                 inst->sEuroSeparators, sizeof inst->sEuroSeparators);
    if (status != KT_OK) return status;
    if (inst->ptCountryData != nullptr) KTCDF_GetHandleToResources(inst->ptCountryData, &inst->ptWordResources);
    // Resolving the instance's own country here lets a failure show at open instead of at the
    // first tokenise.
    if (!inst->atLineSpecs[inst->dwCountry].dwResolved) {
        status = TOKResolveInputSpec(inst, inst->dwCountry);
        if (status != KT_OK) return status;
    }
    inst->ptEngineLog = request.ptEngineLog;
    return KT_OK;
}

// Copies the text into the caller's buffer, cut to its size and terminated.
void CopyOut(char *psBuffer, uint32_t dwSize, const char *psText) {
    if (psBuffer != nullptr && dwSize != 0) KTStrCpyMax(psBuffer, psText, dwSize);
}

}  // namespace

// The instance pointer is cleared before any check and set only after every step succeeded, so a
// failed open leaves null in the request.
StatusCode OpenInstance(TokOpenRequest *ptRequest) {
    RegisterTokeniser();
    ptRequest->tHeader.pvInstance = nullptr;
    // The country later indexes atLineSpecs and atSettings without another check, so it has to be
    // refused here.
    if (ptRequest->dwEngineCountry >= KT_TOK_COUNTRY_COUNT) {
        return _ErrorSignal(KT_ERR_TOK_BAD_FUNCTION, "TOK: Cannot perform API request", 1);
    }
    // The zeroed block matters: dwResolved, dwMade and the extra string counts start at 0, which
    // is what makes a partly filled instance freeable.
    auto *inst = static_cast<TokeniserInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(TokeniserInstance)));
    if (inst == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Unable to allocate tokeniser instance", 1);
    inst->tAddress.dwPostcodeToken = KT_TOK_NO_TOKEN;
    const StatusCode status = FillInstance(inst, *ptRequest);
    if (status != KT_OK) {
        // A failed open leaves nothing behind: the caller gets no instance.
        FreeInstanceParts(inst);
        // FreeInstanceParts leaves the country list alone because CloseInstance must release it
        // first and look at the status.
        if (inst->ptCountryList != nullptr) TOKReleaseCountryList(inst->ptCountryList);
        KTFreeFixed(inst);
        return status;
    }
    ptRequest->tHeader.pvInstance = inst;
    return KT_OK;
}

// Closing a request without an instance succeeds, and so does a second close, since the pointer is
// cleared at the end.
StatusCode CloseInstance(TokRequest *ptRequest) {
    auto *inst = static_cast<TokeniserInstance *>(ptRequest->pvInstance);
    if (inst == nullptr) return KT_OK;
    if (inst->ptCountryList != nullptr) {
        const StatusCode status = TOKReleaseCountryList(inst->ptCountryList);
        // The list is released before anything is freed, so a failure here leaves the instance
        // whole and still attached to the request.
        if (status != KT_OK) return status;
        inst->ptCountryList = nullptr;
    }
    FreeInstanceParts(inst);
    KTFreeFixed(inst);
    ptRequest->pvInstance = nullptr;
    return KT_OK;
}

// Settings are made ready first, then the address is parsed, the country spotted and generic
// elements expanded; only then are the results copied to the request. An error at any step returns
// before those outputs are written.
StatusCode Tokenise(TokeniserInstance *inst, TokTokeniseRequest *ptRequest) {
    TokenisedAddress &a = inst->tAddress;
    const uint32_t country = inst->dwCountry;
    a.dwCountry = country;
    a.dwTrace = ptRequest->dwTrace;
    if (inst->ptCountryList == nullptr) return _ErrorSignal(KT_ERR_TOK_COUNTRY_LIST, "TOK: Unable to tokenise", 1);

    InputLineSpec &spec = inst->atLineSpecs[country];
    PostcodeSetting &settings = inst->atSettings[country];
    // After the first successful call both flags are set and the lock is no longer taken. It
    // guards the shared environments, not the instance, whose address is rewritten outside it.
    if (!spec.dwResolved || !settings.dwMade) {
        // Both are read from the ini environments the instance was opened
        // with, which instances of other threads may share (a host's
        // sessions over one settings file): every lookup writes an
        // environment's lookup state, so these first reads take turns.
        std::lock_guard<std::mutex> turn(gTokSharedSettingsLock);
        if (!spec.dwResolved) {
            const StatusCode status = TOKResolveInputSpec(inst, country);
            if (status != KT_OK) return status;
        }
        if (!settings.dwMade) {
            StatusCode status = CreatePostcodeSettings(inst, &settings);
            if (status != KT_OK) return status;
            status = CreatePOBoxSettings(inst, &settings);
            if (status != KT_OK) {
                // Undoes the half that succeeded. With dwMade still 0, the next call builds both
                // parts again.
                DestroyPostcodeSetting(&settings);
                return status;
            }
            // Set only after both parts are made, so the flag never stands for half-built
            // settings.
            settings.dwMade = 1;
        }
    }
    TOKFullParse(&a, &spec, ptRequest->psAddress, ptRequest->dwKeepParts);
    const StatusCode status = SpotCountry(&a, &settings, country, &spec, inst->ptCountryList, nullptr,
                                          inst->ptEngineLog, inst->sEuroSeparators, inst->dwEuroRestrict, 1);
    if (status != KT_OK) return status;
    // Must follow the country spotting, which works on the parsed address, and comes before the
    // results go out.
    ExpandGenericEngineElements(inst);

    ptRequest->dwLineCountDiffers = a.dwLineCountDiffers;
    ptRequest->dwAllRestricted = a.dwAllRestricted;
    ptRequest->dwPostcodePartial = a.dwPostcodePartial;
    ptRequest->dwHasRestrictions = spec.dwHasRestrictions;
    // Each text is optional: a null buffer or a size of 0 skips its copy.
    CopyOut(ptRequest->psAddressBuffer, ptRequest->dwAddressSize, a.sAddressText);
    CopyOut(ptRequest->psBarcodeBuffer, ptRequest->dwBarcodeSize, a.sBarcodeText);
    CopyOut(ptRequest->psSpecifierBuffer, ptRequest->dwSpecifierSize, a.sBarcodeSpecifier);
    return KT_OK;
}

}  // namespace kt::tokeniser

// Either output may be null and is then skipped. Without entries in the section, the separators
// are a hyphen and a space and the restriction is on.
StatusCode TOKReadEuroSettings(HINI hIni, const char *psSection, uint32_t *pdwRestrict, char *psSeparators,
                               size_t nSize) {
    KTIniModeEx(hIni, 0);
    char separators[KT_TOK_EURO_SEPARATORS_SIZE];
    // The key is looked up exactly as spelled here; an entry under another spelling leaves the
    // default in force.
    KTIniGetStrEx(hIni, psSection, "EuroPostcodeSeperators", kt::tokeniser::kTokDefaultEuroSeparators, separators,
                  sizeof separators);
    // The text passes through a local buffer, so it is cut to the smaller of that buffer and
    // nSize.
    if (psSeparators != nullptr && nSize != 0) KTStrCpyMax(psSeparators, separators, nSize);
    const int restrictFlag = KTIniGetBoolEx(hIni, psSection, "EuroPostcodeRestrict", 1);
    if (pdwRestrict != nullptr) *pdwRestrict = restrictFlag != 0 ? 1 : 0;
    return KT_OK;
}
