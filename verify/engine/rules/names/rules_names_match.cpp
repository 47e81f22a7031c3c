// Text matching of personal names and the family-name finder.
#include "verify/engine/rules/names/rules_names_match.h"

#include <cctype>
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

// Names are compared on their first 63 characters.
constexpr int32_t kNamesCompareMax = 63;

// A name in lower case with its length; the unused rest of the array is zero, so the text is
// terminated even at 63 characters.
struct NamesLowered {
    char text[kNamesCompareMax + 1];
    int32_t length;
};

// Each character keeps its index, so positions found in the lowered text are also valid in the
// original. A longer name is simply cut, and the cut then counts as the end of the name.
NamesLowered NamesLower(std::string_view s) {
    NamesLowered out{};
    const size_t n = s.size() < static_cast<size_t>(kNamesCompareMax) ? s.size() : kNamesCompareMax;
    for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
        out.text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        out.length = static_cast<int32_t>(i + 1);
    }
    return out;
}

bool NamesIsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The input ends at i or has a non-letter there.
bool NamesBoundary(const NamesLowered &t, int32_t i) { return i >= t.length || !NamesIsLetter(t.text[i]); }

// The -1 for "no letter left" ends the word loop of NameMatchWord.
int32_t NamesNextLetter(const NamesLowered &t, int32_t i) {
    while (i < t.length && !NamesIsLetter(t.text[i])) ++i;
    return i < t.length ? i : -1;
}

// The start of the next blank-separated word after the one at w, or -1.
int32_t NamesNextWord(const NamesLowered &t, int32_t w) {
    while (w < t.length && t.text[w] != ' ') ++w;
    // Only a blank separates words here, so "jean-pierre" is one word and "pierre" is not tried on
    // its own.
    return NamesNextLetter(t, w);
}

// The rest of d from b met exactly in t from a, t then at a boundary; *end
// is where t stopped.
bool NamesTail(const NamesLowered &t, int32_t a, const NamesLowered &d, int32_t b, int32_t *end) {
    if (a < 0 || b < 0) return false;
    for (; b < d.length; ++a, ++b) {
        if (a >= t.length || t.text[a] != d.text[b]) return false;
    }
    // Without the boundary a tail would also be met at the beginning of a longer word.
    if (!NamesBoundary(t, a)) return false;
    *end = a;
    return true;
}

// Compares letter by letter and passes over non-letters between letters on both sides, so data
// "jean-pierre" meets "jean pierre" as well as "jeanpierre", and one name can run over several
// input words. Non-letters at the end of the data are ignored. The input must then be at a
// boundary, so "jean" is not found in "jeanne".
bool NamesExactAt(const NamesLowered &t, int32_t w, const NamesLowered &d, int32_t j, int32_t *end) {
    int32_t i = w;
    while (j < d.length) {
        if (i >= t.length || t.text[i] != d.text[j]) return false;
        ++i;
        ++j;
        while (j < d.length && !NamesIsLetter(d.text[j])) ++j;
        if (j < d.length) {
            while (i < t.length && !NamesIsLetter(t.text[i])) ++i;
        }
    }
    if (!NamesBoundary(t, i)) return false;
    *end = i;
    return true;
}

// One word of t against d with at most one error.
NameHit NamesOneErrorAt(const NamesLowered &t, int32_t w, const NamesLowered &d, int32_t *end) {
    if (NamesBoundary(t, w + 1)) return NameHit::None;  // a single letter does not count
    int32_t i = w;
    int32_t j = 0;
    int32_t mismatches = 0;
    // Both texts advance together until one runs out. Most errors cannot be told apart at the
    // first difference, so the decision waits for the second difference or for the end.
    while (j < d.length && i < t.length && t.text[i] != ' ') {
        if (t.text[i] == d.text[j]) {
            ++i;
            ++j;
            continue;
        }
        // The first difference is taken for a substitution for now, and both sides step over it.
        if (mismatches == 0) {
            mismatches = 1;
            ++i;
            ++j;
            continue;
        }
        // The second difference shows which error it was. Against "martin", "martni" has two
        // letters swapped, "matin" lacks a letter (the input goes back by one) and "marrtin" has
        // one too many (the data goes back by one). In each case the remainder must agree exactly,
        // since the one error is used up.
        const bool transposed = t.text[i - 1] == d.text[j] && d.text[j - 1] == t.text[i];
        if ((transposed && NamesTail(t, i + 1, d, j + 1, end)) || NamesTail(t, i - 1, d, j, end) ||
            NamesTail(t, i, d, j - 1, end)) {
            return NameHit::OneError;
        }
        return NameHit::None;
    }
    const bool dEnded = j == d.length;
    // With no difference so far, only the ends can disagree: against "martin", "martins" is one
    // letter longer and "marti" one letter shorter.
    if (mismatches == 0) {
        if (dEnded && NamesBoundary(t, i)) {
            *end = i;
            return NameHit::Exact;
        }
        if (dEnded && NamesBoundary(t, i + 1)) {  // one letter more in t
            *end = i + 1;
            return NameHit::OneError;
        }
        if (NamesBoundary(t, i) && j == d.length - 1) {  // t ends one letter early
            *end = i;
            return NameHit::OneError;
        }
        return NameHit::None;
    }
    if (dEnded && NamesBoundary(t, i)) {  // one substitution
        *end = i;
        return NameHit::OneError;
    }
    // The input ran out before a second difference could show: "martn" lacks the letter before the
    // last one of "martin", and its own last letter equals the data letter still open.
    if (!dEnded && NamesBoundary(t, i) && t.text[i - 1] == d.text[j] && j >= d.length - 1) {
        *end = i;
        return NameHit::OneError;
    }
    // The data ran out first: "martixn" has an extra letter before the last one of "martin". The
    // length test allows the input word a single letter more than the data.
    if (dEnded && i < t.length && d.text[j - 1] == t.text[i] && i + 1 - w <= d.length + 1 &&
        NamesBoundary(t, i + 1)) {
        *end = i + 1;
        return NameHit::OneError;
    }
    return NameHit::None;
}

}  // namespace

