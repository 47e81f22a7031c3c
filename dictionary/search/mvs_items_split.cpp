// The split of a term into search items: reads the term word by word
// through the dictionary's character map, joins a house number with a
// following single letter or fraction, puts matched qualifiers' standard
// texts in place of their input forms, sets number words aside as the
// term's non-indexed word or qualifier text, splits a ZIP+4 code, and
// makes an item of every alternative reading (equal items merge).
#include <algorithm>
#include <cstring>
#include <new>

#include "dictionary/search/mvs_char_class.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "dictionary/search/mvs_split.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

// Items are appended in steps of this many.
constexpr uint64_t kItemGrowth = 10;
// ZIP+4: five digits, an optional '-', four digits.
constexpr uint32_t kZipDigits = 9;
constexpr uint32_t kZipHead = 5;
constexpr uint32_t kZipTail = 4;

// The working buffers of one split level, kept off the stack: the copy of
// the state before the current word, the state handed to an alternative,
// the current word and a scratch word.
struct SplitFrame {
    SplitState saved;
    SplitState alternative;
    char word[kMaxItemText + 1];
    char scratch[kMaxItemText + 1];
    char form[kMaxItemText + 1];
    char gathered[kMaxItemText + 1];
};

StatusCode NoMemory(const char *detail) { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); }

bool AtEnd(const SplitState &s) { return *s.cursor == '\0'; }

bool MapsToBlank(const SplitState &s, char c) {
    const uint8_t entry = s.dictionary->wordMap.map[MvsByte(c)];
    return entry != 0 && IsMvsBlank(static_cast<char>(entry));
}
bool WordBreak(const SplitState &s, char c) { return IsMvsBlank(c) || MapsToBlank(s, c); }
void SkipBreaks(SplitState &s) {
    while (*s.cursor != '\0' && WordBreak(s, *s.cursor)) ++s.cursor;
}
void MoveToEnd(SplitState &s) { s.cursor += std::strlen(s.cursor); }

bool Recognised(MVSRecogniser recogniser, const char *word) { return recogniser != nullptr && recogniser(word) != 0; }

// Appends text to a bounded buffer (of kMaxItemText characters); what does
// not fit is cut.
void AppendBounded(char *buffer, uint32_t *length, const char *text, size_t count) {
    for (size_t i = 0; i < count && *length < kMaxItemText; ++i) buffer[(*length)++] = text[i];
    buffer[*length] = '\0';
}
void AppendChar(char *buffer, uint32_t *length, char c) { AppendBounded(buffer, length, &c, 1); }

// Removes the blanks of a NUL-terminated word in place; gives its length.
uint32_t RemoveBlanks(char *word) {
    uint32_t out = 0;
    for (const char *p = word; *p != '\0'; ++p) {
        if (!IsMvsBlank(*p)) word[out++] = *p;
    }
    word[out] = '\0';
    return out;
}

bool HoldsSeparator(const char *text, uint32_t length) {
    return std::memchr(text, kWordSeparator, length) != nullptr;
}
bool QualifierMatched(const SplitState &s) { return HoldsSeparator(s.qualifier, s.qualifierLength); }

// True when the token at p (up to a break) is a single letter; *letter is
// that letter and *after the position after the token.
bool SingleLetterFollows(const SplitState &s, const char *p, char *letter, const char **after) {
    char token[kMaxItemText + 1];
    uint32_t length = 0;
    const char *q = p;
    for (; *q != '\0' && !WordBreak(s, *q); ++q) {
        if (length == kMaxItemText) return false;
        token[length++] = *q;
    }
    token[length] = '\0';
    if (IsSingleAlpha(token) == 0) return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (IsMvsLetter(token[i])) {
            *letter = token[i];
            break;
        }
    }
    *after = q;
    return true;
}

