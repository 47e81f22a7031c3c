// Accessors of the search prompt sets and their reload from a caller's
// configuration.
// kt-build: own-unit
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

// Gives callers read access to the prompt sets held in tPrompts and lets them load prompts from
// their own configuration. The line accessors go through FindLine, which turns an index past the
// end into null, and KTCDF_SearchPromptGetEx turns that null into cleared outputs and an error.
// Texts are returned as pointers into the prompt block, not as copies, so callers must not free
// them.
const kt::cdf::PromptLine *FindLine(const CountryData *cd, uint32_t set, uint32_t line) {
    const kt::cdf::PromptBlock &prompts = cd->tPrompts;
    // The set is tested first, because ptSets[set] may only be read once the set index is known to
    // be in range.
    if (set >= prompts.dwSetCount || line >= prompts.ptSets[set].dwLineCount) return nullptr;
    return &prompts.ptSets[set].ptLines[line];
}

// Makes an output optional: a null pointer skips the write.
template <typename T>
void Put(T *out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace

extern "C" KT_API uint32_t KTCDF_GetPromptSetCount(CountryData *ptCountry) { return ptCountry->tPrompts.dwSetCount; }

extern "C" KT_API uint32_t KTCDF_SearchPromptSets(CountryData *ptCountry) { return ptCountry->tPrompts.dwSetCount; }

// An unknown set has 0 lines, so a caller's loop over its lines simply does not run.
extern "C" KT_API uint32_t KTCDF_SearchPromptLines(CountryData *ptCountry, uint32_t dwSet) {
    return dwSet < ptCountry->tPrompts.dwSetCount ? ptCountry->tPrompts.ptSets[dwSet].dwLineCount : 0;
}

extern "C" KT_API StatusCode KTCDF_SearchPromptGetEx(CountryData *ptCountry, uint32_t dwSet, uint32_t dwLine,
                                                     const char **ppsDescription, uint32_t *pdwLength,
                                                     const char **ppsCodes, const char **ppsExample,
                                                     uint32_t *pdwFlags, const char **ppsFilterCodes) {
    const kt::cdf::PromptLine *line = FindLine(ptCountry, dwSet, dwLine);
    // Flags and filter codes are given out only as a pair; if either pointer is null, neither is
    // written.
    const bool withFilters = pdwFlags != nullptr && ppsFilterCodes != nullptr;
    // Naming the type explicitly switches off deduction, so the value converts to the type of the
    // output. For a line that does not exist, all given outputs are cleared before the error is
    // signalled below.
    Put<const char *>(ppsDescription, line != nullptr ? line->psDescription : nullptr);
    Put<uint32_t>(pdwLength, line != nullptr ? line->dwLength : 0);
    Put<const char *>(ppsCodes, line != nullptr ? line->psCodes : nullptr);
    Put<const char *>(ppsExample, line != nullptr ? line->psExample : nullptr);
    if (withFilters) {
        *pdwFlags = line != nullptr ? line->dwFlags : 0;
        *ppsFilterCodes = line != nullptr ? line->psFilterCodes : nullptr;
    }
    return line != nullptr ? KT_OK : _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTCDF_SearchPromptGetEx", 1);
}

// The two null pointers make the extended call leave out flags and filter codes.
extern "C" KT_API StatusCode KTCDF_SearchPromptGet(CountryData *ptCountry, uint32_t dwSet, uint32_t dwLine,
                                                   const char **ppsDescription, uint32_t *pdwLength,
                                                   const char **ppsCodes, const char **ppsExample) {
    return KTCDF_SearchPromptGetEx(ptCountry, dwSet, dwLine, ppsDescription, pdwLength, ppsCodes, ppsExample,
                                   nullptr, nullptr);
}

// The status is that of the loader, handed on unchanged.
extern "C" KT_API StatusCode KTCDF_SearchPromptMerge(CountryData *ptCountry, HINI hIni, const char *psSection,
                                                     const char *psPrefix) {
    return kt::cdf::LoadSearchPromptData(ptCountry, hIni, psSection, psPrefix);
}
