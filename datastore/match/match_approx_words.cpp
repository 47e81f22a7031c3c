// Word-level helpers of the approximate term matching: removal of the
// caller's term words, the number words that end a premise group, their
// comparison with input numbers, abbreviations, and the integer square root
// that sets how many bytes an approximate match needs.
#include <cstring>

#include "datastore/match/match_entry.h"

namespace kt::store {

namespace {

// The terminating zero counts as a word end, so forward scans for the end of a word stop at it; a
// loop that skips over word ends has to test for the zero itself.
bool IsWordEnd(const char *text, size_t pos) {
    return text[pos] == '\0' || IsWhite(Byte(text[pos])) || IsControlByte(text[pos]);
}

// Overwrites with spaces instead of closing the gap, so the text keeps its length and positions
// held by callers stay valid.
void Blank(char *text, size_t from, size_t length) { std::memset(text + from, ' ', length); }

// Gives the text length when there is no control byte.
size_t FirstControl(const char *text) {
    size_t i = 0;
    while (text[i] != '\0' && !IsControlByte(text[i])) ++i;
    return i;
}

size_t SkipWhite(const char *text, size_t pos) {
    while (IsWhite(text[pos])) ++pos;
    return pos;
}

// Reads the digits at pos (at most 18, further ones skipped) and moves pos past them.
uint64_t ReadNumber(const char *text, size_t *pos) {
    uint64_t value = 0;
    int digits = 0;
    while (IsDigitByte(text[*pos])) {
        // Eighteen digits stay below 2^64, so the value cannot overflow. Longer numbers that share
        // their first 18 digits therefore compare as equal.
        if (digits++ < 18) value = value * 10 + static_cast<uint64_t>(text[*pos] - '0');
        ++*pos;
    }
    return value;
}

// The bounds may come in either order; equal bounds hold nothing, so a number paired with itself
// forms no range.
bool StrictlyBetween(uint64_t a, uint64_t b, uint64_t v) {
    return a < b ? (a < v && v < b) : (b < v && v < a);
}

// Compares the input numbers at cur->inputPos in turn with the data
// numbers at cur->dataPos in turn.
bool AgreeNumbers(const char *data, const char *input, ApproxCursor *cur) {
    size_t in = cur->inputPos;
    uint64_t firstInput = 0;
    bool haveFirstInput = false;
    while (IsDigitByte(input[in])) {
        size_t inEnd = in;
        const uint64_t typed = ReadNumber(input, &inEnd);
        if (!haveFirstInput) firstInput = typed;
        haveFirstInput = true;
        size_t dp = cur->dataPos;
        uint64_t firstData = 0;
        bool haveFirstData = false;
        while (IsDigitByte(data[dp])) {
            size_t dataEnd = dp;
            const uint64_t stored = ReadNumber(data, &dataEnd);
            if (!haveFirstData) firstData = stored;
            haveFirstData = true;
            // Besides equality, a stored number may fall inside the typed range or a typed number
            // inside the stored one, each range running from the first number read. Input "10 20"
            // against data "15": 10 fails, since its range is still 10 to 10, then 20 succeeds
            // because 15 lies between 10 and 20.
            if (stored == typed || StrictlyBetween(firstInput, typed, stored) ||
                StrictlyBetween(firstData, stored, typed)) {
                // Only the digits of the agreeing data number count as matched, while the span
                // covers the input from its first number on. In the example above matched grows by
                // 2 and span by 5, so the whole typed range can be cut.
                cur->matched += dataEnd - dp;
                cur->span += inEnd - cur->inputPos;
                cur->dataPos = dataEnd;
                cur->inputPos = inEnd;
                return true;
            }
            dp = SkipWhite(data, dataEnd);
        }
        in = SkipWhite(input, inEnd);
    }
    return false;
}

}  // namespace

// Newton's iteration from above, rounding down: for 10, x goes 10, 5, 3 and stops because the next
// y is 3 again. Halving as x / 2 + x % 2 avoids the overflow that x + 1 could cause.
uint64_t IntegerSquareRoot(uint64_t value) {
    if (value < 2) return value;
    uint64_t x = value;
    uint64_t y = x / 2 + x % 2;
    while (y < x) {
        x = y;
        y = (x + value / x) / 2;
    }
    return x;
}

void RemoveTermWords(char *text, uint32_t count, const LL2ApproxTerm *terms) {
    if (text == nullptr || terms == nullptr) return;
    for (uint32_t t = 0; t < count; ++t) {
        const char *term = terms[t].psText;
        if (term == nullptr || term[0] == '\0') continue;
        const size_t length = std::strlen(term);
        const uint32_t flags = terms[t].dwFlags;
        const size_t textLength = std::strlen(text);
        // Flag 1 removes the term at the start of text, which may be a position inside a larger
        // buffer, as when the scan passes each word start of the input.
        if ((flags & 1) != 0 && length <= textLength && std::memcmp(text, term, length) == 0 &&
            (text[length] == '\0' || IsWhite(text[length]))) {
            Blank(text, 0, length);
        }
        const size_t firstControl = FirstControl(text);
        if ((flags & 2) != 0) {
            // Flag 2 needs white space on both sides, before the first control byte, and blanks
            // just the first such occurrence.
            for (size_t p = 1; p + length < firstControl; ++p) {
                if (IsWhite(text[p - 1]) && std::memcmp(text + p, term, length) == 0 && IsWhite(text[p + length])) {
                    Blank(text, p, length);
                    break;
                }
            }
        }
        // Flag 4 removes the term as the last word before the first control byte: in "MAIN ST" the
        // term "ST" is blanked from position 5.
        if ((flags & 4) != 0) {
            size_t end = firstControl;
            while (end > 0 && IsWhite(text[end - 1])) --end;
            if (end >= length) {
                const size_t start = end - length;
                if (std::memcmp(text + start, term, length) == 0 && (start == 0 || IsWhite(text[start - 1]))) {
                    Blank(text, start, length);
                }
            }
        }
    }
}

// Walks the words backwards while they begin with a digit; one single letter is also accepted, but
// only as the very last word. "MAIN 12 14 B" gives 3 with *first at 5. Without such words the
// result is 0 and *first is 0.
uint32_t CountTrailingNumbers(const char *group, size_t *first) {
    *first = 0;
    size_t end = std::strlen(group);
    while (end > 0 && IsWordEnd(group, end - 1)) --end;
    const size_t textEnd = end;
    uint32_t count = 0;
    while (end > 0) {
        size_t start = end;
        while (start > 0 && !IsWordEnd(group, start - 1)) --start;
        const bool number = IsDigitByte(group[start]);
        const bool lastLetter = end == textEnd && end - start == 1 && IsLetterMapped(group[start]);
        if (!number && !lastLetter) break;
        ++count;
        *first = start;
        end = start;
        while (end > 0 && IsWordEnd(group, end - 1)) --end;
    }
    return count;
}

bool MatchTrailingNumbers(const char *data, const char *input, ApproxCursor *cur, uint32_t count) {
    size_t word = cur->dataPos;
    for (uint32_t w = 0; w < count && data[word] != '\0'; ++w) {
        const size_t in = cur->inputPos;
        if (IsDigitByte(data[word]) && IsDigitByte(input[in])) {
            // The trial copy keeps *cur unchanged when this data word fails, so the next word is
            // compared from the same input position.
            ApproxCursor trial = *cur;
            trial.dataPos = word;
            if (AgreeNumbers(data, input, &trial)) {
                *cur = trial;
                return true;
            }
        } else if (data[word] == input[in] && IsLetterMapped(data[word]) && IsWordEnd(data, word + 1) &&
                   (IsWordEnd(input, in + 1) || IsDigitByte(input[in + 1]))) {
            // A stored single-letter word agrees with the same letter typed alone or directly
            // before a digit.
            cur->matched += 1;
            cur->span += 1;
            cur->dataPos = word + 1;
            cur->inputPos = in + 1;
            return true;
        }
        while (!IsWordEnd(data, word)) ++word;
        while (data[word] != '\0' && IsWordEnd(data, word)) ++word;
    }
    return false;
}

bool AcceptAbbreviation(const char *input, size_t inputPos, size_t inputStart, const char *data, size_t dataPos,
                        size_t dataStart, Abbreviation *out) {
    // The caller stops at the first differing byte, so the shared first letter is one byte back.
    // For input "JN" and data "JOHN" the mismatch is N against O, and both positions return to J.
    // Data may also have crossed white space, which is stepped back over next.
    if (inputPos > inputStart && dataPos > dataStart) {
        --inputPos;
        --dataPos;
    }
    while (dataPos > dataStart && (IsWhite(data[dataPos]) || data[dataPos] == 17)) --dataPos;
    const char c = data[dataPos];
    if (c == '\0' || c != input[inputPos] || IsWhite(c) || !StartsWord(input, inputPos) ||
        !StartsWord(data, dataPos)) {
        return false;
    }
    size_t end = dataPos;
    uint32_t counted = 0;
    // White space right after the letter marks a run of initials; otherwise the part is one whole
    // word.
    const bool initials = IsWhite(data[dataPos + 1]);
    if (initials) {
        // Single-letter words separated by white space: J F K.
        while (!IsWordEnd(data, end) && IsWordEnd(data, end + 1)) {
            ++counted;
            ++end;
            size_t next = end;
            while (IsWhite(data[next])) ++next;
            // Leaving here keeps end just past the last initial, so a following longer word and
            // the white space before it stay outside the part.
            if (next == end || IsWordEnd(data, next) || !IsWordEnd(data, next + 1)) break;
            end = next;
        }
    } else {
        while (!IsWordEnd(data, end)) {
            ++counted;
            ++end;
        }
    }
    // A lone initial or a one-letter word has nothing to abbreviate.
    if (counted < 2) return false;
    out->start = dataPos;
    out->end = end;
    out->initials = initials;
    return true;
}

}  // namespace kt::store
