// Euro postcodes in spotting: a country prefix, a separator and a national
// postcode ("D-12345"). A match names the rule's country and is cut out of
// the token, leaving the national postcode.
#include <cstdio>
#include <cstring>

#include "kt_engine_log.h"
#include "kt_list.h"
#include "kt_string.h"
#include "tokeniser/spotting/tok_spot_internal.h"

namespace kt::tok {

namespace {

bool EuroIsBlank(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }

// Whether the rule matches at text: prefix (ignoring case), a separator,
// then the rule's format (ending the text when restricted).
StatusCode EuroRuleMatches(const EuroPostcodeRule &rule, const char *text, const EuroSearch &search, bool *matches) {
    *matches = false;
    const size_t prefixLength = std::strlen(rule.sPrefix);
    if (_StrNICmp(text, rule.sPrefix, prefixLength) != 0) return KT_OK;
    const char separator = text[prefixLength];
    if (separator == '\0' || std::strchr(search.separators, separator) == nullptr) return KT_OK;
    const char *postcode = text + prefixLength + 1;
    uint32_t matched = 0;
    uint32_t length = 0;
    const StatusCode status = FormatMatch(nullptr, search.settings, postcode, rule.sFormat, 0, 0, nullptr, 0, &matched,
                                          nullptr, &length, nullptr, 0);
    if (status != KT_OK || matched == 0) return status;
    if (search.restrict) {
        const char *end = postcode;
        while (EuroIsBlank(*end)) ++end;
        if (std::strlen(end) != length) return KT_OK;
    }
    *matches = true;
    return KT_OK;
}

// Removes n characters at p from its text.
void EuroCut(char *p, size_t n) { std::memmove(p, p + n, std::strlen(p + n) + 1); }

// The first counting rule that matches at text; found stays empty when none.
StatusCode EuroFindRule(const CountryList &list, const char *text, const EuroSearch &search, SpotFind *found,
                        EuroPostcodeRule *matched) {
    uint64_t count = 0;
    KTListEntries(list.hEuroRules, &count);
    for (uint64_t r = 0; r < count; ++r) {
        StatusCode status = KTListGet(list.hEuroRules, r, matched);
        if (status != KT_OK) return status;
        bool matches = false;
        status = EuroRuleMatches(*matched, text, search, &matches);
        if (status != KT_OK) return status;
        if (matches && SpotCountsFor(search.currentCountry, matched->dwEngineCountry, matched->sCode, found)) {
            return KT_OK;
        }
    }
    *found = SpotFind{};
    return KT_OK;
}

}  // namespace

StatusCode SearchTokenEuroPostcode(TokenisedAddress *address, uint32_t index, const CountryList &list,
                                   const EuroSearch &search, SpotFind *found) {
    *found = SpotFind{};
    Token &token = address->atTokens[index];
    size_t cursor = 0;
    for (;;) {
        EuroPostcodeRule rule{};
        const StatusCode status = EuroFindRule(list, token.sNormalised + cursor, search, found, &rule);
        if (status != KT_OK) return status;
        if (found->country != 0) {
            const size_t cut = std::strlen(rule.sPrefix) + 1;
            char matched[KT_TOK_EURO_PREFIX_SIZE] = {};
            std::memcpy(matched, token.sNormalised + cursor, cut < sizeof matched ? cut : sizeof matched - 1);
            KTStrCpyMax(address->sEuroPrefix, matched, sizeof address->sEuroPrefix);
            if (char *inText = std::strstr(token.sText, matched)) EuroCut(inText, std::strlen(matched));
            EuroCut(token.sNormalised + cursor, cut);
            size_t keep = std::strlen(address->sEuroPrefix);
            while (keep > 0) {
                const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(address->sEuroPrefix[keep - 1])];
                const bool alnum = (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z') ||
                                   (folded >= '0' && folded <= '9');
                if (alnum) break;
                --keep;
            }
            address->sEuroPrefix[keep] = '\0';
            if (address->dwTrace != 0 && search.log != nullptr) {
                char line[KT_TOK_EURO_PREFIX_SIZE + 48];
                std::snprintf(line, sizeof line, "\nEuro postcode matched: %s\n\n", address->sEuroPrefix);
                LogPrintEnc(search.log, line);
            }
            return KT_OK;
        }
        if (search.restrict) return KT_OK;
        // The start of the next word (past this one and the blanks after it).
        const char *text = token.sNormalised;
        while (text[cursor] != '\0' && !EuroIsBlank(text[cursor])) ++cursor;
        while (text[cursor] != '\0' && EuroIsBlank(text[cursor])) ++cursor;
        if (text[cursor] == '\0') return KT_OK;
    }
}

}  // namespace kt::tok
