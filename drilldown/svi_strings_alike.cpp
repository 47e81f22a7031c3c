// StringsAlike: the comparison of a search text with a stored key, by
// character classes that fold case and accents and skip punctuation.
#include <array>

#include "drilldown/svi_internal.h"

namespace kt::svi {

namespace {

// 0 ends a string; kIgnored bytes are skipped.
constexpr uint8_t kIgnored = 0xFF;

constexpr std::array<uint8_t, 256> BuildClasses() {
    std::array<uint8_t, 256> classes{};
    for (auto &c : classes) c = kIgnored;
    classes[0] = 0;
    for (int c = '0'; c <= '9'; ++c) classes[c] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] = classes[c + 32] = static_cast<uint8_t>(c);
    auto range = [&classes](int from, int to, char base) {
        for (int c = from; c <= to; ++c) classes[c] = static_cast<uint8_t>(base);
    };
    range(192, 197, 'A'), range(224, 229, 'A');
    range(199, 199, 'C'), range(231, 231, 'C');
    range(200, 203, 'E'), range(232, 235, 'E');
    range(204, 207, 'I'), range(236, 239, 'I');
    range(209, 209, 'N'), range(241, 241, 'N');
    range(210, 214, 'O'), range(216, 216, 'O'), range(242, 246, 'O'), range(248, 248, 'O');
    range(223, 223, 'S');
    range(217, 220, 'U'), range(249, 252, 'U');
    range(221, 221, 'Y'), range(253, 253, 'Y'), range(255, 255, 'Y');
    classes[140] = classes[156] = 140;
    classes[159] = 159;
    classes[198] = classes[230] = 198;
    classes[208] = classes[240] = 208;
    classes[222] = classes[254] = 222;
    return classes;
}

constexpr std::array<uint8_t, 256> kClasses = BuildClasses();

// The class of the next byte that is not ignored; p moves past it (not
// past the end).
uint8_t NextClass(const unsigned char *&p) {
    for (;;) {
        const uint8_t c = kClasses[*p];
        if (c == 0) return 0;
        ++p;
        if (c != kIgnored) return c;
    }
}

int CompareByClass(const char *text, const char *key, uint32_t *exact) {
    auto t = reinterpret_cast<const unsigned char *>(text);
    auto k = reinterpret_cast<const unsigned char *>(key);
    // Equal bytes give equal classes (or are skipped on both sides alike):
    // the common beginning of the two is passed byte by byte first.
    while (*t == *k && *t != 0) {
        ++t;
        ++k;
    }
    for (;;) {
        const uint8_t tc = NextClass(t);
        const uint8_t kc = NextClass(k);
        if (tc == 0) {
            *exact = kc == 0 ? 1 : 0;
            return 0;
        }
        if (tc != kc) {
            *exact = 0;
            return int{tc} - int{kc};
        }
    }
}

}  // namespace

}  // namespace kt::svi

// Compares text with key class by class: 0 when text is a prefix of key
// (then *pdwExact is 1 when both end together), else the difference of the
// first differing classes.
extern "C" KT_API int StringsAlike(const char *pszText, const char *pszKey, uint32_t *pdwExact) {
    uint32_t exact = 0;
    const int result = kt::svi::CompareByClass(pszText != nullptr ? pszText : "", pszKey != nullptr ? pszKey : "", &exact);
    if (pdwExact != nullptr) *pdwExact = exact;
    return result;
}
