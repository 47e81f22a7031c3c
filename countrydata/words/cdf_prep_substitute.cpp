// The word-substitution pass of input pre-processing: each filter word is
// searched in the text, accepted by the caller's input kind and candidates
// and by its position flags, and replaced by the filter's normal form; the
// pass keeps, per character, whether a replacement wrote it and where in
// the input it came from. It runs per component of every address, so it
// allocates nothing (the caller's substitution list aside) and rejects a
// filter before scanning wherever it can.
#include <algorithm>
#include <cstring>

#include "countrydata/words/cdf_prep.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kSubstMaxLength = kPrepTextSize - 1;
constexpr uint8_t kSubstWritten = '*';   // mark of a character written by a replacement
constexpr uint8_t kSubstInput = 0;       // mark of input text

// The text of one pass with its upper-case copy (where filter words are
// looked for), its marks and its position map (entry length is the input
// position of the end of the text), and the upper-case characters and
// pairs of adjacent characters that occur in it (supersets once
// replacements have run), which rule most filters out before any scan.
struct SubstWork {
    char text[kPrepTextSize];
    unsigned char upper[kPrepTextSize];
    uint8_t marks[kPrepTextSize];
    uint16_t positions[kPrepTextSize];
    size_t length;
    uint64_t present[4];
    uint64_t pairs[16];

    static size_t PairBit(unsigned char a, unsigned char b) { return (a * 31u + b) & 1023u; }
    // Notes the characters of [from, to) and the pairs that begin in
    // [from - 1, to) (from and to within the text).
    void Note(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const unsigned char u = upper[i];
            present[u >> 6] |= uint64_t{1} << (u & 63);
        }
        for (size_t i = from > 0 ? from - 1 : 0; i < to && i + 1 < length; ++i) {
            const size_t bit = PairBit(upper[i], upper[i + 1]);
            pairs[bit >> 6] |= uint64_t{1} << (bit & 63);
        }
    }
    bool Occurs(unsigned char u) const { return ((present[u >> 6] >> (u & 63)) & 1) != 0; }
    bool PairOccurs(unsigned char a, unsigned char b) const {
        const size_t bit = PairBit(a, b);
        return ((pairs[bit >> 6] >> (bit & 63)) & 1) != 0;
    }
};

// A match of a filter word: where it ends and the runs captured by "#"
// (digits) and "$" (letters).
struct SubstMatch {
    size_t end;
    size_t digitsStart, digitsLength;
    size_t lettersStart, lettersLength;
};

inline unsigned char SubstUpper(char c) { return gachAnsiUpperCase[static_cast<unsigned char>(c)]; }
inline bool SubstLetter(char c) { return PrepIsLetter(static_cast<unsigned char>(c)); }
inline bool SubstDigit(char c) { return PrepIsDigit(static_cast<unsigned char>(c)); }
inline bool SubstPOBoxSkip(char c) { return c == '.' || c == ' '; }

// Compares the word with the text from start, without regard to case. "#"
// matches a run of digits (letters too after the first digit when a blank
// follows the "#" in the word), "$" a run of letters. For a PO box word,
// dots and blanks of the word are skipped, and so are dots and blanks of
// the text between matched characters and dots after the last one; the
// match always begins with a character of the word.
bool SubstMatchWord(const SubstWork &w, size_t start, const char *word, size_t wordLength, bool poBox,
                    SubstMatch *m) {
    m->digitsLength = m->lettersLength = 0;
    m->digitsStart = m->lettersStart = start;
    size_t t = start;
    for (size_t i = 0; i < wordLength; ++i) {
        if (poBox && SubstPOBoxSkip(word[i])) continue;
        if (poBox && t > start) {
            while (t < w.length && SubstPOBoxSkip(w.text[t])) ++t;
        }
        if (t >= w.length) return false;
        if (word[i] == '#') {
            if (!SubstDigit(w.text[t])) return false;
            const bool wide = i + 1 < wordLength && word[i + 1] == ' ';
            m->digitsStart = t++;
            while (t < w.length && (SubstDigit(w.text[t]) || (wide && SubstLetter(w.text[t])))) ++t;
            m->digitsLength = t - m->digitsStart;
        } else if (word[i] == '$') {
            if (!SubstLetter(w.text[t])) return false;
            m->lettersStart = t++;
            while (t < w.length && SubstLetter(w.text[t])) ++t;
            m->lettersLength = t - m->lettersStart;
        } else {
            if (w.upper[t] != SubstUpper(word[i])) return false;
            ++t;
        }
    }
    if (poBox) {
        while (t < w.length && w.text[t] == '.') ++t;
    }
    m->end = t;
    return t > start;
}

