// A class of inputs and the pieces inputs are made of: typos in a word,
// a postcode character replaced, invented words.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "quality/quality_judge.h"

namespace kt::quality {

// One class of inputs. make fills a case from the class's random numbers
// and gives false to be drawn again (e.g. a typo that spells another word).
struct QualityClass {
    std::string name;
    std::string group;  // classes of one group get a combined row too
    bool inData = true;
    std::function<bool(std::mt19937 &, QualityCase *)> make;
    uint32_t inputs = 0;  // inputs of the class; 0: the options' records
};

enum class QualityTypo { kSubstitute, kSwap, kDelete, kInsert };

// The upper-case word with one typo of the kind, its position drawn over
// the whole word (an insertion also before the first and after the last
// letter); empty when the draw leaves the word as it was.
std::string QualityMakeTypo(std::string word, QualityTypo kind, std::mt19937 &random);

// The postcode with one character replaced by another of its kind (a
// letter by a letter, a digit by a digit), at any position (inwardOnly: in
// the inward code, after the blank).
std::string QualityPostcodeTypo(std::string postcode, std::mt19937 &random, bool inwardOnly = false);

// "1ST", "2ND", "3RD", "4TH", .. "11TH", .. "21ST": a floor's ordinal.
std::string QualityOrdinal(uint32_t n);

// The usual abbreviation of a street type (ROAD: RD), empty when it has
// none.
std::string QualityTypeAbbreviation(const std::string &type);

// Names of buildings, as real addresses give them before a street.
inline constexpr const char *kQualityBuildingNames[] = {
    "ROSE HOUSE",  "IVY HOUSE",     "MILL HOUSE",   "OAK COURT",     "VICTORIA HOUSE",
    "ALBION HOUSE", "CHURCH HOUSE", "STATION HOUSE", "BRIDGE HOUSE", "ELM LODGE"};
inline constexpr uint32_t kQualityBuildingNameCount = sizeof kQualityBuildingNames / sizeof kQualityBuildingNames[0];

// Notes in the case each word of typed that differs from the word at its
// place in truth (e.g. a line with a typo and the line as the data has it)
// as a correction a right answer may give; a typed word that joins two true
// words, or two typed words that split one, are noted against it.
void QualityNoteCorrections(const std::string &typed, const std::string &truth, QualityCase *c);

// Syllables of invented street words: each has a J, Q or Z, letters that no
// street word or place of the bulk set holds, so that an invented word of
// three is at least three edits from every word of the set.
inline constexpr const char *kInventedSyllables[] = {"JAS", "QUIN", "ZEL", "JOR", "ZAN",
                                                    "QUAR", "JEN", "ZOM", "JUB", "ZIT"};
inline constexpr uint32_t kInventedSyllableCount = sizeof kInventedSyllables / sizeof kInventedSyllables[0];

}  // namespace kt::quality
