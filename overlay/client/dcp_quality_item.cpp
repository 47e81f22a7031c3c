// What the match-quality plugins share: describing a quality set and
// storing its one item of two codes. The layout of set and item is that of
// a barcode set without the barcode flag, so the barcode plugins' builders
// do the work.
#include "overlay/client/dcp_barcode.h"
#include "overlay/client/dcp_quality.h"

namespace kt::overlay::dcp {

StatusCode DescribeQualitySet(OverlaySetInfo *set, const char *code, const char *name, QualityFieldSpec address,
                              QualityFieldSpec postcode) {
    const StatusCode status =
        DescribeBarcodeSet(set, code, name, {{address.code, address.name, 1, ""}, {postcode.code, postcode.name, 1, ""}});
    for (uint64_t i = 0; i < set->qwFieldCount && set->ptFields != nullptr; ++i) set->ptFields[i].qwFlags = 0;
    return status;
}

StatusCode StoreQualityCodes(OverlayLookupRequest *lookup, std::string_view address, std::string_view postcode) {
    // Running out of memory is reported without a detail text.
    BarcodeItem item(lookup->ptSet);
    StatusCode status = item.Create({nullptr, nullptr});
    if (status == KT_OK) status = item.SetValue(0, address, nullptr);
    if (status == KT_OK) status = item.SetValue(1, postcode, nullptr);
    if (status == KT_OK) item.Keep(lookup->ptResult);
    return status;
}

}  // namespace kt::overlay::dcp
