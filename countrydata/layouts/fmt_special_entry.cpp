// The entries of a special abbreviation action: reading one, finding where
// its from-text stands as a whole word, and replacing it by its to-text
// with the case of the replaced words kept.
#include <cstring>

#include "countrydata/layouts/fmt_special.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kLettersSize = 10;  // at most 9 letters
constexpr uint64_t kPlaceFlags = kWordFlagStart | kWordFlagEnd | kWordFlagMiddle;
constexpr const char *kGrowFailure = "CDF: Reallocating line while applying special abbreivations";

unsigned char Folded(char c) { return gachAsciiCodePage[static_cast<unsigned char>(c)]; }
bool IsWordChar(char c) { return (gabyAsciiAttr[Folded(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0; }
bool IsUpper(char c) { return (gabyAsciiAttr[Folded(c)] & KT_ATTR_UPPER) != 0; }
bool IsLower(char c) { return (gabyAsciiAttr[Folded(c)] & KT_ATTR_LOWER) != 0; }
char ToUpper(char c) { return static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]); }
char ToLower(char c) { return static_cast<char>(gachAnsiLowerCase[static_cast<unsigned char>(c)]); }

// The case pattern of a replaced word.
enum class WordCase { kUpper, kLower, kMixed };

// The from-text at `at` is a whole word: no word character joins it on a
// side where the from-text itself ends in a word character.
bool IsWholeWord(const char *text, size_t length, size_t at, const char *from, size_t fromLength) {
    const bool left = at == 0 || !IsWordChar(from[0]) || !IsWordChar(text[at - 1]);
    const size_t end = at + fromLength;
    const bool right = end == length || !IsWordChar(from[fromLength - 1]) || !IsWordChar(text[end]);
    return left && right;
}

bool StandsAt(const char *text, size_t length, size_t at, const char *from, size_t fromLength) {
    return at <= length && length - at >= fromLength && _StrNICmp(text + at, from, fromLength) == 0 &&
           IsWholeWord(text, length, at, from, fromLength);
}

bool PlaceAllowed(uint64_t flags, size_t at, size_t fromLength, size_t length) {
    const bool starts = at == 0;
    const bool ends = at + fromLength == length;
    return ((flags & kWordFlagStart) != 0 && starts) || ((flags & kWordFlagEnd) != 0 && ends) ||
           ((flags & kWordFlagMiddle) != 0 && !starts && !ends);
}

// The case patterns of the words (runs of letters and digits) of
// text[0, length); at most `room` are noted. Gives their number.
size_t NoteWordCases(const char *text, size_t length, WordCase *cases, size_t room) {
    size_t count = 0;
    for (size_t i = 0; i < length && count < room;) {
        if (!IsWordChar(text[i])) {
            ++i;
            continue;
        }
        bool upper = false;
        bool lower = false;
        for (; i < length && IsWordChar(text[i]); ++i) {
            upper = upper || IsUpper(text[i]);
            lower = lower || IsLower(text[i]);
        }
        cases[count++] = upper && !lower ? WordCase::kUpper : upper && lower ? WordCase::kMixed : WordCase::kLower;
    }
    return count;
}

// Writes `to` into out with the words' case patterns applied in order, the
// last pattern serving further words; without patterns `to` as written.
void ApplyWordCases(const char *to, size_t toLength, const WordCase *cases, size_t caseCount, char *out) {
    size_t words = 0;
    bool inWord = false;
    for (size_t i = 0; i < toLength; ++i) {
        const char c = to[i];
        out[i] = c;
        if (!IsWordChar(c)) {
            inWord = false;
            continue;
        }
        const bool first = !inWord;
        if (first) ++words;
        inWord = true;
        if (caseCount == 0) continue;
        switch (cases[words <= caseCount ? words - 1 : caseCount - 1]) {
        case WordCase::kUpper: out[i] = ToUpper(c); break;
        case WordCase::kMixed: out[i] = first ? ToUpper(c) : ToLower(c); break;
        case WordCase::kLower: out[i] = ToLower(c); break;
        }
    }
}

}  // namespace

bool ReadSpecialAbbrevEntry(const char *text, SpecialAbbrevEntry *entry) {
    char letters[kLettersSize];
    const char *next = KTStrCpyDelim(letters, text, sizeof letters, ',');
    if (next != nullptr) next = KTStrCpyDelim(entry->sFrom, next, sizeof entry->sFrom, ',');
    if (next == nullptr) return false;
    KTStrCpyDelim(entry->sTo, next, sizeof entry->sTo, ',');
    return entry->sFrom[0] != '\0' && ReadWordFlags(letters, &entry->qwFlags);
}

size_t FindSpecialAbbrevMatch(const char *text, size_t length, const SpecialAbbrevEntry &entry, size_t from) {
    if ((entry.qwFlags & kPlaceFlags) == 0) return length;
    const size_t fromLength = std::strlen(entry.sFrom);
    if (fromLength == 0 || fromLength > length) return length;
    for (size_t at = from; at <= length - fromLength; ++at) {
        if (StandsAt(text, length, at, entry.sFrom, fromLength) && PlaceAllowed(entry.qwFlags, at, fromLength, length))
            return at;
    }
    return length;
}

StatusCode ReplaceSpecialAbbrev(char **text, size_t *length, size_t at, const SpecialAbbrevEntry &entry,
                                bool *replaced) {
    *replaced = false;
    const size_t fromLength = std::strlen(entry.sFrom);
    const size_t toLength = std::strlen(entry.sTo);
    if (fromLength == 0 || !StandsAt(*text, *length, at, entry.sFrom, fromLength)) return KT_OK;

    WordCase cases[kWordTextSize];
    const size_t caseCount = NoteWordCases(*text + at, fromLength, cases, kWordTextSize);
    char to[kWordTextSize];
    ApplyWordCases(entry.sTo, toLength, cases, caseCount, to);

    size_t removeEnd = at + fromLength;
    if (toLength == 0 && removeEnd < *length && (*text)[removeEnd] == ' ') ++removeEnd;
    const size_t newLength = *length - (removeEnd - at) + toLength;
    if (newLength > *length) {
        // The block is only known to hold the text: grow it before writing.
        auto *grown = static_cast<char *>(_ReAllocFixed(*text, 0, static_cast<uint64_t>(newLength) + 1));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kGrowFailure, 1);
        *text = grown;
    }
    char *line = *text;
    std::memmove(line + at + toLength, line + removeEnd, *length - removeEnd + 1);  // with the terminator
    std::memcpy(line + at, to, toLength);
    *length = newLength;
    *replaced = true;
    return KT_OK;
}

}  // namespace kt::cdf
