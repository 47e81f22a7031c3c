// Conversions between ANSI (Windows-1252), the native and OEM character sets
// (ANSI on this platform), 32-bit wide characters and EBCDIC code page 37.
#include <cstring>

#include "kernel/strings/kt_str_internal.h"

using kt::str::Byte;

namespace {

// The number of units to convert: len, or the terminated text with its
// terminator for KT_STR_WHOLE.
size_t Units(const char *psSrc, size_t len) { return (len == KT_STR_WHOLE) ? std::strlen(psSrc) + 1 : len; }
size_t Units(const uint32_t *pwSrc, size_t len) {
    if (len != KT_STR_WHOLE) return len;
    size_t count = 0;
    while (pwSrc[count] != 0) ++count;
    return count + 1;
}

void PlainCopy(char *psDst, const char *psSrc, size_t len) { std::memmove(psDst, psSrc, Units(psSrc, len)); }

// Through a 256-byte table; dst may be src.
void MapBytes(char *psDst, const char *psSrc, size_t len, const unsigned char *table) {
    const size_t count = Units(psSrc, len);
    for (size_t i = 0; i < count; ++i) psDst[i] = static_cast<char>(table[Byte(psSrc[i])]);
}

}  // namespace

extern "C" {

KT_API void KTAnsiToNative(char *psDst, const char *psSrc, size_t len) { PlainCopy(psDst, psSrc, len); }
KT_API void KTNativeToAnsi(char *psDst, const char *psSrc, size_t len) { PlainCopy(psDst, psSrc, len); }
KT_API void KTAnsiToOem(char *psDst, const char *psSrc, size_t len) { PlainCopy(psDst, psSrc, len); }
KT_API void KTOemToAnsi(char *psDst, const char *psSrc, size_t len) { PlainCopy(psDst, psSrc, len); }

KT_API void KTAnsiToUnicode(uint32_t *pwDst, const char *psSrc, size_t len) {
    const size_t count = Units(psSrc, len);
    for (size_t i = 0; i < count; ++i) pwDst[i] = Byte(psSrc[i]);
}

KT_API char _ChrUnicodeToAnsi(uint32_t wChar) { return (wChar <= 0xFF) ? static_cast<char>(wChar) : '?'; }

KT_API void KTUnicodeToAnsi(char *psDst, const uint32_t *pwSrc, size_t len) {
    const size_t count = Units(pwSrc, len);
    for (size_t i = 0; i < count; ++i) psDst[i] = _ChrUnicodeToAnsi(pwSrc[i]);
}

KT_API void KTAsciiToEbcdic(char *psDst, const char *psSrc, size_t len) {
    MapBytes(psDst, psSrc, len, gachAsciiToEbcdic);
}
KT_API void KTEbcdicToAscii(char *psDst, const char *psSrc, size_t len) {
    MapBytes(psDst, psSrc, len, gachEbcdicToAscii);
}

}  // extern "C"

