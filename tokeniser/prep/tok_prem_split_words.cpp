// French premise splitting: the word patterns and the small word tests
// over word-marked texts (next word, side word, letter box, road word,
// ordinal, numero).
#include <cstring>
#include <initializer_list>

#include "kt_string.h"
#include "tokeniser/prep/tok_prem_split.h"

namespace kt::tokeniser::prem {

// Tests what stands at a position in a French premise text whose words may be separated by blanks,
// tabs or kPremMark. Character tests feed a small recursive pattern matcher and a case-insensitive
// word comparison, and the word tests build on these. Positions are offsets into a terminated
// text; tests that return one give the place behind what they recognised, or kPremNoMatch. The
// ordinal and numero tests also consult word lists that the caller passes in.
bool PremIsBlank(char c) { return c == ' ' || c == '\t'; }
bool PremIsWhite(char c) { return PremIsBlank(c) || c == kPremMark; }
// The cast keeps accented characters, negative where char is signed, from indexing before the
// table.
bool PremIsDigit(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_DIGIT) != 0;
}
bool PremIsLetter(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_LETTER) != 0;
}

size_t PremSkipWhite(const char *text, size_t pos) {
    while (PremIsWhite(text[pos])) ++pos;
    return pos;
}

namespace {

// One pattern element at pos: the position after it, or kPremNoMatch.
size_t PremElementAt(char element, const char *text, size_t pos) {
    const char c = text[pos];
    if (c == '\0') return kPremNoMatch;
    switch (element) {
    case ' ':
        // Blank, mark, blank counts as one separator; otherwise a single ' ' in a pattern would
        // stop after the first blank and the next element would meet the mark.
        if (PremIsBlank(c) && text[pos + 1] == kPremMark && PremIsBlank(text[pos + 2])) return pos + 3;
        return PremIsWhite(c) ? pos + 1 : kPremNoMatch;
    case 'N': return PremIsDigit(c) ? pos + 1 : kPremNoMatch;
    case 'A': return PremIsLetter(c) ? pos + 1 : kPremNoMatch;
    case '?': return pos + 1;
    default: return kPremNoMatch;
    }
}

// What may remain of a pattern when the text has ended: nothing, a final
// blank, or a final element with its star and a blank.
bool PremRestMatchesEnd(const char *rest) {
    const size_t length = std::strlen(rest);
    return length == 0 || (length == 1 && rest[0] == ' ') || (length == 3 && rest[1] == '*' && rest[2] == ' ');
}

// Depth is bounded by the pattern and text lengths: every call consumes a
// pattern element or a text character.
size_t PremMatchFrom(const char *pattern, const char *text, size_t pos) {
    if (*pattern == '\0') return pos;
    // Tested before the star, so a pattern may finish early: "NN* " on "12" has "N* " left at the
    // end and still matches, returning 2.
    if (text[pos] == '\0') return PremRestMatchesEnd(pattern) ? pos : kPremNoMatch;
    if (pattern[1] == '*') {
        // A starred element first tries to take nothing and grows by one character only when the
        // rest fails, so the shortest repetition wins.
        const size_t rest = PremMatchFrom(pattern + 2, text, pos);
        if (rest != kPremNoMatch) return rest;
        const size_t next = PremElementAt(*pattern, text, pos);
        return next == kPremNoMatch ? kPremNoMatch : PremMatchFrom(pattern, text, next);
    }
    const size_t next = PremElementAt(*pattern, text, pos);
    return next == kPremNoMatch ? kPremNoMatch : PremMatchFrom(pattern + 1, text, next);
}

bool PremWordIs(const char *text, size_t pos, const char *word) {
    const size_t length = std::strlen(word);
    return _StrNICmp(text + pos, word, length) == 0;
}

}  // namespace

size_t PremMatchPattern(const char *pattern, const char *text, size_t pos) {
    // A position equal to the length is allowed, since a lone blank pattern matches at the end.
    if (pos > std::strlen(text)) return kPremNoMatch;
    return PremMatchFrom(pattern, text, pos);
}