// The rest of the text from 'from' is a number: digits only, at least one.
bool SubstRestIsNumber(const SubstWork &w, size_t from) {
    if (from >= w.length) return false;
    for (size_t i = from; i < w.length; ++i) {
        if (!SubstDigit(w.text[i])) return false;
    }
    return true;
}

// The rest of the text equals the locator text, both compared on their
// letters and digits only, without regard to case; a text without letters
// or digits equals nothing.
bool SubstEqualsOnLettersAndDigits(const char *rest, size_t restLength, const char *locator, size_t locatorSize) {
    size_t a = 0, b = 0, compared = 0;
    const size_t locatorLength = strnlen(locator, locatorSize);
    for (;;) {
        while (a < restLength && !SubstLetter(rest[a]) && !SubstDigit(rest[a])) ++a;
        while (b < locatorLength && !SubstLetter(locator[b]) && !SubstDigit(locator[b])) ++b;
        if (a == restLength || b == locatorLength) return a == restLength && b == locatorLength && compared > 0;
        if (SubstUpper(rest[a]) != SubstUpper(locator[b])) return false;
        ++a, ++b, ++compared;
    }
}

bool SubstRestIsLocator(CountryData *cd, const SubstWork &w, size_t from) {
    const HLIST locators = cd->tSettings.hLocators;
    uint64_t count = 0;
    if (from >= w.length || locators == nullptr || KTListEntries(locators, &count) != KT_OK) return false;
    bool found = false;
    for (uint64_t n = 0; n < count && !found; ++n) {
        const auto *entry = static_cast<const LocatorEntry *>(KTListLock(locators, n));
        if (entry == nullptr) continue;
        found = SubstEqualsOnLettersAndDigits(w.text + from, w.length - from, entry->sText, sizeof entry->sText) ||
                SubstEqualsOnLettersAndDigits(w.text + from, w.length - from, entry->sContext,
                                              sizeof entry->sContext);
        KTListUnLock(locators, n);
    }
    return found;
}

// The word that ends just before the blank at 'blank' is made of at least
// two letters and nothing else.
bool SubstLetterWordBefore(const SubstWork &w, size_t blank) {
    size_t from = blank;
    while (from > 0 && w.text[from - 1] != ' ') --from;
    if (blank - from < 2) return false;
    for (size_t i = from; i < blank; ++i) {
        if (!SubstLetter(w.text[i])) return false;
    }
    return true;
}

// The rest of the text from 'from' is one word of letters.
bool SubstRestIsLetterWord(const SubstWork &w, size_t from) {
    if (from >= w.length) return false;
    for (size_t i = from; i < w.length; ++i) {
        if (!SubstLetter(w.text[i])) return false;
    }
    return true;
}

