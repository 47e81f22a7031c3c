// The term recognisers: tests that tell house-number-like words (by
// country) from dictionary words, and their auxiliary tests for fractions,
// grid references and single letters. Each skips the leading characters
// that are neither alphanumeric nor a wildcard; the "token" is what follows
// up to the end of the text or the first blank. A NULL text is empty.
#include <cstddef>

#include "dictionary/search/mvs_char_class.h"
#include "kt_mvs.h"

namespace {

using kt::mvs::IsMvsAlphanumeric;
using kt::mvs::IsMvsBlank;
using kt::mvs::IsMvsDigit;
using kt::mvs::IsMvsLetter;
using kt::mvs::MvsUpper;

constexpr size_t kMostNldSuffix = 6;     // letters, digits or blanks after a Dutch house number
constexpr size_t kMostUsaLetterWord = 2;  // letter-only words that still count as a number

const char *RecogniserSkipLead(const char *text) {
    if (text == nullptr) return "";
    while (*text != '\0' && !IsMvsAlphanumeric(*text) && *text != '*' && *text != '?') ++text;
    return text;
}

const char *RecogniserTokenEnd(const char *text) {
    while (*text != '\0' && !IsMvsBlank(*text)) ++text;
    return text;
}

const char *RecogniserSkipDigits(const char *text) {
    while (IsMvsDigit(*text)) ++text;
    return text;
}

// digits '/' digits, at most one letter (digits after it tolerated), then
// the end or a blank.
bool RecogniserFractionAt(const char *text) {
    const char *p = RecogniserSkipLead(text);
    const char *after = RecogniserSkipDigits(p);
    if (after == p || *after != '/') return false;
    p = after + 1;
    after = RecogniserSkipDigits(p);
    if (after == p) return false;
    if (IsMvsLetter(*after)) after = RecogniserSkipDigits(after + 1);
    return *after == '\0' || IsMvsBlank(*after);
}

// Endings that a country accepts besides a digit, or a letter directly
// after a digit.
enum class RecogniserNumberEnding { kPlain, kTwoLetters, kLetterAfterDash };

// The token starts with a digit and has an accepted ending; a blank after
// it must lead to a fraction.
bool RecogniserNumberToken(const char *text, RecogniserNumberEnding ending) {
    const char *start = RecogniserSkipLead(text);
    const char *end = RecogniserTokenEnd(start);
    if (start == end || !IsMvsDigit(*start)) return false;
    const ptrdiff_t length = end - start;
    const char last = end[-1];
    bool accepted = IsMvsDigit(last) || (length >= 2 && IsMvsLetter(last) && IsMvsDigit(end[-2]));
    if (!accepted && ending == RecogniserNumberEnding::kTwoLetters) {
        accepted = length >= 3 && IsMvsLetter(last) && IsMvsLetter(end[-2]) && IsMvsDigit(end[-3]);
    }
    if (!accepted && ending == RecogniserNumberEnding::kLetterAfterDash) {
        accepted = length >= 2 && IsMvsLetter(last) && end[-2] == '-';
    }
    if (!accepted) return false;
    return *end == '\0' || RecogniserFractionAt(end + 1);
}

bool RecogniserSingleLetter(const char *text) {
    const char *p = RecogniserSkipLead(text);
    return IsMvsLetter(p[0]) && p[1] == '\0';
}

}  // namespace

extern "C" KT_API int IsFraction(const char *pszText) { return RecogniserFractionAt(pszText) ? 1 : 0; }

extern "C" KT_API int IsFormat1(const char *pszText) { return RecogniserNumberToken(pszText, RecogniserNumberEnding::kPlain) ? 1 : 0; }

extern "C" KT_API int IsCANNumber(const char *pszText) {
    return RecogniserSingleLetter(pszText) || RecogniserNumberToken(pszText, RecogniserNumberEnding::kPlain) ? 1 : 0;
}

extern "C" KT_API int IsFRANumber(const char *pszText) { return IsCANNumber(pszText); }

extern "C" KT_API int IsDEUNumber(const char *pszText) {
    return RecogniserNumberToken(pszText, RecogniserNumberEnding::kTwoLetters) ? 1 : 0;
}

extern "C" KT_API int IsNORNumber(const char *pszText) {
    return RecogniserNumberToken(pszText, RecogniserNumberEnding::kLetterAfterDash) ? 1 : 0;
}

// Digits up to the end, or digits, an optional '-' and at most six letters,
// digits or blanks up to the end.
extern "C" KT_API int IsNLDNumber(const char *pszText) {
    const char *p = RecogniserSkipLead(pszText);
    const char *after = RecogniserSkipDigits(p);
    if (after == p) return 0;
    if (*after == '-') ++after;
    size_t suffix = 0;
    for (; *after != '\0'; ++after) {
        if (!IsMvsLetter(*after) && !IsMvsDigit(*after) && !IsMvsBlank(*after)) return 0;
        if (++suffix > kMostNldSuffix) return 0;
    }
    return 1;
}

// A leading "blk" (any case) is passed over together with the blanks
// after it; then a number token, a single letter, or a letter followed by
// a digit or '-' in a text that ends with a digit.
extern "C" KT_API int IsSGPNumber(const char *pszText) {
    const char *p = RecogniserSkipLead(pszText);
    if (MvsUpper(p[0]) == 'B' && MvsUpper(p[1]) == 'L' && MvsUpper(p[2]) == 'K') p = RecogniserSkipLead(p + 3);
    if (RecogniserNumberToken(p, RecogniserNumberEnding::kPlain) || RecogniserSingleLetter(p)) return 1;
    if (!IsMvsLetter(p[0]) || !(IsMvsDigit(p[1]) || p[1] == '-')) return 0;
    const char *end = p + 2;
    while (*end != '\0') ++end;
    return IsMvsDigit(end[-1]) ? 1 : 0;
}

// A token holding a digit that ends the text or is followed by a fraction;
// or a token of one or two letters only.
extern "C" KT_API int IsUSANumber(const char *pszText) {
    const char *start = RecogniserSkipLead(pszText);
    const char *end = RecogniserTokenEnd(start);
    bool digit = false;
    bool lettersOnly = true;
    for (const char *p = start; p != end; ++p) {
        digit = digit || IsMvsDigit(*p);
        lettersOnly = lettersOnly && IsMvsLetter(*p);
    }
    if (digit) return *end == '\0' || RecogniserFractionAt(end + 1) ? 1 : 0;
    const size_t length = static_cast<size_t>(end - start);
    return lettersOnly && length >= 1 && length <= kMostUsaLetterWord ? 1 : 0;
}

// 'N' or 'W', digits, the other letter, digits, end of text.
extern "C" KT_API int IsGridRef(const char *pszText) {
    const char *p = RecogniserSkipLead(pszText);
    const uint8_t first = MvsUpper(p[0]);
    if (first != 'N' && first != 'W') return 0;
    const uint8_t second = first == 'N' ? 'W' : 'N';
    const char *after = RecogniserSkipDigits(p + 1);
    if (after == p + 1 || MvsUpper(*after) != second) return 0;
    p = after + 1;
    after = RecogniserSkipDigits(p);
    return after != p && *after == '\0' ? 1 : 0;
}

// One letter followed only by blanks.
extern "C" KT_API int IsSingleAlpha(const char *pszText) {
    const char *p = RecogniserSkipLead(pszText);
    if (!IsMvsLetter(*p)) return 0;
    ++p;
    while (IsMvsBlank(*p)) ++p;
    return *p == '\0' ? 1 : 0;
}
