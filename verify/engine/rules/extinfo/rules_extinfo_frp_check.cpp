// The stop words of retained French text: a street descriptor or a filter
// word ends the text that a RetainUnused rule keeps.
#include <algorithm>
#include <cstring>

#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"

namespace kt::engine {

namespace {

// Scans a text word by word and cuts it at the first stop word. FRPRetainCheck copies each
// blank-separated word into a local buffer, and FrpStopWord looks it up in three lists, the fuzzy
// one only if it has distances.
constexpr size_t kFrpWordSize = 256;

bool FrpStopWord(const EngineInstance *instance, const char *word) {
    const EngineWordSettings &words = instance->words;
    if (SeekResource(words.streetDescPost.count, words.streetDescPost.words, word) != 0) return true;
    if (SeekResource(words.serverFilters.count, words.serverFilters.words, word) != 0) return true;
    const FuzzyResourceWordList &fuzzy = words.streetDescFuzzy;
    return fuzzy.distances != nullptr &&
           SeekResourceFuzzy(fuzzy.list.count, fuzzy.list.words, fuzzy.distances, word) != 0;
}

}  // namespace

// The end pointer is both input and result: on 1 it has moved to the stop word's first character,
// on 0 it is unchanged. If RUE is a stop word, "BAT A RUE" ends at offset 6, keeping the blank
// before it.
uint32_t FRPRetainCheck(EngineInstance *instance, const char *start, const char **end) {
    if (instance == nullptr || start == nullptr || end == nullptr || *end == nullptr) return 0;
    const char *at = start;
    while (at < *end) {
        while (at < *end && *at == ' ') ++at;
        if (at >= *end) break;
        const char *wordEnd = at;
        while (wordEnd < *end && *wordEnd != ' ' && *wordEnd != '\0') ++wordEnd;
        char word[kFrpWordSize];
        // Longer words are looked up by their first 255 bytes.
        const size_t n = std::min<size_t>(static_cast<size_t>(wordEnd - at), sizeof word - 1);
        std::memcpy(word, at, n);
        word[n] = '\0';
        if (FrpStopWord(instance, word)) {
            *end = at;
            return 1;
        }
        // This reads the character at the end pointer when the last word reaches it, so that
        // position must be readable.
        if (*wordEnd == '\0') break;
        at = wordEnd;
    }
    return 0;
}

}  // namespace kt::engine
