// The qualifier search of a term: its words, read through the
// dictionary's qualifier map into the search state's qualifier word buffer,
// are walked through the dictionary's qualifier trie in qualifier mode;
// each trie word reached with at most one edit becomes a qualifier match
// of that word number.
#include <cstring>

#include "dictionary/search/mvs_char_class.h"
#include "dictionary/search/mvs_split.h"
#include "dictionary/search/mvs_walk.h"
#include "kt_mvs.h"

namespace kt::mvs {
namespace {

// Queue growth of a qualifier walk.
constexpr uint64_t kQualifierQueueGrowth = 20;
// Size of the qualifier word buffer (words, terminators and the first
// word's '*').
constexpr uint32_t kQualifierBuffer = sizeof(SearchState::qualifierWords);

bool MapsToBlank(const CharacterMap &map, char c) {
    const uint8_t entry = map.map[MvsByte(c)];
    return entry != 0 && IsMvsBlank(static_cast<char>(entry));
}

bool WordBreak(const CharacterMap &map, char c) { return IsMvsBlank(c) || MapsToBlank(map, c); }

const char *SkipBreaks(const CharacterMap &map, const char *p) {
    while (*p != '\0' && WordBreak(map, *p)) ++p;
    return p;
}

// A blank at p stays inside the word that began (first character read) at
// first: the word began with a digit, the character before the blank is a
// digit (or, from the word's third character on, a letter after a digit),
// and a fraction follows.
bool KeepsBlank(const char *first, const char *p) {
    if (first == nullptr || p == first || !IsMvsDigit(*first)) return false;
    const char *before = p - 1;
    const bool digitBefore =
        IsMvsDigit(*before) || (IsMvsLetter(*before) && before - first >= 2 && IsMvsDigit(before[-1]));
    return digitBefore && IsFraction(p + 1) != 0;
}

// One word at *cursor into word (at most kMaxItemText characters; *long
// set when it had more); the cursor moves past it and the breaks after it.
// A word of dropped characters alone runs on over the breaks after it, as
// the split's next word does.
uint32_t ReadQualifierWord(const CharacterMap &map, const char **cursor, char *word, bool *tooLong) {
    const char *p = *cursor;
    const char *first = nullptr;
    uint32_t length = 0;
    *tooLong = false;
    auto put = [&](char c) {
        if (length == kMaxItemText) {
            *tooLong = true;
            return;
        }
        word[length++] = c;
    };
    while (*p != '\0') {
        const char c = *p;
        if (WordBreak(map, c)) {
            if (IsMvsBlank(c) && KeepsBlank(first, p)) {
                put(' ');
                ++p;
                continue;
            }
            if (length != 0) break;
            p = SkipBreaks(map, p);
            continue;
        }
        if (c == '*' || c == '?') {
            if (first == nullptr) first = p;
            put(c);
        } else if (const uint8_t entry = map.map[MvsByte(c)]; entry != 0) {
            if (first == nullptr) first = p;
            put(static_cast<char>(entry));
        }
        ++p;
    }
    word[length] = '\0';
    *cursor = SkipBreaks(map, p);
    return length;
}

// Fills the qualifier word buffer with the text's words, whole words only:
// the first word that does not fit (with its terminator, and the first
// word with its '*') ends the buffer, so word numbers stay those of the
// term. The first word is searched as a prefix.
uint32_t FillQualifierWords(const CharacterMap &map, const char *text, uint8_t *buffer) {
    const char *cursor = SkipBreaks(map, text);
    uint32_t used = 0;
    uint32_t words = 0;
    char word[kMaxItemText + 2];
    while (*cursor != '\0') {
        bool tooLong = false;
        uint32_t length = ReadQualifierWord(map, &cursor, word, &tooLong);
        if (tooLong) break;
        if (length == 0) break;
        if (words == 0 && word[length - 1] != '*') word[length++] = '*';
        if (length + 1 > kQualifierBuffer - used) break;
        std::memcpy(buffer + used, word, length);
        buffer[used + length] = '\0';
        used += length + 1;
        ++words;
    }
    return words;
}

}  // namespace

StatusCode QualifierSearch(MVSInstance *instance, const Dictionary &dictionary, const char *text, uint8_t edits) {
    SearchState &state = *instance->work;
    state.qualifierMatches.Clear();
    std::memset(state.qualifierWords, 0, sizeof state.qualifierWords);
    state.qualifierWordCount = FillQualifierWords(dictionary.qualifierMap, text, state.qualifierWords);
    state.queue.Clear();
    state.queueRead = 0;
    state.queueGrowth = kQualifierQueueGrowth;
    state.walkFirstItem = 0;
    StatusCode status = KT_OK;
    bool queued = false;
    const char *word = reinterpret_cast<const char *>(state.qualifierWords);
    for (uint32_t n = 0; n < state.qualifierWordCount && status == KT_OK; ++n) {
        const size_t stored = std::strlen(word);
        // The walk matches a word up to its first blank (a kept fraction
        // is not searched).
        const size_t length = std::strcspn(word, " ");
        if (length != 0 && !(length == 1 && word[0] == '*')) {
            const uint8_t flags = word[length - 1] == '*' ? kNodeFinalStar : 0;
            status = PushSearchNode(instance, 0, PackNodeState(static_cast<uint8_t>(n), static_cast<uint8_t>(length),
                                                               edits, flags));
            queued = true;
        }
        word += stored + 1;
    }
    if (status == KT_OK && queued) {
        state.qualifierMode = true;
        status = WalkTrie(instance, *dictionary.qualifierTrie);
        state.qualifierMode = false;
    }
    state.queue.Clear();
    state.queueRead = 0;
    return status;
}

}  // namespace kt::mvs
