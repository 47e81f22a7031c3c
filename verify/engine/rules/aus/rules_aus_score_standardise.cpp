// Australian text standardisation for the rule text tests: premise
// designator words, the certified punctuation classes and the
// non-certified SAINT/MOUNT/PORT contraction, and the expansion of one
// locality abbreviation. Every function edits its texts in place and never
// makes a text longer, except the expansion, which stays within its buffer.
#include <array>
#include <cstring>
#include <string_view>

#include "kt_string.h"
#include "verify/client/country/vrc_aus_locality_words.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/rules/aus/rules_aus_score_text.h"

namespace kt::engine {

namespace {

constexpr std::array<std::string_view, 3> kAusStdFlatWords{"FLAT", "UNIT", "APARTMENT"};
constexpr std::array<std::string_view, 2> kAusStdFloorWords{"FLOOR", "LEVEL"};
// Characters a premise text may start or end with beside letters and digits.
constexpr std::string_view kAusStdPremiseKeep = "&'-./";
// The last stage at which the input premise text is trimmed to them.
constexpr uint32_t kAusStdLastTrimStage = 3;

// Non-certified contractions, tried in this order.
struct AusStdContraction {
    std::string_view full;
    std::string_view shortForm;
};
constexpr std::array<AusStdContraction, 3> kAusStdContractions{
    {{"SAINT", "ST"}, {"MOUNT", "MT"}, {"PORT", "PT"}}};


// The longest text the expansion keeps behind an expanded prefix.
constexpr size_t kAusStdExpandRest = 127;

bool AusStdStartsWith(const char *text, std::string_view word) {
    return std::strlen(text) >= word.size() && _StrNICmp(text, word.data(), word.size()) == 0;
}

// Removes the first of the words that starts the text followed by a blank
// (with that blank); at most one word goes.
void AusStdDropLeadingWord(char *text, const std::string_view *words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];
        if (AusStdStartsWith(text, word) && text[word.size()] == ' ') {
            std::memmove(text, text + word.size() + 1, std::strlen(text + word.size() + 1) + 1);
            return;
        }
    }
}

bool AusStdPremiseKept(const char *p) {
    return AusTextIsAlnum(*p) || AusTextInClass(kAusStdPremiseKeep, *p);
}

// Cuts the text to the span from its first to its last kept character; a
// text without any kept character stays as it is.
void AusStdTrimPremiseInput(char *text) {
    const size_t length = std::strlen(text);
    size_t first = 0;
    while (first < length && !AusStdPremiseKept(text + first)) ++first;
    if (first == length) return;
    size_t end = length;
    while (end > first && !AusStdPremiseKept(text + end - 1)) --end;
    std::memmove(text, text + first, end - first);
    text[end - first] = '\0';
}

// The certified class form: letters and digits kept; a run of blanks
// becomes one '_' before a letter, a digit or the end and vanishes before
// anything else; a class character stays and swallows the blanks after
// it; any other character becomes '_' and swallows the blanks after it.
void AusStdClassForm(char *text, std::string_view cls) {
    char *out = text;
    const char *p = text;
    while (*p != '\0') {
        if (*p == ' ') {
            while (*p == ' ') ++p;
            if (*p == '\0' || AusTextIsAlnum(*p)) *out++ = '_';
            continue;
        }
        if (AusTextIsAlnum(*p)) {
            *out++ = *p++;
            continue;
        }
        *out++ = AusTextInClass(cls, *p) ? *p : '_';
        ++p;
        while (*p == ' ') ++p;
    }
    *out = '\0';
}