// Reads the next word of the term into word (trie characters, at most
// kMaxItemText) and moves the cursor past it and the breaks after it. A
// '*' ends the term. With joining allowed (join null or 0), a number word
// takes a following single letter (unmapped; *join set) or fraction
// (unmapped, after a blank). Gives the word's length.
uint32_t NextWord(SplitState &s, char *word, uint32_t *join) {
    const uint8_t *map = s.dictionary->wordMap.map;
    uint32_t length = 0;
    word[0] = '\0';
    while (*s.cursor != '\0' && !WordBreak(s, *s.cursor)) {
        const char c = *s.cursor;
        if (c == '*') {
            AppendChar(word, &length, '*');
            MoveToEnd(s);
            break;
        }
        ++s.cursor;
        if (c == '?') {
            AppendChar(word, &length, '?');
            continue;
        }
        const uint8_t entry = map[MvsByte(c)];
        if (entry == 0) {
            if (length == 0) SkipBreaks(s);
            continue;
        }
        AppendChar(word, &length, static_cast<char>(entry));
    }
    SkipBreaks(s);
    if ((join == nullptr || *join == 0) && Recognised(s.instance->primary, word)) {
        char letter = 0;
        const char *after = nullptr;
        if (SingleLetterFollows(s, s.cursor, &letter, &after)) {
            AppendChar(word, &length, letter);
            s.cursor = after;
            if (join != nullptr) *join = 1;
            SkipBreaks(s);
        } else if (IsFraction(s.cursor) != 0) {
            AppendChar(word, &length, ' ');
            const char *end = s.cursor;
            while (*end != '\0' && !IsMvsBlank(*end)) ++end;
            AppendBounded(word, &length, s.cursor, static_cast<size_t>(end - s.cursor));
            s.cursor = end;
            SkipBreaks(s);
        }
    }
    if (*s.cursor == '*') {
        AppendChar(word, &length, '*');
        MoveToEnd(s);
    }
    return length;
}

