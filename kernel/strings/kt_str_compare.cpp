// Case- and accent-insensitive comparison of Windows-1252 text through the
// kernel tables. Every difference is taken between two table values read as
// signed 8-bit numbers, so codes 0x80-0xFF order before ASCII; sorted lists
// that use these functions as compare callbacks are ordered that way.
#include "kernel/strings/kt_str_internal.h"

using kt::str::Byte;
using kt::str::Signed;

namespace {

constexpr uint64_t kWhole = UINT64_MAX;

// Compares the codes of a and b mapped through map, for at most n
// characters: the first pair of mapped values that differ decides. Equal
// raw bytes map to equal values, and only the terminator maps to 0, so this
// is the same as deciding at the first differing raw bytes and going on
// where their mapped values agree.
template <typename Map>
inline int CompareMapped(const char *psA, const char *psB, uint64_t n, Map map) {
    for (uint64_t i = 0; i < n; ++i) {
        const unsigned char a = Byte(psA[i]);
        const unsigned char ma = map(a);
        const unsigned char mb = map(Byte(psB[i]));
        if (ma != mb) return Signed(ma) - Signed(mb);
        if (a == 0) return 0;
    }
    return 0;
}

inline unsigned char UpperOf(unsigned char c) { return gachAnsiUpperCase[c]; }
inline unsigned char FoldUpperOf(unsigned char c) { return gachAnsiUpperCase[gachAsciiCodePage[c]]; }

// At the first differing raw bytes: the folded values when they differ,
// else the raw codes; the comparison ends there either way.
inline int CompareFoldThenRaw(const char *psA, const char *psB, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        const unsigned char a = Byte(psA[i]);
        const unsigned char b = Byte(psB[i]);
        if (a != b) {
            const unsigned char fa = gachAsciiCodePage[a];
            const unsigned char fb = gachAsciiCodePage[b];
            return (fa != fb) ? Signed(fa) - Signed(fb) : Signed(a) - Signed(b);
        }
        if (a == 0) return 0;
    }
    return 0;
}

}  // namespace

extern "C" {

KT_API int _StrICmp(const char *psA, const char *psB) { return CompareMapped(psA, psB, kWhole, UpperOf); }
KT_API int _StrNICmp(const char *psA, const char *psB, uint64_t n) { return CompareMapped(psA, psB, n, UpperOf); }

KT_API int KTStrCmpAnsi(const char *psA, const char *psB) { return CompareFoldThenRaw(psA, psB, kWhole); }
KT_API int KTStrNCmpAnsi(const char *psA, const char *psB, uint64_t n) {
    return CompareFoldThenRaw(psA, psB, n);
}
KT_API int KTStrCmpOem(const char *psA, const char *psB) { return CompareFoldThenRaw(psA, psB, kWhole); }
KT_API int KTStrNCmpOem(const char *psA, const char *psB, uint64_t n) {
    return CompareFoldThenRaw(psA, psB, n);
}

KT_API int KTStrICmpAnsi(const char *psA, const char *psB) { return CompareMapped(psA, psB, kWhole, FoldUpperOf); }
KT_API int KTStrNICmpAnsi(const char *psA, const char *psB, uint64_t n) {
    return CompareMapped(psA, psB, n, FoldUpperOf);
}
KT_API int KTStrICmpOem(const char *psA, const char *psB) { return CompareMapped(psA, psB, kWhole, FoldUpperOf); }
KT_API int KTStrNICmpOem(const char *psA, const char *psB, uint64_t n) {
    return CompareMapped(psA, psB, n, FoldUpperOf);
}

}  // extern "C"
