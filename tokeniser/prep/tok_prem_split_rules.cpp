// French premise splitting: word marking with the country data's word
// rules before the segments are sought, and restoring each token's words
// as they were typed afterwards.
#include <algorithm>
#include <cstring>

#include "kt_cdf_words.h"
#include "kt_string.h"
#include "tokeniser/prep/tok_prem_split.h"

namespace kt::tokeniser::prem {
namespace {

bool PremCanHoldPremise(const Token &t) {
    const uint64_t premiseBit = ElementBit(KT_OBJ_PREMISE);
    if (((t.qwEngineMask | t.qwFixedMask) & premiseBit) != 0) return true;
    const uint32_t engine = std::min(t.dwEngineCount, KT_TOK_MAX_ELEMENTS);
    const uint32_t fixed = std::min(t.dwFixedCount, KT_TOK_MAX_ELEMENTS);
    for (uint32_t n = 0; n < engine; ++n) {
        if (t.atEngineElements[n].wObjectCode == KT_OBJ_PREMISE) return true;
    }
    for (uint32_t n = 0; n < fixed; ++n) {
        if (t.atFixedElements[n].wObjectCode == KT_OBJ_PREMISE) return true;
    }
    return false;
}

// The country data's word rules over a marked text, in mode 1 with the
// token's engine mask and fixed elements as candidates (copies: the rules
// may reduce the candidates, which must not change the token). True when
// they ran and left between 1 and 94 characters.
bool PremApplyWordRules(TokeniserInstance &inst, const Token &t, char *text) {
    if (inst.ptCountryData == nullptr) return false;
    uint64_t mask = t.qwEngineMask;
    uint32_t count = std::min(t.dwFixedCount, KT_TOK_MAX_ELEMENTS);
    OLT candidates[KT_TOK_MAX_ELEMENTS];
    std::memcpy(candidates, t.atFixedElements, count * sizeof(OLT));
    char remainder[KT_TOK_TEXT_SIZE];
    uint32_t object = 0, levelMask = 0, itemMask = 0, poBoxIndex = 0;
    const StatusCode status =
        KTCDF_RemoveWords(inst.ptCountryData, inst.dwCertified != 0 ? 1 : 0, text, nullptr, remainder, nullptr,
                          KT_TOK_TEXT_SIZE, 1, &mask, &count, candidates, &object, &levelMask, &itemMask,
                          &poBoxIndex, nullptr);
    text[kPremTextMax] = '\0';
    const size_t length = std::strlen(text);
    return status == KT_OK && length > 0 && length < kPremTextMax;
}

// Step 1 for one token; false when the token is to be left out.
bool PremMarkOne(TokeniserInstance &inst, Token &t) {
    char markedNormalised[KT_TOK_TEXT_SIZE];
    char markedText[KT_TOK_TEXT_SIZE];
    if (!PremMarkWords(t.sNormalised, markedNormalised) || !PremMarkWords(t.sText, markedText)) return false;
    char normalised[KT_TOK_TEXT_SIZE];
    std::memcpy(normalised, markedNormalised, sizeof normalised);
    if (!PremApplyWordRules(inst, t, normalised)) return false;
    char text[KT_TOK_TEXT_SIZE];
    std::memcpy(text, normalised, sizeof text);
    if (std::strcmp(markedNormalised, markedText) != 0) {
        std::memcpy(text, markedText, sizeof text);
        if (!PremApplyWordRules(inst, t, text)) return false;
    }
    std::memcpy(t.sPreRemovalNormalised, markedNormalised, KT_TOK_TEXT_SIZE);
    std::memcpy(t.sPreRemovalText, markedText, KT_TOK_TEXT_SIZE);
    std::memcpy(t.sNormalised, normalised, KT_TOK_TEXT_SIZE);
    std::memcpy(t.sText, text, KT_TOK_TEXT_SIZE);
    return true;
}

// The number of mark-separated parts of the text that hold a character
// other than a blank.
uint32_t PremPartCount(const char *text) {
    uint32_t parts = 0;
    bool filled = false;
    for (const char *p = text;; ++p) {
        if (*p == kPremMark || *p == '\0') {
            if (filled) ++parts;
            filled = false;
            if (*p == '\0') return parts;
        } else if (!PremIsBlank(*p)) {
            filled = true;
        }
    }
}

// Copies up to `words` words of the copy from *cursor into out, separated
// by single blanks, at most 95 characters; the cursor moves past them.
void PremTakeWords(const char *copy, size_t *cursor, uint32_t words, char *out) {
    size_t n = 0;
    size_t at = PremSkipWhite(copy, *cursor);
    for (uint32_t taken = 0; taken < words && copy[at] != '\0'; ++taken) {
        if (taken != 0 && n < kPremTextMax) out[n++] = ' ';
        for (; copy[at] != '\0' && !PremIsWhite(copy[at]); ++at) {
            if (n < kPremTextMax) out[n++] = copy[at];
        }
        at = PremSkipWhite(copy, at);
    }
    out[n] = '\0';
    *cursor = at;
}

using PremTextField = char (Token::*)[KT_TOK_TEXT_SIZE];

// Hands the words of each non-empty copy out over the token and the
// tokens cut from it: each piece takes as many words as its text has
// parts, the last piece takes what remains.
void PremRestoreField(PremWork &work, PremTextField field, PremTextField copyField) {
    TokenisedAddress &a = work.address;
    const uint32_t count = std::min(a.dwTokenCount, KT_TOK_MAX_TOKENS);
    for (uint32_t t = 0; t < count; ++t) {
        if ((a.atTokens[t].*copyField)[0] == '\0') continue;
        char copy[KT_TOK_TEXT_SIZE];
        std::memcpy(copy, a.atTokens[t].*copyField, sizeof copy);
        copy[kPremTextMax] = '\0';
        size_t cursor = 0;
        for (uint32_t u = t; u < count && work.origin[u] == work.origin[t]; ++u) {
            const bool last = u + 1 >= count || work.origin[u + 1] != work.origin[t];
            const uint32_t words = last ? UINT32_MAX : PremPartCount(a.atTokens[u].*field);
            char restored[KT_TOK_TEXT_SIZE];
            PremTakeWords(copy, &cursor, words, restored);
            std::memcpy(a.atTokens[u].*field, restored, KT_TOK_TEXT_SIZE);
        }
    }
}

}  // namespace

bool PremMarkWords(const char *text, char *out) {
    size_t n = 0;
    bool fits = true;
    auto put = [&](char c) {
        if (n < kPremTextMax) {
            out[n++] = c;
        } else {
            fits = false;
        }
    };
    auto mark = [&] {
        put(' ');
        put(kPremMark);
        put(' ');
    };
    for (size_t i = 0; text[i] != '\0' && i < kPremTextMax;) {
        const char c = text[i];
        if (PremIsBlank(c)) {
            while (PremIsBlank(text[i])) ++i;
            mark();
            continue;
        }
        put(c);
        ++i;
        if (c == '.') {
            while (PremIsBlank(text[i])) ++i;
            mark();
        }
    }
    out[n] = '\0';
    return fits;
}

void PremMarkAndApplyWordRules(PremWork &work) {
    TokenisedAddress &a = work.address;
    const uint32_t count = std::min(a.dwTokenCount, KT_TOK_MAX_TOKENS);
    for (uint32_t n = 0; n < count; ++n) {
        Token &t = a.atTokens[n];
        // A text a caller left unterminated is cut, never overrun.
        t.sNormalised[kPremTextMax] = '\0';
        t.sText[kPremTextMax] = '\0';
        t.sPreRemovalNormalised[0] = '\0';
        t.sPreRemovalText[0] = '\0';
        if (!PremCanHoldPremise(t) || !PremMarkOne(work.instance, t)) t.dwPreFlags |= kPremLeftOut;
    }
}

void PremRestoreWording(PremWork &work) {
    PremRestoreField(work, &Token::sNormalised, &Token::sPreRemovalNormalised);
    PremRestoreField(work, &Token::sText, &Token::sPreRemovalText);
    TokenisedAddress &a = work.address;
    const uint32_t count = std::min(a.dwTokenCount, KT_TOK_MAX_TOKENS);
    for (uint32_t n = 0; n < count; ++n) {
        Token &t = a.atTokens[n];
        t.sPreRemovalNormalised[0] = '\0';
        t.sPreRemovalText[0] = '\0';
        if (t.sNormalised[0] == '\0') t.iConsumed = 1;
    }
}

}  // namespace kt::tokeniser::prem
