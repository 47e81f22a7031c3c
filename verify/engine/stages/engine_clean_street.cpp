// The clean street text of a token (a street joined with its descriptor
// component, or cut after its descriptor or its premise number), the
// country's cleaning of street texts and the cleaning of place texts.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "kt_string.h"
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

namespace {

// The postcode bit of a token's object pattern.
constexpr uint64_t kCleanPatternPostcode = 0x10;

// One word of a text: where it starts and ends (one past).
struct CleanWord {
    size_t start;
    size_t end;
};

// The blank-separated words of a text (at most kEngineWords).
struct CleanWords {
    CleanWord words[kEngineWords];
    size_t count = 0;

    explicit CleanWords(const char *text) {
        size_t i = 0;
        while (text[i] != '\0' && count < kEngineWords) {
            while (kt::vrh::VrhIsSpace(text[i])) ++i;
            if (text[i] == '\0') break;
            const size_t start = i;
            while (text[i] != '\0' && !kt::vrh::VrhIsSpace(text[i])) ++i;
            words[count++] = {start, i};
        }
    }
};

// A word as a terminated copy (cut to the text size).
struct CleanWordText {
    char text[kEngineTextSize];
    CleanWordText(const char *source, CleanWord word) {
        const size_t n = std::min(word.end - word.start, sizeof text - 1);
        std::memcpy(text, source + word.start, n);
        text[n] = '\0';
    }
};

uint32_t CleanLetters(std::string_view text) {
    return static_cast<uint32_t>(std::count_if(text.begin(), text.end(), kt::vrh::VrhIsLetter));
}

void CleanTrimEnd(char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && kt::vrh::VrhIsSpace(text[n - 1])) --n;
    text[n] = '\0';
}

// Removes text[from, to) in place.
void CleanErase(char *text, size_t from, size_t to) {
    std::memmove(text + from, text + to, std::strlen(text + to) + 1);
}

// Removes a leading two-letter word (any case) that a blank follows, with
// the blanks after it.
void CleanDropLeading(char *text, const char *word) {
    if (_StrNICmp(text, word, 2) != 0 || !kt::vrh::VrhIsSpace(text[2])) return;
    size_t to = 2;
    while (kt::vrh::VrhIsSpace(text[to])) ++to;
    CleanErase(text, 0, to);
}

