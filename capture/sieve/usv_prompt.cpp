// GetPrompt of the drill-down client: one line by stage and search mode,
// the country data's prompt where it has one, else the client's own text.
#include <cstring>
#include <new>
#include <string>

#include "capture/sieve/usv_instance.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::capture::sieve {
namespace {

constexpr size_t kUsvPromptLine = 120;  // line size handed out; the text keeps 119 characters

using UsvCountryPromptFn = int (*)(CountryData *, char *, size_t);

// The country data's prompt, else text `fallback` of the client.
kt::String UsvPromptOr(CountryData *country, UsvCountryPromptFn read, uint32_t fallback) {
    if (country != nullptr) {
        char buffer[kUsvPromptLine] = {};
        read(country, buffer, sizeof buffer);
        if (buffer[0] != '\0') return kt::String(buffer, strnlen(buffer, sizeof buffer - 1));
    }
    return SieveText(fallback);
}

// The merged-mode prompt of a data set without its own: by what the data
// set lacks.
uint32_t UsvMergedText(uint64_t countryFlags) {
    const bool noOrgs = (countryFlags & KT_USV_COUNTRY_NO_ORGS) != 0;
    const bool noBoxes = (countryFlags & KT_USV_COUNTRY_NO_PO_BOXES) != 0;
    if (noOrgs && noBoxes) return kUsvTextStreetPrompt;
    if (noOrgs) return kUsvTextMergedNoOrgsPrompt;
    if (noBoxes) return kUsvTextMergedNoPOBoxesPrompt;
    return kUsvTextMergedPrompt;
}

kt::String UsvPromptText(const SieveClientInstance &instance) {
    CountryData *country = instance.hCDF;
    if (instance.wStage == kUsvStageOne) return UsvPromptOr(country, KTCDF_GetStage1Prompt, kUsvTextStage1Prompt);
    switch (instance.dwInternalMode) {
    case KT_USV_MODE_STREETS: return UsvPromptOr(country, KTCDF_GetStreetPrompt, kUsvTextStreetPrompt);
    case KT_USV_MODE_ORGS: return UsvPromptOr(country, KTCDF_GetOrgPrompt, kUsvTextOrgPrompt);
    case KT_USV_MODE_POBOXES: return UsvPromptOr(country, KTCDF_GetPOBoxPrompt, kUsvTextPOBoxPrompt);
    case KT_USV_MODE_MERGED:
        return UsvPromptOr(country, KTCDF_GetMergedSVPrompt, UsvMergedText(instance.dwCountryFlags));
    default: return {};
    }
}

}  // namespace

StatusCode GetPrompt(SieveClientInstance &instance, UFEnginePromptRequest *request) {
    instance.prompts.clear();
    instance.promptLines.clear();
    instance.promptSizes.clear();
    request->qwLineCount = 0;
    request->ppsLines = nullptr;
    request->pqwLineSizes = nullptr;
    if (instance.wStage == kUsvStageNone) return KT_OK;
    const StatusCode status = kt::NoMemoryStatus([&instance] {
        // A buffer of the full line size the caller is told, the text cut
        // to leave room for its NUL.
        const kt::String text = UsvPromptText(instance);
        kt::String line(kUsvPromptLine, '\0');
        text.copy(line.data(), kUsvPromptLine - 1);
        instance.prompts.push_back(std::move(line));
        instance.promptLines.push_back(instance.prompts.back().data());
        instance.promptSizes.push_back(kUsvPromptLine);
    }, [&instance] {
        instance.prompts.clear();
        instance.promptLines.clear();
        instance.promptSizes.clear();
        return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    });
    if (status != KT_OK) return status;
    request->qwLineCount = 1;
    request->ppsLines = instance.promptLines.data();
    request->pqwLineSizes = instance.promptSizes.data();
    return KT_OK;
}

}  // namespace kt::capture::sieve
