// French premise splitting: finding the segments of one token's
// word-marked normalised text, keyword segments (building, staircase,
// floor, door descriptors from the two sub-premise keyword lists) and
// number segments (premise numbers and numeros).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "tokeniser/prep/tok_prem_split.h"

namespace kt::tokeniser::prem {

// Empty ranges and anything past the 48th segment are dropped without a signal, so a caller can't
// tell whether its segment was kept.
void PremSegments::Add(size_t start, size_t end, uint32_t flags) {
    if (start >= end || count >= kPremMaxOffsets / 2) return;
    items[count++] = PremSegment{static_cast<uint32_t>(start), static_cast<uint32_t>(end), flags};
}

// Entries of adwPremiseLines count from 1 and 0 marks an unused one, while dwInputLine counts from
// 0: a token with dwInputLine 2 is matched by the entry 3.
bool PremOnPremiseLine(const TokeniserInstance &instance, const Token &token) {
    for (const uint32_t line : instance.adwPremiseLines) {
        if (line != 0 && token.dwInputLine + 1 == line) return true;
    }
    return false;
}

namespace {

// A digit anywhere in the word counts, so "B12" qualifies as well as "12".
bool PremWordHasDigit(const char *text, size_t pos) {
    for (; text[pos] != '\0' && !PremIsWhite(text[pos]); ++pos) {
        if (PremIsDigit(text[pos])) return true;
    }
    return false;
}

// Where the walk of one token stands.
struct PremWalk {
    const char *text;
    size_t length;
    bool haveSegment = false;
    size_t segmentEnd = 0;   // end of the last segment made
};

// "*": an ordinal before the keyword that begins a word and ends, with
// the white space after it, exactly at the keyword.
size_t PremOrdinalBefore(PremLists &lists, const PremWalk &walk, size_t pos) {
    // The search must not reach back into the last segment, or two segments would overlap.
    const size_t lowest = walk.haveSegment ? walk.segmentEnd : 0;
    // Walks backwards, so the word start nearest the keyword is tried first.
    for (size_t start = pos; start-- > lowest;) {
        const bool wordStart = start == lowest || PremIsWhite(walk.text[start - 1]);
        if (!wordStart || PremIsWhite(walk.text[start])) continue;
        const size_t end = PremOrdinalAt(lists, walk.text, start);
        // Only an ordinal directly before the keyword counts; one with another word in between
        // ends too early and is passed over.
        if (end != kPremNoMatch && end <= pos && PremSkipWhite(walk.text, end) == pos) return start;
    }
    return kPremNoMatch;
}

// The first of the patterns that matches after the keyword.
size_t PremFirstPattern(const char *text, size_t at, std::initializer_list<const char *> patterns) {
    // Order matters: the longer pattern has to come first, since for "12 B" the plain number
    // pattern would also match and leave the B outside the segment.
    for (const char *pattern : patterns) {
        const size_t end = PremMatchPattern(pattern, text, at);
        if (end != kPremNoMatch) return end;
    }
    return kPremNoMatch;
}

// The segment of a keyword found at pos (rules by its markers); false
// when it makes none.
bool PremKeywordSegment(PremWork &work, Token &token, const PremWalk &walk, size_t pos, const PremKeyword &keyword,
                        size_t *start, size_t *end) {
    // The marker cases are tried in a fixed order and the first that applies decides; a hash
    // marker switches off the star, query and bang cases. On false, *end may hold kPremNoMatch and
    // must not be used.
    const char *text = walk.text;
    const uint32_t m = keyword.markers;
    const size_t after = pos + keyword.length;
    const bool hash = (m & KT_TOK_KEYWORD_HASH) != 0;
    const bool dollar = (m & KT_TOK_KEYWORD_DOLLAR) != 0;
    *start = pos;

    if ((m & KT_TOK_KEYWORD_TILDE) != 0 && pos == 0 && PremOnPremiseLine(work.instance, token)) {
        // The segment takes every word up to the first one with a digit, or the whole rest of the
        // text when there is none.
        size_t at = PremSkipWhite(text, after);
        while (text[at] != '\0' && !PremWordHasDigit(text, at)) at = PremNextWord(text, at);
        *end = at;
        return true;
    }
    if ((m & KT_TOK_KEYWORD_STAR) != 0 && !hash) {
        // An ordinal and its white space need at least two characters between the last segment, or
        // the text start, and the keyword.
        const bool roomBefore = pos > 1 && (!walk.haveSegment || pos >= walk.segmentEnd + 2);
        const size_t before = roomBefore ? PremOrdinalBefore(work.lists, walk, pos) : kPremNoMatch;
        if (before != kPremNoMatch) {
            *start = before;
            *end = after;
            return true;
        }
        // With no ordinal before it, the keyword needs an ordinal or a plain number after it;
        // otherwise it makes no segment.
        const size_t ordinal = PremOrdinalAt(work.lists, text, PremSkipWhite(text, after));
        *end = ordinal != kPremNoMatch ? ordinal : PremMatchPattern(" *NN* ", text, after);
        return *end != kPremNoMatch;
    }
    if ((m & KT_TOK_KEYWORD_QUERY) != 0 && !hash) {
        // What follows is optional here: a letter, number with letter or number is taken in if
        // present, else the keyword stands alone. A dollar marker rules out looking for it.
        const size_t found = dollar ? kPremNoMatch : PremFirstPattern(text, after, {" *A ", " *NN* *A ", " *NN* "});
        *end = found != kPremNoMatch ? found : after;
        return true;
    }
    if ((m & KT_TOK_KEYWORD_BANG) != 0 && !hash) {
        *end = after;
        return true;
    }
    if ((m & KT_TOK_KEYWORD_CARET) != 0) {
        *end = PremSideWordAt(text, after);
        // Without a side word the caret case falls through to the numbers and letters below.
        if (*end != kPremNoMatch) return true;
    }
    if (!dollar) {
        *end = PremNumeroAt(work.lists, text, after);
        if (*end != kPremNoMatch) return true;
        const char letter = text[PremSkipWhite(text, after)];
        // After a hash keyword a lone D or L is not taken as its letter.
        const bool refused = hash && (letter == 'D' || letter == 'd' || letter == 'L' || letter == 'l');
        if (!refused) {
            *end = PremMatchPattern(" *A ", text, after);
            if (*end != kPremNoMatch) return true;
        }
        *end = PremFirstPattern(text, after, {" *NN* *A ", " *NN* "});
        if (*end != kPremNoMatch) return true;
    }
    // No segment came of the keyword, so its list bit goes on the whole token instead.
    token.dwPreFlags |= keyword.listBit;
    return false;
}

}  // namespace

void PremKeywordSegments(PremWork &work, uint32_t t, PremSegments &segments) {
    Token &token = work.address.atTokens[t];
    PremWalk walk{token.sNormalised, std::strlen(token.sNormalised)};
    bool streetSeen = false;
    bool afterPreposition = false;
    size_t pos = 0;
    // A failed list read ends the walk, as later scans would find nothing.
    while (pos < walk.length && (token.dwPreFlags & kPremLeftOut) == 0 && work.lists.status == KT_OK) {
        const bool previousWasPreposition = afterPreposition;
        PremKeyword keyword;
        const bool found = PremSubPremKeyword(work.lists, walk.text + pos, &keyword);
        if (!found && !streetSeen && PremScanList(work.lists, PremList::kStreetDesc, walk.text + pos) != 0) {
            streetSeen = true;
            token.dwPreFlags |= kPremStreet;
        }
        // Describes only the word just looked at; the copy taken above keeps the answer for the
        // word before it.
        afterPreposition = !found && PremIsPreposition(work.lists, walk.text + pos);
        // Once a street descriptor has been seen, a keyword right after a preposition is read as
        // part of the street name. If the lists hold these words, "RUE DU BATIMENT" yields no
        // segment.
        if (!found || (previousWasPreposition && streetSeen) || PremLetterBoxAt(walk.text, pos)) {
            pos = PremNextWord(walk.text, pos);
            continue;
        }
        size_t start = 0;
        size_t end = 0;
        size_t next = pos + keyword.length;
        if (PremKeywordSegment(work, token, walk, pos, keyword, &start, &end)) {
            segments.Add(start, end, kPremKeyword | keyword.listBit);
            walk.haveSegment = true;
            walk.segmentEnd = end;
            next = end;
        }
        // Continuing from the segment's end keeps its words from being matched again, and pos + 1
        // guarantees progress.
        pos = std::max(next, pos + 1);
    }
}

void PremNumberSegments(PremWork &work, uint32_t t, PremSegments &segments) {
    const char *text = work.address.atTokens[t].sNormalised;
    const size_t length = std::strlen(text);
    size_t pos = 0;
    while (pos < length && work.lists.status == KT_OK) {
        // A numero counts only if it runs exactly to the end of the text, does not open it and
        // does not follow a road word, so "ROUTE N 12" stays whole.
        if (pos != 0 && PremNumeroAt(work.lists, text, pos) == length && !PremRoadWordBefore(text, pos)) {
            segments.Add(pos, length, kPremNumber | kPremNumero);
            break;
        }
        const size_t letter = PremMatchPattern("NN* *A ", text, pos);
        if (letter != kPremNoMatch) {
            // The match may end in white space, so step back to the letter itself.
            size_t last = letter;
            while (last > pos && !PremIsLetter(text[last - 1])) --last;
            const char c = last > pos ? text[last - 1] : '\0';
            // strchr also finds the terminator, so a '\0' (no letter found) needs its own test to
            // be added. A number followed by one of the listed letters makes no segment, yet the
            // walk still moves past both.
            if (std::strchr("REVLZrevlz", c) == nullptr || c == '\0') segments.Add(pos, letter, kPremNumber);
            pos = std::max(letter, pos + 1);
            continue;
        }
        if (PremIsDigit(text[pos])) {
            size_t after = pos;
            while (PremIsDigit(text[after])) ++after;
            after = PremSkipWhite(text, after);
            // In the marked form of "12 BIS" the suffix begins at offset 5, after blank, mark and
            // blank; a match of length 3 gives the segment [0, 8).
            const uint32_t suffix = PremScanList(work.lists, PremList::kPremiseSuffix, text + after);
            if (suffix != 0) {
                segments.Add(pos, after + suffix, kPremNumber);
                pos = after + suffix;
                continue;
            }
        }
        // A bare number without letter or suffix ends up here and makes no segment.
        pos = PremNextWord(text, pos);
    }
}

}  // namespace kt::tokeniser::prem
