// One comma-separated part of an input address: its normalised form and
// whether it holds a letter or a digit.
#include <cstring>

#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {

bool NormalisePart(const char *psPart, char *psOut) {
    const char *p = psPart;
    while (*p == '"' || *p == ' ' || *p == '\t') ++p;
    char copy[KT_TOK_TEXT_SIZE];
    size_t k = 0;
    for (; *p != '\0' && k + 1 < sizeof copy; ++p) {
        if (*p != '"') copy[k++] = *p;
    }
    copy[k] = '\0';
    KTStrTrim(psOut, copy);

    for (p = psPart; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') continue;
        if ((gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) return true;
    }
    return false;
}

}  // namespace kt::tokeniser
