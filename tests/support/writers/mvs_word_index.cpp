// The word-list index of mvs_word_index.h.
#include "support/writers/mvs_word_index.h"

#include <random>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "support/writers/mvs_synthetic_trie.h"

namespace kt::test {
namespace {

constexpr uint8_t kSpanGroup = 0x40;  // span flag; bits 5-3 object code, bits 2-0 level
constexpr uint8_t kAnyOlt = 255;      // an OLT level or item that matches any
constexpr uint32_t kDefaultSpan = 5;

void Append(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The trie text of a word: blanks become the separator 1.
std::string TrieText(const std::string &word) {
    std::string text = word;
    for (char &c : text) {
        if (c == ' ') c = '\x01';
    }
    return text;
}

}  // namespace

// Undoes Position. Given positions are searched word by word, and the first word with a pointer at
// that place wins. Otherwise the formula is inverted: with 2 pointers per word, pointer 1 of word
// 3 lies at 80, and (80 / 10 - 1) / 2 gives 3 again.
int64_t MvsWordIndex::WordAt(uint64_t position) const {
    for (uint32_t i = 0; i < positions.size(); ++i) {
        if (position >= positions[i] && position < positions[i] + 10 * uint64_t{pointersPerWord} &&
            (position - positions[i]) % 10 == 0) {
            return i;
        }
    }
    // With given positions the formula below does not apply, so a failed search is final.
    if (!positions.empty()) return -1;
    // Also keeps position 0 from wrapping around in the subtraction below.
    if (position < 10 || position % 10 != 0) return -1;
    const uint64_t word = (position / 10 - 1) / pointersPerWord;
    return word < words.size() ? static_cast<int64_t>(word) : -1;
}

// Takes the raw generator output modulo the range, with no library distribution, so a seed gives
// the same words with every standard library.
std::vector<std::string> MvsRandomWords(uint32_t count, uint32_t seed, uint32_t minLength, uint32_t maxLength,
                                        const std::string &letters) {
    if (letters.empty() || minLength == 0 || maxLength < minLength) {
        throw std::invalid_argument("MvsRandomWords: no letters or bad lengths");
    }
    std::mt19937 random(seed);
    std::set<std::string> seen;
    std::vector<std::string> words;
    // Bounded: a word space smaller than count ends the drawing early.
    for (uint64_t tries = 0; words.size() < count && tries < uint64_t{count} * 100; ++tries) {
        std::string word(minLength + random() % (maxLength - minLength + 1), ' ');
        for (char &c : word) c = letters[random() % letters.size()];
        if (seen.insert(word).second) words.push_back(std::move(word));
    }
    return words;
}

// Settles words and positions first, because Position reads them from the index while the records
// are written. Each word then gets its own record, and the trie word carries that record's id.
MvsWordIndex BuildMvsWordIndex(const MvsWordIndexSpec &spec) {
    MvsWordIndex index;
    index.pointersPerWord = spec.pointersPerWord;
    index.words = spec.words.empty()
                      ? MvsRandomWords(spec.randomCount, spec.seed, spec.minLength, spec.maxLength, spec.letters)
                      : spec.words;
    // Compared with the words actually made, which can be fewer than randomCount.
    if (!spec.positions.empty() && spec.positions.size() != index.words.size()) {
        throw std::invalid_argument("BuildMvsWordIndex: one position per word");
    }
    index.positions = spec.positions;
    // WordAt also divides by this number.
    if (spec.pointersPerWord == 0) throw std::invalid_argument("BuildMvsWordIndex: no pointers per word");
    std::unordered_set<std::string> seen;
    MvsDictionarySpec dictionary;
    dictionary.flags = spec.dictionaryFlags;
    // The group byte below has three bits for the object code.
    if (spec.objectCode > 7) throw std::invalid_argument("BuildMvsWordIndex: object code above 7");
    dictionary.objectCodes = {spec.objectCode};
    dictionary.map = MvsSyntheticMap(spec.bits);
    // With levels given, one OLT entry has to cover groups of differing levels, hence the values
    // that match any.
    dictionary.olt = {{spec.objectCode, spec.levels.empty() ? uint8_t{0} : kAnyOlt,
                       spec.levels.empty() ? uint8_t{0} : kAnyOlt}};
    dictionary.trie.words.reserve(index.words.size());
    for (uint32_t i = 0; i < index.words.size(); ++i) {
        const std::string &word = index.words[i];
        if (word.empty() || !seen.insert(word).second) {
            throw std::invalid_argument("BuildMvsWordIndex: empty or duplicate word '" + word + "'");
        }
        // Lists shorter than the word list are allowed: the remaining words get level 0 and,
        // below, span 5.
        const uint8_t level = i < spec.levels.size() ? spec.levels[i] : 0;
        if (level > 7) throw std::invalid_argument("BuildMvsWordIndex: level above 7");
        const uint32_t span = i < spec.spans.size() ? spec.spans[i] : kDefaultSpan;
        // The shift binds tighter than the or: object code 3 at level 0 gives 0x40 | 0x18 = 0x58.
        const uint8_t group = static_cast<uint8_t>(kSpanGroup | spec.objectCode << 3 | level);
        std::vector<uint8_t> record = {0x01, group};
        Append(record, MvsPackedNumber(spec.pointersPerWord));
        // Starts again for each word, so the first delta is the absolute position. Word 0 with
        // three pointers and no given positions lies at 10, 20, 30 and is written as deltas 10,
        // 10, 10, each followed by the span.
        uint64_t previous = 0;
        for (uint32_t j = 0; j < spec.pointersPerWord; ++j) {
            const uint64_t position = index.Position(i, j);
            Append(record, MvsPackedNumber(static_cast<uint32_t>(position - previous)));
            Append(record, MvsPackedNumber(span));
            previous = position;
        }
        const int id = index.writer.AddRecord(spec.objectCode, std::move(record));
        // The payload stays empty because the writer puts the record's offset there from the id.
        dictionary.trie.words.push_back(MvsWord{TrieText(word), id, {}});
    }
    // Added last, since the dictionary is moved into the writer and must hold all its words by
    // then.
    index.writer.AddDictionary(std::move(dictionary));
    return index;
}

}  // namespace kt::test
