/*
 * Draws benchmark samples by trial: a seeded generator picks a record, the address is built as
 * typed, and a draw that would not measure clearly is dropped. Both makers keep two versions of an
 * address, the typed parts that become the input text and the lines of the untouched record that a
 * right answer prints. For the misspelt kinds they first gather sorted word lists, which reject
 * ambiguous typos, and shared street lists, which RoadBenchScanRight later compares with the typed
 * street. The same seed and data set repeat the same sample.
 */
#include "road/road_inputs.h"

#include <algorithm>
#include <map>
#include <random>
#include <utility>

#include "kt_mvs.h"
#include "quality/quality_inputs.h"
#include "quality/quality_judge.h"
#include "quality/quality_layout.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/installation_files.h"

namespace kt::bench {

namespace {

// Whether the word begins one of the sorted words: a misspelt word that
// does is rightly read as that word (it is nearer to it than to the one
// misspelt), so the input cannot measure the way to the street meant.
bool RoadBenchBeginsAWord(const std::vector<std::string> &sortedWords, const std::string &word) {
    // Words that begin with word stand together in the sorted list, starting at the first entry
    // not less than it, so one comparison settles the question: for HIG among HIGH and HILL the
    // search lands on HIGH. A word equal to an entry counts as beginning it.
    const auto at = std::lower_bound(sortedWords.begin(), sortedWords.end(), word);
    return at != sortedWords.end() && at->compare(0, word.size(), word) == 0;
}

// The lines that are not empty.
std::vector<std::string> RoadBenchTyped(const std::vector<std::string> &lines) {
    std::vector<std::string> typed;
    for (const std::string &line : lines)
        if (!line.empty()) typed.push_back(line);
    return typed;
}

RoadBenchInput RoadBenchInputOf(const std::vector<std::string> &typed, std::string streetWord,
                                std::vector<std::string> lines) {
    RoadBenchInput input;
    input.text = kt::quality::QualityJoin(typed, ", ");
    input.streetWord = std::move(streetWord);
    input.lines = std::move(lines);
    input.parts = static_cast<uint32_t>(typed.size());
    return input;
}

using TownStreets = std::shared_ptr<const std::vector<std::string>>;

// Sorts each list, drops repeats and shares it.
template <typename Key>
std::map<Key, TownStreets> RoadBenchShared(std::map<Key, std::vector<std::string>> lists) {
    std::map<Key, TownStreets> shared;
    for (auto &[key, list] : lists) {
        // unique drops only neighbouring repeats, so the sort must come first. The repeats have to
        // go because RoadBenchScanRight counts every entry at the best distance, and the meant
        // street listed twice would look like a tie.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // The inputs of a town hold this one list by shared pointer, so it is not copied per input
        // and lives on after the maker's map is gone.
        shared[key] = std::make_shared<const std::vector<std::string>>(std::move(list));
    }
    return shared;
}

// Towns are told apart by name: a post town may be several towns of the
// set (LONDON of each of its postcode areas, NEWPORT of three counties).

// Each town name's words of its street names, sorted.
std::map<std::string, std::vector<std::string>> RoadBenchTownWords(const kt::test::EngineGbrRealNames &names) {
    std::map<std::string, std::vector<std::string>> words;
    for (const kt::test::EngineGbrRealStreet &street : names.streets) {
        std::vector<std::string> &list = words[names.towns[street.town].name];
        for (std::string &word : kt::quality::QualityWords(street.name)) list.push_back(std::move(word));
    }
    for (auto &[town, list] : words) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return words;
}

// Whether the towns of each street's town name hold another street of its
// very name.
std::vector<bool> RoadBenchTwinned(const kt::test::EngineGbrRealNames &names) {
    // Counts the street records under each pair of town name and street name. Two HIGH STREET
    // records under NEWPORT, even in different towns of that name, give a count of 2 and both are
    // marked.
    std::map<std::pair<std::string, std::string>, uint32_t> streetsOfName;
    for (const kt::test::EngineGbrRealStreet &street : names.streets)
        ++streetsOfName[{names.towns[street.town].name, street.name}];
    std::vector<bool> twinned(names.streets.size());
    for (size_t s = 0; s < names.streets.size(); ++s)
        twinned[s] = streetsOfName[{names.towns[names.streets[s].town].name, names.streets[s].name}] > 1;
    return twinned;
}

// Where the key word stands in the street name (its first word, or the
// second after THE); npos when it is not there.
size_t RoadBenchKeyWordAt(const std::string &street, const std::string &keyWord) {
    // rfind with start 0 tests only the beginning of the name. THE GROVE with the key word GROVE
    // gives offset 4, HIGH STREET with HIGH gives 0.
    const size_t at = street.rfind("THE ", 0) == 0 && keyWord != "THE" ? 4 : 0;
    return street.compare(at, keyWord.size(), keyWord) == 0 ? at : std::string::npos;
}

// A key word worth misspelling: four letters or more, letters only.
bool RoadBenchMisspellable(const std::string &word) {
    return word.size() >= 4 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Each town name's distinct street names.
std::map<std::string, TownStreets> RoadBenchTownStreets(const kt::test::EngineGbrRealNames &names) {
    std::map<std::string, std::vector<std::string>> lists;
    for (const kt::test::EngineGbrRealStreet &street : names.streets)
        lists[names.towns[street.town].name].push_back(street.name);
    return RoadBenchShared(std::move(lists));
}

const char *RoadBenchShapeName(kt::test::EngineGbrRealShape shape) {
    switch (shape) {
    case kt::test::EngineGbrRealShape::Numbered: return "numbered";
    case kt::test::EngineGbrRealShape::Suffixed: return "suffix letter";
    case kt::test::EngineGbrRealShape::NameOnly: return "building name";
    case kt::test::EngineGbrRealShape::NumberAndName: return "building name and number";
    case kt::test::EngineGbrRealShape::Flat: return "flat";
    case kt::test::EngineGbrRealShape::Organisation: return "organisation";
    }
    return "?";
}

}  // namespace

// Keeps the best distance so far and starts the count anew whenever a street is nearer. With
// distances 3, 1 and 1 the count ends at 2, so the answer is wrong even if one of the two is the
// street meant. An empty list leaves meant false.
bool RoadBenchScanRight(const RoadBenchInput &input) {
    if (input.townStreets == nullptr) return false;
    uint32_t best = UINT32_MAX;
    size_t nearest = 0;  // streets at the best distance
    bool meant = false;
    for (const std::string &street : *input.townStreets) {
        const uint32_t distance =
            EditDistance(input.typedStreet.c_str(), street.c_str(), KT_MVS_WHOLE_TEXT, KT_MVS_WHOLE_TEXT);
        if (distance < best) {
            best = distance;
            nearest = 0;
            meant = false;
        }
        // Not an else: the street that has just set the best distance must be counted here too.
        if (distance == best) {
            ++nearest;
            meant = meant || street == input.street;
        }
    }
    return meant && nearest == 1;
}

std::string RoadBenchMisspell(const std::string &word, std::mt19937 &random) {
    // The remainder 0 to 3 picks the kind of typo, so the cast relies on that enumeration having
    // the values 0 to 3.
    return kt::quality::QualityMakeTypo(word, static_cast<kt::quality::QualityTypo>(random() % 4), random);
}

std::vector<RoadBenchInput> RoadBenchBulkInputs(const kt::test::EngineGbrBulkNames &names, int64_t kind,
                                                size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    // Each place's street words, sorted.
    std::vector<std::vector<std::string>> placeWords(names.places.size());
    std::map<uint32_t, TownStreets> placeStreets;
    if (RoadBenchMisspelt(kind)) {
        std::map<uint32_t, std::vector<std::string>> lists;
        for (const kt::test::EngineGbrBulkStreet &street : names.streets) {
            placeWords[street.place].push_back(street.word);
            lists[street.place].push_back(street.name);
        }
        for (std::vector<std::string> &list : placeWords) std::sort(list.begin(), list.end());
        placeStreets = RoadBenchShared(std::move(lists));
    }
    std::vector<RoadBenchInput> inputs;
    inputs.reserve(count);
    while (inputs.size() < count && !names.streets.empty()) {
        // The two draws stand in separate statements, which fixes their order; a sample depends on
        // the sequence of the generator's calls. The loop condition has already ruled out an empty
        // street set, for which the remainder would be undefined.
        const uint32_t s = random() % names.streets.size();
        const uint32_t premise = 1 + random() % names.options.premisesPerStreet;
        const kt::test::EngineGbrBulkStreet &street = names.streets[s];
        const std::string word = RoadBenchMisspelt(kind) ? RoadBenchMisspell(street.word, random) : street.word;
        if (word.empty() || (RoadBenchMisspelt(kind) && RoadBenchBeginsAWord(placeWords[street.place], word))) continue;
        const std::string &place = names.places[street.place];
        const std::string postcode = names.Postcode(s, premise);
        const std::string number = std::to_string(premise);
        // Exchanges the leading word and keeps the rest by cutting off as many characters as the
        // correct word has: HIGH STREET typed with HIHG gives HIHG plus the rest from position 4.
        // The name must therefore begin with street.word.
        const std::string typedStreet = word + street.name.substr(street.word.size());
        std::vector<std::string> typed = {number + " " + typedStreet, place};
        if (!RoadBenchNoPostcode(kind)) typed.push_back(postcode);
        kt::test::InstalledAddress truth;
        // The truth takes the street as recorded and the postcode for every kind, so the expected
        // lines stay complete when the typed text is not.
        truth.elements = {{"P11", number}, {"S11", street.name}, {"L11", place}, {"C11", postcode}};
        inputs.push_back(RoadBenchInputOf(typed, word, kt::test::InstalledLines(kt::test::GbrLayout(), truth)));
        if (RoadBenchMisspelt(kind)) {
            inputs.back().typedStreet = typedStreet;
            inputs.back().street = street.name;
            inputs.back().townStreets = placeStreets[street.place];
        }
    }
    return inputs;
}

// error must point to a string, since the failing paths write to it without a test; on success it
// is left as it was.
std::vector<RoadBenchInput> RoadBenchRealInputs(const kt::test::EngineGbrRealNames &names, int64_t kind,
                                                size_t count, uint32_t seed, std::string *error) {
    if (names.premises.empty()) {
        *error = "the realistic set has no premises";
        return {};
    }
    std::mt19937 random(seed);
    const std::map<std::string, std::vector<std::string>> townWords =
        RoadBenchMisspelt(kind) ? RoadBenchTownWords(names) : std::map<std::string, std::vector<std::string>>{};
    const std::vector<bool> twinned = RoadBenchNoPostcode(kind) ? RoadBenchTwinned(names) : std::vector<bool>{};
    const std::map<std::string, TownStreets> townStreets =
        RoadBenchMisspelt(kind) ? RoadBenchTownStreets(names) : std::map<std::string, TownStreets>{};
    const kt::test::InstallationLayout &layout = kt::test::GbrRealLayout();
    std::vector<RoadBenchInput> inputs;
    inputs.reserve(count);
    // One count per premise shape, indexed by the value of ShapeOf, so a further shape needs a
    // further place here as well as a name in RoadBenchShapeName.
    std::vector<size_t> shapes(6);
    // Draws enough for any sample the set can give; a set that cannot give
    // it stops the loop.
    for (size_t draws = 0; inputs.size() < count && draws < 1000 * count; ++draws) {
        const size_t p = random() % names.premises.size();
        const kt::test::EngineGbrRealPremise &premise = names.premises[p];
        const kt::test::InstalledAddress truth = names.Installed(p);
        const std::vector<std::string> lines = kt::test::InstalledLines(layout, truth);
        std::vector<std::string> typed = RoadBenchTyped(lines);
        std::string word = truth.streetWord;
        std::string typedStreet;
        // The last typed line must be the postcode, because pop_back later takes it off without
        // looking. The kind is tested first since twinned is empty for the other kinds and must
        // not be indexed then.
        if (RoadBenchNoPostcode(kind) && (twinned[premise.street] || typed.empty() || typed.back() != truth.postcode))
            continue;
        if (RoadBenchMisspelt(kind)) {
            const size_t at = RoadBenchKeyWordAt(truth.street, word);
            if (at == std::string::npos || !RoadBenchMisspellable(word)) continue;
            // The recorded word's length is kept before word is overwritten: a typo may make the
            // word a letter longer or shorter, and replace has to cut out the original letters.
            const size_t length = word.size();
            word = RoadBenchMisspell(word, random);
            if (word.empty() || RoadBenchBeginsAWord(townWords.at(truth.place), word)) continue;
            kt::test::InstalledAddress misspelt = truth;
            misspelt.elements["S11"].replace(at, length, word);
            typedStreet = misspelt.elements["S11"];
            typed = RoadBenchTyped(kt::test::InstalledLines(layout, misspelt));
        }
        // Comes after the misspelling, which builds typed anew from all lines and would bring the
        // postcode back.
        if (RoadBenchNoPostcode(kind)) typed.pop_back();
        ++shapes[static_cast<size_t>(kt::test::ShapeOf(premise))];
        inputs.push_back(RoadBenchInputOf(typed, word, lines));
        if (RoadBenchMisspelt(kind)) {
            inputs.back().typedStreet = typedStreet;
            inputs.back().street = truth.street;
            inputs.back().townStreets = townStreets.at(truth.place);
        }
    }
    if (inputs.size() < count) {
        *error = "the realistic set gave " + std::to_string(inputs.size()) + " of " + std::to_string(count) +
                 " inputs of kind " + std::to_string(kind);
        return {};
    }
    // Only the exact kind must cover the shapes, as the other kinds turn down premises for their
    // street or postcode. A small count can fail here by the chance of the draw.
    if (kind == kRoadExact) {
        for (size_t shape = 0; shape < shapes.size(); ++shape) {
            if (shapes[shape] != 0) continue;
            *error = std::string("the exact sample holds no premise of the shape ") +
                     RoadBenchShapeName(static_cast<kt::test::EngineGbrRealShape>(shape));
            return {};
        }
    }
    return inputs;
}

}  // namespace kt::bench
