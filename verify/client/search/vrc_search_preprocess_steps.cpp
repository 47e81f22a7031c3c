// The pre-processing of one search in the country's order: premise
// retention, the tokeniser's country steps, the PO box and postcode splits,
// and the token arrays, found postcode, USA input values and PO box format
// mask left in the search state for the search request writer.
#include <cstdint>
#include <type_traits>

#include "kt_engine_countries.h"
#include "kt_tokeniser.h"
#include "verify/client/country/vrc_country_aus_pre.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kUsaNoPosition = 255;  // a USA token position the tokeniser did not find

// A zeroed request block of the code on the instance's tokeniser.
template <typename Block>
Block TokBlock(const VRCInstance &instance, uint32_t function) {
    Block block{};
    TokRequest &header = [&]() -> TokRequest & {
        if constexpr (std::is_same_v<Block, TokRequest>) {
            return block;
        } else {
            return block.tHeader;
        }
    }();
    header.qwSize = sizeof block;
    header.dwVersion = kTokVersion;
    header.dwFunction = function;
    header.pvInstance = instance.ptTokeniser;
    return block;
}

StatusCode Run(TokRequest &header) {
    KTTOKAccess(&header);
    return static_cast<StatusCode>(header.iStatus);
}

StatusCode RunCode(const VRCInstance &instance, uint32_t function) {
    auto block = TokBlock<TokRequest>(instance, function);
    return Run(block);
}

// Step 3: the country's own steps before the PO box and postcode splits.
StatusCode CountrySteps(VRCInstance &instance) {
    VrcSearchState &search = instance.tSearch;
    switch (instance.dwEngineCountry) {
    case KT_ENGINE_COUNTRY_AUS: return PerformAusPreprocessing(&instance, instance.tSettings.sFlatUnitItems);
    case KT_ENGINE_COUNTRY_DNK: return RunCode(instance, KT_TOK_DNK_PREPROCESS);
    case KT_ENGINE_COUNTRY_USA: {
        if (instance.tSettings.bCertification == 0) return KT_OK;
        constexpr uint32_t kNothingFound[kVrcUsaInputSpecValues] = {0, 0, 0, 0, kUsaNoPosition, kUsaNoPosition,
                                                                   kUsaNoPosition};
        auto block = TokBlock<TokUsaLineInfoRequest>(instance, KT_TOK_USA_LINE_INFO);
        for (uint32_t n = 0; n < kVrcUsaInputSpecValues; ++n) block.adwInfo[n] = kNothingFound[n];
        for (uint32_t n = 0; n < kVrcUsaInputSpecValues; ++n) search.adwUsaInputSpec[n] = kNothingFound[n];
        const StatusCode status = Run(block.tHeader);
        if (status != KT_OK) return status;
        for (uint32_t n = 0; n < kVrcUsaInputSpecValues; ++n) search.adwUsaInputSpec[n] = block.adwInfo[n];
        return KT_OK;
    }
    default: return KT_OK;
    }
}

// Step 6: the country's steps after the postcode split.
StatusCode LateCountrySteps(VRCInstance &instance) {
    switch (instance.dwEngineCountry) {
    case KT_ENGINE_COUNTRY_FRX: return RunCode(instance, KT_TOK_FRA_PREPROCESS);
    case KT_ENGINE_COUNTRY_GBR: {
        auto block = TokBlock<TokGbrPreProcessRequest>(instance, KT_TOK_GBR_PREPROCESS);
        block.pvArgument = instance.tSettings.sRangeItems;
        return Run(block.tHeader);
    }
    case KT_ENGINE_COUNTRY_SGP:
    case KT_ENGINE_COUNTRY_SGF: return RunCode(instance, KT_TOK_SGP_PREPROCESS);
    case KT_ENGINE_COUNTRY_USA:
        return instance.tSettings.bCertification == 0 ? RunCode(instance, KT_TOK_USA_PREPROCESS) : KT_OK;
    default: return KT_OK;
    }
}

StatusCode SplitPOBoxes(VRCInstance &instance) {
    auto block = TokBlock<TokSplitPOBoxRequest>(instance, KT_TOK_SPLIT_PO_BOX);
    const StatusCode status = Run(block.tHeader);
    if (status != KT_OK) return status;
    instance.tSearch.dwTokenCount = block.dwTokenCount;
    instance.tSearch.qwPOBoxFormatMask = block.dwPoBoxTypes;
    return KT_OK;
}

// The tokeniser hands back the postcode text and the token count also when
// the split fails.
StatusCode SplitPostcode(VRCInstance &instance) {
    VrcSearchState &search = instance.tSearch;
    auto block = TokBlock<TokSplitPostcodeRequest>(instance, KT_TOK_SPLIT_POSTCODE);
    block.psBuffer = search.sFoundPostcode;
    block.dwSize = sizeof search.sFoundPostcode;
    block.pdwTokenCount = &search.dwTokenCount;
    return Run(block.tHeader);
}

StatusCode FetchTokenArrays(VRCInstance &instance) {
    VrcSearchState &search = instance.tSearch;
    auto block = TokBlock<TokTokenArraysRequest>(instance, KT_TOK_TOKEN_ARRAYS);
    const StatusCode status = Run(block.tHeader);
    if (status != KT_OK) return status;
    search.dwTokenCount = block.dwTokenCount;
    search.ptTokens = block.ptTokens;
    search.dwBlankLineCount = block.dwBlankLineCount;
    search.ptRuns = block.ptRuns;
    search.dwSkippedCount = block.dwSkippedCount;
    search.ptSkipped = block.ptSkipped;
    search.dwLineCount = block.dwLineCount;
    return KT_OK;
}

}  // namespace

StatusCode SearchPreprocess(VRCInstance *ptInstance) {
    VRCInstance &instance = *ptInstance;
    StatusCode status = KT_OK;
    if (instance.tSettings.bRetainPremises != 0 && (status = RetainPremises(ptInstance)) != KT_OK) return status;
    // Forgets the extra strings of the last search; it cannot fail.
    RunCode(instance, KT_TOK_FORGET_EXTRA_STRINGS);
    if ((status = CountrySteps(instance)) != KT_OK) return status;
    if (instance.dwEngineCountry == KT_ENGINE_COUNTRY_FRX && (status = SplitPOBoxes(instance)) != KT_OK) return status;
    if ((status = SplitPostcode(instance)) != KT_OK) return status;
    if ((status = LateCountrySteps(instance)) != KT_OK) return status;
    return FetchTokenArrays(instance);
}

}  // namespace kt::vrc
