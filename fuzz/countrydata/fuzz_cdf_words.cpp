// Loads the word rules (abbreviations, special abbreviations, communes,
// filters, postcode templates) and the prompt settings (search prompt sets,
// US pre-processor lists, picklist settings, sort orders, element sort
// order, levels not shown at the first stage) from arbitrary country data
// text, then reads them back through the accessors and merges the prompt
// keys again from the text's own section with a prefix. The handle comes
// from the creation seam: once as a host creates it (every loader of the
// sequence), once with its identity only, on which the levels and then
// these loaders run in the order of the sequence. Input: byte 0 selects
// the data id (bit 0: TST or USA, whose built-in patches add prompt keys);
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "fuzz/fuzz_library.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_memory.h"

namespace fuzz_cdf_words {

// Room for the largest tables a fuzz input may ask for; beyond it the
// loaders answer -1001 as they would when memory runs out.
constexpr uint64_t kMemoryLimit = 64u << 20;

void ReadBack(CountryData *cd) {
    char text[256];
    for (uint32_t n = 0; n <= KTCDF_GetPostcodeTemplateCount(cd); ++n) KTCDF_GetPostcodeTemplate(cd, n, text);
    for (uint32_t set = 0; set <= KTCDF_SearchPromptSets(cd); ++set) {
        for (uint32_t line = 0; line <= KTCDF_SearchPromptLines(cd, set); ++line) {
            const char *description = nullptr, *codes = nullptr, *example = nullptr, *filters = nullptr;
            uint32_t length = 0, flags = 0;
            if (KTCDF_SearchPromptGetEx(cd, set, line, &description, &length, &codes, &example, &flags, &filters) ==
                KT_OK) {
                // Every text handed out is terminated.
                for (const char *t : {description, codes, example, filters}) {
                    if (t != nullptr && std::string_view(t).size() > (1u << 24)) __builtin_trap();
                }
            }
        }
    }
    for (uint32_t object = 0; object <= 16; ++object) KTCDF_ShowInPicklists(cd, object);
    const uint32_t *codes = nullptr;
    const uint32_t sortCount = KTCDF_GetSortOrder(cd, &codes);
    for (uint32_t n = 0; n < sortCount; ++n) {
        if (codes[n] > 15) __builtin_trap();
    }
    ElementSortOrder *const *table = nullptr;
    uint32_t count = 0;
    KTCDF_GetElementSortOrder(cd, &table, &count);
    if (count > kt::cdf::kElementSortOrderMax) __builtin_trap();
    for (uint32_t n = 0; n < count; ++n) {
        if (table[n]->dwOperationCount > KT_CDF_SORT_OP_MAX) __builtin_trap();
    }
    const int32_t *levels = KTCDF_SV1NoShowLevels(cd);
    int64_t sum = 0;
    for (uint32_t n = 0; n < KTCDF_SV1NoShowCount(cd); ++n) sum += levels[n];
    (void)sum;
    HLIST *street = nullptr, *subPremises = nullptr;
    KTCDF_GetUsaPreProcessorLists(cd, &street, &subPremises);
}

// The loaders of the sequence's steps 3b, 10, 11 and 12, stopping at the
// first failure as the sequence does.
StatusCode LoadBlocks(CountryData *cd, HINI cdf) {
    using namespace kt::cdf;
    StatusCode status = LoadSortSubPremisesToTop(cd, cdf, "", "");
    if (status == KT_OK) status = LoadLevelData(cd, cdf, "");
    if (status == KT_OK) status = AbbrevCreateList(cd, &cd->tWords.hAbbreviations, cdf, "");
    if (status == KT_OK) status = SpecialAbbrevCreateList(cd, cdf, "");
    if (status == KT_OK) status = Afnor32CommuneCreateList(cd, cdf, "");
    if (status == KT_OK) status = LoadSearchPromptData(cd, cdf, "", "");
    if (status == KT_OK) status = LoadUsaPreProcessorLists(cd, cdf, "");
    if (status == KT_OK) status = LoadPicklistInfo(cd, cdf, "");
    if (status == KT_OK) status = LoadSortOrder(cd, cdf, "", "");
    if (status == KT_OK) status = LoadElementSortOrder(cd, cdf, "");
    if (status == KT_OK) status = LoadSV1NoShowLevels(cd, cdf, "");
    if (status == KT_OK) status = LoadFilters(cd, cdf, "");
    if (status == KT_OK) status = SpotPostcode(cd, cdf, "");
    return status;
}

void Delete(CountryData *cd) {
    kt::cdf::DeleteWordBlock(cd);
    kt::cdf::DeletePromptBlock(cd);
    KTCDF_Delete(cd);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    gdwMaxMemBytes = kMemoryLimit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const char *dataId = (data[0] & 1) != 0 ? "USA" : "TST";
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1)) == KT_OK) {
        CountryData *cd = nullptr;
        if (kt::cdf::CreateCountryData(&cd, &env, dataId, nullptr, 0, nullptr) == KT_OK) {
            ReadBack(cd);
            Delete(cd);
        }
        if (kt::cdf::CreateCountryHandle(&cd, &env, dataId, nullptr, 0, nullptr) == KT_OK) {
            if (LoadBlocks(cd, &env) == KT_OK) {
                KTCDF_SearchPromptMerge(cd, &env, dataId, "X");
                KTCDF_SetSortOrder(cd, &env, dataId, "X");
                KTCDF_SetPicklistConfiguration(cd, &env, dataId, "X");
                KTCDF_LoadSortSubPremisesToTop(cd, &env, dataId, "X");
            }
            ReadBack(cd);
            Delete(cd);
        }
    }
    KTIniCloseEx(&env);
    return 0;
}

}  // namespace fuzz_cdf_words
