// Approximate term matching of the verification engine's mode: a word group
// of a tag matches when enough of its letters and digits are found in order
// in the input, allowing for skipped blanks, one abbreviated word and, for
// premises, house numbers that fall inside a typed or stored range. The
// matched input span is cut out of the working input.
#include <cstring>

#include "datastore/match/match_entry.h"

namespace kt::store {

namespace {

// A word group of the tag text, normalised (unmapped bytes become spaces)
// and cut to the working size, with its number words.
struct ApproxGroup {
    char text[kMatchTextSize];
    uint32_t numberWords = 0;
    size_t firstNumber = 0;
};

struct ApproxBest {
    bool found = false;
    uint64_t matched = 0;
    size_t inputStart = 0;
    uint64_t span = 0;
};

struct Comparison {
    uint64_t matched = 0;
    uint64_t span = 0;
    bool numberAgreed = false;
};

void SkipInputWordRest(const char *input, ApproxCursor *cur) {
    while (input[cur->inputPos] != '\0' && !IsWhite(Byte(input[cur->inputPos])) &&
           !IsControlByte(input[cur->inputPos])) {
        ++cur->inputPos;
        ++cur->span;
    }
}

// Compares the group from data position d with the input from position c.
Comparison CompareFrom(const ApproxGroup &group, const char *input, size_t c, size_t d, bool abbreviations,
                       bool *lastNumberAgreed) {
    const char *data = group.text;
    ApproxCursor cur{d, c, 0, 0};
    Comparison result;
    bool abbreviated = false;
    Abbreviation part;
    const bool mayAbbreviate =
        abbreviations && StartsWord(input, c) && (d == 0 || IsWhite(Byte(data[d - 1])));
    // The span counts white space crossed only when a match follows it.
    uint64_t committedSpan = 0;
    for (;; committedSpan = cur.span) {
        while (IsWhite(Byte(input[cur.inputPos]))) {
            ++cur.inputPos;
            ++cur.span;
        }
        while (IsWhite(Byte(data[cur.dataPos])) || data[cur.dataPos] == kByteJoin) ++cur.dataPos;
        const char in = input[cur.inputPos];
        const char da = data[cur.dataPos];
        if (in == '\0' || da == '\0') break;
        if (group.numberWords > 0 && cur.dataPos == group.firstNumber && !result.numberAgreed &&
            StartsWord(input, cur.inputPos) && StartsWord(data, cur.dataPos)) {
            *lastNumberAgreed = MatchTrailingNumbers(data, input, &cur, group.numberWords);
            if (!*lastNumberAgreed) break;
            result.numberAgreed = true;
            continue;
        }
        if (in == da) {
            const bool insidePart = abbreviated && cur.dataPos >= part.start && cur.dataPos < part.end;
            ++cur.matched;
            ++cur.span;
            ++cur.inputPos;
            ++cur.dataPos;
            if (insidePart) SkipInputWordRest(input, &cur);
            continue;
        }
        if (mayAbbreviate && !abbreviated &&
            AcceptAbbreviation(input, cur.inputPos, c, data, cur.dataPos, d, &part)) {
            // The input word stands for the data word or for the run of
            // initials; initials go on matching one input word each.
            abbreviated = true;
            SkipInputWordRest(input, &cur);
            if (!part.initials) cur.dataPos = part.end;
            continue;
        }
        break;
    }
    result.matched = cur.matched;
    result.span = committedSpan;
    return result;
}

// The number of matched bytes a group of n letters and digits needs.
uint64_t NeededBytes(uint64_t n) {
    if (n <= 3) return n;
    if (n == 4) return 3;
    return IntegerSquareRoot(2 * n);
}

// Matches one normalised word group against input (a copy the caller may
// discard): on a match the item gets flagsWord with 0x4 and the matched
// span is cut out of input.
bool ApproximateTermMatch(ApproxGroup &group, uint64_t flagsWord, char *input, MatchItem *item,
                          const LevelMatchOptions &options) {
    const bool abbreviations =
        options.ptAbbreviating != nullptr &&
        IsMatchingElement(&item->tElement, options.ptAbbreviating, options.dwAbbreviatingCount) != 0;
    RemoveTermWords(group.text, options.dwApproxCount, options.ptApproxTerms);

    uint64_t letters = 0;
    for (const char *p = group.text; *p != '\0'; ++p) letters += IsAlnumMapped(*p) ? 1 : 0;
    const uint64_t needed = NeededBytes(letters);
    if (needed == 0) return false;
    if (item->tElement.wObjectCode == KT_OBJ_PREMISE) {
        group.numberWords = CountTrailingNumbers(group.text, &group.firstNumber);
    }

    ApproxBest best;
    bool lastNumberAgreed = false;
    for (size_t c = 0; input[c] != '\0'; ++c) {
        // A term of a batch scan input whose element headers do not name
        // this element is stepped over as a whole.
        const char *term = input + c;
        const int applies = AcceptScanTerm(&term, item->tElement.wObjectCode, item->tElement.wLevel,
                                           item->tElement.wTag);
        const size_t at = static_cast<size_t>(term - input);
        if (applies == 0 && at > c) {
            c = at - 1;
            continue;
        }
        c = at;
        if (input[c] == '\0') break;
        if (StartsWord(input, c)) RemoveTermWords(input + c, options.dwApproxCount, options.ptApproxTerms);
        if (IsWhite(Byte(input[c])) || IsControlByte(input[c])) continue;
        for (size_t d = 0; group.text[d] != '\0'; ++d) {
            if (IsWhite(Byte(group.text[d])) || group.text[d] == kByteJoin) continue;
            const Comparison r = CompareFrom(group, input, c, d, abbreviations, &lastNumberAgreed);
            if (r.matched > best.matched && (group.numberWords == 0 || r.numberAgreed)) {
                best = ApproxBest{true, r.matched, c, r.span};
            }
        }
    }
    if (!best.found || (best.matched < needed && !lastNumberAgreed)) return false;

    item->dwFlags = flagsWord | KT_MATCH_APPROX;
    char *cut = input + best.inputStart;
    std::memmove(cut, cut + best.span, std::strlen(cut + best.span) + 1);
    return true;
}

}  // namespace

// Word groups are tried in turn, each on a fresh copy of the input; the first
// that matches gives the item its flags and the input its cut.
void MatchTermLevel(const LLDTag *tag, char *input, MatchItem *item, const LevelMatchOptions &options) {
    if (tag == nullptr || tag->sTagData == nullptr || input == nullptr || item == nullptr) return;
    const char *cursor = tag->sTagData;
    bool first = true;
    while (*cursor != '\0') {
        const bool ownSeparator = Byte(*cursor) == kByteGroupSep11;
        const uint64_t flagsWord = ownSeparator ? KT_MATCH_STARTS_SEP11 : 0;
        if (!first || ownSeparator) ++cursor;
        first = false;
        ApproxGroup group;
        CopyAdjustingNonAlpha(group.text, sizeof group.text, &cursor, kCopyUnmappedToSpace);
        char copy[kMatchTextSize];
        CopyBounded(copy, input, sizeof copy);
        if (ApproximateTermMatch(group, flagsWord, copy, item, options)) {
            std::memcpy(input, copy, std::strlen(copy) + 1);
            return;
        }
    }
}

}  // namespace kt::store