// The non-certified form: in every blank-separated word a leading SAINT,
// MOUNT or PORT followed by the word's end or by a character that is no
// letter or digit is contracted.
void AusStdContract(char *text) {
    char *out = text;
    const char *p = text;
    bool wordStart = true;
    while (*p != '\0') {
        if (wordStart && *p != ' ') {
            for (const AusStdContraction &c : kAusStdContractions) {
                if (!AusStdStartsWith(p, c.full)) continue;
                const char next = p[c.full.size()];
                if (next != '\0' && AusTextIsAlnum(next)) continue;
                std::memcpy(out, c.shortForm.data(), c.shortForm.size());
                out += c.shortForm.size();
                p += c.full.size();
                break;
            }
            wordStart = false;
            continue;
        }
        wordStart = *p == ' ';
        *out++ = *p++;
    }
    *out = '\0';
}

void AusStdOne(uint32_t certified, char *text, std::string_view cls) {
    if (text == nullptr) return;
    if (certified != 0) {
        AusStdClassForm(text, cls);
    } else {
        AusStdContract(text);
    }
}

}  // namespace

void StandardiseAUSPrems(char *dataText, char *inputText, uint32_t level, uint32_t tag, uint32_t stage) {
    if (dataText == nullptr || inputText == nullptr) return;
    if (level == 3 && tag == 0) {
        AusStdDropLeadingWord(dataText, kAusStdFlatWords.data(), kAusStdFlatWords.size());
        AusStdDropLeadingWord(inputText, kAusStdFlatWords.data(), kAusStdFlatWords.size());
    } else if (level == 3 && tag == 1) {
        AusStdDropLeadingWord(inputText, kAusStdFlatWords.data(), kAusStdFlatWords.size());
    } else if (level == 2 && tag == 0) {
        AusStdDropLeadingWord(dataText, kAusStdFloorWords.data(), kAusStdFloorWords.size());
        AusStdDropLeadingWord(inputText, kAusStdFloorWords.data(), kAusStdFloorWords.size());
    }
    if (stage <= kAusStdLastTrimStage) AusStdTrimPremiseInput(inputText);
}

void StandardiseAUSStreetNames(uint32_t certified, char *dataText, char *inputText) {
    AusStdOne(certified, dataText, kAusStreetClass);
    AusStdOne(certified, inputText, kAusStreetClass);
}

void StandardiseAUSLocalities(uint32_t certified, char *dataText, char *inputText) {
    AusStdOne(certified, dataText, kAusLocalityClass);
    AusStdOne(certified, inputText, kAusLocalityClass);
}

void StandardiseAUSLocality(uint32_t certified, char *text) { AusStdOne(certified, text, kAusLocalityClass); }

uint32_t ExpandAUSLocPrefixSuffix(char *text, size_t size) {
    if (text == nullptr || size == 0) return 0;
    KTStrTrim(text, text);
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    for (const kt::vrc::AusLocalityWordForms &entry : kt::vrc::kAusLocalityWordForms) {
        const std::string_view abbreviation = entry.shortForm;
        if (abbreviation.size() + 1 >= length) continue;
        if (AusStdStartsWith(text, abbreviation) && text[abbreviation.size()] == ' ') {
            char rest[kAusStdExpandRest + 1];
            KTStrCpyMax(rest, text + abbreviation.size() + 1, sizeof rest);
            KTStrCpyMax(text, entry.full.data(), size);
            KTStrCatMax(text, " ", size);
            KTStrCatMax(text, rest, size);
            return 1;
        }
        const size_t at = length - abbreviation.size();
        if (text[at - 1] == ' ' && _StrNICmp(text + at, abbreviation.data(), abbreviation.size()) == 0) {
            text[at] = '\0';
            KTStrCatMax(text, entry.full.data(), size);
            return 1;
        }
    }
    return 0;
}

bool AusLocalityWordsAbbreviated(std::string_view a, std::string_view b) {
    auto same = [](std::string_view x, std::string_view y) {
        return x.size() == y.size() && _StrNICmp(x.data(), y.data(), x.size()) == 0;
    };
    for (const kt::vrc::AusLocalityWordForms &entry : kt::vrc::kAusLocalityWordForms)
        if ((same(a, entry.full) && same(b, entry.shortForm)) || (same(a, entry.shortForm) && same(b, entry.full)))
            return true;
    return false;
}

}  // namespace kt::engine
