// Singapore: typed street words that a candidate's street does not hold.
#include "verify/engine/engine_country_result_hooks.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "verify/engine/engine_input_words.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/scoring/engine_street_typo.h"

namespace kt::engine {
namespace {

constexpr uint32_t kSgpPremiseObject = 0;
constexpr uint32_t kSgpStreetObject = 3;
// A typed word this many edits or fewer from a word of the street is the
// word mistyped; a long word may hold two.
constexpr uint32_t kSgpStreetWordTypo = 1;
constexpr uint32_t kSgpStreetLongWordTypo = 2;
constexpr size_t kSgpStreetLongWord = 8;

bool SgpWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u >= 0x80;
}

char SgpUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> SgpNameWords(const std::string &name) {
    std::istringstream in(name);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// What covers each character of a token: 0 nothing, 1 the street only,
// 2 another element.
std::vector<uint8_t> SgpCoverage(size_t length, uint32_t tokenIndex, const MapEntry *map, uint32_t mapCount) {
    std::vector<uint8_t> covered(length, 0);
    for (uint32_t i = 0; i < mapCount; ++i) {
        if (map[i].token != tokenIndex || map[i].first < 0 || map[i].last < map[i].first) continue;
        const uint8_t mark = map[i].objectCode == kSgpStreetObject ? 1 : 2;
        for (size_t c = static_cast<size_t>(map[i].first); c <= static_cast<size_t>(map[i].last) && c < length; ++c)
            if (covered[c] < mark) covered[c] = mark;
    }
    return covered;
}

// Whether the word (as typed, at text) is a street descriptor of the
// country (AVE, ST, ROAD).
bool SgpDescriptor(const EngineInstance &instance, const char *text, size_t length) {
    const ResourceWordList &list = instance.settings.streetDescSearch;
    if (list.words == nullptr || list.count == 0) return false;
    uint32_t index = 0, found = 0;
    return ScanResources(list.count, list.words, text, static_cast<uint32_t>(length), &index, &found, 0) != 0 &&
           found == length;
}

// Whether the word is a premise form of the country (BLK, BLOCK): it
// belongs to the block, whether or not the block was matched.
bool SgpPremiseForm(const EngineInstance &instance, const std::string &word) {
    const ResourceWordList &forms = instance.settings.premSearchForms;
    return forms.words != nullptr && forms.count != 0 && IsResourceWord(forms.count, forms.words, word.c_str());
}

// Whether typed is an abbreviation of word: its first letter, then the
// rest of its letters in order (AVE and RD for AVENUE and ROAD).
bool SgpAbbreviates(const std::string &typed, const std::string &word) {
    if (typed.empty() || word.empty() || typed[0] != word[0]) return false;
    size_t at = 1;
    for (size_t c = 1; c < word.size() && at < typed.size(); ++c)
        if (word[c] == typed[at]) ++at;
    return at == typed.size();
}

// One word of a token: where it lies, what covers it, its text.
struct SgpTypedWord {
    size_t start;
    size_t end;
    bool digit;
    uint8_t mark;
    std::string text;  // upper case
};

std::vector<SgpTypedWord> SgpTokenWords(const EngineToken &token, const std::vector<uint8_t> &covered) {
    const size_t length = covered.size();
    std::vector<SgpTypedWord> words;
    for (size_t at = 0; at < length;) {
        if (!SgpWordChar(token.text[at])) {
            ++at;
            continue;
        }
        SgpTypedWord word{at, at, false, 0, {}};
        for (; at < length && SgpWordChar(token.text[at]); ++at) {
            word.digit = word.digit || (token.text[at] >= '0' && token.text[at] <= '9');
            if (covered[at] > word.mark) word.mark = covered[at];
            word.text += SgpUpper(token.text[at]);
        }
        word.end = at;
        words.push_back(std::move(word));
    }
    return words;
}

// Whether the typed word is the street's word: equal, mistyped (at most
// one edit, two in a long word), or a descriptor that abbreviates it.
bool SgpWordHeld(const std::string &typed, bool descriptor, const std::string &name) {
    const uint32_t typos = typed.size() >= kSgpStreetLongWord ? kSgpStreetLongWordTypo : kSgpStreetWordTypo;
    return StreetTypoEdits(typed.c_str(), name.c_str()) <= typos || (descriptor && SgpAbbreviates(typed, name));
}

// Whether a typed word of the token's street phrase shows another street:
// a word that no other element took and that is no word of the street
// (SgpWordHeld; a descriptor only where the street's match spans it). The
// street phrase runs from after the first number of the token (the block;
// a building's name comes before it) to the end of the token; where every
// word of the street's name is typed in it, only to its last word that the
// street's match covers or that is a descriptor (a building's name may
// follow a street typed whole).
bool SgpTokenLeavesWords(const EngineInstance &instance, uint32_t tokenIndex, const MapEntry *map, uint32_t mapCount,
                         const std::vector<std::string> &nameWords) {
    const EngineToken &token = instance.input.address.records[tokenIndex];
    const size_t length = strnlen(token.text, kEngineTextSize - 1);
    const std::vector<SgpTypedWord> words = SgpTokenWords(token, SgpCoverage(length, tokenIndex, map, mapCount));
    std::vector<bool> descriptor(words.size());
    for (size_t w = 0; w < words.size(); ++w)
        descriptor[w] = SgpDescriptor(instance, token.text + words[w].start, words[w].end - words[w].start);
    size_t from = 0;
    for (size_t w = 0; w < words.size() && from == 0; ++w)
        if (words[w].digit) from = w + 1;
    bool whole = true;
    for (const std::string &name : nameWords) {
        bool typed = false;
        for (size_t w = from; w < words.size() && !typed; ++w)
            typed = SgpWordHeld(words[w].text, descriptor[w] && words[w].mark == 1, name);
        whole = whole && typed;
    }
    size_t to = words.size();
    if (whole) {
        to = from;
        for (size_t w = from; w < words.size(); ++w)
            if (words[w].mark == 1 || descriptor[w]) to = w + 1;
    }
    for (size_t w = from; w < to; ++w) {
        const SgpTypedWord &word = words[w];
        if (word.digit || word.mark == 2 || word.text.size() < 2 || SgpPremiseForm(instance, word.text)) continue;
        bool held = false;
        for (const std::string &name : nameWords)
            held = held || SgpWordHeld(word.text, descriptor[w] && word.mark == 1, name);
        if (!held) return true;
    }
    return false;
}

}  // namespace

bool SgpStreetLeavesTypedWords(const EngineInstance *instance, const LLD *lld, const MapEntry *map,
                               uint32_t mapCount) {
    if (instance == nullptr || map == nullptr) return false;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return false;
    const std::vector<std::string> nameWords = SgpNameWords(StreetTypoName(lld));
    if (nameWords.empty()) return false;
    // The lines that hold the street's match, or else the block's.
    uint32_t weighed = kSgpStreetObject;
    bool street = false;
    for (uint32_t i = 0; i < mapCount; ++i) street = street || map[i].objectCode == kSgpStreetObject;
    if (!street) weighed = kSgpPremiseObject;
    std::vector<uint32_t> done;
    for (uint32_t i = 0; i < mapCount; ++i) {
        const uint32_t t = map[i].token;
        if (map[i].objectCode != weighed || t >= tokens.count) continue;
        bool seen = false;
        for (uint32_t d : done) seen = seen || d == t;
        if (seen) continue;
        done.push_back(t);
        if (SgpTokenLeavesWords(*instance, t, map, mapCount, nameWords)) return true;
    }
    return false;
}

}  // namespace kt::engine
