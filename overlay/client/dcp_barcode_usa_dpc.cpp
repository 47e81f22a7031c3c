// The USPS delivery point code (two digits) derived from a premise or
// secondary number when the address data does not supply one, and the
// POSTNET check digit.
//
// A fraction at a position is a run of digits, "/", a run of digits,
// starting exactly there. Codes under 10 are written with a leading "0".
#include <string_view>

#include "kt_string.h"
#include "overlay/client/dcp_barcode.h"

namespace kt::overlay::dcp {
namespace {

constexpr std::array<char, 2> kDpcNone = {'9', '9'};

std::array<char, 2> DpcOf(unsigned value) {
    value %= 100;
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

size_t DpcDigitRun(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && BarcodeIsDigit(text[end])) ++end;
    return end - at;
}

bool DpcFractionAt(std::string_view text, size_t at) {
    const size_t numerator = DpcDigitRun(text, at);
    if (numerator == 0 || at + numerator >= text.size() || text[at + numerator] != '/') return false;
    return DpcDigitRun(text, at + numerator + 1) > 0;
}

// The position of the first blank followed directly by a fraction, or npos.
size_t DpcBlankBeforeFraction(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && DpcFractionAt(text, i + 1)) return i;
    }
    return std::string_view::npos;
}

// The letter values: "a" to "i" 1 to 9, "j" 0, "k" to "t" 21 to 30, "u" to
// "z" 41 to 46, the same for capitals; any other letter 0.
unsigned DpcLetterValue(char c) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'i') return static_cast<unsigned>(lower - 'a' + 1);
    if (lower >= 'k' && lower <= 't') return static_cast<unsigned>(lower - 'k' + 21);
    if (lower >= 'u' && lower <= 'z') return static_cast<unsigned>(lower - 'u' + 41);
    return 0;
}

// The code of a number without digits: its letter's character code minus
// 24 ("a" 73 ... "z" 98), an accented letter read as its base letter; a
// letter with no base letter in "a" to "z" gives 99.
std::array<char, 2> DpcOfLetter(char letter) {
    const auto folded = static_cast<char>(gachAsciiCodePage[static_cast<unsigned char>(letter)]);
    const char lower = (folded >= 'A' && folded <= 'Z') ? static_cast<char>(folded - 'A' + 'a') : folded;
    if (lower < 'a' || lower > 'z') return kDpcNone;
    return DpcOf(static_cast<unsigned>(lower - 24));
}

// Over the digits of the text from the end: the last two when the third
// and fourth from the end (those present) are "0", else
// (h mod 4) x 25 + (t mod 25) with t the last two and h the two before.
std::array<char, 2> DpcOfDigits(std::string_view text) {
    unsigned digits[4] = {0, 0, 0, 0};  // from the end
    size_t count = 0;
    for (size_t i = text.size(); i > 0 && count < 4; --i) {
        if (BarcodeIsDigit(text[i - 1])) digits[count++] = static_cast<unsigned>(text[i - 1] - '0');
    }
    const unsigned last = digits[1] * 10 + digits[0];
    if (count <= 2 || (digits[2] == 0 && (count < 4 || digits[3] == 0))) return DpcOf(last);
    const unsigned high = digits[3] * 10 + digits[2];
    return DpcOf(high % 4 * 25 + last % 25);
}

}  // namespace

std::array<char, 2> DeliveryPointFromPremise(std::string_view premise) {
    const size_t cut = DpcBlankBeforeFraction(premise);
    const size_t slash = premise.find('/');
    if (slash != std::string_view::npos && (cut == std::string_view::npos || slash < cut)) return kDpcNone;
    std::string_view text = cut == std::string_view::npos ? premise : premise.substr(0, cut + 1);
    // Trailing characters that are not digits go; the first always stays.
    while (text.size() > 1 && !BarcodeIsDigit(text.back())) text.remove_suffix(1);
    size_t start = text.size();
    while (start > 0 && BarcodeIsDigit(text[start - 1])) --start;
    const std::string_view digits = text.substr(start);
    if (digits.empty()) return kDpcNone;
    if (digits.size() == 1) return DpcOf(static_cast<unsigned>(digits[0] - '0'));
    return {digits[digits.size() - 2], digits[digits.size() - 1]};
}

std::array<char, 2> DeliveryPointFromSecondary(std::string_view secondary, bool noDeliveryPoint) {
    const size_t space = secondary.find('\x11');
    std::string_view text = space == std::string_view::npos ? secondary : secondary.substr(space + 1);
    if (text.empty() || !(BarcodeIsLetter(text[0]) || BarcodeIsDigit(text[0]))) return kDpcNone;
    if (DpcFractionAt(text, 0)) return {'0', '0'};
    const size_t cut = DpcBlankBeforeFraction(text);
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    if (noDeliveryPoint) return kDpcNone;

    size_t firstLetter = std::string_view::npos;
    size_t lastLetter = std::string_view::npos;
    size_t lastDigit = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (BarcodeIsDigit(text[i])) {
            lastDigit = i;
        } else if (BarcodeIsLetter(text[i])) {
            if (firstLetter == std::string_view::npos) firstLetter = i;
            lastLetter = i;
        }
    }
    if (lastDigit == std::string_view::npos) return DpcOfLetter(text[lastLetter]);
    const char before = text.back();
    const auto lastDigitValue = static_cast<unsigned>(text[lastDigit] - '0');
    if (BarcodeIsLetter(before)) return DpcOf(10 * lastDigitValue + DpcLetterValue(before));
    if (firstLetter != std::string_view::npos && BarcodeIsDigit(before)) {
        return DpcOf(10 * DpcLetterValue(text[firstLetter]) + static_cast<unsigned>(before - '0'));
    }
    return DpcOfDigits(text);
}

char PostnetCheckDigit(std::initializer_list<std::string_view> texts) {
    unsigned sum = 0;
    for (std::string_view text : texts) {
        for (char c : text) {
            if (BarcodeIsDigit(c)) sum += static_cast<unsigned>(c - '0');
        }
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace kt::overlay::dcp