void CleanCopy(char (&out)[kEngineTextSize], const char *text) {
    const size_t n = strnlen(text, sizeof out - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

void CleanGbr(char *text) {
    CleanDropLeading(text, "NO");
    // Leading words with fewer than two letters go; the last word stays.
    const CleanWords words(text);
    size_t first = 0;
    while (first + 1 < words.count &&
           CleanLetters(std::string_view(text + words.words[first].start,
                                         words.words[first].end - words.words[first].start)) < 2)
        ++first;
    if (first > 0) CleanErase(text, 0, words.words[first].start);
}

void CleanDeu(const EngineInstance *instance, char *text) {
    // (a) Trailing words with fewer than two letters go; the first stays.
    {
        const CleanWords words(text);
        size_t last = words.count;
        while (last > 1 && CleanLetters(std::string_view(text + words.words[last - 1].start,
                                                         words.words[last - 1].end - words.words[last - 1].start)) < 2)
            --last;
        if (last > 0 && last < words.count) text[words.words[last - 1].end] = '\0';
    }
    // (b) Street prepositions go: inside with the blanks after them, at the
    // end with the blanks before them.
    const ResourceWordList &preps = instance->words.streetPrepositions;
    for (bool removed = true; removed && preps.words != nullptr;) {
        removed = false;
        const CleanWords words(text);
        for (size_t w = 0; w < words.count; ++w) {
            const CleanWordText word(text, words.words[w]);
            if (SeekResource(preps.count, preps.words, word.text) == 0) continue;
            if (w + 1 < words.count) {
                CleanErase(text, words.words[w].start, words.words[w + 1].start);
            } else {
                text[words.words[w].start] = '\0';
                CleanTrimEnd(text);
            }
            removed = true;
            break;
        }
    }
    // (c) A street descriptor that ends the text (not starting it) is cut off.
    const ResourceWordList &desc = instance->settings.streetDescSearch;
    if (desc.words == nullptr) return;
    const char *at = EndsWithResourceAt(desc.count, desc.words, text);
    if (at == nullptr || at == text) return;
    char *cut = text + (at - text);
    if (cut[-1] == '-') {
        cut[-1] = '\0';
    } else if (kt::vrh::VrhIsSpace(cut[-1])) {
        *cut = '\0';
        CleanTrimEnd(text);
    } else {
        *cut = '\0';
    }
}

void CleanUsa(const EngineInstance *instance, char *text) {
    const ResourceWordList &list = instance->words.cleanStreet;
    if (list.words == nullptr) return;
    const CleanWords words(text);
    for (size_t w = 0; w < words.count; ++w) {
        CleanWordText word(text, words.words[w]);
        bool numbered = false;
        if (word.text[0] == '#') {
            word.text[1] = '\0';
            numbered = true;
        } else {
            for (char *p = word.text; *p != '\0'; ++p) {
                if (kt::vrh::VrhIsDigit(*p)) {
                    *p = '\0';
                    numbered = true;
                    break;
                }
            }
        }
        if (SeekResource(list.count, list.words, word.text) == 0) continue;
        bool ends = numbered;
        if (!ends && w + 1 < words.count) {
            const CleanWord next = words.words[w + 1];
            const std::string_view nextText(text + next.start, next.end - next.start);
            const bool oneLetterRest = w + 2 == words.count && nextText.size() == 1 && kt::vrh::VrhIsLetter(nextText[0]);
            const bool nextNumbered = std::any_of(nextText.begin(), nextText.end(), kt::vrh::VrhIsDigit);
            ends = oneLetterRest || nextNumbered;
        }
        if (!ends) continue;
        if (w > 0) {
            text[words.words[w].start] = '\0';
            CleanTrimEnd(text);
        }
        return;
    }
}

void CleanFrx(char *text) {
    const size_t n = std::strlen(text);
    if (n <= 4) return;
    for (size_t i = 0; i + 5 <= n; ++i) {
        if (_StrNICmp(text + i, "CEDEX", 5) == 0) {
            text[i] = '\0';
            CleanTrimEnd(text);
            return;
        }
    }
}

bool CleanIsDescriptor(const EngineInstance *instance, const char *word) {
    const ResourceWordList &list = instance->settings.streetDescSearch;
    return IsResourceWord(list.count, list.words, word);
}

// Joins a lone descriptor component with the street before it.
bool CleanJoinPrevious(EngineInstance *instance, EngineToken *tokens, uint32_t index) {
    EngineToken &token = tokens[index];
    const ResourceWordList &desc = instance->settings.streetDescSearch;
    if (index == 0 || (token.objectBits & 0x3) == 0 || desc.words == nullptr ||
        SeekResource(desc.count, desc.words, token.text) == 0 ||
        ContainsPremFormsOnly(instance, tokens[index - 1].dictSearchText))
        return false;
    char joined[2 * kEngineTextSize + 1];
    std::strcpy(joined, tokens[index - 1].dictSearchText);
    std::strcat(joined, " ");
    std::strcat(joined, token.dictSearchText);
    CleanCopy(token.cleanStreet, joined);
    return true;
}

// The street text cut after its descriptor (GBR).
bool CleanAfterDescriptor(const EngineInstance *instance, EngineToken &token) {
    const char *text = token.dictSearchText;
    const CleanWords words(text);
    bool marked = false;
    for (size_t w = 1; w < words.count; ++w) {
        const CleanWordText word(text, words.words[w]);
        if (!CleanIsDescriptor(instance, word.text)) continue;
        if (w + 1 == words.count) {
            marked = false;
        } else {
            marked = true;
            char cut[kEngineTextSize];
            CleanCopy(cut, text);
            cut[words.words[w].end] = '\0';
            CleanCopy(token.cleanStreet, cut);
        }
    }
    return marked;
}

// The street text after its premise numbers.
bool CleanAfterPremise(const EngineInstance *instance, EngineToken &token) {
    const char *text = token.dictSearchText;
    const CleanWords words(text);
    const ResourceWordList &forms = instance->settings.premSearchForms;
    size_t w = 0;
    while (w + 1 < words.count) {
        const CleanWordText word(text, words.words[w]);
        if (!ContainsPremFormsOnly(instance, word.text) ||
            (forms.words != nullptr && SeekResource(forms.count, forms.words, word.text) != 0))
            break;
        ++w;
    }
    bool marked = false;
    for (++w; w < words.count; ++w) {
        const CleanWordText word(text, words.words[w]);
        if (!ContainsPremFormsOnly(instance, word.text)) continue;
        if (w + 1 == words.count) {
            marked = false;
        } else {
            marked = true;
            char rest[kEngineTextSize];
            CleanCopy(rest, text + words.words[w + 1].start);
            CleanCopy(token.cleanStreet, rest);
        }
    }
    return marked;
}

}  // namespace

void CleanCountryStreet(const EngineInstance *instance, char *text) {
    if (instance == nullptr || text == nullptr) return;
    switch (instance->settings.country) {
        case kCountryGbr: CleanGbr(text); break;
        case kCountryDeu: CleanDeu(instance, text); break;
        case kCountryUsa: CleanUsa(instance, text); break;
        case kCountryFrx: CleanFrx(text); break;
        default: break;
    }
}

void CleanStreet(EngineInstance *instance, EngineToken *tokens, uint32_t index, uint32_t *counter) {
    if (instance == nullptr || tokens == nullptr) return;
    EngineToken &token = tokens[index];
    const uint32_t country = instance->settings.country;
    bool marked = token.cleanStreetMade != 0;
    if (!marked && (country == kCountryGbr || country == kCountrySgp || country == kCountrySgf)) {
        marked = CleanJoinPrevious(instance, tokens, index);
        if (!marked && country == kCountryGbr) marked = CleanAfterDescriptor(instance, token);
        if (!marked) marked = CleanAfterPremise(instance, token);
        if (marked && counter != nullptr) ++*counter;
    }
    token.cleanStreetMade = marked ? 1 : 0;
    // A token that may hold a postcode keeps its text: the British rule that
    // drops leading words of fewer than two letters (house numbers) would
    // cut a one-letter area's outward code ("E1 1AA" to "1AA"), as the
    // making of the search text keeps a postcode's leading number.
    const bool postcode = country == kCountryGbr && (token.objectBits & kCleanPatternPostcode) != 0;
    if (!postcode) CleanCountryStreet(instance, token.dictSearchText);
    if (marked) CleanCountryStreet(instance, token.cleanStreet);
}

void CleanPlace(uint32_t country, char *text) {
    if (text == nullptr) return;
    if (country == kCountryFrx) {
        char *out = text;
        for (const char *p = text; *p != '\0'; ++p)
            if (kt::vrh::VrhIsLetterOrDigit(*p) || kt::vrh::VrhIsSpace(*p)) *out++ = *p;
        *out = '\0';
    } else if (country == kCountryGbr) {
        CleanDropLeading(text, "NR");
    }
}

}  // namespace kt::engine
