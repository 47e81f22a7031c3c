// After formatting: giving a pushed tag its previous text back; and the
// handle's question whether an unknown premise could be pushed at all.
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_push.h"
#include "kt_countrydata.h"
#include "kt_memory.h"

namespace kt::cdf {

void RestorePushedPremise(LLD *address, PushedPremise *pushed) {
    if (pushed->bPushed != 0) {
        LLDTag &tag = address->pptObj[pushed->dwObjectIndex]->pptLevel[pushed->dwLevelIndex]->ptTag[pushed->dwTagIndex];
        KTFreeFixed(tag.sTagData);
        tag.sTagData = pushed->psPrevious;
    }
    *pushed = PushedPremise{};
}

}  // namespace kt::cdf

extern "C" KT_API int KTCDF_CanPushInvalid(CountryData *ptCountry, LLD *ptAddress, const char *psText) {
    if (ptCountry->tPush.dwRuleCount == 0) return 0;
    int answer = 0;
    kt::cdf::PushInvalidRule(ptCountry, ptAddress, psText, nullptr, nullptr, 0, &answer);
    return answer;
}
