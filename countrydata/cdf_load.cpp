// The loading sequence of a CountryData handle and the deletion of what it
// loaded.
#include "countrydata/cdf_load.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/cdf_lookup.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/push/cdf_push.h"
#include "countrydata/words/cdf_words.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Fills a CountryData handle from its CDF environment in one fixed sequence and frees the result
// again. The name and identity come first because later defaults are taken from them; the block
// loaders follow, and the variations come last. The lookups here pass no section, so the handle's
// data id, country code and dwCurrentVariation decide which sections are probed, and that field
// has to be right before a key is read. The first failing status ends the run, leaving the partly
// built blocks on the handle for DeleteCountryModel.
constexpr uint32_t kCountryNameFlags = KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VARIATION_ONLY;
constexpr const char *kPromptKeys[] = {"Stage1Prompt", "Stage2StreetPrompt", "Stage2OrgPrompt", "Stage2POBoxPrompt",
                                       "Stage2MergedSVPrompt"};

// Step 1: CountryName.
StatusCode LoadCountryName(CountryData *cd, HINI cdf) {
    // While variation 0 is current, the variation-only flag confines this lookup to the data id's
    // own section. A CountryName present only in the country code's section therefore still ends
    // in the error below.
    if (GetCDFStr(cd, cdf, nullptr, "CountryName", "", cd->sCountryName, sizeof cd->sCountryName,
                  kCountryNameFlags) == 1) {
        return KT_OK;
    }
    char detail[80];
    std::snprintf(detail, sizeof detail, "Check configuration entry for data ID : %s", cd->sDataId);
    return _ErrorSignal(KT_ERR_CDF_CONFIG_ENTRY, detail, 1);
}

// AncillaryDataConversion "replaced,replacement": the part before the first
// comma is the text to replace, the rest its replacement.
void LoadAncillaryConversion(CountryData *cd, HINI cdf) {
    char value[128];
    if (GetCDFStr(cd, cdf, nullptr, "AncillaryDataConversion", "", value, sizeof value, 0) == 0) return;
    const char *comma = std::strchr(value, ',');
    // For "ab,cd" replaced is 2, the copy limit becomes 3 to leave room for the terminator, and
    // the replacement is "cd". Without a comma the whole value is the text to replace and the
    // replacement is empty.
    const size_t replaced = comma != nullptr ? static_cast<size_t>(comma - value) : std::strlen(value);
    KTStrCpyMax(cd->sAncillaryReplaced, value, std::min(replaced + 1, sizeof cd->sAncillaryReplaced));
    KTStrCpyMax(cd->sAncillaryReplacement, comma != nullptr ? comma + 1 : "", sizeof cd->sAncillaryReplacement);
}

// Step 2: identity, switches, search prompts and single-line settings.
void LoadIdentity(CountryData *cd, HINI cdf) {
    GetCDFStr(cd, cdf, nullptr, "LongISOCode", cd->sCountryCode, cd->sLongISOCode, sizeof cd->sLongISOCode, 0);
    // The long code has to be read first: its leading characters, as many as fit, are the default
    // for the short one, and it falls back to the country code itself.
    char shortDefault[kShortIsoSize];
    KTStrCpyMax(shortDefault, cd->sLongISOCode, sizeof shortDefault);
    GetCDFStr(cd, cdf, nullptr, "ShortISOCode", shortDefault, cd->sShortISOCode, sizeof cd->sShortISOCode, 0);
    LoadAncillaryConversion(cd, cdf);
    cd->dwCDFVersion = static_cast<uint32_t>(GetCDFLong(cd, cdf, nullptr, "CDFVersion", 0, 0));
    // Ranges count as expandable unless the key turns them off; the two switches after it are off
    // unless turned on.
    cd->bExpandableRanges = GetCDFBool(cd, cdf, nullptr, "ExpandableRanges", 1, 0) != 0 ? 1 : 0;
    cd->bDataAbbreviated = GetCDFBool(cd, cdf, nullptr, "DataAbbreviated", 0, 0) != 0 ? 1 : 0;
    cd->bPartialCoverage = GetCDFBool(cd, cdf, nullptr, "PartialCoverage", 0, 0) != 0 ? 1 : 0;
    for (size_t n = 0; n < std::size(kPromptKeys); ++n) {
        GetCDFStr(cd, cdf, nullptr, kPromptKeys[n], "", cd->asSearchPrompts[n], sizeof cd->asSearchPrompts[n],
                  KT_CDF_LOOKUP_LANGUAGES);
    }
    char distances[256];
    if (GetCDFStr(cd, cdf, nullptr, "SingleLineDistances", "", distances, sizeof distances, 0) == 1) {
        // Set only when the key was found, which tells configured distances apart from fields that
        // were never filled.
        cd->bSingleLineDistancesSet = 1;
        const char *p = distances;
        // KTStrVal moves p past what it has read, so successive numbers of the list land in
        // successive array fields.
        for (int32_t &distance : cd->aiSingleLineDistances) distance = static_cast<int32_t>(KTStrVal(p, &p));
    }
    GetCDFStr(cd, cdf, nullptr, "SingleLineTermSeparators", ",", cd->sSingleLineTermSeparators,
              sizeof cd->sSingleLineTermSeparators, 0);
}

