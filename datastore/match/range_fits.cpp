// Membership of a typed number or letter in a house-number range item, with
// the suffix or fraction bounds of its first and last members.
#include "datastore/match/range_fits.h"

#include <cstdint>

#include "kt_string.h"

namespace kt::store {
namespace {

// Decides whether a typed number or letter belongs to a stepped house-number sequence. NumberFits
// and CharFits turn the input into an unsigned value and the item into Bounds, then leave the
// decision to ValueFits, which checks the step between the ends and the suffix or fraction at
// them. LetterFitsRange does its own arithmetic on one byte and looks at neither suffix nor
// fraction. Pointers handed out refer to the caller's texts or to a literal.
constexpr int64_t kLargestNumber = INT64_MAX;
constexpr int kLastLetter = 0x7F;

int DigitValue(char c, unsigned base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool HasText(const char *text) { return text != nullptr && text[0] != '\0'; }
bool PresentAndEmpty(const char *text) { return text != nullptr && text[0] == '\0'; }

// The members of an item as unsigned values: start up to last, or open.
struct Bounds {
    bool possible = true;
    // When true, last stays 0, so this flag must be checked before last is compared.
    bool open = false;
    uint64_t start = 0;
    uint64_t last = 0;
};

struct BoundTexts {
    const char *startSuffix;
    const char *endSuffix;
    uint32_t startNumerator, startDenominator, endNumerator, endDenominator;
};

// The shared decision once the value v and the text behind it are known.
int ValueFits(uint64_t v, const char *rest, const Bounds &bounds, uint64_t step, const BoundTexts &texts,
              const char **suffixOut, const char **restOut) {
    if (!bounds.possible || v < bounds.start) return 0;
    if (!bounds.open && v > bounds.last) return 0;

    uint32_t numerator = 0, denominator = 0;
    // A suffix bound needs rest exactly as it stands behind the number. Without one, rest moves
    // past a fraction, and restOut later starts behind it.
    if (!HasText(texts.startSuffix) && !HasText(texts.endSuffix)) ReadFraction(&rest, &numerator, &denominator);
    const bool compareFractions = PresentAndEmpty(texts.startSuffix) && PresentAndEmpty(texts.endSuffix);

    // Between the ends only the step counts: with members 10, 12, 14, the value 12 fits whatever
    // follows it. An open range decides every value above start here.
    if (v > bounds.start && (bounds.open || v < bounds.last)) {
        return step != 0 && (v - bounds.start) % step == 0 ? 1 : 0;
    }
    if (v == bounds.start) {
        if (compareFractions) {
            return FractionAtLeast(texts.startNumerator, texts.startDenominator, numerator, denominator);
        }
        if (suffixOut != nullptr) *suffixOut = texts.startSuffix != nullptr ? texts.startSuffix : "";
        if (!HasText(texts.startSuffix)) return 1;
        // The suffix is a lower bound here and an upper bound at the last member: 10b to 14d takes
        // 10c and 14c, but neither 10a nor 14e.
        return KTStrICmpAnsi(rest, texts.startSuffix) >= 0 ? 1 : 0;
    }
    // v is the last member.
    if (compareFractions) return FractionAtMost(texts.endNumerator, texts.endDenominator, numerator, denominator);
    if (suffixOut != nullptr) *suffixOut = texts.endSuffix != nullptr ? texts.endSuffix : "";
    if (!HasText(texts.endSuffix)) {
        // Only this path writes restOut, so a caller presets it, as TestRangeItems does with the
        // empty text.
        if (restOut != nullptr && rest != nullptr) *restOut = rest;
        return 1;
    }
    return KTStrICmpAnsi(rest, texts.endSuffix) <= 0 ? 1 : 0;
}

Bounds NumberBounds(uint64_t start, uint64_t count, uint64_t step) {
    Bounds bounds;
    bounds.start = start;
    // Tested ahead of count, so that count 0 with step 0 gives a single member and not an open
    // range.
    if (step == 0) {
        bounds.last = start;
        return bounds;
    }
    if (count == 0) {
        bounds.open = true;
        return bounds;
    }
    const uint64_t span = count - 1;
    // Dividing keeps the test itself from overflowing; a single member (span 0) skips it, as it
    // would divide by zero. Start 10, count 3, step 2 give last 14.
    if (span != 0 && step > (UINT64_MAX - start) / span) {
        bounds.possible = false;
        return bounds;
    }
    bounds.last = start + span * step;
    return bounds;
}

// Letters as signed 8-bit values, moved by 128 so that they order as
// unsigned values.
uint64_t LetterValue(int letter) { return static_cast<uint64_t>(letter + 128); }
// The index goes through uint8_t because a negative char would read ahead of the table. Table
// values from 0x80 up come back as -128 to -1.
int SignedUpper(char c) { return static_cast<int8_t>(gachAnsiUpperCase[static_cast<uint8_t>(c)]); }

Bounds LetterBounds(int start, uint64_t count, uint64_t step) {
    Bounds bounds;
    bounds.start = LetterValue(start);
    if (step == 0) {
        bounds.last = bounds.start;
        return bounds;
    }
    int64_t last = kLastLetter;
    if (count != 0) {
        // Start is at most 0x7F, so room is never negative. From 'A' (65) with count 3 and step 2,
        // room is 62 and last becomes 69, 'E'.
        const uint64_t room = static_cast<uint64_t>(kLastLetter - start);
        if ((count - 1) > room / step) {
            bounds.possible = false;
            return bounds;
        }
        last = start + static_cast<int64_t>((count - 1) * step);
    }
    bounds.last = LetterValue(static_cast<int>(last));
    return bounds;
}

}  // namespace

// Checks the digits first, then lets KTStrVal read the same text again for the value and the end
// position. ReadFraction relies on *next staying at text after a failure: "3/" reads as 3/0.
bool ReadRangeNumber(const char *text, uint64_t *value, const char **next) {
    *value = 0;
    if (next != nullptr) *next = text;
    if (text == nullptr) return false;
    const char *p = text;
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (DigitValue(*p, 10) < 0) return false;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // KTStrVal wraps silently: refuse what would not fit before asking it.
    uint64_t checked = 0;
    for (int digit; (digit = DigitValue(*p, base)) >= 0; ++p) {
        // Rearranged so that nothing overflows: after 922337203685477580 a further 7 is accepted
        // and an 8 refused.
        if (checked > (static_cast<uint64_t>(kLargestNumber) - static_cast<uint64_t>(digit)) / base) return false;
        checked = checked * base + static_cast<uint64_t>(digit);
    }
    if (negative && checked != 0) return false;
    const char *after = text;
    const int64_t read = KTStrVal(text, &after);
    if (read < 0) return false;
    *value = static_cast<uint64_t>(read);
    if (next != nullptr) *next = after;
    return true;
}

int NumberFits(const char *text, uint64_t start, uint64_t count, uint64_t step, const char *startSuffix,
               const char *endSuffix, uint32_t startNumerator, uint32_t startDenominator, uint32_t endNumerator,
               uint32_t endDenominator, const char **suffixOut, const char **restOut) {
    uint64_t number = 0;
    const char *rest = nullptr;
    if (!ReadRangeNumber(text, &number, &rest)) return 0;
    const BoundTexts texts{startSuffix, endSuffix, startNumerator, startDenominator, endNumerator, endDenominator};
    return ValueFits(number, rest, NumberBounds(start, count, step), step, texts, suffixOut, restOut);
}

int CharFits(const char *text, char startLetter, uint64_t count, uint64_t step, const char *startSuffix,
             const char *endSuffix, uint32_t startNumerator, uint32_t startDenominator, uint32_t endNumerator,
             uint32_t endDenominator, const char **suffixOut) {
    if (text == nullptr || text[0] == '\0') return 0;
    const BoundTexts texts{startSuffix, endSuffix, startNumerator, startDenominator, endNumerator, endDenominator};
    return ValueFits(LetterValue(SignedUpper(text[0])), text + 1, LetterBounds(SignedUpper(startLetter), count, step),
                     step, texts, suffixOut, nullptr);
}

int LetterFitsRange(const RangeObject *range, const RangeItem *item, char byte) {
    if (range == nullptr || item == nullptr) return 0;
    const int first = SignedUpper(KT_RANGE_ITEM_LETTER(item));
    const int letter = SignedUpper(byte);
    if (letter < first) return 0;
    const auto distance = static_cast<uint64_t>(letter - first);
    const uint64_t step = item->dwStep;
    if (step == 0) return distance == 0 ? 1 : 0;
    if (distance % step != 0) return 0;
    // Dividing avoids an overflow of count x step: from 'B' with step 2 and count 3, 'F' (4 / 2 =
    // 2) fits and 'H' (6 / 2 = 3) does not.
    return range->dwCount == 0 || distance / step < range->dwCount ? 1 : 0;
}

}  // namespace kt::store
