// The levels not shown at the first drill-down stage (NoShowSV1Levels) and
// the two word lists of the US pre-processor (JXTPreProStreetDesc,
// JXTPreProSubPremDesc), with their accessors.
#include "countrydata/cdf_lookup.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kListLineSize = 256;
constexpr size_t kLevelsValueSize = 256;

StatusCode AddKeyLines(CountryData *cd, HINI cdf, const char *section, const char *key, HLIST list) {
    char line[kListLineSize];
    StatusCode status = KT_OK;
    if (GetCDFStr(cd, cdf, section, key, "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) != 0) {
        do {
            status = _ListAdd(list, line, nullptr);
        } while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    }
    return status;
}

// Reads the decimal numbers of the value one after another (blanks between
// them); calls store with each. Returns how many were read.
template <typename Store>
uint32_t ReadLevels(const char *value, Store store) {
    uint32_t count = 0;
    const char *p = value;
    for (;;) {
        const char *end = p;
        const int64_t level = KTStrIntMax(p, KT_STRINT_SKIP_BLANKS, &end);
        if (end == p) return count;
        store(count++, static_cast<int32_t>(level));
        p = end;
    }
}

}  // namespace

StatusCode LoadUsaPreProcessorLists(CountryData *cd, HINI cdf, const char *section) {
    PromptBlock *prompts = &cd->tPrompts;
    if (prompts->hUSAStreetDesc == nullptr) {
        prompts->hUSAStreetDesc = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    }
    if (prompts->hUSAStreetDesc == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Creating hUSAStreetDesc List - prolow", 1);
    }
    if (prompts->hUSASubPremDesc == nullptr) {
        prompts->hUSASubPremDesc = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    }
    if (prompts->hUSASubPremDesc == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Creating hUSASubPremDesc List - prolow", 1);
    }
    StatusCode status = AddKeyLines(cd, cdf, section, "JXTPreProStreetDesc", prompts->hUSAStreetDesc);
    if (status == KT_OK) status = AddKeyLines(cd, cdf, section, "JXTPreProSubPremDesc", prompts->hUSASubPremDesc);
    return status;
}

// The table is sized by the numbers the value holds, however they are
// spaced, so that no number is written past it.
StatusCode LoadSV1NoShowLevels(CountryData *cd, HINI cdf, const char *section) {
    PromptBlock *prompts = &cd->tPrompts;
    char value[kLevelsValueSize];
    if (GetCDFStr(cd, cdf, section, "NoShowSV1Levels", "", value, sizeof value, 0) == 0 || value[0] == '\0') {
        return KT_OK;
    }
    const uint32_t count = ReadLevels(value, [](uint32_t, int32_t) {});
    if (count == 0) return KT_OK;
    auto *levels = static_cast<int32_t *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(int32_t)));
    if (levels == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating levels not shown at SV1", 1);
    ReadLevels(value, [levels](uint32_t n, int32_t level) { levels[n] = level; });
    KTFreeFixed(prompts->piNoShowSV1Levels);
    prompts->piNoShowSV1Levels = levels;
    prompts->dwNoShowSV1Count = count;
    return KT_OK;
}

}  // namespace kt::cdf

extern "C" KT_API uint32_t KTCDF_SV1NoShowCount(CountryData *ptCountry) {
    return ptCountry->tPrompts.dwNoShowSV1Count;
}

extern "C" KT_API const int32_t *KTCDF_SV1NoShowLevels(CountryData *ptCountry) {
    return ptCountry->tPrompts.piNoShowSV1Levels;
}

extern "C" KT_API void KTCDF_GetUsaPreProcessorLists(CountryData *ptCountry, HLIST **pphStreetDesc,
                                                     HLIST **pphSubPremDesc) {
    *pphStreetDesc = &ptCountry->tPrompts.hUSAStreetDesc;
    *pphSubPremDesc = &ptCountry->tPrompts.hUSASubPremDesc;
}
