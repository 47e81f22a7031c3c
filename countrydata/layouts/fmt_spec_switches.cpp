// The switches of a layout: special abbreviations, capitalisation of unused
// input, abbreviate marks and the AFNOR results.
#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_spec.h"

namespace {

// Sets, clears or reports switches kept in the FormatSpec itself, while the rules and tables that
// decide whether special abbreviations can be used come from its country data. Enabling either
// kind also strips the abbreviate marks from the elements. No call here puts them back, so they
// stay gone after special abbreviations are disabled.
const kt::cdf::SpecialAbbreviations &Special(const FormatSpec *spec) { return spec->ptCountry->tWords.tSpecial; }

bool HasRulesAndList(const FormatSpec *spec, int kind) {
    return Special(spec).dwRuleCount > 0 && Special(spec).adwTableCount[kind] > 0;
}

void ClearAbbreviateMarks(FormatSpec *spec) {
    // The cast comes before the complement to make the mask 64 bits wide; a 32-bit unsigned mask
    // would clear the upper flags too.
    for (uint32_t e = 0; e < spec->dwElementCount; ++e)
        spec->ptElements[e].qwFlags &= ~static_cast<uint64_t>(KT_FMT_ELEM_ABBREVIATE);
}

}  // namespace

extern "C" KT_API int KTFormat_EnableSpecialAbbrevs(FormatSpec *ptSpec) {
    if (!HasRulesAndList(ptSpec, 0)) return 0;
    ptSpec->bSpecialAbbrevs = 1;
    ClearAbbreviateMarks(ptSpec);
    return 1;
}

extern "C" KT_API int KTFormat_EnableSpecialAbbrevs2(FormatSpec *ptSpec) {
    if (!HasRulesAndList(ptSpec, 1)) return 0;
    ptSpec->bSpecialAbbrevs32 = 1;
    ClearAbbreviateMarks(ptSpec);
    return 1;
}

extern "C" KT_API int KTFormat_DisableSpecialAbbrevs(FormatSpec *ptSpec) {
    if (!HasRulesAndList(ptSpec, 0)) return 0;
    ptSpec->bSpecialAbbrevs = 0;
    // A result of 1 needs tables of both kinds; with kind 0 alone, bSpecialAbbrevs is already
    // cleared when 0 is returned.
    if (Special(ptSpec).adwTableCount[1] == 0) return 0;
    ptSpec->bSpecialAbbrevs32 = 0;
    return 1;
}

extern "C" KT_API StatusCode KTFormat_RemoveAbbreviations(FormatSpec *ptSpec) {
    ClearAbbreviateMarks(ptSpec);
    return KT_OK;
}

extern "C" KT_API StatusCode KTFormat_CapitaliseUnused(FormatSpec *ptSpec) {
    ptSpec->qwOptions |= KT_FMT_OPTION_CAPITALISE_UNUSED;
    return KT_OK;
}

extern "C" KT_API int KTFormat_UnusedIsCapitalised(FormatSpec *ptSpec) {
    return (ptSpec->qwOptions & KT_FMT_OPTION_CAPITALISE_UNUSED) != 0 ? 1 : 0;
}

extern "C" KT_API int KTFormat_IsLayoutAfnorCompliant(FormatSpec *ptSpec, int bRecheck) {
    // Without a recheck the stored result is returned as it stands, even if the elements have
    // changed since.
    if (bRecheck != 0) kt::cdf::CheckLayoutIsAfnorCompliant(ptSpec);
    return static_cast<int>(ptSpec->bAfnorCompliant);
}

extern "C" KT_API int KTFormat_IsLayoutPseudoAfnorCompliant(FormatSpec *ptSpec, int bRecheck) {
    if (bRecheck != 0) kt::cdf::CheckLayoutIsAfnorCompliant(ptSpec);
    return static_cast<int>(ptSpec->bPseudoAfnorCompliant);
}

extern "C" KT_API uint64_t KTFormat_GetAfnorLineWidth(FormatSpec *ptSpec) { return ptSpec->qwAfnorLineWidth; }
