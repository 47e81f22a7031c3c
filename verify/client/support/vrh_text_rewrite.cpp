// Rewriting text in place: collapsing runs of white space, dropping blanks
// that do not separate two numbers, and reducing a user-given text to the
// punctuation characters the verification settings may name.
#include <cstring>

#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrh::rewrite {

// The punctuation a user may name in the character settings.
constexpr const char kUserPunctuation[] = "%&()+'-./:;@\\^_|~#";

// Whether ch (not the terminator) occurs in text; a NULL text holds nothing.
inline bool RewriteHolds(const char *text, char ch) { return text != nullptr && std::strchr(text, ch) != nullptr; }

// Whether ch occurs in the terminated text within its first size bytes.
inline bool RewriteCollected(const char *collected, size_t size, char ch) {
    return std::memchr(collected, ch, strnlen(collected, size)) != nullptr;
}

}  // namespace kt::vrh::rewrite

extern "C" KT_API char *StripDuplicateSpaces(const char *psSource, char *psDest) {
    if (psSource == nullptr || psDest == nullptr) return psDest;
    using namespace kt::vrh;
    const char *from = psSource;
    char *to = psDest;
    while (*from != '\0') {
        const char ch = *from++;
        *to++ = ch;
        if (VrhIsSpace(ch)) {
            while (VrhIsSpace(*from)) ++from;
        }
    }
    *to = '\0';
    return to;
}

extern "C" KT_API char *StripSpacesNumeric(char *psText) {
    if (psText == nullptr) return nullptr;
    using namespace kt::vrh;
    StripDuplicateSpaces(psText, psText);
    // No two white-space characters are neighbours now, so the character
    // kept before a blank is the one that stood before it.
    char *to = psText;
    for (const char *from = psText; *from != '\0'; ++from) {
        if (*from == ' ' && !(to > psText && VrhIsDigit(to[-1]) && VrhIsDigit(from[1]))) continue;
        *to++ = *from;
    }
    *to = '\0';
    return to;
}

extern "C" KT_API int ProcessUserChars(char *psCollected, size_t nSize, char *psText, const char *psExclusions) {
    if (psText == nullptr) return 0;
    using namespace kt::vrh::rewrite;
    const bool collect = psCollected != nullptr && nSize != 0;
    int kept = 0;
    char *to = psText;
    for (const char *from = psText; *from != '\0'; ++from) {
        const char ch = *from;
        if (!RewriteHolds(kUserPunctuation, ch) || RewriteHolds(psExclusions, ch)) continue;
        *to++ = ch;
        kept = 1;
        if (collect && !RewriteCollected(psCollected, nSize, ch)) {
            const char single[2] = {ch, '\0'};
            KTStrCatMax(psCollected, single, nSize);
        }
    }
    *to = '\0';
    return kept;
}