// The input words are tried from left to right, and the first one with a hit decides, even if a
// later word would fit better. With oneError, data "martin" on "marten martin" returns OneError
// for the span 0 to 6, not the exact second word.
NameHit NameMatchWord(std::string_view data, std::string_view input, bool oneError, NameSpan *span) {
    const NamesLowered d = NamesLower(data);
    const NamesLowered t = NamesLower(input);
    const int32_t dStart = NamesNextLetter(d, 0);
    if (dStart < 0) return NameHit::None;
    for (int32_t w = NamesNextLetter(t, 0); w >= 0; w = NamesNextWord(t, w)) {
        int32_t end = 0;
        NameHit hit = NameHit::None;
        if (NamesExactAt(t, w, d, dStart, &end)) {
            // NamesOneErrorAt reads the data from index 0, so data that begins with a non-letter
            // can only be met exactly.
            hit = NameHit::Exact;
        } else if (oneError && dStart == 0) {
            hit = NamesOneErrorAt(t, w, d, &end);
        }
        if (hit != NameHit::None) {
            if (span != nullptr) *span = NameSpan{w, end};
            return hit;
        }
    }
    return NameHit::None;
}

// Looks for a word whose first character equals that of the data, ignoring case. Without anyWord
// it must be an initial, unless the data itself is a single character, in which case a full word
// will do.
bool NameMatchInitial(std::string_view data, std::string_view input, bool anyWord, NameSpan *span) {
    if (data.empty() || data[0] == '\0') return false;
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const char first = lower(data[0]);
    const bool any = anyWord || data.size() == 1 || data[1] == '\0';
    size_t w = 0;
    const size_t n = input.size();
    while (w < n && input[w] != '\0') {
        if (!wordChar(input[w])) {
            ++w;
            continue;
        }
        size_t e = w;
        while (e < n && input[e] != '\0' && wordChar(input[e])) ++e;
        if (lower(input[w]) == first) {
            const size_t length = e - w;
            // Two characters count as an initial when the second is a capital: "JP" stands for J,
            // "Jo" does not.
            const bool initial =
                length == 1 || (length == 2 && std::isupper(static_cast<unsigned char>(input[w + 1])) != 0);
            if (initial || any) {
                // For an initial the span covers its first character only, so "JP" at the start
                // gives 0 to 1; otherwise it covers the whole word.
                if (span != nullptr) {
                    *span = NameSpan{static_cast<int32_t>(w), static_cast<int32_t>(initial ? w + 1 : e)};
                }
                return true;
            }
        }
        w = e;
    }
    return false;
}

namespace {

std::string_view NamesSkipBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// Without a blank, find gives npos and the whole rest is the word.
std::string_view NamesWordOf(std::string_view s) { return s.substr(0, s.find(' ')); }

// The rest after the first word and the blanks after it.
std::string_view NamesAfterWord(std::string_view s) { return NamesSkipBlanks(s.substr(NamesWordOf(s).size())); }

// Looks at the word at the start of s, which must have no blanks in front: "J" and "JP" pass, "Jo"
// and "J." do not.
bool NamesIsInitial(std::string_view s) {
    const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    if (s.empty() || !letter(s[0])) return false;
    if (s.size() == 1 || s[1] == ' ') return true;
    return std::isupper(static_cast<unsigned char>(s[1])) != 0 && (s.size() == 2 || s[2] == ' ');
}

bool NamesIsAnd(std::string_view word) {
    if (word.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(word[i])) != "AND"[i]) return false;
    }
    return true;
}

