// The partial postcode search terms of the country data: after a located
// postcode, each term (a stretch of the postcode's characters) becomes a
// token of its own that follows the postcode token and carries the term's
// element alone.
#include <algorithm>
#include <cstring>

#include "kt_cdf_scoring.h"
#include "kt_engine_countries.h"
#include "kt_string.h"
#include "tokeniser/tok_format_match.h"
#include "tokeniser/postcode/tok_postcode_split.h"

namespace kt::tok {
namespace {

constexpr uint32_t kPcTermsPostcodeObject = 4;
constexpr size_t kPcTermsTextMax = KT_TOK_TEXT_SIZE - 1;

bool PcTermsBeginsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Takes one pair of double quotes off a text that they enclose, and its blanks.
void PcTermsUnquote(char *text) {
    KTStrTrim(text, text);
    const size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        text[length - 1] = '\0';
        std::memmove(text, text + 1, length - 1);
        KTStrTrim(text, text);
    }
}

// Appends characters first to last (counted from 1, limited to the text)
// of the token's normalised text, the whole cut at 95 characters.
void PcTermsAppend(char *normalised, int32_t first, int32_t last) {
    const size_t length = std::strlen(normalised);
    const size_t from = first < 1 ? 0 : static_cast<size_t>(first) - 1;
    const size_t to = last < 1 ? 0 : std::min(static_cast<size_t>(last), length);
    if (from >= to) return;
    const size_t take = std::min(to - from, kPcTermsTextMax - length);
    char term[KT_TOK_TEXT_SIZE];
    std::memcpy(term, normalised + from, take);
    std::memcpy(normalised + length, term, take);
    normalised[length + take] = '\0';
}

}  // namespace

StatusCode AddPartialPostcodeTerms(TokeniserInstance &instance, uint32_t token) {
    TokenisedAddress &a = instance.tAddress;
    CountryData *cd = instance.ptCountryData;
    if (cd == nullptr || token >= a.dwTokenCount) return KT_OK;
    uint64_t count = 0;
    StatusCode status = KTCDF_SearchPartialPcodeCount(cd, &count);
    if (status != KT_OK || count == 0) return status;

    bool endAtThree = false;
    if (instance.dwCountry == KT_ENGINE_COUNTRY_FRX) {
        const Token &t = a.atTokens[token];
        const uint64_t postcode = kt::tokeniser::ElementBit(kPcTermsPostcodeObject);
        if (t.qwEngineMask != postcode && t.qwFixedMask != postcode) a.dwPostcodeFlags |= 4;
        const char *text = t.sNormalised;
        if (PcTermsBeginsWith(text, "00") || PcTermsBeginsWith(text, "99")) return KT_OK;
        endAtThree = PcTermsBeginsWith(text, "97") || (PcTermsBeginsWith(text, "98") && text[2] != '0');
    }

    for (uint64_t n = 0; n < count; ++n) {
        OLT element{};
        int32_t first = 0, last = 0;
        status = KTCDF_GetSearchPartialPostcode(cd, n, &element, &first, &last);
        if (status != KT_OK) return status;
        if (endAtThree) last = 3;

        Token &t = a.atTokens[token];
        char normalised[KT_TOK_TEXT_SIZE];
        std::memcpy(normalised, t.sNormalised, sizeof normalised);
        const size_t oldLength = std::strlen(normalised);
        PcTermsAppend(t.sNormalised, first, last);
        PcTermsUnquote(t.sText);
        char text[KT_TOK_TEXT_SIZE];
        std::memcpy(text, t.sText, sizeof text);

        const ElementSet set{1, 1, &element};
        uint32_t done = 0;
        status = SplitToken(&a, token, static_cast<uint32_t>(oldLength), KT_TOK_KIND_ENGINE, nullptr, &set, &done);
        if (status != KT_OK) return status;
        Token &postcode = a.atTokens[token];
        if (done != 0) {
            Token &term = a.atTokens[token + 1];
            term.sText[0] = '\0';
            term.dwPreFlags = 0;
            // The term is a copy of the postcode's own characters; the
            // postcode token keeps its whole typed text.
            std::memcpy(postcode.sText, text, sizeof text);
        } else {
            // No room for another token: the term is skipped.
            std::memcpy(postcode.sNormalised, normalised, sizeof normalised);
        }
    }
    return KT_OK;
}

}  // namespace kt::tok
