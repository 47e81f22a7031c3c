// Numbers and number forms at the start of a text: StrVal (decimal, "0x"
// hexadecimal or the code of a quoted character, with cut-offs instead of
// overflow), and the digit-letter forms Num, NumAlpha, AlphaNum, Ordinal.
#include <cstdint>
#include <initializer_list>

#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrh::numbers {
namespace {

// The largest magnitude decimal digits may build: a negative number reaches
// one further, to the smallest 32-bit value.
constexpr uint32_t kDecimalMax = 2147483647u;
constexpr uint32_t kDecimalMaxNegative = 2147483648u;
// Tested before each further digit: below this value one more digit still fits 32 bits, as
// 0x0FFFFFFF times 16 plus 15 is 0xFFFFFFFF. So at most eight digits count after any leading
// zeros.
constexpr uint32_t kHexCutOff = 0x10000000u;   // no further hexadecimal digit once reached

// The value of a hexadecimal digit, or -1.
int HexDigit(char ch) {
    if (VrhIsDigit(ch)) return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Skips the blank character alone; a tab or line end stops it, unlike the scanners that use
// VrhIsSpace.
const char *SkipBlanks(const char *p) {
    while (*p == ' ') ++p;
    return p;
}

const char *SkipDigits(const char *p) {
    while (VrhIsDigit(*p)) ++p;
    return p;
}

const char *SkipLetters(const char *p) {
    while (VrhIsLetter(*p)) ++p;
    return p;
}

}  // namespace
}  // namespace kt::vrh::numbers

// A null text gives 0 and a null next position. A text without a number also gives 0, but with the
// next position set to psText itself, so a caller tells it from a real zero by comparing the two
// pointers. After a number the next position lies behind any blanks that follow it.
extern "C" KT_API int32_t StrVal(const char *psText, const char **ppsNext) {
    if (psText == nullptr) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        return 0;
    }
    using namespace kt::vrh;
    using namespace kt::vrh::numbers;
    const char *p = SkipBlanks(psText);
    uint32_t value = 0;
    bool negative = false;
    // One character after the quote is taken as its byte value, 0 to 255: 'A gives 65, and a
    // closing quote is left for the caller. The test for the terminator keeps p from stepping past
    // the end; a lone quote falls to the branch below and counts as no number.
    if (p[0] == '\'' && p[1] != '\0') {
        value = VrhByte(p[1]);
        p += 2;
    } else {
        // No blanks are skipped after the sign, so "- 5" is no number while "-5" is.
        if (*p == '-' || *p == '+') negative = (*p++ == '-');
        // A hexadecimal digit must follow the x; otherwise "0xg" is read as the decimal 0 and the
        // next position is the x.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) {
            p += 2;
            // "0x123456789" stops at 0x12345678, with the next position on the 9. The cut-off is
            // tested first, so p stays on the digit that was not taken.
            for (int digit; value < kHexCutOff && (digit = HexDigit(*p)) >= 0; ++p) {
                value = value * 16u + static_cast<uint32_t>(digit);
            }
        } else if (VrhIsDigit(*p)) {
            const uint32_t largest = negative ? kDecimalMaxNegative : kDecimalMax;
            for (; VrhIsDigit(*p); ++p) {
                const auto digit = static_cast<uint32_t>(*p - '0');
                // The limit is worked out by division so that the test itself cannot overflow.
                // With 214748364 built and an 8 to come, the positive limit is (2147483647 - 8) /
                // 10 = 214748363, so the 8 is left unread; the negative limit is 214748364, so
                // -2147483648 is accepted.
                if (value > (largest - digit) / 10u) break;  // the digit would pass the largest value
                value = value * 10u + digit;
            }
        } else {
            // Gives back the start of the text, before the skipped blanks and sign, so nothing
            // counts as consumed.
            if (ppsNext != nullptr) *ppsNext = psText;
            return 0;
        }
    }
    if (ppsNext != nullptr) *ppsNext = SkipBlanks(p);
    // Hexadecimal values from 0x80000000 read as negative, as their 32 bits.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// The digits must begin at psText: a leading blank or sign makes it fail. On failure the next
// position becomes null and *piValue keeps its old value.
extern "C" KT_API int Num(const char *psText, const char **ppsNext, int32_t *piValue) {
    if (psText == nullptr) psText = "";
    using namespace kt::vrh;
    using namespace kt::vrh::numbers;
    const char *end = SkipDigits(psText);
    if (end == psText) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        return 0;
    }
    if (piValue != nullptr) *piValue = StrVal(psText, nullptr);
    // Taken from the digit run and not from StrVal, so blanks after the number stay: for "12 A" it
    // points at the blank.
    if (ppsNext != nullptr) *ppsNext = end;
    return 1;
}

// Digits directly followed by letters: "12AB" gives 12, the letter A and single 0, while "12A"
// gives single 1. On failure the value and letter stay untouched, while the next position becomes
// null and single 0.
extern "C" KT_API int NumAlpha(const char *psText, const char **ppsNext, int32_t *piValue, char *pchLetter,
                               int *pbSingle) {
    if (psText == nullptr) psText = "";
    using namespace kt::vrh;
    using namespace kt::vrh::numbers;
    const char *letters = SkipDigits(psText);
    const char *end = SkipLetters(letters);
    if (letters == psText || end == letters) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        if (pbSingle != nullptr) *pbSingle = 0;
        return 0;
    }
    if (piValue != nullptr) *piValue = StrVal(psText, nullptr);
    if (pchLetter != nullptr) *pchLetter = *letters;
    if (pbSingle != nullptr) *pbSingle = (end - letters == 1) ? 1 : 0;
    if (ppsNext != nullptr) *ppsNext = end;
    return 1;
}

// The mirror of NumAlpha: letters first, then digits, and single refers to the letters, so "A12"
// gives 1 and "AB12" gives 0. The number's value is not returned.
extern "C" KT_API int AlphaNum(const char *psText, const char **ppsNext, int *pbSingle) {
    if (psText == nullptr) psText = "";
    using namespace kt::vrh;
    using namespace kt::vrh::numbers;
    const char *digits = SkipLetters(psText);
    const char *end = SkipDigits(digits);
    if (digits == psText || end == digits) {
        if (ppsNext != nullptr) *ppsNext = nullptr;
        if (pbSingle != nullptr) *pbSingle = 0;
        return 0;
    }
    if (pbSingle != nullptr) *pbSingle = (digits - psText == 1) ? 1 : 0;
    if (ppsNext != nullptr) *ppsNext = end;
    return 1;
}

// Unlike the three forms above, a failure leaves *ppsNext as it was, so the caller must go by the
// return value.
extern "C" KT_API int Ordinal(const char *psText, const char **ppsNext, int32_t *piValue) {
    if (psText == nullptr) return 0;
    using namespace kt::vrh;
    using namespace kt::vrh::numbers;
    const char *suffix = SkipDigits(psText);
    if (suffix == psText) return 0;
    bool matched = false;
    for (const char *form : {"ST", "ND", "RD", "TH"}) {
        if (KTStrNICmpAnsi(suffix, form, 2) == 0) matched = true;
    }
    if (!matched) return 0;
    if (piValue != nullptr) *piValue = StrVal(psText, nullptr);
    if (ppsNext != nullptr) *ppsNext = suffix + 2;
    return 1;
}
