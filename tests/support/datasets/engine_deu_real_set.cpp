/*
 * Turns two text lists, towns and weighted street names, into a repeatable set of German addresses
 * and writes them as an installation. Loading validates the rows; a generation pass then draws
 * streets for each town and house numbers for each street from one seeded generator, and is
 * repeated at a larger scale while it yields too few premises. Premises, streets and towns refer
 * to one another by vector index, so their order must not change once made. Those indexes serve
 * both the lookup of one address and the tree handed to the writer.
 */
#include "support/datasets/engine_deu_real_set.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/datasets/place_table.h"
#include "support/datasets/vrc_item_models.h"

namespace kt::test {

namespace {

// The street descriptors a German name ends with, joined (HAUPTSTRASSE)
// or as a word of their own (BERLINER STRASSE), with their abbreviations.
const std::vector<StreetType> &DeuRealStreetTypes() {
    // Shared by the stem and name word functions and by the country keys, so a descriptor added
    // here changes both the generated index words and the installed configuration.
    static const std::vector<StreetType> types = {{"STRASSE", "STR"}, {"WEG", ""},   {"PLATZ", "PL"},
                                                  {"ALLEE", ""},      {"GASSE", ""}, {"RING", ""}};
    return types;
}

// Words of a street name that never name it.
const char *const kDeuRealSmallWords[] = {"AM", "AN", "DER", "DIE", "DAS", "DEM", "DEN", "IM", "ZUR", "ZUM", "AUF"};

// Splits on white space, so runs of blanks make no empty words. A blank text gives an empty
// vector, which Tree could not call front() on.
std::vector<std::string> DeuRealWords(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Compares the whole word with the full form: STRASSE matches, while HAUPTSTRASSE and the
// abbreviation STR do not.
bool DeuRealIsType(const std::string &word) {
    for (const StreetType &type : DeuRealStreetTypes())
        if (word == type.type) return true;
    return false;
}

// The longest word that is neither a small word nor a descriptor.
std::string DeuRealNameWord(const std::string &name) {
    std::string best;
    for (const std::string &word : DeuRealWords(name)) {
        if (DeuRealIsType(word)) continue;
        if (std::find(std::begin(kDeuRealSmallWords), std::end(kDeuRealSmallWords), word) !=
            std::end(kDeuRealSmallWords))
            continue;
        // The strict comparison keeps the earlier of two words of equal length.
        if (word.size() > best.size()) best = word;
    }
    // A name made of small words and descriptors alone, such as AM RING, leaves nothing to choose
    // and stands for itself.
    return best.empty() ? name : best;
}

// The name without the descriptor that ends it (HAUPTSTRASSE: HAUPT,
// BERLINER STRASSE: BERLINER); the name when none ends it.
std::string DeuRealStem(const std::string &name) {
    for (const StreetType &type : DeuRealStreetTypes()) {
        const std::string ending = type.type;
        // At least two characters must precede the ending, so the bare name WEG is never cut down
        // to nothing.
        if (name.size() <= ending.size() + 1 || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        std::string stem = name.substr(0, name.size() - ending.size());
        while (!stem.empty() && (stem.back() == ' ' || stem.back() == '-')) stem.pop_back();
        // Trimming the blank can leave too little: A WEG passes the length test, but its stem
        // would be A, so the full name is returned. AM RING gives AM.
        return stem.size() >= 2 ? stem : name;
    }
    return name;
}

bool DeuRealPostcode(const std::string &text) {
    return text.size() == 5 && text.find_first_not_of("0123456789") == std::string::npos;
}

struct DeuRealStreetName {
    std::string name;
    double weight = 1;
};

struct DeuRealLists {
    std::vector<EngineDeuRealTown> towns;
    std::vector<DeuRealStreetName> streets;
};

bool DeuRealLoad(const std::string &dir, DeuRealLists &lists, std::string &error) {
    std::vector<std::vector<std::string>> rows;
    if (!ReadPlaceTable(dir + "/towns.txt", 4, rows, error)) return false;
    std::set<std::string> seen;
    for (const auto &row : rows) {
        EngineDeuRealTown town{row[0], row[1], SplitPlaceField(row[2], ','), SplitPlaceField(row[3], ',')};
        // The order matters: the name enters seen only after the earlier tests pass, and a false
        // second from insert marks a repeated town.
        bool ok = IsPlaceTableName(town.name) && IsPlaceTableName(town.land) && !town.postcodes.empty() &&
                  seen.insert(town.name).second;
        for (const std::string &code : town.postcodes) ok = ok && DeuRealPostcode(code);
        for (const std::string &ortsteil : town.ortsteile) ok = ok && IsPlaceTableName(ortsteil);
        if (!ok) {
            error = dir + "/towns.txt: bad or repeated town " + row[0];
            return false;
        }
        lists.towns.push_back(std::move(town));
    }
    if (!ReadPlaceTable(dir + "/streets.txt", 2, rows, error)) return false;
    // Street names are checked for repeats among themselves, so a street may share its name with a
    // town.
    seen.clear();
    for (const auto &row : rows) {
        // Six digits at most are accepted before stoul runs, so the conversion can neither throw
        // nor overflow. Zero is refused because the weight is a divisor in DeuRealDrawNames.
        const bool weight = !row[1].empty() && row[1].size() <= 6 &&
                            row[1].find_first_not_of("0123456789") == std::string::npos && std::stoul(row[1]) > 0;
        if (!IsPlaceTableName(row[0]) || !weight || !seen.insert(row[0]).second) {
            error = dir + "/streets.txt: bad or repeated street " + row[0];
            return false;
        }
        lists.streets.push_back({row[0], static_cast<double>(std::stoul(row[1]))});
    }
    if (lists.towns.empty() || lists.streets.empty()) error = dir + ": no town or no street";
    return !lists.towns.empty() && !lists.streets.empty();
}

// Uses the raw engine output, which the C++ standard fixes for a seed, instead of the standard
// distributions, whose results may differ between libraries. Every draw advances the shared
// engine, so adding or moving one changes all that is generated after it.
class DeuRealRandom {
public:
    explicit DeuRealRandom(uint32_t seed) : engine_(seed) {}
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
    // Drops the low 8 of 32 bits and divides the remaining 24-bit value by 2 to the power 24,
    // giving a number from 0 up to but not including 1.
    double Unit() { return (engine_() >> 8) / 16777216.0; }
    bool PerMille(uint32_t p) { return Below(1000) < p; }

private:
    std::mt19937 engine_;
};

// count names of the list drawn by weight without repeats.
std::vector<std::string> DeuRealDrawNames(const std::vector<DeuRealStreetName> &pool, uint32_t count,
                                          DeuRealRandom &random) {
    count = std::min<uint32_t>(count, static_cast<uint32_t>(pool.size()));
    std::vector<std::pair<double, uint32_t>> keys(pool.size());
    // Weighted sampling without replacement: each name gets the key u^(1/weight) and the largest
    // keys win. For u = 0.5, weight 1 gives 0.5 and weight 10 about 0.93. The floor keeps a draw
    // of zero from putting a name last whatever its weight.
    for (uint32_t i = 0; i < pool.size(); ++i)
        keys[i] = {std::pow(std::max(random.Unit(), 1e-12), 1.0 / pool[i].weight), i};
    // Just the first count keys need sorting. Equal keys fall back to the list index, so the
    // result does not depend on how the library orders ties.
    std::partial_sort(keys.begin(), keys.begin() + count, keys.end(), [](const auto &a, const auto &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(pool[keys[i].second].name);
    return names;
}

EngineDeuRealNames DeuRealMake(const EngineDeuRealOptions &options, const DeuRealLists &lists, double scale) {
    DeuRealRandom random(options.seed);
    EngineDeuRealNames names;
    names.options = options;
    names.towns = lists.towns;
    for (uint32_t t = 0; t < names.towns.size(); ++t) {
        const EngineDeuRealTown &town = names.towns[t];
        // The list's first (large) towns hold the most streets.
        const double base = t < 13 ? 18 : 6;
        // The factor exp(0.6 * (u - 0.5)) runs from about 0.74 to 1.35. At scale 1 a base of 18
        // therefore gives 13 to 24 streets and a base of 6 gives 4 to 8; three is the floor at any
        // scale.
        const uint32_t count = std::max<uint32_t>(
            3, static_cast<uint32_t>(base * scale * std::exp(0.6 * (random.Unit() - 0.5)) + 0.5));
        for (const std::string &name : DeuRealDrawNames(lists.streets, count, random)) {
            EngineDeuRealStreet street{name, DeuRealNameWord(name), DeuRealStem(name), t, -1,
                                       town.postcodes[random.Below(static_cast<uint32_t>(town.postcodes.size()))]};
            // A town without Ortsteile skips the draw altogether. Otherwise about 35 percent of
            // its streets move from the town into one of them.
            if (!town.ortsteile.empty() && random.PerMille(350))
                street.ortsteil = static_cast<int32_t>(random.Below(static_cast<uint32_t>(town.ortsteile.size())));
            names.streets.push_back(std::move(street));
            const uint32_t s = static_cast<uint32_t>(names.streets.size() - 1);
            const double u = random.Unit();
            // Squaring u favours short streets: the count runs from 3 to 48, and the middle draw u
            // = 0.5 gives 3 + 11 = 14.
            const uint32_t numbers = 3 + static_cast<uint32_t>(45 * u * u + 0.5);
            for (uint32_t number = 1; number <= numbers; ++number) {
                names.premises.push_back({s, std::to_string(number)});
                // About 7 percent of the numbers get an A, and 30 percent of those a B as well, so
                // a B never appears without its A.
                if (!random.PerMille(70)) continue;
                names.premises.push_back({s, std::to_string(number) + "A"});
                if (random.PerMille(300)) names.premises.push_back({s, std::to_string(number) + "B"});
            }
        }
    }
    return names;
}

// The Land places first in order of their first town, each town after its
// Land, each Ortsteil after its town: place indexes of every town and of
// its Ortsteile.
struct DeuRealPlaces {
    std::vector<StreetTreePlace> places;
    std::vector<uint32_t> town;
    std::vector<std::vector<uint32_t>> ortsteile;
};

DeuRealPlaces DeuRealPlaceTree(const std::vector<EngineDeuRealTown> &towns) {
    DeuRealPlaces out;
    std::map<std::string, uint32_t> lands;
    for (const EngineDeuRealTown &town : towns) {
        auto land = lands.find(town.land);
        // A Land is added when its first town turns up, so parents precede their children. With
        // MUENCHEN in BAYERN and the Ortsteil SCHWABING first, the indexes are 0 for BAYERN, 1 for
        // MUENCHEN and 2 for SCHWABING; the next Bavarian town becomes 3 with parent 0.
        if (land == lands.end()) {
            land = lands.emplace(town.land, static_cast<uint32_t>(out.places.size())).first;
            out.places.push_back({town.land, -1});
        }
        // The size before push_back is the index the new place will have, so it must be recorded
        // first.
        out.town.push_back(static_cast<uint32_t>(out.places.size()));
        out.places.push_back({town.name, static_cast<int32_t>(land->second)});
        out.ortsteile.emplace_back();
        for (const std::string &ortsteil : town.ortsteile) {
            out.ortsteile.back().push_back(static_cast<uint32_t>(out.places.size()));
            out.places.push_back({ortsteil, static_cast<int32_t>(out.town.back())});
        }
    }
    return out;
}

}  // namespace

InstalledAddress EngineDeuRealNames::Installed(size_t index) const {
    // An index past the end throws std::out_of_range here; the street and town indexes behind it
    // are followed unchecked.
    const EngineDeuRealPremise &premise = premises.at(index);
    const EngineDeuRealStreet &street = streets[premise.street];
    const EngineDeuRealTown &town = towns[street.town];
    InstalledAddress a{premise.number, street.name, street.word, town.name, street.postcode, {}};
    a.elements = {{"P11", premise.number}, {"S11", street.name}, {"L21", town.name}, {"L11", town.land},
                  {"C11", street.postcode}};
    // L31 is present just for a street in an Ortsteil; for the others the key is left out, not set
    // to an empty text.
    if (street.ortsteil >= 0) a.elements["L31"] = town.ortsteile[static_cast<size_t>(street.ortsteil)];
    return a;
}

StreetTreeSet EngineDeuRealNames::Tree() const {
    const DeuRealPlaces places = DeuRealPlaceTree(towns);
    StreetTreeSet tree;
    tree.places = places.places;
    for (const EngineDeuRealStreet &street : streets) {
        const uint32_t place = street.ortsteil >= 0
                                   ? places.ortsteile[street.town][static_cast<size_t>(street.ortsteil)]
                                   : places.town[street.town];
        // The index words are the first word, the naming word and the stem, and they may coincide:
        // AM MARKT gives AM, MARKT and AM MARKT, while BERLINER STRASSE gives BERLINER three
        // times.
        tree.streets.push_back({street.name, {DeuRealWords(street.name).front(), street.word, street.stem}, place});
    }
    for (const EngineDeuRealPremise &premise : premises)
        tree.premises.push_back({premise.street, premise.number, "", streets[premise.street].postcode});
    return tree;
}

bool MakeEngineDeuRealNames(const EngineDeuRealOptions &options, const std::string &dir, EngineDeuRealNames &names,
                            std::string &error) {
    DeuRealLists lists;
    if (!DeuRealLoad(dir, lists, error)) return false;
    // Has to come before the resize, which would otherwise extend the list with blank towns that
    // have no postcode to draw from.
    if (options.towns > lists.towns.size()) {
        error = "EngineDeuReal: more towns asked than the list holds";
        return false;
    }
    if (options.towns != 0) lists.towns.resize(options.towns);
    double scale = 1;
    // Each pass starts again from the same seed, so the final scale alone decides the result. If
    // 10000 premises come out where 12000 are wanted, the scale grows by 1.02 * 1.2 = 1.224. The
    // ninth pass is returned whatever its size, which bounds the loop.
    for (int attempt = 0;; ++attempt) {
        names = DeuRealMake(options, lists, scale);
        if (names.premises.size() >= options.premises || attempt == 8) return true;
        scale *= 1.02 * options.premises / static_cast<double>(std::max<size_t>(names.premises.size(), 1));
    }
}

std::string DeuRealCountryKeys() {
    // The stages: the drill-down index (postcode, town, street words), then
    // the fuzzy dictionary with an edit distance for words the drill-down
    // could not find. A street found exactly ends the search.
    const StageScript drillDown{.stoppingConfidence = "5", .stopAt = "S11E.!S11I"};
    const StageScript dictionary{.engines = "MVSi,mvsoneterm", .terms = "CS(T)", .editDistance = "DEF:2"};
    // The three place levels must match the depth DeuRealPlaceTree builds: Land, town, Ortsteil.
    return std::string("Comment=Standard\nDefaultItemOrder=S11 P11 C11 L21 L31 L11\nAddressLineCount=1\n") +
           VrcItemModelKeys("DEU") +
           "PlaceLevels=3,1,1,1\n+Land\n+Town\n+Ortsteil\nStreetLevels=1,1\n+Street\n"
           "PremiseLevels=1,1\n+House number\nPostcodeLevels=1,1\n+Postcode\n" +
           StreetTypeKeys(DeuRealStreetTypes()) + StageScriptKeys({drillDown, dictionary}) +
           // Confidence: a street or town found only by correcting its
           // spelling, a town the input contradicts that no exact postcode
           // confirms, or a house number the input did not give is a guess.
           "Preferred=S11M\n"
           "FlagClose=(S11M.(!S11E+S11I))+(L21M.(!L21E+L21I))+(L21N.!C11E)+P11N\n"
           "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n"
           "CacheOptions=D,3\n+dts A\n+tpx 2\n+mvx 1\n";
}

InstallationLayout DeuRealLayout() { return {{"S11", "P11"}, {"C11", "L21"}}; }

std::string DeuRealBatchKeys() {
    return "CountryBase=DEU\nCountrySpot=no\nCacheLevel=D\n" + LayoutKeys(DeuRealLayout()) +
           PostcodeFormatKeys("DEU", {{"nnnnn", "NNNNN"}});
}

void WriteEngineDeuRealInstallation(const std::string &dir, const EngineDeuRealNames &names) {
    InstallationFiles files;
    files.dir = dir;
    files.base = "deu";
    files.dataId = "DEU";
    files.countryName = "Germany (sample)";
    files.countryKeys = DeuRealCountryKeys();
    files.tokeniserCountry = "DEU";
    files.batchKeys = DeuRealBatchKeys();
    WriteStreetTreeInstallation(files, names.Tree(), {"NNNNN"});
}

}  // namespace kt::test
