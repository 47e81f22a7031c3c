#include "support/datasets/engine_sgp_real_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/datasets/place_table.h"
#include "support/datasets/vrc_item_models.h"

namespace kt::test {

namespace {

// Words that give a street its kind, never its name: English types and
// the Malay words for road and lane, compass words and prefixes.
const char *const kSgpRealKindWords[] = {"AVENUE", "STREET", "ROAD",  "DRIVE", "CRESCENT", "RING",    "CENTRAL",
                                         "CLOSE",  "LANE",   "WAY",   "LINK",  "WALK",     "PLACE",   "TERRACE",
                                         "CIRCLE", "PLAINS", "FIELD", "LORONG", "JALAN",   "NORTH",   "SOUTH",
                                         "EAST",   "WEST",   "UPPER", "NEW"};

// The street descriptors and their abbreviations.
const std::vector<StreetType> &SgpRealStreetTypes() {
    static const std::vector<StreetType> types = {
        {"AVENUE", "AVE"}, {"STREET", "ST"}, {"ROAD", "RD"},   {"DRIVE", "DR"},     {"CRESCENT", "CRES"},
        {"CLOSE", "CL"},   {"LANE", "LN"},   {"CENTRAL", "CTRL"}, {"CIRCLE", "CIR"}, {"TERRACE", "TER"},
        {"PLACE", "PL"},   {"WAY", ""},      {"LINK", ""},     {"WALK", ""}};
    return types;
}

std::vector<std::string> SgpRealWords(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The longest word of the name that is neither a kind word nor a number
// (the first of equal length); the first word when there is none.
std::string SgpRealNameWord(const std::string &name) {
    const std::vector<std::string> words = SgpRealWords(name);
    std::string best;
    for (const std::string &word : words) {
        if (std::find(std::begin(kSgpRealKindWords), std::end(kSgpRealKindWords), word) != std::end(kSgpRealKindWords))
            continue;
        if (word.find_first_not_of("0123456789") == std::string::npos) continue;
        if (word.size() > best.size()) best = word;
    }
    return best.empty() ? words.front() : best;
}

class SgpRealRandom {
public:
    explicit SgpRealRandom(uint32_t seed) : engine_(seed) {}
    uint32_t Between(uint32_t low, uint32_t high) { return low + static_cast<uint32_t>(engine_() % (high - low + 1)); }
    bool PerMille(uint32_t p) { return engine_() % 1000 < p; }

private:
    std::mt19937 engine_;
};

struct SgpRealLists {
    std::vector<EngineSgpRealStreet> streets;
    std::vector<std::string> buildings;
};

bool SgpRealLoad(const std::string &dir, SgpRealLists &lists, std::string &error) {
    std::vector<std::vector<std::string>> rows;
    if (!ReadPlaceTable(dir + "/streets.txt", 3, rows, error)) return false;
    std::set<std::string> seen;
    for (const auto &row : rows) {
        const bool sector = row[1].size() == 2 && row[1].find_first_not_of("0123456789") == std::string::npos;
        if (!IsPlaceTableName(row[0]) || !sector || (row[2] != "H" && row[2] != "N") || !seen.insert(row[0]).second) {
            error = dir + "/streets.txt: bad or repeated row " + row[0];
            return false;
        }
        lists.streets.push_back({row[0], row[1], row[2] == "H", SgpRealNameWord(row[0])});
    }
    if (!ReadPlaceTable(dir + "/buildings.txt", 1, rows, error)) return false;
    for (const auto &row : rows) {
        if (!IsPlaceTableName(row[0])) {
            error = dir + "/buildings.txt: bad name " + row[0];
            return false;
        }
        lists.buildings.push_back(row[0]);
    }
    if (lists.streets.empty()) error = dir + "/streets.txt: no street";
    return !lists.streets.empty();
}

// A postcode of the sector not yet used: the sector and the four digits
// wanted, or the next free four digits after them.
std::string SgpRealPostcode(const std::string &sector, uint32_t wanted, std::set<std::string> &used) {
    for (uint32_t tries = 0; tries < 10000; ++tries) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", (wanted + tries) % 10000);
        std::string code = sector + digits;
        if (used.insert(code).second) return code;
    }
    throw std::invalid_argument("EngineSgpReal: sector " + sector + " has no postcode left");
}

EngineSgpRealNames SgpRealMake(const EngineSgpRealOptions &options, const SgpRealLists &lists, double scale) {
    SgpRealRandom random(options.seed);
    EngineSgpRealNames names;
    names.options = options;
    names.streets = lists.streets;
    std::set<std::string> used;
    std::map<std::string, uint32_t> nextBlock;  // by sector
    size_t building = 0;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const EngineSgpRealStreet &street = names.streets[s];
        const uint32_t count =
            std::max<uint32_t>(2, static_cast<uint32_t>(random.Between(street.blocks ? 20 : 15, street.blocks ? 60 : 90) * scale));
        if (street.blocks) {
            // Blocks numbered on through the sector, a few as lettered pairs.
            uint32_t &block = nextBlock.try_emplace(street.sector, 101).first->second;
            for (uint32_t b = 0; b < count && block <= 999; ++b, block += random.Between(1, 2)) {
                if (random.PerMille(80)) {
                    for (uint32_t letter = 0; letter < 2; ++letter)
                        names.premises.push_back({s, std::to_string(block) + static_cast<char>('A' + letter), "",
                                                  SgpRealPostcode(street.sector, 1000 * (letter + 1) + block, used)});
                } else {
                    names.premises.push_back({s, std::to_string(block), "", SgpRealPostcode(street.sector, block, used)});
                }
            }
        } else {
            // Numbered buildings, about one in six with a building name.
            uint32_t number = random.Between(1, 5);
            for (uint32_t b = 0; b < count; ++b, number += random.Between(1, 4)) {
                std::string name;
                if (building < lists.buildings.size() && random.PerMille(160)) name = lists.buildings[building++];
                names.premises.push_back(
                    {s, std::to_string(number), name, SgpRealPostcode(street.sector, 5000 + number, used)});
            }
        }
    }
    // A street whose sector ran out of block numbers holds nothing: dropped.
    std::vector<uint32_t> kept(names.streets.size(), UINT32_MAX);
    std::vector<EngineSgpRealStreet> streets;
    for (const EngineSgpRealPremise &premise : names.premises)
        if (kept[premise.street] == UINT32_MAX) {
            kept[premise.street] = static_cast<uint32_t>(streets.size());
            streets.push_back(names.streets[premise.street]);
        }
    for (EngineSgpRealPremise &premise : names.premises) premise.street = kept[premise.street];
    names.streets = std::move(streets);
    return names;
}

}  // namespace

