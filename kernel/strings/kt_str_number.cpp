// Reading numbers and booleans out of configuration text.
#include "kernel/strings/kt_str_internal.h"

using kt::str::Byte;
using kt::str::IsBlank;
using kt::str::IsSeparator;

namespace {

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
inline int DecimalDigit(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

const char *SkipBlanks(const char *p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// Blanks, then one separator with the blanks after it.
const char *SkipSeparator(const char *p) {
    p = SkipBlanks(p);
    if (IsSeparator(*p)) p = SkipBlanks(p + 1);
    return p;
}

// Digits of one base from p on; the value wraps in 64 bits like the
// accumulator it is. Returns the position behind the last digit.
const char *ReadDigits(const char *p, unsigned base, uint64_t &value) {
    for (;; ++p) {
        int d = (base == 16) ? HexDigit(*p) : DecimalDigit(*p);
        if (d < 0) return p;
        value = value * base + static_cast<unsigned>(d);
    }
}

struct Reading {
    bool ok = false;        // false: no number begins here
    bool negative = false;
    uint64_t value = 0;
    const char *end = nullptr;
};

// An apostrophe and a character (its code), or an optional sign followed by
// "0x" and hexadecimal digits or by decimal digits. "0x" without digits
// reads as 0 behind the prefix.
Reading ReadAutomatic(const char *p) {
    Reading r;
    if (*p == '\'' && p[1] != '\0') {
        r.ok = true;
        r.value = Byte(p[1]);
        r.end = p + 2;
        return r;
    }
    if (*p == '-' || *p == '+') {
        r.negative = *p == '-';
        ++p;
    }
    if (DecimalDigit(*p) < 0) return r;
    r.ok = true;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        r.end = ReadDigits(p + 2, 16, r.value);
    } else {
        r.end = ReadDigits(p, 10, r.value);
    }
    return r;
}

int64_t Result(const Reading &r) {
    // Unsigned negation: the value wraps like the 64-bit accumulator it is.
    return static_cast<int64_t>(r.negative ? (0 - r.value) : r.value);
}

}  // namespace

extern "C" KT_API int64_t KTStrVal(const char *psText, const char **ppsNext) {
    if (ppsNext != nullptr) *ppsNext = psText;
    if (psText == nullptr) return 0;
    const char *p = SkipBlanks(psText);
    if (*p == '\0') return 0;

    Reading r;
    if (IsSeparator(*p)) {
        // An empty field: value 0, reading goes on at the separator.
        r.ok = true;
        r.end = p;
    } else {
        r = ReadAutomatic(p);
        if (!r.ok) return 0;
    }
    const char *next = SkipSeparator(r.end);
    if (ppsNext != nullptr) *ppsNext = next;
    return Result(r);
}

extern "C" KT_API int64_t KTStrIntMax(const char *psText, uint32_t dwFlags, const char **ppsNext) {
    if (ppsNext != nullptr) *ppsNext = psText;
    if (psText == nullptr) return 0;
    const char *p = (dwFlags & KT_STRINT_SKIP_BLANKS) ? SkipBlanks(psText) : psText;
    if (*p == '\0') return 0;

    uint32_t base = dwFlags & KT_STRINT_BASE_MASK;
    Reading r;
    if (base == 0) {
        r = ReadAutomatic(p);
        if (!r.ok) return 0;
        if (ppsNext != nullptr) *ppsNext = r.end;
        return Result(r);
    }
    if (base & KT_STRINT_CHAR) {
        r.value = Byte(*p);
        r.end = p + 1;
    } else {
        r.end = ReadDigits(p, (base & KT_STRINT_HEX) ? 16 : 10, r.value);
        if (r.end == p) return 0;
    }
    const char *next = (dwFlags & KT_STRINT_SKIP_SEP) ? SkipSeparator(r.end) : r.end;
    if (ppsNext != nullptr) *ppsNext = next;
    return Result(r);
}

extern "C" KT_API int KTStrBool(const char *psText) {
    if (psText == nullptr) return 0;
    const char *p = SkipBlanks(psText);
    switch (*p) {
        case '1': case 'T': case 't': case 'Y': case 'y':
            return 1;
        case 'O': case 'o':
            return (p[1] == 'n' || p[1] == 'N') ? 1 : 0;
        default:
            return 0;
    }
}