// One of the position flags accepts the match [s, e).
bool SubstPositionAccepted(CountryData *cd, const SubstWork &w, size_t s, size_t e, uint64_t flags) {
    const char *t = w.text;
    const size_t n = w.length;
    const bool atStart = s == 0;
    const bool afterBlank = !atStart && t[s - 1] == ' ';
    const bool atEnd = e == n;
    const bool beforeBlank = !atEnd && t[e] == ' ';
    if ((flags & kWordFlagStart) != 0) {
        const bool starts = atStart || (s >= 3 && afterBlank && (SubstDigit(t[s - 2]) || t[s - 2] == ' '));
        const bool ends = atEnd || !(SubstLetter(t[e]) || SubstDigit(t[e]) || t[e] == '\'');
        if (starts && ends) return true;
    }
    if ((flags & kWordFlagAfterBlank) != 0 && (atStart || afterBlank)) return true;
    if ((flags & kWordFlagMiddle) != 0 && afterBlank && beforeBlank) return true;
    if ((flags & kWordFlagSuffix) != 0 && !atStart && !afterBlank && (atEnd || beforeBlank)) return true;
    if ((flags & kWordFlagBetween) != 0 && afterBlank && beforeBlank && SubstLetterWordBefore(w, s - 1) &&
        SubstRestIsLetterWord(w, e + 1)) {
        return true;
    }
    if ((flags & kWordFlagEnd) != 0 && afterBlank &&
        (atEnd || (beforeBlank && (SubstRestIsNumber(w, e + 1) || SubstRestIsLocator(cd, w, e + 1))))) {
        return true;
    }
    return false;
}

// The filter may apply to this input kind: kind 0, a filter of another
// object than place under kind 64, and person filters need the candidates
// to allow them.
bool SubstKindAccepted(const FilterRecord &filter, uint64_t inputKind, uint64_t candidateMask,
                       uint32_t candidateCount, const OLT *candidates) {
    const bool needsCandidates = inputKind == 0 ||
                                 (inputKind == kPrepKindPlaceOnly && filter.dwObject != kPrepObjectPlace) ||
                                 filter.dwObject == kPrepObjectPerson;
    if (!needsCandidates) return true;
    return candidateMask != 0 && CheckTypeValid(filter.dwObject, filter.dwLevelMask, filter.dwItemMask, candidateMask,
                                                candidateCount, candidates) != 0;
}

// Builds the replacement of a match into out/marks ("#" and "$" write the
// captured runs, marked as input text); false when it does not fit in room.
bool SubstBuildReplacement(const SubstWork &w, const SubstMatch &m, const FilterRecord &filter, char *out,
                           uint8_t *marks, size_t room, size_t *length) {
    size_t n = 0;
    const size_t replacementLength = strnlen(filter.sReplacement, sizeof filter.sReplacement);
    for (size_t i = 0; i < replacementLength; ++i) {
        const char c = filter.sReplacement[i];
        if (c == '#' || c == '$') {
            const size_t from = c == '#' ? m.digitsStart : m.lettersStart;
            const size_t runLength = c == '#' ? m.digitsLength : m.lettersLength;
            if (runLength > room - n) return false;
            std::memcpy(out + n, w.text + from, runLength);
            std::memset(marks + n, kSubstInput, runLength);
            n += runLength;
        } else {
            if (n == room) return false;
            out[n] = c;
            marks[n++] = kSubstWritten;
        }
    }
    *length = n;
    return true;
}

// Appends the entry of a replacement of [s, end) by 'length' characters and
// moves the pass's earlier entries with the text.
StatusCode SubstRecord(KTCDFSubstitutionList *list, uint32_t firstEntry, const SubstWork &w, size_t s, size_t end,
                       size_t length) {
    if (list->dwCount == list->dwCapacity) {
        if (list->dwCapacity > UINT32_MAX - kPrepSubstitutionGrowth) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Unable to extend the substitution list", 1);
        }
        const uint32_t capacity = list->dwCapacity + kPrepSubstitutionGrowth;
        void *grown = _ReAllocFixed(list->ptEntries, KT_ALLOC_ZERO, uint64_t{capacity} * sizeof(KTCDFSubstitution));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Unable to extend the substitution list", 1);
        list->ptEntries = static_cast<KTCDFSubstitution *>(grown);
        list->dwCapacity = capacity;
    }
    // A position after the replaced text moves with the rest of the text; a
    // position inside it moves to the replacement's start (a start) or end
    // (an end), so that earlier entries keep within the text.
    const auto move = [s, end, length](size_t position, bool isEnd) -> size_t {
        if (position <= s) return position;
        if (position >= end) return position - (end - s) + length;
        return isEnd ? s + length : s;
    };
    for (uint32_t n = firstEntry; n < list->dwCount; ++n) {
        KTCDFSubstitution &entry = list->ptEntries[n];
        const size_t entryStart = move(entry.dwStart, false);
        const size_t entryEnd = move(size_t{entry.dwStart} + entry.dwLength, true);
        entry.dwStart = static_cast<uint32_t>(entryStart);
        entry.dwLength = static_cast<uint32_t>(entryEnd - entryStart);
    }
    KTCDFSubstitution &entry = list->ptEntries[list->dwCount++];
    std::memcpy(entry.sText, w.text + s, end - s);
    entry.sText[end - s] = '\0';
    entry.dwStart = static_cast<uint32_t>(s);
    entry.dwInputPosition = 0;
    entry.dwLength = static_cast<uint32_t>(length);
    return KT_OK;
}

