// Text utilities of the engine: range forms of house numbers, leading
// zeros, letters and digits, sub-items of a tag text and the edit distance.
#include "verify/engine/engine_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/engine_seams.h"

namespace kt::engine {

namespace {

// Tag-text separators: an alias, an alias of the second kind, the next
// sub-item of the same word.
constexpr unsigned char kTextAliasSeparator = 5;
constexpr unsigned char kTextSecondAliasSeparator = 11;
constexpr unsigned char kTextSubItemSeparator = 17;

// The information bit and deficit of a number carrying text that is
// neither a suffix letter nor a range; the confidence it leaves at most.
constexpr uint64_t kTextPremiseNumberProblem = 0x2000000;
constexpr uint32_t kTextPremiseNumberDeficit = 1;
constexpr uint32_t kTextPremiseNumberCeiling = 5;

// RangeMatching bits: ranges carry a step; the step is always 1.
constexpr uint32_t kTextRangeStepped = 0x2;
constexpr uint32_t kTextRangeEveryNumber = 0x8;

unsigned char TextByte(const char *p) { return static_cast<unsigned char>(*p); }

bool TextIsLetter(const char *p) { return (gabyAsciiAttr[gachAsciiCodePage[TextByte(p)]] & KT_ATTR_LETTER) != 0; }
bool TextIsDigit(const char *p) { return (gabyAsciiAttr[gachAsciiCodePage[TextByte(p)]] & KT_ATTR_DIGIT) != 0; }
bool TextIsAlnum(const char *p) {
    return (gabyAsciiAttr[gachAsciiCodePage[TextByte(p)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}
// Blanks are tested on the raw byte.
bool TextIsBlank(const char *p) { return (gabyAsciiAttr[TextByte(p)] & KT_ATTR_SPACE) != 0; }

const char *TextSkipBlanks(const char *p) {
    while (TextIsBlank(p)) ++p;
    return p;
}

// A range separator at p: a range form of the equivalences or one of the
// caller's range characters. Never the terminator.
bool TextIsRangeSeparator(EngineInstance *instance, const char *rangeChars, const char *p) {
    if (*p == '\0') return false;
    if (EquivIsRange(instance, nullptr, p) != 0) return true;
    return rangeChars != nullptr && std::strchr(rangeChars, *p) != nullptr;
}

// Notes a premise number problem: the bit in the information word and,
// when its deficit counts, the ceiling cut to 5.
void TextNotePremiseProblem(EngineInstance *instance, uint32_t *ceiling, uint64_t *infoWord) {
    uint64_t scratch = 0;
    uint64_t *word = infoWord != nullptr ? infoWord : &scratch;
    if (SetInfo(instance, word, kTextPremiseNumberProblem, kTextPremiseNumberDeficit, kInfoGeneric) != 0 &&
        *ceiling > kTextPremiseNumberCeiling) {
        *ceiling = kTextPremiseNumberCeiling;
    }
}

template <typename T>
void TextPut(T *out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace

int GlueIsRangeForm(EngineInstance *instance, const char *rangeChars, const char *text, int32_t *lo,
                    char *loLetter, int32_t *hi, char *hiLetter, uint32_t *step, uint32_t *ceiling,
                    uint64_t *infoWord) {
    TextPut(step, 0u);
    if (text == nullptr) return 0;

    const char *p = text;
    const int32_t low = StrVal(text, &p);
    TextPut(lo, low);
    if (low == 0) return 0;

    if (TextIsLetter(p)) {
        const char letter = *p;
        const char *after = p + 1;
        if (*after == '\0' || !TextIsRangeSeparator(instance, rangeChars, after)) {
            // A number with a suffix letter and no range. A range further
            // on ("12AB-14") means the number carries other text.
            if (*after == '\0' || TextIsBlank(after)) TextPut(loLetter, letter);
            if (ceiling != nullptr) {
                const char *q = TextSkipBlanks(after);
                if (*q != '\0') {
                    for (++q; *q != '\0'; ++q) {
                        if (TextIsRangeSeparator(instance, rangeChars, q)) {
                            TextNotePremiseProblem(instance, ceiling, infoWord);
                            break;
                        }
                    }
                }
            }
            return 0;
        }
        TextPut(loLetter, letter);
        p = after;
    } else if (!TextIsRangeSeparator(instance, rangeChars, p)) {
        return 0;
    }

    // p is on the separator.
    const char *q = p + 1;
    const int32_t high = StrVal(p + 1, &q);
    TextPut(hi, high);
    if (high == 0) return 0;

    if (!TextIsBlank(q - 1) && TextIsLetter(q)) {
        if (q[1] != '\0' && !TextIsBlank(q + 1)) {
            if (ceiling != nullptr) TextNotePremiseProblem(instance, ceiling, infoWord);
            return 0;
        }
        TextPut(hiLetter, *q);
    }

    // Wide arithmetic: bounds of opposite sign may differ by more than 2^31.
    const int64_t difference = static_cast<int64_t>(high) - low;
    if (difference > 0) {
        const uint32_t matching = instance->settings.rangeMatching;
        uint32_t rangeStep = 0;
        if ((matching & kTextRangeStepped) != 0) {
            rangeStep = (matching & kTextRangeEveryNumber) != 0 || difference % 2 != 0 ? 1 : 2;
        }
        TextPut(step, rangeStep);
        return 1;
    }
    if (difference == 0 && low > 0) return 1;
    return 0;
}

int IsEndOfRangeForm(const char *text) {
    if (text == nullptr) return 0;
    const char *p = TextSkipBlanks(text);
    if (*p != '-') return 0;
    p = TextSkipBlanks(p + 1);
    return TextIsDigit(p) ? 1 : 0;
}

void RemoveLeadZeros(char *destination, const char *text) {
    const char *p = text;
    while (*p == '0') ++p;
    if (p != text) {
        p = TextSkipBlanks(p);
        if (*p == '\0') {
            std::memcpy(destination, "0", 2);
            return;
        }
    }
    // The destination may be the text itself.
    std::memmove(destination, p, std::strlen(p) + 1);
}

char *StripNonAlphaNumerics(const char *source, char *destination) {
    char *out = destination;
    for (const char *p = source; *p != '\0'; ++p) {
        if (TextIsAlnum(p)) *out++ = *p;
    }
    *out = '\0';
    return out;
}

const char *JumpNonAlphaNumerics(const char *text, const char **position) {
    // The support library's word walk uses the same letter and digit test.
    return JumpNonNumAlphas(text, position);
}

uint32_t StrLenAlnumOnly(const char *text) {
    uint32_t count = 0;
    if (text == nullptr) return 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (TextIsAlnum(p)) ++count;
    }
    return count;
}

uint32_t CountSubItems(const char *tagText, uint32_t *several) {
    TextPut(several, 0u);
    if (tagText == nullptr) return 0;
    uint32_t count = 1;
    uint32_t filled = 0;
    bool current = false;  // the current sub-item holds a character
    for (const char *p = tagText;; ++p) {
        const unsigned char c = TextByte(p);
        if (c == '\0' || c == kTextAliasSeparator || c == kTextSecondAliasSeparator) break;
        if (c == kTextSubItemSeparator) {
            filled += current ? 1 : 0;
            current = false;
            ++count;
        } else {
            current = true;
        }
    }
    filled += current ? 1 : 0;
    TextPut(several, filled >= 2 ? 1u : 0u);
    return count;
}

uint32_t StandardED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB) {
    auto EffectiveLength = [](const char *s, uint32_t length) -> uint32_t {
        if (s == nullptr) return 0;
        if (length == kOwnLength) return static_cast<uint32_t>(strnlen(s, kEditDistanceMaxLength));
        return std::min(length, kEditDistanceMaxLength);
    };
    const uint32_t la = EffectiveLength(a, lengthA);
    const uint32_t lb = EffectiveLength(b, lengthB);

    // One row of counters, overwritten in place: before a cell is
    // replaced it holds the cell above, and the cell diagonally above is
    // carried along.
    std::array<uint32_t, kEditDistanceMaxLength + 1> row;
    for (uint32_t i = 0; i <= la; ++i) row[i] = i;
    for (uint32_t j = 1; j <= lb; ++j) {
        const char bj = b[j - 1];
        uint32_t diagonal = row[0];
        row[0] = j;
        for (uint32_t i = 1; i <= la; ++i) {
            const uint32_t above = row[i];
            const uint32_t substitute = diagonal + (a[i - 1] != bj ? 1 : 0);
            row[i] = std::min({row[i - 1] + 1, above + 1, substitute});
            diagonal = above;
        }
    }
    return row[la];
}

}  // namespace kt::engine
