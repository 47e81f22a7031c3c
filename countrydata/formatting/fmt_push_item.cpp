// Pushing an unknown premise through the push lists: a text with a digit
// goes to the first free PushInvalidNumeric target, any other text to the
// first free PushInvalidAlpha target.
#include <cstring>

#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_push.h"
#include "kt_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// One ASCII digit anywhere is enough: "12A" and "Flat 3" give true, while an empty text gives
// false and so goes to the alpha list.
bool HasDigit(const char *text) {
    for (; *text != '\0'; ++text) {
        if (*text >= '0' && *text <= '9') return true;
    }
    return false;
}

}  // namespace

StatusCode PushInvalidItem(CountryData *cd, LLD *address, const char *text, PushedPremise *result, char *pushedText,
                           size_t size) {
    const PushBlock &block = cd->tPush;
    // Rules replace the lists entirely: once the country has one, a text that no rule accepts is
    // not tried against the lists.
    if (block.dwRuleCount != 0) return PushInvalidRule(cd, address, text, result, pushedText, size, nullptr);

    if (pushedText != nullptr && size != 0) pushedText[0] = '\0';
    // Without result there is nowhere to keep the tag's previous text, so the address must stay as
    // it is.
    if (result == nullptr) return KT_OK;
    *result = PushedPremise{};

    const uint32_t list = HasDigit(text) ? kPushListNumeric : kPushListAlpha;
    const int32_t count = block.aiPushCount[list];
    // The second bound keeps a count larger than the table from reading past it; a negative count
    // ends the loop at once.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(kPushListSize); ++i) {
        const PushElement &target = block.aatPush[list][i];
        PushedPremise where{};
        if (FindPushTarget(address, target.dwObject, target.dwLevel, target.dwItem, &where) == PushTarget::kTaken) {
            continue;
        }
        const StatusCode status =
            PopulateItem(address, text, where.dwObjectIndex, &where.dwLevelIndex, &where.dwTagIndex, &where.psPrevious,
                         &where.bPushed, target.dwObject, target.dwLevel, target.dwItem, KT_CDF_NONE);
        // *result is still cleared here, so a later RestorePushedPremise changes nothing in the
        // address.
        if (status != KT_OK) return status;
        *result = where;
        return KT_OK;
    }
    return KT_OK;
}

}  // namespace kt::cdf
