// The PO box name added to the text of a PO box element.
#include <cstring>

#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_text_steps.h"
#include "kt_string.h"

namespace kt::cdf {

StatusCode ProcessPOBoxString(const CountryData *cd, uint32_t tagNumber, char *text, size_t size) {
    constexpr size_t kNameSize = 128;   // names up to 127 characters
    char name[kNameSize];
    int alias = 0;
    const StatusCode status =
        KTCDF_GetPOBoxInfo(const_cast<CountryData *>(cd), tagNumber, name, sizeof name, &alias);
    if (status != KT_OK) return status;

    char joined[kNameSize + kElementTextSize + 1];
    if (alias == 0) {
        // The name first; byte 17 becomes the sub-item joining character.
        KTStrCpyMax(joined, name, sizeof joined);
        if (text[0] != '\0') {
            const char separator[2] = {kSubItemSeparator, '\0'};
            KTStrCatMax(joined, separator, sizeof joined);
            KTStrCatMax(joined, text, sizeof joined);
        }
    } else {
        KTStrCpyMax(joined, text, sizeof joined);
        KTStrCatMax(joined, " ", sizeof joined);
        KTStrCatMax(joined, name, sizeof joined);
    }
    KTStrTrim(joined, joined);
    KTStrCpyMax(text, joined, size);
    return KT_OK;
}

}  // namespace kt::cdf
