// Word boundaries of a text: the Jump* scanners over white space and over
// letters and digits, the length of the word under a position, and Min.
#include <cstdint>

#include "kt_vrh_text.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrh::words {

// Stores the position through the optional out pointer and gives it back.
inline const char *WordsGive(const char *position, const char **ppsNext) {
    if (ppsNext != nullptr) *ppsNext = position;
    return position;
}

}  // namespace kt::vrh::words

// There is no test for the terminator here: the loop relies on the character tables giving it
// neither the letter nor the digit attribute. When psText is not on a letter or digit, the
// position comes back unchanged.
extern "C" KT_API const char *JumpNumAlphas(const char *psText, const char **ppsNext) {
    if (psText == nullptr) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        return nullptr;
    }
    using namespace kt::vrh;
    while (VrhIsLetterOrDigit(*psText)) ++psText;
    return words::WordsGive(psText, ppsNext);
}

// The terminator is tested explicitly because it would otherwise pass as one more character that
// is neither letter nor digit, and the scan would run beyond the text.
extern "C" KT_API const char *JumpNonNumAlphas(const char *psText, const char **ppsNext) {
    if (psText == nullptr) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        return nullptr;
    }
    using namespace kt::vrh;
    while (*psText != '\0' && !VrhIsLetterOrDigit(*psText)) ++psText;
    return words::WordsGive(psText, ppsNext);
}

extern "C" KT_API const char *JumpSpaces(const char *psText, const char **ppsNext) {
    if (psText == nullptr) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        return nullptr;
    }
    using namespace kt::vrh;
    while (VrhIsSpace(*psText)) ++psText;
    return words::WordsGive(psText, ppsNext);
}

// Stops at white space or at the terminator, so punctuation belongs to the word here, unlike in
// JumpNumAlphas.
extern "C" KT_API const char *JumpNonSpaces(const char *psText, const char **ppsNext) {
    if (psText == nullptr) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        return nullptr;
    }
    using namespace kt::vrh;
    while (*psText != '\0' && !VrhIsSpace(*psText)) ++psText;
    return words::WordsGive(psText, ppsNext);
}

// psPos may be anywhere in the word: in "12 Main St" with psPos on the i, first moves back to the
// M and end forward to the blank, giving 4. Both pointers must belong to the same text, with psPos
// not beyond its terminator.
extern "C" KT_API uint32_t LengthOfThisWord(const char *psStart, const char *psPos) {
    if (psStart == nullptr || psPos == nullptr || psPos < psStart) return 0;
    using namespace kt::vrh;
    if (!VrhIsLetterOrDigit(*psPos)) return 0;
    // The backward scan is bounded by psStart, as no terminator marks the front of a text.
    const char *first = psPos;
    while (first > psStart && VrhIsLetterOrDigit(first[-1])) --first;
    const char *end = psPos;
    while (VrhIsLetterOrDigit(*end)) ++end;
    return static_cast<uint32_t>(end - first);
}

extern "C" KT_API uint32_t Min(uint32_t dwA, uint32_t dwB, uint32_t dwC) {
    uint32_t smallest = dwA < dwB ? dwA : dwB;
    return smallest < dwC ? smallest : dwC;
}