// Puts the replacement in place of [s, end); the upper-case copy, the
// marks and the position map move with the rest of the text.
void SubstApply(SubstWork *w, size_t s, size_t end, const char *replacement, const uint8_t *marks, size_t length) {
    const size_t tail = w->length - end;
    const uint16_t origin = w->positions[s];
    std::memmove(w->text + s + length, w->text + end, tail + 1);
    std::memmove(w->upper + s + length, w->upper + end, tail);
    std::memmove(w->marks + s + length, w->marks + end, tail);
    std::memmove(w->positions + s + length, w->positions + end, (tail + 1) * sizeof w->positions[0]);
    std::memcpy(w->text + s, replacement, length);
    std::memcpy(w->marks + s, marks, length);
    for (size_t i = 0; i < length; ++i) {
        w->upper[s + i] = SubstUpper(replacement[i]);
        w->positions[s + i] = origin;
    }
    w->length = s + length + tail;
    w->Note(s, std::min(s + length + 1, w->length));
}

void SubstInit(SubstWork *w, const char *input) {
    w->length = strnlen(input, kSubstMaxLength);
    std::memcpy(w->text, input, w->length);
    w->text[w->length] = '\0';
    std::memset(w->marks, kSubstInput, w->length);
    std::memset(w->present, 0, sizeof w->present);
    std::memset(w->pairs, 0, sizeof w->pairs);
    for (size_t i = 0; i <= w->length; ++i) w->positions[i] = static_cast<uint16_t>(i);
    for (size_t i = 0; i < w->length; ++i) w->upper[i] = SubstUpper(w->text[i]);
    w->Note(0, w->length);
}

void SubstWriteOutputs(CountryData *cd, const SubstWork &w, char *trimmed, char *normalised, char *remainder,
                       size_t size) {
    char text[kPrepTextSize];
    if (normalised != nullptr || remainder != nullptr) {
        PunctuationRules rules{};
        ReadPunctuationRules(cd, &rules);
        if (remainder != nullptr) {
            size_t kept = 0;
            for (size_t i = 0; i < w.length; ++i) {
                if (w.marks[i] == kSubstInput) text[kept++] = w.text[i];
            }
            text[kept] = '\0';
            KTStrTrim(text, text);
            NormaliseAndFold(rules, text, remainder, size);
        }
        if (normalised != nullptr) NormaliseAndFold(rules, w.text, normalised, size);
    }
    if (trimmed != nullptr) {
        KTStrTrim(text, w.text);
        KTStrCpyMax(trimmed, text, size);
    }
}

}  // namespace

int CheckTypeValid(uint32_t object, uint32_t levelMask, uint32_t itemMask, uint64_t candidateMask,
                   uint32_t candidateCount, const OLT *candidates) {
    if (object >= 64 || ((candidateMask >> object) & 1) == 0) return 0;
    const auto inMask = [](uint32_t value, uint32_t mask) {
        return value == kPrepNone || (value < 32 && ((mask >> value) & 1) != 0);
    };
    for (uint32_t n = 0; n < candidateCount; ++n) {
        const OLT &candidate = candidates[n];
        if (candidate.wObjectCode == object && inMask(candidate.wLevel, levelMask) &&
            inMask(candidate.wTag, itemMask)) {
            return 1;
        }
    }
    return 0;
}