bool EqualTexts(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

bool EqualItems(const SearchItem &a, const SearchItem &b) {
    return a.term == b.term && a.indexNumber == b.indexNumber && a.dictionaryNumber == b.dictionaryNumber &&
           a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0 && a.allowance == b.allowance &&
           a.spent == b.spent && a.partial == b.partial && EqualTexts(a.nonIndexed, b.nonIndexed);
}

// Adds the item unless an equal one exists.
StatusCode PushItem(const SplitState &s, const SearchItem &item) {
    SearchState &state = *s.instance->work;
    for (const SearchItem &existing : state.items) {
        if (EqualItems(existing, item)) return KT_OK;
    }
    if (!state.items.Reserve(state.items.count + 1, kItemGrowth)) return NoMemory("MVS: unable to create search terms");
    if (item.nonIndexed != nullptr) {
        const StatusCode status = KeepNonIndexedWord(s.instance, item.nonIndexed);
        if (status != KT_OK) return status;
    }
    state.items.Push(item);
    return KT_OK;
}

// Whether the trie character is a word's character (not the separator
// between words nor a wildcard).
bool SwappableCharacter(uint8_t c) { return c != 1 && c != '*' && c != '?' && c != 0; }

// For an item of one edit: the items that have two neighbouring characters
// of its word text swapped, searched exactly with that edit spent, so that
// a swap (two edits in the walk) costs what any other single typo does.
StatusCode PushSwappedItems(const SplitState &s, const SearchItem &item) {
    if (!s.swaps || item.allowance != 1) return KT_OK;
    const uint32_t words = std::min<uint32_t>(s.wordLength, item.length);
    for (uint32_t i = 0; i + 1 < words; ++i) {
        const uint8_t a = item.text[i];
        const uint8_t b = item.text[i + 1];
        if (a == b || !SwappableCharacter(a) || !SwappableCharacter(b)) continue;
        SearchItem swapped = item;
        swapped.text[i] = b;
        swapped.text[i + 1] = a;
        swapped.allowance = 0;
        swapped.spent = static_cast<uint8_t>(item.spent + 1);
        const StatusCode status = PushItem(s, swapped);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// The item of the state's word and qualifier texts; nothing when both are
// empty or an equal item exists.
StatusCode MakeItem(const SplitState &s) {
    if (s.wordLength == 0 && s.qualifierLength == 0) return KT_OK;
    SearchItem item;
    item.term = s.term;
    item.indexNumber = s.dictionary->indexNumber;
    item.dictionaryNumber = s.dictionary->dictionaryNumber;
    char *text = reinterpret_cast<char *>(item.text);
    uint32_t length = 0;
    AppendBounded(text, &length, s.words, s.wordLength);
    AppendBounded(text, &length, s.qualifier, s.qualifierLength);
    bool star = false;
    if (s.qualifierLength != 0) {
        // Words followed by matched qualifiers: the qualifier part is
        // searched as a prefix. (The word text's own separators between
        // words do not count here.)
        star = s.wordLength != 0 && QualifierMatched(s);
    } else {
        const char *firstStar = std::strchr(s.text, '*');
        star = firstStar != nullptr && firstStar[1] == '\0' && (length == 0 || text[length - 1] != '*');
    }
    if (star) {
        if (length == kMaxItemText) --length;
        text[length++] = '*';
        text[length] = '\0';
    }
    item.length = length;
    item.allowance = s.editsLeft;
    item.spent = s.editsSpent;
    item.partial = (length != 0 && text[length - 1] == '*' && s.qualifierLength == 0) ? 0 : s.partial;
    item.nonIndexed = s.nonIndexed;
    const StatusCode status = PushItem(s, item);
    return status != KT_OK ? status : PushSwappedItems(s, item);
}

// A copy of a word from the kernel allocator, or null.
char *CopyWord(const char *word, size_t length) {
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, word, length);
    copy[length] = '\0';
    return copy;
}

// Frees a word copy unless an item kept it in the instance's list.
void DropUnkeptWord(const MVSInstance &instance, char *word) {
    if (!NonIndexedWordKept(instance, word)) KTFreeFixed(word);
}

// Counts one more alternative reading of the term; false once the term has
// used up its share (the reading is then not explored).
bool TakeAlternative(const SplitState &s) {
    SearchState *state = s.instance->work;
    if (state == nullptr || state->alternativesLeft == 0) return false;
    --state->alternativesLeft;
    return true;
}

// The alternative without the number word W in the text: W becomes the
// non-indexed word.
StatusCode SplitWithoutNumber(SplitFrame &frame, const SplitState &s, const char *word) {
    if (!TakeAlternative(s)) return KT_OK;
    char *copy = CopyWord(word, std::strlen(word));
    if (copy == nullptr) return NoMemory("MVS: unable to store non-indexed word");
    frame.alternative = s;
    frame.alternative.nonIndexed = copy;
    frame.alternative.wordCount += 1;
    const StatusCode status = Split(frame.alternative);
    DropUnkeptWord(*s.instance, copy);
    return status;
}

// A single word W of nine ZIP+4 digits (five, an optional '-', four; or
// seven followed by "ND"): *handled and the item of the first five with
// the last four as the non-indexed word.
StatusCode SplitZipPlus4(SplitState &s, const char *word, uint32_t length, bool *handled) {
    *handled = false;
    uint32_t digits = 0;
    uint32_t i = 0;
    while (digits < kZipDigits) {
        if (IsMvsDigit(word[i])) {
            ++digits;
            ++i;
        } else if (word[i] == '-' && digits == kZipHead && i == kZipHead) {
            ++i;
        } else {
            break;
        }
    }
    if (digits == kZipDigits - 2 && MvsUpper(word[i]) == 'N' && MvsUpper(word[i + 1]) == 'D') {
        digits = kZipDigits;
        i += 2;
    }
    if (digits != kZipDigits || word[i] != '\0') return KT_OK;
    *handled = true;
    char *plus4 = CopyWord(word + length - kZipTail, kZipTail);
    if (plus4 == nullptr) return NoMemory("MVS: unable to store +4");
    s.wordLength = 0;
    AppendBounded(s.words, &s.wordLength, word, kZipHead);
    s.nonIndexed = plus4;
    const StatusCode status = MakeItem(s);
    s.nonIndexed = nullptr;
    DropUnkeptWord(*s.instance, plus4);
    return status;
}

// Whether qualifier record q may apply in state s.
bool QualifierApplies(const Qualifier &q, const SplitState &s) {
    if ((q.flags & kQualifierLeading) != 0 && s.wordLength != 0) return false;
    if ((q.flags & kQualifierTrailing) != 0 && s.wordLength == 0 && s.qualifierLength == 0) return false;
    return true;
}

// Length of an input form's first word (up to its first blank).
uint32_t FirstWordLength(const char *form) {
    uint32_t n = 0;
    while (form[n] != '\0' && !IsMvsBlank(form[n])) ++n;
    return n;
}

// Applies qualifier q, matched by W with x edits, to a copy of s and splits
// the rest from there. *matched and *alsoPlain are set as it matches.
StatusCode ApplyQualifier(SplitFrame &frame, const char *word, const Qualifier &q, uint8_t x, const SplitState &s,
                          bool *matched, bool *alsoPlain) {
    SplitState &c = frame.alternative;
    c = s;
    uint32_t edits = x;
    uint32_t consumed = 1;
    const char *input = q.input != nullptr ? q.input : "";
    if (s.wordCount == 0) {
        // The trie word was searched as a prefix: the whole first word of
        // the input form must match W.
        const uint32_t d = EditDistance(input, word, FirstWordLength(input), KT_MVS_WHOLE_TEXT);
        if (edits + d > c.editsLeft || edits + d > 1) return KT_OK;
        edits += d;
    }
    if ((q.flags & kQualifierMultiWordForm) != 0 && !AtEnd(c)) {
        // The rest of the input form against the term's following words,
        // gathered one at a time while they are still too far from it.
        const char *rest = input + FirstWordLength(input);
        uint32_t formLength = 0;
        frame.form[0] = '\0';
        AppendBounded(frame.form, &formLength, rest, std::strlen(rest));
        formLength = RemoveBlanks(frame.form);
        uint32_t gatheredLength = 0;
        char *gathered = frame.gathered;
        gathered[0] = '\0';
        uint32_t distance = 0;
        do {
            uint32_t noJoin = 1;
            uint32_t length = NextWord(c, frame.scratch, &noJoin);
            if (length != 0 && frame.scratch[length - 1] == '*') frame.scratch[--length] = '\0';
            length = RemoveBlanks(frame.scratch);
            AppendBounded(gathered, &gatheredLength, frame.scratch, length);
            ++consumed;
            distance = EditDistance(frame.form, gathered, formLength, gatheredLength);
        } while ((distance > 1 || (distance == 1 && edits == 1)) && !AtEnd(c));
        edits += distance;
        if (edits > 1 || edits > c.editsLeft) return KT_OK;
    }
    *matched = true;
    if ((q.flags & kQualifierAlsoPlain) != 0 ||
        ((q.flags & kQualifierTrailing) != 0 && s.wordCount != 0 && !AtEnd(c)) || edits > 0 || consumed > 1) {
        *alsoPlain = true;
    }
    std::strncpy(frame.scratch, q.standard != nullptr ? q.standard : "", kMaxItemText);
    frame.scratch[kMaxItemText] = '\0';
    const uint32_t standardLength = RemoveBlanks(frame.scratch);
    if ((q.flags & kQualifierJoinsWord) != 0) {
        AppendBounded(c.words, &c.wordLength, frame.scratch, standardLength);
    } else {
        if (!QualifierMatched(c)) AppendChar(c.qualifier, &c.qualifierLength, static_cast<char>(kWordSeparator));
        AppendBounded(c.qualifier, &c.qualifierLength, frame.scratch, standardLength);
    }
    c.wordCount += consumed;
    c.editsLeft = static_cast<uint8_t>(c.editsLeft - edits);
    c.editsSpent = static_cast<uint8_t>(c.editsSpent + edits);
    if ((q.flags & kQualifierTrailing) != 0 && (q.flags & kQualifierLeading) == 0) c.stop = true;
    if (!TakeAlternative(s)) return KT_OK;
    return Split(c);
}

// Tries every qualifier match of the current word (its records chained by
// flag 0x10). -1012 for a payload that names no qualifier.
StatusCode TryQualifiers(SplitFrame &frame, const SplitState &s, const char *word, bool *matched, bool *alsoPlain) {
    const SearchState &state = *s.instance->work;
    const Dictionary &dictionary = *s.dictionary;
    for (uint64_t m = 0; m < state.qualifierMatches.count; ++m) {
        const QualifierMatch match = state.qualifierMatches[m];
        if (match.word != s.wordCount || match.edits > s.editsLeft) continue;
        if (match.payload >= dictionary.qualifierCount) {
            return IndexCorrupt("MVS: qualifier trie word names no qualifier");
        }
        for (uint64_t r = match.payload; r < dictionary.qualifierCount; ++r) {
            const Qualifier &q = dictionary.qualifiers[r];
            if (QualifierApplies(q, s)) {
                const StatusCode status = ApplyQualifier(frame, word, q, match.edits, s, matched, alsoPlain);
                if (status != KT_OK) return status;
            }
            if ((q.flags & kQualifierSameWord) == 0) break;
        }
    }
    return KT_OK;
}

// Appends an ordinary word to the word text, the separator between words.
void AppendWord(SplitState &s, const char *word, uint32_t length) {
    if (length == 0) return;
    if (s.wordLength != 0) AppendChar(s.words, &s.wordLength, static_cast<char>(kWordSeparator));
    AppendBounded(s.words, &s.wordLength, word, length);
}

}  // namespace

StatusCode Split(SplitState &s) {
    FixedBlock<SplitFrame> frame(static_cast<SplitFrame *>(_AllocFixed(0, sizeof(SplitFrame))));
    if (frame == nullptr) return NoMemory("MVS: unable to create search terms");
    new (frame.get()) SplitFrame();
    const Dictionary &dictionary = *s.dictionary;
    SkipBreaks(s);
    uint32_t join = 0;
    bool readAgain = false;
    while (!AtEnd(s)) {
        if (join == 0) frame->saved = s;
        const bool firstWord = s.wordCount == 0;
        char *word = frame->word;
        uint32_t length = NextWord(s, word, &join);
        const bool lastWord = AtEnd(s);

        bool matched = false;
        bool alsoPlain = length != 0 && word[length - 1] == '*';
        StatusCode status = TryQualifiers(*frame, s, word, &matched, &alsoPlain);
        if (status != KT_OK) return status;
        if (matched && !alsoPlain) return KT_OK;

        if (!(firstWord && lastWord)) {
            const bool plain =
                (QualifierMatched(s) && (s.nonIndexed != nullptr || (!firstWord && !lastWord)) &&
                 !(lastWord && (dictionary.flags & kDictionaryNumbersAfterQualifier) != 0)) ||
                (!Recognised(s.instance->primary, word) && IsGridRef(word) == 0);
            if (!plain) {
                if (s.nonIndexed == nullptr && (firstWord || lastWord)) {
                    status = SplitWithoutNumber(*frame, s, word);
                    if (status != KT_OK) return status;
                }
                const bool toQualifier =
                    QualifierMatched(s) ? (dictionary.flags & kDictionaryNumbersAfterQualifier) != 0
                                        : (dictionary.flags & kDictionaryNumbersApart) == 0;
                if (toQualifier && Recognised(s.instance->secondary, word)) {
                    std::strcpy(frame->scratch, word);
                    const uint32_t n = RemoveBlanks(frame->scratch);
                    AppendBounded(s.qualifier, &s.qualifierLength, frame->scratch, n);
                    word[0] = '\0';
                    length = 0;
                }
            }
        } else if ((s.indexFlags & KT_MVS_INDEX_US) != 0 && IsMvsDigit(word[0])) {
            bool handled = false;
            status = SplitZipPlus4(s, word, length, &handled);
            if (handled || status != KT_OK) return status;
        }

        length = RemoveBlanks(word);
        if (s.stop && length != 0) return KT_OK;
        AppendWord(s, word, length);
        ++s.wordCount;

        if (AtEnd(s) && join != 0 && !readAgain) {
            // Read the term again from before the word that took the
            // letter, now with the letter a word of its own.
            readAgain = true;
            s = frame->saved;
        }
    }
    return MakeItem(s);
}

}  // namespace kt::mvs
