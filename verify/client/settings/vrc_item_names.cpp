// The item-name check: every expected element name of the country is read
// from the country data and compared; all rows are read so that each name
// out of sync is recorded, and one status closes the check.
#include <cstdio>

#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_status_verify.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "verify/client/settings/vrc_item_names.h"

namespace kt::vrc {
namespace {

// A name of the country data differs from the expected one. The client uses
// the country data's code for it: a position the data lays out differently.
constexpr StatusCode kItemOutOfSync = KT_ERR_CDF_ORDER;

constexpr size_t kNameSize = 256;

bool IsMismatch(StatusCode status) { return status == kItemOutOfSync || status == KT_ERR_CDF_ELEMENT_RANGE; }

}  // namespace

StatusCode ReadCountryItemName(void *, CountryData *country, const ExpectedItemName &row, char *name, size_t size) {
    if (row.subItem != kExpectedWholeItem) {
        return KTCDF_GetSubItemName(country, row.object, row.level, row.item, row.subItem, name, size);
    }
    return KTCDF_GetItemName(country, row.object, row.level, row.item, name, size, nullptr);
}

StatusCode CheckItemNamesWith(CountryData *country, uint32_t engineCountry, const char *dataId,
                              ItemNameReader reader, void *context) {
    bool mismatch = false;
    for (const ExpectedItemName &row : ExpectedItemNames()) {
        if (!ExpectedItemApplies(row, engineCountry, dataId)) continue;
        char name[kNameSize] = "";
        StatusCode status = reader(context, country, row, name, sizeof name);
        if (status == KT_OK && _StrICmp(name, row.name) != 0) {
            status = _ErrorSignal(kItemOutOfSync, "VRC: Item/sub-item out of sync", 1);
        }
        if (IsMismatch(status)) {
            mismatch = true;
        } else if (status != KT_OK) {
            return status;
        }
    }
    if (!mismatch) return KT_OK;

    const char *code = TOKCountryStr(engineCountry);
    char detail[64];
    std::snprintf(detail, sizeof detail, "VRC: %s data / product vintage mismatch", code != nullptr ? code : "");
    return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 0);
}

StatusCode CheckItemNames(CountryData *country, uint32_t engineCountry, const char *dataId) {
    return CheckItemNamesWith(country, engineCountry, dataId, &ReadCountryItemName, nullptr);
}

}  // namespace kt::vrc