StatusCode PerformWordSubstitutions(CountryData *cd, const char *input, char *trimmed, char *normalised,
                                    char *remainder, const FilterRecord *filters, uint64_t count, size_t size,
                                    uint64_t inputKind, uint64_t candidateMask, uint32_t candidateCount,
                                    const OLT *candidates, uint32_t *object, uint32_t *levelMask,
                                    uint32_t *itemMask, KTCDFSubstitutionList *list) {
    SubstWork w;
    SubstInit(&w, input);
    const bool frx = std::strcmp(cd->sLongISOCode, "FRX") == 0;
    const uint32_t firstEntry = list != nullptr ? list->dwCount : 0;
    for (uint64_t f = 0; f < count; ++f) {
        const FilterRecord &filter = filters[f];
        // Filters whose first character, or first pair of characters, the
        // text does not hold are passed over before anything else.
        const unsigned char first = SubstUpper(filter.sWord[0]);
        if (first == '\0') continue;
        const bool poBox = filter.dwObject == kPrepObjectPOBox;
        const bool literalFirst = first != '#' && first != '$' && !(poBox && SubstPOBoxSkip(filter.sWord[0]));
        if (literalFirst) {
            if (!w.Occurs(first)) continue;
            const unsigned char second = SubstUpper(filter.sWord[1]);
            if (!poBox && second != '\0' && second != '#' && second != '$' && !w.PairOccurs(first, second)) continue;
        }
        if (!SubstKindAccepted(filter, inputKind, candidateMask, candidateCount, candidates)) continue;
        const size_t wordLength = strnlen(filter.sWord, sizeof filter.sWord);
        if (wordLength > w.length) continue;

        for (size_t s = 0; s <= w.length && w.length - s >= wordLength;) {
            if (literalFirst) {
                const void *next = std::memchr(w.upper + s, first, w.length - wordLength + 1 - s);
                if (next == nullptr) break;
                s = static_cast<size_t>(static_cast<const unsigned char *>(next) - w.upper);
            }
            SubstMatch m{};
            if (!SubstMatchWord(w, s, filter.sWord, wordLength, poBox, &m)) {
                ++s;
                continue;
            }
            char replacement[kPrepTextSize];
            uint8_t marks[kPrepTextSize];
            size_t length = 0;
            // A replacement that would take the text past its 255
            // characters is not made: the match counts as rejected.
            if (!SubstPositionAccepted(cd, w, s, m.end, filter.qwFlags) ||
                !SubstBuildReplacement(w, m, filter, replacement, marks, kSubstMaxLength - (w.length - (m.end - s)),
                                       &length)) {
                s = m.end;
                continue;
            }
            if (list != nullptr) {
                const StatusCode status = SubstRecord(list, firstEntry, w, s, m.end, length);
                if (status != KT_OK) return status;
            }
            SubstApply(&w, s, m.end, replacement, marks, length);
            if (object != nullptr && *object == kPrepNone && !(poBox && frx)) {
                *object = filter.dwObject;
                if (levelMask != nullptr) *levelMask = filter.dwLevelMask;
                if (itemMask != nullptr) *itemMask = filter.dwItemMask;
            }
            s += length;
        }
    }
    if (list != nullptr) {
        for (uint32_t n = firstEntry; n < list->dwCount; ++n) {
            KTCDFSubstitution &entry = list->ptEntries[n];
            entry.dwInputPosition = w.positions[std::min<size_t>(entry.dwStart, w.length)];
        }
    }
    SubstWriteOutputs(cd, w, trimmed, normalised, remainder, size);
    return KT_OK;
}

}  // namespace kt::cdf