// Sets a key prefix and adds KT_INI_PLAIN_KEY on the environment for its
// lifetime, so that each key is read with the prefix first and then under
// its plain name; puts the prefix and mode back as they were.
class TemplateKeys {
public:
    // Mode and prefix are saved before either is changed, since the environment belongs to the
    // caller and later lookups depend on both.
    explicit TemplateKeys(HINI cdf) : cdf_(cdf), mode_(cdf->dwMode) {
        KTStrCpyMax(prefix_, cdf->sKeyPrefix, sizeof prefix_);
        KTIniModeEx(cdf_, mode_ | KT_INI_PLAIN_KEY);
    }
    // A copy would restore the environment a second time, possibly after someone else had set it,
    // so copying is ruled out.
    TemplateKeys(const TemplateKeys &) = delete;
    TemplateKeys &operator=(const TemplateKeys &) = delete;
    ~TemplateKeys() {
        // An empty saved prefix is put back as null, meaning no prefix.
        KTIniKeyPrefixEx(cdf_, prefix_[0] != '\0' ? prefix_ : nullptr);
        KTIniModeEx(cdf_, mode_);
    }
    void Use(const char *prefix) { KTIniKeyPrefixEx(cdf_, prefix); }

private:
    HINI cdf_;
    uint32_t mode_;
    char prefix_[KT_INI_PREFIX_SIZE];
};

// The variation's single-line templates: the "Picklist" keys, then, when
// that template was built, the "Partial" keys.
StatusCode LoadTemplates(CountryData *cd, HINI cdf, Variation &variation) {
    // The guard also restores the environment on the early return below. Under the first prefix, a
    // probe for a name N looks for PicklistN and then for N, so both templates can share plain
    // keys and override single ones.
    TemplateKeys keys(cdf);
    keys.Use("Picklist");
    StatusCode status = CreateSingleLineTemplate(cd, cdf, &variation.ptPicklistTemplate);
    if (status != KT_OK) return status;
    keys.Use("Partial");
    return CreateSingleLineTemplate(cd, cdf, &variation.ptPartialTemplate);
}

// One variation; *ended when it has no Comment (from variation 1 on).
StatusCode LoadVariation(CountryData *cd, HINI cdf, uint32_t n, bool *ended) {
    // Must precede the lookups, which derive the section from it: with data id "GBR", variation 2
    // probes "GBR2" first, while variation 0 uses "GBR" alone.
    cd->dwCurrentVariation = n;
    Variation &variation = cd->atVariations[n];
    // The variation-only flag is what lets the list end. Without it, a missing variation would
    // fall back to the data id's section, find the Comment of variation 0 and seem to exist.
    if (GetCDFStr(cd, cdf, nullptr, "Comment", "", variation.sName, sizeof variation.sName, kCountryNameFlags) == 0) {
        if (n == 0) return _ErrorSignal(KT_ERR_CDF_CONFIG_ENTRY, cd->sDataId, 1);
        *ended = true;
        return KT_OK;
    }
    // Read without the variation-only flag, so a variation that lacks the key inherits it from the
    // data id's section, then the country code's, before the country name is used.
    GetCDFStr(cd, cdf, nullptr, "CountryAddressElement", cd->sCountryName, variation.sCountryAddressElement,
              sizeof variation.sCountryAddressElement, KT_CDF_LOOKUP_LANGUAGES);
    GetCDFStr(cd, cdf, nullptr, "ElementSeparator", "", variation.sElementSeparator,
              sizeof variation.sElementSeparator, 0);
    GetCDFStr(cd, cdf, nullptr, "LineTerminator", "", variation.sLineTerminator, sizeof variation.sLineTerminator, 0);
    variation.bBiasElements = GetCDFBool(cd, cdf, nullptr, "BiasElements", 0, 0) != 0 ? 1 : 0;
    variation.bAbbreviatePicklist = GetCDFBool(cd, cdf, nullptr, "AbbreviatePicklist", 0, 0) != 0 ? 1 : 0;
    for (StatusCode (*loader)(CountryData *, HINI, const char *) :
         {&LoadOrderData, &CreateBreakList, &LoadOutOfOrderData, &ProcessConditionals}) {
        const StatusCode status = loader(cd, cdf, "");
        if (status != KT_OK) return status;
    }
    return LoadTemplates(cd, cdf, variation);
}

