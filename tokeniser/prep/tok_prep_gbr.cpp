// GBR pre-processing: joins premise numbers around separator characters
// ("12 - 14" becomes "12-14") in the tokens that may hold a premise.
#include <cstring>

#include "tokeniser/prep/tok_prep_shared.h"

namespace kt::tokeniser {
namespace {

// Removes characters [from, to) of the text.
void GbrCut(char *psText, size_t from, size_t to) {
    std::memmove(psText + from, psText + to, std::strlen(psText + to) + 1);
}

// Walks the normalised text and, at each separator character:
//  - removes the blanks after it when a digit follows them and the
//    separator starts the text, follows a character that is not a letter,
//    or follows a letter with a digit just before that letter;
//  - from the third position on, removes the blanks before it when the
//    character before them is a digit, or a letter with a digit before it.
void GbrJoinAroundSeparators(char *psText, const char *psSeparators) {
    for (size_t i = 0; psText[i] != '\0'; ++i) {
        if (std::strchr(psSeparators, psText[i]) == nullptr) continue;

        const bool joinsAfter = i == 0 || !PrepIsLetter(psText[i - 1]) || (i >= 2 && PrepIsDigit(psText[i - 2]));
        size_t after = i + 1;
        while (PrepIsBlank(psText[after])) ++after;
        if (after > i + 1 && joinsAfter && PrepIsDigit(psText[after])) GbrCut(psText, i + 1, after);

        if (i >= 2) {
            size_t first = i;  // the first blank of those before the separator
            while (first > 0 && PrepIsBlank(psText[first - 1])) --first;
            if (first < i && first > 0) {
                const char last = psText[first - 1];
                if (PrepIsDigit(last) || (PrepIsLetter(last) && first >= 2 && PrepIsDigit(psText[first - 2]))) {
                    GbrCut(psText, first, i);
                    i = first;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kt::tokeniser

// pvArgument is the text of separator characters; NULL or empty changes
// nothing. Always 0.
StatusCode GBRPreProcess(TokeniserInstance *ptInstance, void *pvArgument) {
    using namespace kt::tokeniser;
    const auto *separators = static_cast<const char *>(pvArgument);
    if (separators == nullptr || *separators == '\0') return KT_OK;
    TokenisedAddress &a = ptInstance->tAddress;
    for (uint32_t i = 0; i < a.dwTokenCount && i < KT_TOK_MAX_TOKENS; ++i) {
        Token &t = a.atTokens[i];
        if (t.iConsumed || !PrepHasObject(t, KT_OBJ_PREMISE)) continue;
        PrepCollapseToken(t);
        GbrJoinAroundSeparators(t.sNormalised, separators);
    }
    return KT_OK;
}
