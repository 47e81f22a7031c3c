// The input text an Australian exact-text check or item constraint compares
// with the data: a street or locality typed in its standard form is no
// correction. A street tag holds the name and the type as sub-items
// ("JAMES", "STREET"); a type typed as one of its declared forms ("ST" for
// "STREET") takes the data's form, and a full stop that ends a typed word
// ("ST.", "WOLLONGONG.") is the line's punctuation, not part of the name.
// Everything else (a misspelt name or type) stays as typed, so that the
// rules still see a correction.
#include <cstring>
#include <string>

#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

namespace {

constexpr uint32_t kAusRuleTextStreet = 3;
constexpr uint32_t kAusRuleTextPlace = 6;
constexpr size_t kAusRuleTextTextSize = 128;

std::string AusRuleTextUpper(std::string text) {
    for (char &c : text) c = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
    return text;
}

// The text without blanks at either end and without the full stops that
// end its words.
std::string AusRuleTextWithoutStops(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool endsWord = i + 1 == text.size() || text[i + 1] == ' ';
        if (text[i] == '.' && endsWord && i > 0 && text[i - 1] != ' ') continue;
        out += text[i];
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The equivalence class of a word when one declared form takes all of it.
uint64_t AusRuleTextFormClass(EngineInstance *instance, const std::string &word) {
    if (word.empty() || word.find(' ') != std::string::npos) return 0;
    const char *cursor = word.c_str();
    EquivResult result{};
    if (GetEquivalence(instance, nullptr, &cursor, &result, 1, 1, 0) != KT_OK) return 0;
    if (cursor != word.c_str() + word.size() - 1) return 0;
    return result.equivClass;
}

}  // namespace

void AusRuleInputText(EngineInstance *instance, const LLD *lld, const MapEntry *map, uint32_t mapCount,
                      const MapElement &element, char *input, size_t size) {
    if (instance == nullptr || lld == nullptr || input == nullptr || size == 0) return;
    const bool street = element.objectCode == kAusRuleTextStreet && element.level == 0 && element.tag == 0;
    const bool locality = element.objectCode == kAusRuleTextPlace && element.level == 1;
    if (!street && !locality) return;
    std::string text;
    bool bySubItem = street && IsAnyInstance(element.instance);
    for (uint32_t i = 0; i < mapCount && map != nullptr && bySubItem; ++i)
        if (map[i].objectCode == element.objectCode && map[i].level == element.level && map[i].tag == element.tag &&
            IsAnyInstance(map[i].instance))
            bySubItem = false;
    if (bySubItem) {
        // Sub-item by sub-item: a sub-item typed as a declared form of the
        // data's takes the data's form.
        for (uint32_t sub = 0; sub <= kLastInstance; ++sub) {
            char data[kAusRuleTextTextSize] = {};
            char typed[kAusRuleTextTextSize] = {};
            const MapElement one{element.objectCode, element.level, element.tag, sub};
            if (FindInMap(instance, map, mapCount, one, typed, sizeof typed, nullptr, nullptr) == 0) continue;
            std::string word = AusRuleTextWithoutStops(AusRuleTextUpper(typed));
            if (FindInData(lld, element.objectCode, element.level, element.tag, sub, data, sizeof data, 0) != 0 &&
                data[0] != '\0') {
                const std::string form = AusRuleTextUpper(data);
                const uint64_t typedClass = AusRuleTextFormClass(instance, word);
                if (typedClass != 0 && typedClass == AusRuleTextFormClass(instance, form)) word = form;
            }
            if (word.empty()) continue;
            if (!text.empty()) text += ' ';
            text += word;
        }
    } else {
        text = AusRuleTextWithoutStops(input);
    }
    if (text.empty()) return;
    KTStrCpyMax(input, text.c_str(), size);
}

}  // namespace kt::engine
