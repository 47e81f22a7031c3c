// Foreign cities: the lists of a home country (cities of other countries
// its users write without the country, and words that never name a foreign
// country there), and spotting a country by such a city.
#include <cstring>

#include "kt_list.h"
#include "tokeniser/spotting/tok_spot_internal.h"

namespace kt::tok {

StatusCode LoadForeignCities(const CountryList &list, uint32_t homeCountry, HLIST *foreignCities, HLIST *conflicts) {
    const char *code = TOKCountryStr(SpotBaseCountry(homeCountry));
    if (code == nullptr || list.hDescriptors == nullptr) return KT_OK;
    uint64_t count = 0;
    KTListEntries(list.hDescriptors, &count);
    for (uint64_t i = 0; i < count; ++i) {
        const auto *descriptor = static_cast<const CountryDescriptor *>(KTListLock(list.hDescriptors, i));
        if (descriptor == nullptr) continue;
        const bool found = std::strcmp(descriptor->sCode, code) == 0 &&
                           (descriptor->hForeignCities != nullptr || descriptor->hConflicts != nullptr);
        if (found) {
            *foreignCities = descriptor->hForeignCities;
            *conflicts = descriptor->hConflicts;
        }
        KTListUnLock(list.hDescriptors, i);
        if (found) break;
    }
    return KT_OK;
}

StatusCode SpotCity(TokenisedAddress *address, HLIST foreignCities) {
    const uint32_t count = address->dwTokenCount < KT_TOK_MAX_TOKENS ? address->dwTokenCount : KT_TOK_MAX_TOKENS;
    for (uint32_t i = count; i-- > 1;) {
        const Token &token = address->atTokens[i];
        if (token.iConsumed != 0 || (token.qwFixedMask & (KT_TOK_BIT_POSTCODE | KT_TOK_BIT_COUNTRY)) != 0) continue;
        DescriptorSearch search;
        search.descriptors = foreignCities;
        search.baseCountry = address->dwBaseCountry;
        SpotFind found;
        const StatusCode status = SearchTokenBySuffixes(address, i, search, true, false, &found);
        if (status == KT_OK && found.country != 0) SpotSetCountry(address, found);
        return status;
    }
    return KT_OK;
}

}  // namespace kt::tok