// Step 13: variations 0 to 9 until one has no Comment.
StatusCode LoadVariations(CountryData *cd, HINI cdf) {
    StatusCode status = KT_OK;
    uint32_t loaded = 0;
    for (uint32_t n = 0; n < kVariationCount; ++n) {
        bool ended = false;
        status = LoadVariation(cd, cdf, n, &ended);
        if (status != KT_OK || ended) break;
        // Counts fully loaded variations only. With Comments for 0, 1 and 3, the loop ends at 2,
        // the count is 2 and variation 3 is not read; a failure at n leaves the count at n.
        loaded = n + 1;
    }
    cd->dwVariationCount = loaded;
    // Back to 0 on every outcome, so that later lookups through the handle do not start in the
    // section of the last variation tried.
    cd->dwCurrentVariation = 0;
    return status;
}

// Steps 10 to 12, each a list of loaders run in order.
StatusCode LoadAbbreviationBlocks(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = AbbrevCreateList(cd, &cd->tWords.hAbbreviations, cdf, section);
    if (status == KT_OK) status = SpecialAbbrevCreateList(cd, cdf, section);
    if (status == KT_OK) status = Afnor32CommuneCreateList(cd, cdf, section);
    return status;
}

StatusCode LoadPromptBlocks(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadSearchPromptData(cd, cdf, section, "");
    if (status == KT_OK) status = LoadUsaPreProcessorLists(cd, cdf, section);
    if (status == KT_OK) status = LoadPicklistInfo(cd, cdf, section);
    if (status == KT_OK) status = LoadSortOrder(cd, cdf, section, "");
    if (status == KT_OK) status = LoadElementSortOrder(cd, cdf, section);
    if (status == KT_OK) status = LoadSV1NoShowLevels(cd, cdf, section);
    return status;
}

StatusCode LoadFilterBlocks(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadFilters(cd, cdf, section);
    if (status == KT_OK) status = SpotPostcode(cd, cdf, section);
    return status;
}

StatusCode RunSequence(CountryData *cd, HINI cdf) {
    StatusCode status = LoadCountryName(cd, cdf);                                  // 1
    if (status != KT_OK) return status;
    LoadIdentity(cd, cdf);                                                         // 2

    SetAncillaryPlugins(cd);                                                       // 3
    status = LoadSortSubPremisesToTop(cd, cdf, "", "");
    if (status != KT_OK) return status;
    cd->bMorvaneOutOfOrderScoring = GetCDFBool(cd, cdf, nullptr, "MorvaneOutOfOrderScoring", 0, 0) != 0 ? 1 : 0;

    using Loader = StatusCode (*)(CountryData *, HINI, const char *);
    for (Loader loader : {&LoadLevelData,             // 4
                          &LoadPOBoxData,             // 5
                          &LoadExampleAddresses,      // 6
                          &CreateGlobalFormat,        // 7
                          &HandleElementConstraints,  // 8
                          &LoadPushInvalid,           // 9
                          &LoadPushInvalidRules,
                          &LoadAbbreviationBlocks,    // 10
                          &LoadPromptBlocks,          // 11
                          &LoadFilterBlocks}) {       // 12
        // GetCDFStr treats an empty section name like null and walks the handle's own sections
        // instead of reading a single named one.
        status = loader(cd, cdf, "");
        if (status != KT_OK) return status;
    }
    return LoadVariations(cd, cdf);                                                // 13
}

}  // namespace

StatusCode LoadCountryModel(CountryData *cd, HINI cdf) {
    // The loaders' containers allocate from the heap; running out of memory
    // there is a status like any other.
    return kt::NoMemoryStatus([&] { return RunSequence(cd, cdf); }, "CDF: Loading the country model");
}

void DeleteCountryModel(CountryData *cd) {
    DeleteWordBlock(cd);
    // Walks the whole array and not just dwVariationCount entries, because a variation whose
    // loading failed is not counted yet may already hold a template or other blocks.
    for (Variation &variation : cd->atVariations) {
        variation.ptPicklistTemplate = KTFormat_DeleteSpec(variation.ptPicklistTemplate);
        variation.ptPartialTemplate = KTFormat_DeleteSpec(variation.ptPartialTemplate);
        DeleteVariationBlocks(&variation);
    }
    DeletePushBlock(cd);
    DeleteModel(cd);
    DeletePromptBlock(cd);
}

}  // namespace kt::cdf
