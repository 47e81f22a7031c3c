// Layout accessors of the verification settings: the country data's AFNOR
// layout and how a caller's layout settings carry over to it, the element
// separators and extras of any layout, and adding a premise that the data
// does not know to an address for good.
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_push.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_cdf_us.h"
#include "kt_memory.h"

extern "C" KT_API StatusCode KTCDF_GetAFNORFormattingSpec(CountryData *ptCountry, FormatSpec **pptSpec) {
    *pptSpec = ptCountry->tResources.ptAFNORLayout;
    return KT_OK;
}

// Called for every French country, whether its country data built an AFNOR
// layout or not: without one there is nothing to bring in line.
extern "C" KT_API StatusCode KTCDF_UpdateAFNORFormattingSpec(CountryData *ptCountry, FormatSpec *ptSpec) {
    FormatSpec *afnor = ptCountry->tResources.ptAFNORLayout;
    if (afnor == nullptr) return KT_OK;
    afnor->bSpecialAbbrevs = ptSpec->bSpecialAbbrevs;
    afnor->bSpecialAbbrevs32 = ptSpec->bSpecialAbbrevs32;
    const StatusCode status = kt::cdf::SetElementSeparators(afnor, ptSpec->sSeparatorDefinition, 1);
    if (ptSpec->dwSpecialAbbrevWidth != 0) {
        for (uint32_t n = 0; n < afnor->dwLineCount; ++n) {
            afnor->ptLines[n].dwNominalWidth = ptSpec->dwSpecialAbbrevWidth;
            afnor->ptLines[n].dwWidth = ptSpec->dwSpecialAbbrevWidth;
        }
    }
    return status;
}

extern "C" KT_API StatusCode KTCDF_SetElementSeparators(FormatSpec *ptSpec, const char *psText) {
    return kt::cdf::SetElementSeparators(ptSpec, psText, 1);
}

extern "C" KT_API StatusCode KTCDF_SetElementAdditions(FormatSpec *ptSpec, const char *psText) {
    return kt::cdf::SetElementAdditions(ptSpec, psText, 1);
}

// The pushed text stays in the address, so the tag's previous text, which
// the address no longer refers to, is freed rather than restored.
extern "C" KT_API StatusCode KTCDF_AddMissingPremise(CountryData *ptCountry, LLD *ptAddress, const char *psText) {
    kt::cdf::PushedPremise pushed{};
    const StatusCode status = kt::cdf::PushInvalidItem(ptCountry, ptAddress, psText, &pushed, nullptr, 0);
    if (pushed.bPushed != 0) KTFreeFixed(pushed.psPrevious);
    return status;
}
