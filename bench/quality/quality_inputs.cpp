/*
 * Misspells words and postcodes, spells ordinals and type abbreviations, and records which true
 * word each misspelt one stands for. Randomness comes only from the caller's generator, so the
 * order of draws decides the inputs produced. The corrections noted here are what QualityLostWords
 * later consults, so a typed word returned in its true spelling does not count as lost.
 */
#include "quality/quality_inputs.h"

#include <cctype>
#include <map>
#include <utility>
#include <vector>

namespace kt::quality {

std::string QualityMakeTypo(std::string word, QualityTypo kind, std::mt19937 &random) {
    const size_t n = word.size();
    // A single letter has no neighbour to swap with (the modulus below would be zero) and deleting
    // it would leave nothing.
    if (n < 2) return "";
    switch (kind) {
    case QualityTypo::kSubstitute: {
        const size_t at = random() % n;
        // A shift of 1 to 25 cannot come back to the same letter: Y shifted by 3 wraps to B. The
        // arithmetic expects A to Z.
        const int shift = 1 + static_cast<int>(random() % 25);
        word[at] = static_cast<char>('A' + (word[at] - 'A' + shift) % 26);
        break;
    }
    case QualityTypo::kSwap: {
        const size_t at = random() % (n - 1);
        // Swapping equal letters would change nothing, so the empty result reports a failed draw.
        if (word[at] == word[at + 1]) return "";
        std::swap(word[at], word[at + 1]);
        break;
    }
    case QualityTypo::kDelete:
        word.erase(random() % n, 1);
        break;
    case QualityTypo::kInsert: {
        const size_t at = random() % (n + 1);
        word.insert(at, 1, static_cast<char>('A' + random() % 26));
        break;
    }
    }
    return word;
}

std::string QualityPostcodeTypo(std::string postcode, std::mt19937 &random, bool inwardOnly) {
    std::vector<size_t> positions;
    const size_t blank = postcode.find(' ');
    // Without a blank, inwardOnly has no effect and the whole postcode is open to change.
    for (size_t i = inwardOnly && blank != std::string::npos ? blank : 0; i < postcode.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(postcode[i]))) positions.push_back(i);
    if (positions.empty()) return postcode;
    const size_t at = positions[random() % positions.size()];
    char &c = postcode[at];
    // The step of 1 to 9 keeps the digit from staying as it was: 7 with a draw of 4 gives 12 % 10,
    // so 2.
    if (std::isdigit(static_cast<unsigned char>(c)))
        c = static_cast<char>('0' + (c - '0' + 1 + random() % 9) % 10);
    else
        c = static_cast<char>('A' + (c - 'A' + 1 + random() % 25) % 26);
    return postcode;
}


std::string QualityOrdinal(uint32_t n) {
    const uint32_t tens = n % 100, units = n % 10;
    const char *suffix = "TH";
    // 11 to 13 keep TH in every hundred: 112 gives 112TH, but 122 gives 122ND.
    if (tens < 11 || tens > 13) suffix = units == 1 ? "ST" : units == 2 ? "ND" : units == 3 ? "RD" : "TH";
    return std::to_string(n) + suffix;
}

std::string QualityTypeAbbreviation(const std::string &type) {
    static const std::map<std::string, std::string> abbreviations = {
        {"STREET", "ST"}, {"ROAD", "RD"},     {"LANE", "LN"},    {"AVENUE", "AVE"},  {"CLOSE", "CL"},
        {"DRIVE", "DR"},  {"CRESCENT", "CRES"}, {"PLACE", "PL"}, {"SQUARE", "SQ"},   {"TERRACE", "TER"},
        {"GARDENS", "GDNS"}, {"GROVE", "GR"}, {"COURT", "CT"},   {"PARADE", "PDE"}};
    const auto found = abbreviations.find(type);
    return found != abbreviations.end() ? found->second : "";
}

void QualityNoteCorrections(const std::string &typed, const std::string &truth, QualityCase *c) {
    // The words the typo changed lie between the words both share at the
    // start and at the end. Changed word for word, each is noted against
    // its true word; a typo that replaced the separator of two true words
    // (SUR-ISERE typed SUR3ISERE) joins them into one typed word, noted
    // against the first; one that put a separator into a word splits it,
    // both halves noted against it.
    const std::vector<std::string> typedWords = QualityWords(typed), trueWords = QualityWords(truth);
    size_t head = 0, tail = 0;
    while (head < typedWords.size() && head < trueWords.size() && typedWords[head] == trueWords[head]) ++head;
    // Counting head in the bounds keeps a repeated word from being matched from both ends, so the
    // subtractions below cannot wrap.
    while (tail + head < typedWords.size() && tail + head < trueWords.size() &&
           typedWords[typedWords.size() - 1 - tail] == trueWords[trueWords.size() - 1 - tail])
        ++tail;
    const size_t typedChanged = typedWords.size() - head - tail, trueChanged = trueWords.size() - head - tail;
    // HIHG STREET against HIGH STREET has head 0 and tail 1, which notes HIHG as HIGH. Other count
    // pairs than the three handled here note nothing.
    if (typedChanged == trueChanged) {
        for (size_t i = head; i < head + typedChanged; ++i) c->corrections[typedWords[i]] = trueWords[i];
    } else if (typedChanged == 1 && trueChanged == 2) {
        c->corrections[typedWords[head]] = trueWords[head];
    } else if (typedChanged == 2 && trueChanged == 1) {
        c->corrections[typedWords[head]] = trueWords[head];
        c->corrections[typedWords[head + 1]] = trueWords[head];
    }
}

}  // namespace kt::quality