InstalledAddress EngineSgpRealNames::Installed(size_t index) const {
    const EngineSgpRealPremise &premise = premises.at(index);
    const EngineSgpRealStreet &street = streets[premise.street];
    InstalledAddress a{premise.number, street.name, street.word, kSgpRealPlace, premise.postcode, {}};
    a.elements = {{"P11", premise.number}, {"P12", premise.building}, {"S11", street.name},
                  {"L11", kSgpRealPlace},  {"C11", premise.postcode}};
    return a;
}

StreetTreeSet EngineSgpRealNames::Tree() const {
    StreetTreeSet tree;
    tree.places.push_back({kSgpRealPlace, -1});
    for (const EngineSgpRealStreet &street : streets) {
        std::vector<std::string> keys = {SgpRealWords(street.name).front(), street.word};
        tree.streets.push_back({street.name, keys, 0});
    }
    for (const EngineSgpRealPremise &premise : premises)
        tree.premises.push_back({premise.street, premise.number, premise.building, premise.postcode});
    return tree;
}

bool MakeEngineSgpRealNames(const EngineSgpRealOptions &options, const std::string &dir, EngineSgpRealNames &names,
                            std::string &error) {
    SgpRealLists lists;
    if (!SgpRealLoad(dir, lists, error)) return false;
    if (options.streetEvery == 0) {
        error = "EngineSgpReal: streetEvery is 0";
        return false;
    }
    std::vector<EngineSgpRealStreet> taken;
    for (size_t s = 0; s < lists.streets.size(); s += options.streetEvery) taken.push_back(lists.streets[s]);
    lists.streets = std::move(taken);
    try {
        double scale = 1;
        for (int attempt = 0;; ++attempt) {
            names = SgpRealMake(options, lists, scale);
            if (names.premises.size() >= options.premises || attempt == 8) return true;
            scale *= 1.02 * options.premises / static_cast<double>(std::max<size_t>(names.premises.size(), 1));
        }
    } catch (const std::exception &failure) {
        error = failure.what();
        return false;
    }
}

