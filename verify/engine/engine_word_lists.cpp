// The engine's word lists and their scanners. The scanners read only their
// arguments; the fuzzy ones work on lower-cased copies in fixed buffers.
// An empty entry never matches: it would stand for a match of no text.
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/engine_word_lists.h"

#include <algorithm>
#include <cstring>

#include "kt_memory.h"
#include "kt_string.h"
#include "verify/engine/engine_text.h"

namespace kt::engine {

namespace {

// The fuzzy scanners copy at most this many bytes (terminator included).
constexpr size_t kWordListCopySize = 96;

// A character as KTStrNICmpAnsi compares it (accent-free, upper case).
unsigned char WordListFolded(char ch) {
    return gachAnsiUpperCase[gachAsciiCodePage[static_cast<unsigned char>(ch)]];
}

// A lower-cased copy of at most kWordListCopySize - 1 characters; its length.
uint32_t WordListLowerCopy(char (&copy)[kWordListCopySize], const char *text) {
    size_t n = 0;
    while (n < kWordListCopySize - 1 && text[n] != '\0') {
        copy[n] = text[n];
        ++n;
    }
    copy[n] = '\0';
    KTStrLower(copy, copy);
    return static_cast<uint32_t>(n);
}

// Whether entry i repeats entry i - 1 (ignoring case); such an entry is
// checked once.
bool WordListRepeatsPrevious(const char *const *words, uint64_t i) {
    return i > 0 && words[i - 1] != nullptr && _StrICmp(words[i], words[i - 1]) == 0;
}

}  // namespace

void FreeResourceWordList(ResourceWordList *list) {
    if (list == nullptr) return;
    if (list->words != nullptr) {
        for (uint64_t i = 0; i < list->count; ++i) KTFreeFixed(list->words[i]);
        KTFreeFixed(list->words);
    }
    list->words = nullptr;
    list->count = 0;
}

void FreeFuzzyResourceWordList(FuzzyResourceWordList *list) {
    if (list == nullptr) return;
    FreeResourceWordList(&list->list);
    KTFreeFixed(list->distances);
    list->distances = nullptr;
}

int ScanResourcesEx(uint64_t count, const char *const *words, const char *text, uint32_t maxLength, uint32_t *index,
                    uint32_t *length, int digitEndsWord, int longest) {
    if (words == nullptr || text == nullptr) return 0;
    const size_t textLength = std::strlen(text);
    if (textLength == 0) return 0;
    // Most words differ from the text at once; their first character is
    // compared here before the word's length is taken.
    const unsigned char textFirst = WordListFolded(text[0]);
    bool found = false;
    uint32_t bestIndex = 0;
    size_t bestLength = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const char *word = words[i];
        if (word == nullptr || WordListFolded(word[0]) != textFirst) continue;
        const size_t n = std::strlen(word);
        if (n == 0) continue;
        if (maxLength != 0 ? n > maxLength : n > textLength) continue;
        if (KTStrNICmpAnsi(text, word, n) != 0) continue;
        // The comparison stopped at n characters of a text at least n long.
        const char after = text[n];
        if (after != '\0' && !kt::vrh::VrhIsSpace(after) && !(digitEndsWord != 0 && kt::vrh::VrhIsDigit(after))) continue;
        if (index != nullptr) *index = static_cast<uint32_t>(i);
        if (length != nullptr) *length = static_cast<uint32_t>(n);
        if (longest == 0) return 1;
        if (!found || n > bestLength) {
            found = true;
            bestIndex = static_cast<uint32_t>(i);
            bestLength = n;
        }
    }
    if (!found) return 0;
    if (index != nullptr) *index = bestIndex;
    if (length != nullptr) *length = static_cast<uint32_t>(bestLength);
    return 1;
}

int ScanResources(uint64_t count, const char *const *words, const char *text, uint32_t maxLength, uint32_t *index,
                  uint32_t *length, int digitEndsWord) {
    return ScanResourcesEx(count, words, text, maxLength, index, length, digitEndsWord, 0);
}

