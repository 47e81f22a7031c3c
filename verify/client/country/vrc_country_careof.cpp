// The "care of" scan shared by the Australian pre- and post-processing.
#include "verify/client/country/vrc_country_careof.h"

#include <cstdint>

#include "kt_general.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_resources.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::vrc {

// Makes one list scan and answers in two ways: the status says whether the list could be read,
// *pnAfter whether a prefix was found. Because *pnAfter is cleared first, missing lists, a null
// text, no match and a failed read all leave it at 0.
StatusCode ScanCareOfPrefix(VRCInstance &instance, const char *psText, bool bStore, SecInfoLine *ptLine,
                            size_t *pnAfter) {
    *pnAfter = 0;
    const ResourceLists *lists = instance.tSettings.ptResourceLists;
    if (lists == nullptr || psText == nullptr) return KT_OK;
    int found = 0;
    uint64_t index = 0;
    size_t end = 0;
    const StatusCode status =
        ScanResourceList(lists->hCareOfPrefixes, lists->qwCareOfPrefixesCount, psText, &found, &index, &end);
    if (status != KT_OK)
        return _ErrorSignal(status, "VRC: Failed to scan \"Care of\" form resource list during secondary info parsing",
                            0);
    if (found == 0) return KT_OK;
    // The item holds its end and list index in one byte each, so an end above 255 or an index from
    // 255 up stores no item. The prefix still counts as found: with end 300, *ptLine stays
    // untouched and *pnAfter becomes 300.
    if (bStore && instance.tSettings.bFormatCareOf != 0 && ptLine != nullptr && end <= 255 && index < 255) {
        SecInfoItem item{};
        item.byType = KT_SECINFO_ITEM_CARE_OF;
        item.byStart = 0;
        item.byEnd = static_cast<uint8_t>(end);
        item.byDefinition = KT_SECINFO_NONE;
        item.byKind = KT_SECINFO_NONE;
        item.byClass = KT_SECINFO_NONE;
        item.qwValue = KT_SECINFO_NO_VALUE;
        item.byCareOf = static_cast<uint8_t>(index);
        item.byAltType = KT_SECINFO_ITEM_OTHER;
        item.qwAltValue = KT_SECINFO_NO_VALUE;
        StoreItem(ptLine, &item);
    }
    *pnAfter = end;
    return KT_OK;
}

}  // namespace kt::vrc
