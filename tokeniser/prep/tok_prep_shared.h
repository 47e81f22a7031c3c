// Character tests and the token clean-up shared by the country
// pre-processing routines (GBR, DNK, SGP, USA).
#ifndef KT_TOKENISER_TOK_PREP_SHARED_H
#define KT_TOKENISER_TOK_PREP_SHARED_H

#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {

inline bool PrepIsLetter(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_LETTER) != 0;
}

inline bool PrepIsDigit(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_DIGIT) != 0;
}

inline bool PrepIsBlank(char c) { return c == ' ' || c == '\t'; }

// True when the token's engine or fixed mask holds the object.
inline bool PrepHasObject(const Token &t, uint32_t dwObject) {
    return ((t.qwEngineMask | t.qwFixedMask) & ElementBit(dwObject)) != 0;
}

// Keeps the first blank of every run of white space and trims both ends.
// The text is a token text of KT_TOK_TEXT_SIZE bytes; it is terminated at
// its last byte first, so a text the client left unterminated is cut
// rather than overrun.
inline void PrepCollapseBlanks(char *psText) {
    psText[KT_TOK_TEXT_SIZE - 1] = '\0';
    char collapsed[KT_TOK_TEXT_SIZE];
    TOKStripDuplicateSpaces(psText, collapsed);
    KTStrTrim(psText, collapsed);
}

// Both texts of the token, collapsed and trimmed.
inline void PrepCollapseToken(Token &t) {
    PrepCollapseBlanks(t.sNormalised);
    PrepCollapseBlanks(t.sText);
}

}  // namespace kt::tokeniser

#endif