int ScanResourcesFuzzyEx(uint64_t count, const char *const *words, const uint32_t *distances, const char *text,
                         uint32_t *index, uint32_t *length, int longest) {
    if (words == nullptr || distances == nullptr || text == nullptr) return 0;
    char textCopy[kWordListCopySize];
    char wordCopy[kWordListCopySize];
    const uint32_t textLength = WordListLowerCopy(textCopy, text);
    if (textLength == 0) return 0;
    // Where a prefix of the text may end: at a blank or at the end.
    bool prefixEnds[kWordListCopySize];
    for (uint32_t k = 0; k <= textLength; ++k) prefixEnds[k] = textCopy[k] == '\0' || kt::vrh::VrhIsSpace(textCopy[k]);
    bool found = false;
    uint32_t bestIndex = 0;
    uint32_t bestPrefix = 0;
    uint32_t bestWordLength = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (words[i] == nullptr) continue;
        const uint64_t n = strnlen(words[i], kWordListCopySize - 1);
        const uint64_t e = distances[i];
        // An entry whose distance exceeds its length is never matched; a
        // prefix is never empty.
        if (n == 0 || e > n || textLength + e < n) continue;
        const uint64_t last = std::min<uint64_t>(n + e, textLength);
        uint64_t k = n - e > 0 ? n - e : 1;
        while (k <= last && !prefixEnds[k]) ++k;
        // The word is copied only when some prefix length ends a word.
        if (k > last || WordListRepeatsPrevious(words, i)) continue;
        WordListLowerCopy(wordCopy, words[i]);
        for (; k <= last; ++k) {
            if (!prefixEnds[k]) continue;
            if (StandardED(textCopy, wordCopy, static_cast<uint32_t>(k), static_cast<uint32_t>(n)) > e) continue;
            if (index != nullptr) *index = static_cast<uint32_t>(i);
            if (length != nullptr) *length = static_cast<uint32_t>(k);
            if (longest == 0) return 1;
            if (!found || k > bestPrefix || (k == bestPrefix && n < bestWordLength)) {
                found = true;
                bestIndex = static_cast<uint32_t>(i);
                bestPrefix = static_cast<uint32_t>(k);
                bestWordLength = static_cast<uint32_t>(n);
                break;
            }
        }
    }
    if (!found) return 0;
    if (index != nullptr) *index = bestIndex;
    if (length != nullptr) *length = bestPrefix;
    return 1;
}

int ScanResourcesFuzzy(uint64_t count, const char *const *words, const uint32_t *distances, const char *text,
                       uint32_t *index, uint32_t *length) {
    return ScanResourcesFuzzyEx(count, words, distances, text, index, length, 0);
}

int SeekResource(uint64_t count, const char *const *words, const char *text) {
    if (count == 0 || words == nullptr || text == nullptr || text[0] == '\0') return 0;
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(count) - 1;
    while (low <= high) {
        const int64_t mid = low + (high - low) / 2;
        const char *word = words[mid];
        const int order = word != nullptr ? _StrICmp(word, text) : -1;
        if (order == 0) return 1;
        if (order < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return 0;
}

int SeekResourceFuzzy(uint64_t count, const char *const *words, const uint32_t *distances, const char *text) {
    if (count == 0 || words == nullptr || distances == nullptr || text == nullptr || text[0] == '\0') return 0;
    char textCopy[kWordListCopySize];
    char wordCopy[kWordListCopySize];
    WordListLowerCopy(textCopy, text);
    for (uint64_t i = 0; i < count; ++i) {
        if (words[i] == nullptr || WordListRepeatsPrevious(words, i)) continue;
        if (WordListLowerCopy(wordCopy, words[i]) == 0) continue;
        if (StandardED(textCopy, wordCopy, kOwnLength, kOwnLength) <= distances[i]) return 1;
    }
    return 0;
}

const char *EndsWithResourceAt(uint64_t count, const char *const *words, const char *text) {
    if (words == nullptr || text == nullptr) return nullptr;
    const size_t textLength = std::strlen(text);
    for (uint64_t i = 0; i < count; ++i) {
        if (words[i] == nullptr) continue;
        const size_t n = std::strlen(words[i]);
        if (n == 0 || n > textLength) continue;
        const char *at = text + (textLength - n);
        if (_StrICmp(at, words[i]) == 0) return at;
    }
    return nullptr;
}

}  // namespace kt::engine
