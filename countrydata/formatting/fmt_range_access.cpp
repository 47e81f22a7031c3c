// The exported entries over house-number ranges: resolving the ranges of a
// match into a copy for an Overlay lookup entry, and the text of one range
// item of an address.
#include <algorithm>

#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_range.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_string.h"

namespace {

constexpr char kPlaceholderTemplate[] = {kt::cdf::kRangePlaceholder, '\0'};

}  // namespace

extern "C" KT_API StatusCode KTFAddr_ResolveRangeV2(FormatSpec *ptSpec, LLD *ptLLD, void * /*pvUnused*/,
                                                    LLD **pptCopy, OverlayLookupEntry *ptEntry,
                                                    int32_t iRangeOffset) {
    *pptCopy = nullptr;
    if (ptEntry != nullptr) {
        ptEntry->iRangeOffset = iRangeOffset == kt::cdf::kRangeMatchedOrTemplate
                                    ? static_cast<int32_t>(kt::cdf::kRangeMatchedOrWhole)
                                    : iRangeOffset;
    }
    kt::cdf::RangeResolution resolved{};
    const StatusCode status = kt::cdf::ResolveRanges(ptSpec->ptCountry, ptLLD, iRangeOffset, &resolved);
    if (status != KT_OK) return status;
    *pptCopy = resolved.ptCopy;
    if (ptEntry == nullptr) return KT_OK;

    ptEntry->ptLLD = resolved.ptCopy;
    // The range text lives in the copy, as long as the caller keeps it.
    if (resolved.psRangeText != nullptr) ptEntry->psText2 = resolved.psRangeText;
    if (ptEntry->psText == nullptr) ptEntry->psText = "";
    if (ptEntry->psText2 == nullptr) ptEntry->psText2 = "";
    const bool hasPositions = ptEntry->pqwPositions != nullptr && ptEntry->pqwPositions[0] != 0;
    if (hasPositions && (ptEntry->iRangeOffset == kt::cdf::kRangeMatchedOrWhole ||
                                             ptEntry->iRangeOffset == kt::cdf::kRangeWhole)) {
        ptEntry->iRangeOffset = 0;
    }
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_FormatRangeItem(CountryData *ptCountry, const RangeItem *ptItem,
                                                   const RangeObject *ptRange, char *psBuffer, size_t nSize) {
    if (nSize == 0) return KT_OK;
    psBuffer[0] = '\0';
    const bool hasTag = ptItem->wTagCount != 0 && ptItem->ptTag[0].sTagData != nullptr;
    const char *templateText = hasTag ? ptItem->ptTag[0].sTagData : kPlaceholderTemplate;
    const int32_t offset = kt::cdf::GetOffsetFromItem(&ptRange->tFirst, ptRange->bIsChildI != 0);

    char text[kt::cdf::kElementTextSize];  // room for a PO box name beside the range
    StatusCode status = kt::cdf::BuildRangeString(ptCountry, nullptr, ptRange, ptItem, templateText, offset, false,
                                                  text, sizeof text, nullptr);
    if (status == KT_OK && ptItem->wObjType == KT_OBJ_POBOX) {
        const uint32_t tagNumber = ptItem->wTagNumber + (hasTag ? ptItem->ptTag[0].wTagNum : 0);
        status = kt::cdf::ProcessPOBoxString(ptCountry, tagNumber, text, sizeof text);
    }
    KTStrCpyMax(psBuffer, text, nSize);
    return status;
}
