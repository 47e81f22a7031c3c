// Bounded copying and appending, trimming, stripping, case conversion and
// comma delimiting of Windows-1252 text.
#include <cstring>

#include "kernel/strings/kt_str_internal.h"

using kt::str::Byte;
using kt::str::IsBlank;

namespace {

// Appends within n bytes; a dst that is not terminated within n is cut.
char *CatMax(char *psDst, const char *psSrc, size_t n) {
    if (n == 0) return psDst;
    // The scan stops at n, so a destination without a terminator is not read past its buffer.
    size_t used = strnlen(psDst, n);
    if (used == n) {
        psDst[n - 1] = '\0';
        return psDst + n - 1;
    }
    // n is the size of the whole buffer, not the room left: with n = 8 and "abc" in it, 5 bytes
    // remain, enough for four characters and the terminator.
    return KTStrCpyMax(psDst + used, psSrc, n - used);
}

// Copies src through a 256-byte table; dst may be src.
char *MapCopy(char *psDst, const char *psSrc, const unsigned char *table) {
    // Each byte is read before its place is written, which is what lets the conversion run in
    // place.
    for (; *psSrc != '\0'; ++psSrc, ++psDst) *psDst = static_cast<char>(table[Byte(*psSrc)]);
    *psDst = '\0';
    return psDst;
}

// A blank is not a separator, so "a, b" keeps the blank after its comma.
bool IsCommaSeparator(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ','; }

}  // namespace

extern "C" {

KT_API char *KTStrCpyMax(char *psDst, const char *psSrc, size_t n) {
    // Without this return, n - 1 below would wrap to the largest size_t and lift the bound.
    if (n == 0) return psDst;
    size_t length = strnlen(psSrc, n - 1);
    // The ranges may overlap, so the terminator is written only after the move; earlier it could
    // overwrite source bytes.
    std::memmove(psDst, psSrc, length);
    psDst[length] = '\0';
    // The result points at the terminator, where a caller can go on writing. A cut is not
    // reported: "hello" with n = 4 gives "hel" and psDst + 3.
    return psDst + length;
}

KT_API void KTStrCatMax(char *psDst, const char *psSrc, size_t n) { CatMax(psDst, psSrc, n); }

KT_API char *KTStrTrim(char *psDst, const char *psSrc) {
    while (IsBlank(*psSrc)) ++psSrc;
    // Measured after the leading blanks, so text of blanks alone ends with length 0 and gives an
    // empty string.
    size_t length = std::strlen(psSrc);
    while (length > 0 && IsBlank(psSrc[length - 1])) --length;
    std::memmove(psDst, psSrc, length);
    psDst[length] = '\0';
    return psDst + length;
}

KT_API char *KTStrStrip(char *psDst, const char *psSrc) {
    for (; *psSrc != '\0'; ++psSrc) {
        // Blanks inside the text go too. The write position never passes the read position, so dst
        // may be src.
        if (!IsBlank(*psSrc)) *psDst++ = *psSrc;
    }
    *psDst = '\0';
    return psDst;
}

KT_API char *KTStrUpper(char *psDst, const char *psSrc) { return MapCopy(psDst, psSrc, gachAnsiUpperCase); }
KT_API char *KTStrLower(char *psDst, const char *psSrc) { return MapCopy(psDst, psSrc, gachAnsiLowerCase); }
KT_API char *KTStrUpperAnsi(char *psDst, const char *psSrc) { return MapCopy(psDst, psSrc, gachAnsiUpperCase); }
// The OEM set is ANSI on this platform, hence the same table.
KT_API char *KTStrUpperOem(char *psDst, const char *psSrc) { return MapCopy(psDst, psSrc, gachAnsiUpperCase); }
KT_API char *KTStrLowerAnsi(char *psDst, const char *psSrc) { return MapCopy(psDst, psSrc, gachAnsiLowerCase); }
KT_API char *KTStrLowerOem(char *psDst, const char *psSrc) { return MapCopy(psDst, psSrc, gachAnsiLowerCase); }

KT_API char *KTStrCpyMaxAnsi(char *psDst, const char *psSrc, size_t n) { return KTStrCpyMax(psDst, psSrc, n); }
KT_API char *KTStrCpyMaxNative(char *psDst, const char *psSrc, size_t n) { return KTStrCpyMax(psDst, psSrc, n); }
KT_API char *KTStrCpyMaxOem(char *psDst, const char *psSrc, size_t n) { return KTStrCpyMax(psDst, psSrc, n); }
KT_API char *KTStrCatMaxAnsi(char *psDst, const char *psSrc, size_t n) { return CatMax(psDst, psSrc, n); }
KT_API char *KTStrCatMaxNative(char *psDst, const char *psSrc, size_t n) { return CatMax(psDst, psSrc, n); }
KT_API char *KTStrCatMaxOem(char *psDst, const char *psSrc, size_t n) { return CatMax(psDst, psSrc, n); }

KT_API char *KTCommaDelimit(char *psDst, const char *psSrc, size_t n) {
    if (n == 0) return psDst;
    char *out = psDst;
    bool pending = false;  // a run of separators since the last character written
    // n limits the characters read, separators included: "a,,b" with n = 4 stops before the b and
    // gives "a".
    for (size_t i = 0; i < n - 1 && psSrc[i] != '\0'; ++i) {
        char c = psSrc[i];
        if (IsCommaSeparator(c)) {
            pending = true;
            continue;
        }
        // Only a separator between two characters survives, so the
        // output never runs ahead of the input.
        if (pending && out != psDst) *out++ = ',';
        pending = false;
        *out++ = c;
    }
    *out = '\0';
    // A run at the end is still pending here and is dropped: ",a\t\nb," gives "a,b".
    return out;
}

KT_API size_t KTCountChar(const char *psText, char ch) {
    size_t count = 0;
    // The terminator is never compared, so a ch of '\0' counts 0.
    for (; *psText != '\0'; ++psText) count += (*psText == ch) ? 1 : 0;
    return count;
}

}  // extern "C"
