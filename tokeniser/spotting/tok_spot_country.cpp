// SpotCountry: which country an address belongs to, from a country code on
// a country line, a euro postcode, or a descriptor searched by suffixes
// (first pass) or as a whole (second pass); and the country helpers the
// searches share.
#include <cstring>

#include "kt_list.h"
#include "kt_string.h"
#include "tokeniser/spotting/tok_spot_internal.h"

namespace kt::tok {

namespace {

bool SpotCodeLetter(char c) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z');
}

// The three letters of a text that holds exactly three letters and no
// digit (other characters passed over); false otherwise.
bool SpotThreeLetterCode(const char *text, char (&code)[kCountryCodeSize]) {
    size_t letters = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') return false;
        if (!SpotCodeLetter(*p)) continue;
        if (letters == 3) return false;
        code[letters++] = *p;
    }
    code[letters] = '\0';
    return letters == 3;
}

// Looks the code up in the list's codes (ignoring case).
StatusCode SpotLookupCode(const CountryList &list, const char *text, SpotFind *found) {
    *found = SpotFind{};
    CountryCode key{};
    if (!SpotThreeLetterCode(text, key.sCode)) return KT_OK;
    uint64_t index = 0;
    int present = 0;
    StatusCode status = KTListFind(list.hCodes, &key, &index, &present);
    if (status != KT_OK || present == 0) return status;
    CountryCode entry{};
    status = KTListGet(list.hCodes, index, &entry);
    if (status != KT_OK) return status;
    found->country = entry.dwEngineCountry;
    KTStrCpyMax(found->code, entry.sCode, sizeof found->code);
    return KT_OK;
}

}  // namespace

uint32_t SpotBaseCountry(uint32_t engineCountry) {
    for (const DataSetMap &map : gatDataSetMaps) {
        if (map.dwVariant == engineCountry) return map.dwBase;
    }
    return engineCountry;
}

const char *SpotCountryCode(uint32_t engineCountry) {
    const char *code = TOKCountryStr(engineCountry);
    return code != nullptr ? code : "";
}

bool SpotCountsFor(uint32_t currentCountry, uint32_t ruleCountry, const char *ruleCode, SpotFind *found) {
    if (currentCountry == 0 || currentCountry == 1 || currentCountry == ruleCountry) {
        found->country = ruleCountry;
        KTStrCpyMax(found->code, ruleCode, sizeof found->code);
        return true;
    }
    for (const DataSetMap &map : gatDataSetMaps) {
        if (map.dwVariant == currentCountry && map.dwBase == ruleCountry) {
            found->country = currentCountry;
            KTStrCpyMax(found->code, SpotCountryCode(currentCountry), sizeof found->code);
            return true;
        }
    }
    *found = SpotFind{};
    return false;
}

void SpotSetCountry(TokenisedAddress *address, const SpotFind &found) {
    address->dwCountry = found.country;
    KTStrCpyMax(address->sSpottedCode, found.code, sizeof address->sSpottedCode);
}

}  // namespace kt::tok

StatusCode SpotCountry(TokenisedAddress *ptAddress, const PostcodeSetting *ptSettings, uint32_t dwCurrentCountry,
                       const InputLineSpec *, CountryList *ptList, HLIST hConflicts, EngineLog *ptLog,
                       const char *psEuroSeparators, uint32_t dwEuroRestrict, uint32_t dwTokenising) {
    using namespace kt::tok;
    if (ptAddress == nullptr || ptList == nullptr) return KT_ERR_TOK_COUNTRY_LIST;
    const bool tokenising = dwTokenising != 0;
    const uint32_t count = ptAddress->dwTokenCount < KT_TOK_MAX_TOKENS ? ptAddress->dwTokenCount : KT_TOK_MAX_TOKENS;

    uint64_t lines = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (ptAddress->atTokens[i].iConsumed == 0) lines |= ptAddress->atTokens[i].qwFixedMask;
    }
    const bool countryLines = (lines & KT_TOK_BIT_COUNTRY) != 0;
    const bool postcodeLines = (lines & KT_TOK_BIT_POSTCODE) != 0;

    DescriptorSearch search;
    search.descriptors = ptList->hDescriptors;
    search.currentCountry = dwCurrentCountry;
    search.baseCountry = ptAddress->dwBaseCountry;
    EuroSearch euro;
    euro.settings = ptSettings;
    euro.currentCountry = dwCurrentCountry;
    euro.separators = psEuroSeparators != nullptr ? psEuroSeparators : "";
    euro.restrict = dwEuroRestrict != 0;
    euro.log = ptLog;

    // Pass 1, from the last token: a code on a country line or a euro
    // postcode ends it; descriptors found nearer the start win.
    StatusCode status = KT_OK;
    bool euroFound = false;
    bool codeFound = false;
    bool latestDescriptorFound = false;
    uint32_t tries = 0;
    for (uint32_t i = count; i-- > 0 && status == KT_OK && !euroFound && !codeFound;) {
        Token &token = ptAddress->atTokens[i];
        if (token.iConsumed != 0) continue;
        const bool onCountryLine = (token.qwFixedMask & KT_TOK_BIT_COUNTRY) != 0;
        // "No fixed elements": in spotting the light parse gives a token its
        // line's postcode and country bits without any fixed element.
        const bool openToken = token.dwFixedCount == 0 && tries <= 1 && i != 0;
        SpotFind found;
        if (onCountryLine) {
            status = SpotLookupCode(*ptList, token.sNormalised, &found);
            if (status != KT_OK) break;
            if (found.country != 0) {
                SpotSetCountry(ptAddress, found);
                codeFound = true;
                break;
            }
        }
        if ((token.qwFixedMask & KT_TOK_BIT_POSTCODE) != 0 || (!postcodeLines && openToken)) {
            status = SearchTokenEuroPostcode(ptAddress, i, *ptList, euro, &found);
            if (status != KT_OK) break;
            if (found.country != 0) {
                SpotSetCountry(ptAddress, found);
                euroFound = true;
                break;
            }
        }
        if (onCountryLine || (!countryLines && openToken)) {
            search.conflicts = onCountryLine ? nullptr : hConflicts;
            status = SearchTokenBySuffixes(ptAddress, i, search, tries == 0, tokenising, &found);
            ++tries;
            if (status != KT_OK) break;
            latestDescriptorFound = found.country != 0;
            if (found.country != 0) SpotSetCountry(ptAddress, found);
        }
    }
    if (status != KT_OK || euroFound || latestDescriptorFound) return status;

    // Pass 2: tokens as a whole; without country lines the last token only.
    const uint32_t tokensNow =
        ptAddress->dwTokenCount < KT_TOK_MAX_TOKENS ? ptAddress->dwTokenCount : KT_TOK_MAX_TOKENS;
    for (uint32_t i = tokensNow; i-- > 0;) {
        const Token &token = ptAddress->atTokens[i];
        if (token.iConsumed != 0) continue;
        const bool onCountryLine = (token.qwFixedMask & KT_TOK_BIT_COUNTRY) != 0;
        if (onCountryLine || (!countryLines && token.dwFixedCount == 0)) {
            search.conflicts = onCountryLine ? nullptr : hConflicts;
            SpotFind found;
            status = SearchTokenWhole(*ptAddress, i, search, &found);
            if (status != KT_OK) return status;
            if (found.country != 0) SpotSetCountry(ptAddress, found);
        }
        if (!countryLines) break;
    }
    return KT_OK;
}
