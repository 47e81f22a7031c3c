// Removal of diacritics: accented letters become their base letters, some
// letters become two, and the case may change on the way.
#include <cstring>

#include "kernel/strings/kt_str_internal.h"

using kt::str::Byte;

namespace {

constexpr int kLanguageGerman = 49;     // Ä Ö Ü ä ö ü take an 'e'
constexpr int kLanguageDanish = 45;     // Å å take an 'a', Ø ø an 'e'
constexpr int kLanguageNorwegian = 47;  // as Danish

struct Output {
    char first;
    char second;  // '\0' for none
};

Output Replace(unsigned char c, int iLanguage) {
    const bool german = iLanguage == kLanguageGerman;
    const bool nordic = iLanguage == kLanguageDanish || iLanguage == kLanguageNorwegian;
    const char base = static_cast<char>(gachAsciiCodePage[c]);
    switch (c) {
        case 0xC6: return {'A', 'e'};
        case 0xE6: return {'a', 'e'};
        case 0x8C: return {'O', 'e'};
        case 0x9C: return {'o', 'e'};
        case 0xDE: return {'T', 'h'};
        case 0xFE: return {'t', 'h'};
        case 0xDF: return {'s', 's'};
        case 0xC4: case 0xD6: case 0xDC: case 0xE4: case 0xF6: case 0xFC:
            return {base, german ? 'e' : '\0'};
        case 0xC5: case 0xE5:
            return {base, nordic ? 'a' : '\0'};
        case 0xD8: case 0xF8:
            return {base, nordic ? 'e' : '\0'};
        default:
            return {base, '\0'};
    }
}

char ChangeCase(char c, unsigned mode, char previous) {
    switch (mode) {
        case KT_DIACRITICS_LOWER: return kt::str::Lower(c);
        case KT_DIACRITICS_UPPER: return kt::str::Upper(c);
        case KT_DIACRITICS_CAPITALISE:
            return (gabyAsciiAttr[Byte(previous)] & KT_ATTR_LETTER) ? kt::str::Lower(c) : kt::str::Upper(c);
        default: return c;
    }
}

}  // namespace

extern "C" KT_API size_t KTRemoveDiacriticsEx(uint32_t dwFlags, int iLanguage, char *psDst, size_t n,
                                              const char *psSrc, size_t len) {
    if (n == 0) return 0;
    if (len == KT_STR_WHOLE) len = std::strlen(psSrc);
    const unsigned mode = dwFlags & KT_DIACRITICS_CASE_MASK;
    char previous = '\0';
    size_t out = 0;
    for (size_t i = 0; i < len && n - out > 1; ++i) {
        Output o = Replace(Byte(psSrc[i]), iLanguage);
        previous = psDst[out++] = ChangeCase(o.first, mode, previous);
        // A pair is cut to its first character at the end of the buffer.
        if (o.second != '\0' && n - out > 1) previous = psDst[out++] = ChangeCase(o.second, mode, previous);
    }
    psDst[out] = '\0';
    return out;
}

extern "C" KT_API size_t KTRemoveDiacritics(int iLanguage, char *psDst, size_t n, const char *psSrc, size_t len) {
    return KTRemoveDiacriticsEx(0, iLanguage, psDst, n, psSrc, len);
}