size_t PremNextWord(const char *text, size_t pos) {
    if (text[pos] == '\0') return pos;
    // From inside a word its remainder is passed over first; from white space the very next word
    // is the result.
    if (!PremIsWhite(text[pos])) {
        while (text[pos] != '\0' && !PremIsWhite(text[pos])) ++pos;
    }
    return PremSkipWhite(text, pos);
}

size_t PremSideWordAt(const char *text, size_t pos) {
    const size_t at = PremSkipWhite(text, pos);
    for (const char *word : {"GAUCHE", "DROITE", "FACE"}) {
        const size_t end = at + std::strlen(word);
        // The word must match before text[end] is read, which keeps that read inside the text; the
        // check then rejects longer words such as "FACETTE".
        if (PremWordIs(text, at, word) && (text[end] == '\0' || PremIsWhite(text[end]))) return end;
    }
    return kPremNoMatch;
}

bool PremLetterBoxAt(const char *text, size_t pos) {
    if (!PremWordIs(text, pos, "BOITE")) return false;
    const size_t article = PremSkipWhite(text, pos + 5);
    if (article == pos + 5) return false;
    for (const char *word : {"AUX", "AU", "A"}) {
        const size_t after = article + std::strlen(word);
        // White space is required after the article, so "AU" cannot match the start of "AUX".
        if (!PremWordIs(text, article, word) || !PremIsWhite(text[after])) continue;
        const size_t lettre = PremSkipWhite(text, after);
        if (!PremWordIs(text, lettre, "LETTRE")) continue;
        size_t end = lettre + 6;
        if (text[end] == 'S' || text[end] == 's') ++end;
        if (text[end] == '\0' || PremIsWhite(text[end])) return true;
    }
    return false;
}

bool PremRoadWordBefore(const char *text, size_t pos) {
    size_t end = pos;
    while (end > 0 && PremIsWhite(text[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !PremIsWhite(text[start - 1])) --start;
    const size_t length = end - start;
    for (const char *word : {"ROUTE", "RTE", "RTE.", "R", "R.", "RUE"}) {
        // Equal lengths are required, so "R" does not accept "RUE"; the dot belongs to the word,
        // hence the separate dotted entries.
        if (std::strlen(word) == length && _StrNICmp(text + start, word, length) == 0) return true;
    }
    return false;
}

size_t PremOrdinalAt(PremLists &lists, const char *text, size_t pos) {
    if (PremIsDigit(text[pos])) {
        size_t after = pos;
        while (PremIsDigit(text[after])) ++after;
        after = PremSkipWhite(text, after);
        const uint32_t length = PremScanList(lists, PremList::kOrdinalSuffix, text + after);
        if (length != 0) return after + length;
    }
    // Also reached when digits carry no listed suffix, so the second list gets its chance at the
    // original position.
    const uint32_t length = PremScanList(lists, PremList::kSubPremOrdinal, text + pos);
    return length != 0 ? pos + length : kPremNoMatch;
}

size_t PremNumeroAt(PremLists &lists, const char *text, size_t pos) {
    size_t at = PremSkipWhite(text, pos);
    if (text[at] != 'N' && text[at] != 'n') return kPremNoMatch;
    ++at;
    // Accepts "N", "N.", "NO", "NO." and "N.O."; the number may follow directly, as in "N12".
    if (text[at] == '.' || text[at] == 'O' || text[at] == 'o') {
        if (text[at] == '.') ++at;
        if (text[at] == 'O' || text[at] == 'o') ++at;
        if (text[at] == '.') ++at;
    } else if (PremWordIs(text, at, "UMERO")) {
        at += 5;
    }
    at = PremSkipWhite(text, at);
    if (PremIsDigit(text[at])) {
        size_t after = at;
        while (PremIsDigit(text[after])) ++after;
        after = PremSkipWhite(text, after);
        const uint32_t length = PremScanList(lists, PremList::kPremiseSuffix, text + after);
        if (length != 0) return after + length;
    }
    // The longer form goes first, or "12 B" would lose its letter. In "NO 12 RUE" it fails because
    // U follows R, and the plain number pattern returns 6, the start of "RUE", having taken the
    // blank too.
    const size_t letter = PremMatchPattern("NN* *A ", text, at);
    if (letter != kPremNoMatch) return letter;
    return PremMatchPattern("NN* ", text, at);
}

}  // namespace kt::tokeniser::prem