// s is a suffix of a NUL-terminated text, so its data is one as well.
bool NamesBeginsWith(const ResourceWordList &list, std::string_view s, uint32_t *index, uint32_t *length) {
    if (s.empty() || list.count == 0) return false;
    return ScanResources(list.count, list.words, s.data(), 0, index, length, 0) != 0;
}

// Appends as much of the word as fits and drops the rest; to must already be terminated.
void NamesAppend(char *to, size_t size, std::string_view word) {
    const size_t used = std::strlen(to);
    if (used + 1 >= size) return;
    const size_t n = word.size() < size - 1 - used ? word.size() : size - 1 - used;
    std::memcpy(to + used, word.data(), n);
    to[used + n] = '\0';
}

}  // namespace

// Each ordinary word replaces the previous candidate, so the last one wins: "Jean Dupont" gives
// "Dupont". A prefix, or a postfix behind the candidate, settles the name at once and later tokens
// are not read.
void FindFamilyName(const EngineToken *tokens, uint32_t count, const ResourceWordList &prefixes,
                    const ResourceWordList &postfixes, char *out, size_t outSize) {
    if (out == nullptr || outSize == 0) return;
    out[0] = '\0';
    // The candidate lives across tokens, so a token with only initials leaves the earlier one in
    // place.
    char last[96] = "";
    uint32_t index = 0;
    uint32_t length = 0;
    for (uint32_t t = 0; t < count; ++t) {
        char text[kEngineTextSize];
        KTStrCpyMax(text, tokens[t].text, sizeof text);
        std::string_view rest = NamesSkipBlanks(text);
        while (!rest.empty()) {
            const std::string_view word = NamesWordOf(rest);
            if (rest[0] == '&' || rest[0] == '+' || NamesIsAnd(word)) {
                // Drops the connector together with the word behind it, taken as a second first
                // name: "Jean & Marie Dupont" goes on at "Dupont".
                rest = NamesAfterWord(NamesAfterWord(rest));
                continue;
            }
            while (NamesIsInitial(rest)) rest = NamesAfterWord(rest);
            if (rest.empty()) break;
            if (NamesBeginsWith(prefixes, rest, &index, &length)) {
                // The prefix is written as the list spells it; the words behind it keep the
                // input's spelling. They are joined by single blanks up to a postfix or the end of
                // the token.
                KTStrCpyMax(out, prefixes.words[index], outSize);
                for (rest = NamesSkipBlanks(rest.substr(length)); !rest.empty(); rest = NamesAfterWord(rest)) {
                    if (NamesBeginsWith(postfixes, rest, &index, &length)) break;
                    NamesAppend(out, outSize, " ");
                    NamesAppend(out, outSize, NamesWordOf(rest));
                }
                return;
            }
            last[0] = '\0';
            NamesAppend(last, sizeof last, NamesWordOf(rest));
            rest = NamesAfterWord(rest);
            // Here the hyphen or apostrophe begins the next word: "Smith -Jones" becomes
            // "Smith-Jones".
            if (!rest.empty() && (rest[0] == '-' || rest[0] == '\'')) {
                const std::string_view joined = NamesWordOf(rest);
                rest = NamesAfterWord(rest);
                if (joined.size() > 1) {
                    NamesAppend(last, sizeof last, joined);
                } else if (!rest.empty()) {  // a lone '-' joins the next word; at the end it is dropped
                    NamesAppend(last, sizeof last, joined);
                    NamesAppend(last, sizeof last, NamesWordOf(rest));
                    rest = NamesAfterWord(rest);
                }
            } else {
                // Here the sign ends the candidate: "Smith- Jones" becomes "Smith-Jones" and "D'
                // Arcy" becomes "D'Arcy". An apostrophe behind a word that already has a hyphen
                // joins nothing.
                const size_t n = std::strlen(last);
                const bool hyphenEnd = n > 0 && last[n - 1] == '-';
                const bool apostropheEnd = n > 0 && last[n - 1] == '\'' && std::strchr(last, '-') == nullptr;
                if ((hyphenEnd || apostropheEnd) && !rest.empty()) {
                    NamesAppend(last, sizeof last, NamesWordOf(rest));
                    rest = NamesAfterWord(rest);
                }
            }
            // The test runs after the joining, so a double name is complete before a postfix can
            // end the search.
            if (NamesBeginsWith(postfixes, rest, &index, &length)) {
                KTStrCpyMax(out, last, outSize);
                return;
            }
        }
    }
    // Nothing settled the name early; the result is the last candidate, or empty when there was
    // none.
    KTStrCpyMax(out, last, outSize);
}

}  // namespace kt::engine
