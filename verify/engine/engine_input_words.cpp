// Word tests of the input texts: list words after a leading house number,
// letters and digits in a text, street descriptors, premise forms, and the
// test whether a text holds nothing but premise forms.
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/engine_input_words.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

namespace {

const char *InputWordsSkipBlanks(const char *p) {
    while (kt::vrh::VrhIsSpace(*p)) ++p;
    return p;
}

// One blank-separated word of a text, as a terminated copy cut to the
// engine's text size.
struct InputWord {
    char text[kEngineTextSize];
};

// Calls test(word) for each word of the text until it answers true; whether
// one did. A null text has no words.
template <typename Test>
bool InputWordsAny(const char *text, Test test) {
    if (text == nullptr) return false;
    const char *p = InputWordsSkipBlanks(text);
    while (*p != '\0') {
        const char *end = p;
        while (*end != '\0' && !kt::vrh::VrhIsSpace(*end)) ++end;
        InputWord word;
        const size_t n = std::min(static_cast<size_t>(end - p), sizeof word.text - 1);
        std::memcpy(word.text, p, n);
        word.text[n] = '\0';
        if (test(word.text)) return true;
        p = InputWordsSkipBlanks(end);
    }
    return false;
}

// A range-character setting up to its terminator (or its buffer's end).
std::string_view InputWordsBounded(const char (&chars)[kEngineTextSize]) {
    return std::string_view(chars, strnlen(chars, kEngineTextSize));
}

struct InputWordsCounts {
    uint32_t letters = 0;
    uint32_t digits = 0;
};

InputWordsCounts InputWordsCount(std::string_view text) {
    InputWordsCounts counts;
    for (const char ch : text) {
        if (kt::vrh::VrhIsLetter(ch)) ++counts.letters;
        if (kt::vrh::VrhIsDigit(ch)) ++counts.digits;
    }
    return counts;
}

// The premise-forms-only test of one word: the forms list, the range
// characters and, for USA, how many checked texts held a letter so far.
struct InputWordsPremiseCheck {
    const ResourceWordList &forms;
    std::string_view baseRangeChars;
    std::string_view userRangeChars;
    bool usa;
    uint32_t textsWithLetter = 0;

    // Whether one checked text (a part of a word, or a whole word) passes.
    bool CheckedTextPasses(std::string_view text) {
        const InputWordsCounts counts = InputWordsCount(text);
        if (counts.letters >= 2) return false;
        if (counts.letters == 1 && text.size() > 1 && counts.digits == 0) return false;
        if (counts.letters > 0 && usa && ++textsWithLetter >= 2) return false;
        return true;
    }

    // The first character of the range characters other than '-' and '/'
    // that occurs in the text; npos when none does.
    static size_t FirstRangeChar(std::string_view text, std::string_view rangeChars) {
        for (const char c : rangeChars) {
            if (c == '-' || c == '/') continue;
            const size_t at = text.find(c);
            if (at != std::string_view::npos) return at;
        }
        return std::string_view::npos;
    }

    // Where the text is cut next: the first '-', else the first '/', else a
    // base range character, else a user range character.
    size_t NextCut(std::string_view text) const {
        size_t at = text.find('-');
        if (at == std::string_view::npos) at = text.find('/');
        if (at == std::string_view::npos) at = FirstRangeChar(text, baseRangeChars);
        if (at == std::string_view::npos) at = FirstRangeChar(text, userRangeChars);
        return at;
    }

    bool WordPasses(const char *word) {
        if (IsResourceWord(forms.count, forms.words, word)) return true;
        std::string_view rest(word);
        for (size_t cut = NextCut(rest); cut != std::string_view::npos; cut = NextCut(rest)) {
            if (!CheckedTextPasses(rest.substr(0, cut))) return false;
            rest.remove_prefix(cut + 1);
        }
        // The whole word is checked too, so that letters spread over its
        // parts count together (12A-14B fails).
        return CheckedTextPasses(word);
    }
};

}  // namespace

bool IsResourceWord(uint64_t count, const char *const *words, const char *word) {
    if (words == nullptr || word == nullptr) return false;
    const char *p = InputWordsSkipBlanks(word);
    const char *rest = nullptr;
    int32_t value = 0;
    char letter = 0;
    int single = 0;
    if (NumAlpha(p, &rest, &value, &letter, &single) != 0 && single != 0) {
        // rest is already after the one letter.
    } else if (Num(p, &rest, &value) == 0) {
        rest = nullptr;
    }
    if (rest != nullptr && SeekResource(count, words, rest) != 0) return true;
    return SeekResource(count, words, p) != 0;
}

bool TwoAlpha(const char *text) {
    return InputWordsAny(text, [](const char *word) { return InputWordsCount(word).letters >= 2; });
}

bool IsNumeric(const char *text) {
    return InputWordsAny(text, [](const char *word) { return InputWordsCount(word).digits > 0; });
}

bool ContainsStreetDesc(const EngineInstance *instance, const char *text) {
    if (instance == nullptr) return false;
    const ResourceWordList &list = instance->settings.streetDescSearch;
    if (instance->settings.country == kCountryDeu) {
        return InputWordsAny(text, [&list](const char *word) {
            return EndsWithResourceAt(list.count, list.words, word) != nullptr;
        });
    }
    return InputWordsAny(text, [&list](const char *word) { return IsResourceWord(list.count, list.words, word); });
}

bool ContainsTextualPremForm(const EngineInstance *instance, const char *text) {
    if (instance == nullptr) return false;
    const ResourceWordList &list = instance->settings.premSearchForms;
    return InputWordsAny(text, [&list](const char *word) { return IsResourceWord(list.count, list.words, word); });
}

bool ContainsPremForm(const EngineInstance *instance, const char *text) {
    if (instance == nullptr) return false;
    const ResourceWordList &forms = instance->settings.premSearchForms;
    const bool deu = instance->settings.country == kCountryDeu;
    // Whether what follows a leading number ends it as a premise number.
    const auto endsNumber = [&forms, deu](const char *rest) {
        const char next = *rest;
        if (next == '\0' || next == '-' || next == '/' || (deu && next == '+')) return true;
        return forms.words != nullptr && SeekResource(forms.count, forms.words, rest) != 0;
    };
    return InputWordsAny(text, [&forms, &endsNumber](const char *word) {
        if (kt::vrh::VrhIsDigit(*word)) {
            const char *p = word;
            while (kt::vrh::VrhIsDigit(*p)) ++p;
            if (endsNumber(p)) return true;
            if (kt::vrh::VrhIsLetter(*p) && endsNumber(p + 1)) return true;
        }
        return forms.words != nullptr && SeekResource(forms.count, forms.words, word) != 0;
    });
}

bool ContainsPremFormsOnly(const EngineInstance *instance, const char *text) {
    if (instance == nullptr || text == nullptr) return false;
    const EngineSettings &settings = instance->settings;
    InputWordsPremiseCheck check{settings.premSearchForms, InputWordsBounded(settings.baseRangeChars),
                                 InputWordsBounded(settings.userRangeChars), settings.country == kCountryUsa};
    // Every word passes when no word fails (so a text without words passes).
    return !InputWordsAny(text, [&check](const char *word) { return !check.WordPasses(word); });
}

}  // namespace kt::engine