std::string SgpRealCountryKeys() {
    // The stages: the drill-down index (postcode, place, street words),
    // then the fuzzy dictionary with an edit distance for words the
    // drill-down could not find. A street found exactly ends the search.
    const StageScript drillDown{.stoppingConfidence = "5", .stopAt = "S11E.!S11I"};
    const StageScript dictionary{.engines = "MVSi,mvsoneterm", .terms = "CS(T)", .editDistance = "DEF:2"};
    return std::string("Comment=Standard\nDefaultItemOrder=P11 P12 S11 L11 C11\nAddressLineCount=1\n") +
           VrcItemModelKeys("SGP") + "StreetLevels=1,1\n+Street\nPostcodeLevels=1,1\n+Postcode\n" +
           // A descriptor is matched by a whole word of the input only.
           StreetTypeKeys(SgpRealStreetTypes(), "[32768],") +
           // A block is its number: BLK 123 and BLOCK 123 are premise 123.
           "+#,BLK #,BLOCK #\n" + StageScriptKeys({drillDown, dictionary}) +
           // Confidence: a street or place found only by correcting its
           // spelling, a place the input contradicts that no exact postcode
           // confirms, or a block number the input did not give is a guess
           // (no better than 5). A building's name is optional: an address
           // that leaves it out is still exact.
           // A postcode names one building: found through the drill-down
           // index it counts as matched input like any other element.
           "SieveScoreGeneric=Y\n"
           // The number that ends a street name (JURONG WEST STREET 52) is
           // part of it: a street whose number the input did not match is
           // not the street typed.
           "CheckUnmatchedNumerics=S11\nEssential=!S11Q\n"
           // A building's name the input leaves out is no mismatched
           // premise: a postcode alone names a named building as it names
           // a block.
           "PremMismatchDontHitScore=P12\n"
           "Preferred=S11M\n"
           "FlagClose=(S11M.(!S11E+S11I))+(L11M.(!L11E+L11I))+(L11N.!C11E)+P11N\n"
           "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n"
           "CacheOptions=D,3\n+dts A\n+tpx 2\n+mvx 1\n";
}

InstallationLayout SgpRealLayout() { return {{"P11", "S11"}, {"P12"}, {"L11"}, {"C11"}}; }

std::string SgpRealBatchKeys() {
    return "CountryBase=SGP\nCountrySpot=no\nCacheLevel=D\n" + LayoutKeys(SgpRealLayout()) +
           PostcodeFormatKeys("SGP", {{"nnnnnn", "NNNNNN"}});
}

void WriteEngineSgpRealInstallation(const std::string &dir, const EngineSgpRealNames &names) {
    InstallationFiles files;
    files.dir = dir;
    files.base = "sgp";
    files.dataId = "SGP";
    files.countryName = "Singapore (sample)";
    files.countryKeys = SgpRealCountryKeys();
    files.tokeniserCountry = "SGP";
    files.batchKeys = SgpRealBatchKeys();
    WriteStreetTreeInstallation(files, names.Tree(), {"NNNNNN"});
}

}  // namespace kt::test
