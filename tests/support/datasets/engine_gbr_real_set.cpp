/*
 * Draws a set of British addresses from a list of real places and writes it as a searchable
 * installation. GbrRealMake picks towns, draws their streets, fills these with premises, and then
 * numbers districts and postcodes; MakeEngineGbrRealNames repeats it with more streets until
 * enough addresses come out. The result is a group of vectors that refer to each other by index,
 * with premises stored street by street, and the writer relies on that order. WriteGbrReal turns
 * it into the tree, then the drill-down index, then the fuzzy index entries, reading node
 * positions after the tree is written. One seeded generator serves a whole pass, so adding,
 * dropping or moving a draw changes what follows it.
 */
#include "support/datasets/engine_gbr_real_set.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "kt_lld.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/gbr_set_order.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

namespace {

// Street descriptors a street name may end in; the stems of the list's
// names take them to make more names for the largest town.
const char *const kGbrRealTypes[] = {"STREET", "ROAD",    "LANE",    "AVENUE", "CLOSE", "DRIVE", "CRESCENT", "PLACE",
                                     "SQUARE", "TERRACE", "GARDENS", "GROVE",  "COURT", "WAY",   "PARADE",   "HILL",
                                     "PARK",   "WALK",    "ROW",     "MEWS",   "RISE",  "VIEW"};

// Building names: a first word and a kind, as house and block names run.
const char *const kGbrRealNameWords[] = {
    "ROSE",      "IVY",       "OAK",      "ELM",        "HOLLY",     "MEADOW",   "ORCHARD",    "WILLOW",
    "BEECH",     "ASH",       "LAUREL",   "HAWTHORN",   "MAPLE",     "BIRCH",    "CEDAR",      "FERN",
    "HEATHER",   "LAVENDER",  "PRIMROSE", "WOODBINE",   "SUNNYSIDE", "FAIRVIEW", "GREENACRES", "BROOKSIDE",
    "HILLCREST", "RIVERSIDE", "STONE",    "MILL",       "CHURCH",    "MANOR",    "GRANGE",     "ABBEY",
    "PRIORY",    "VICTORIA",  "ALBERT",   "WELLINGTON", "NELSON",    "CROWN",    "KINGS",      "QUEENS"};
// GbrRealMake joins each of the 40 first words with each of these 8 kinds and appends the 8
// extras, which makes 328 building names. A premise stores a name by its place in that list, so
// the order of these arrays is part of the result.
const char *const kGbrRealNameKinds[] = {"HOUSE", "COTTAGE", "LODGE", "COURT", "FARM", "BARN", "HALL", "MANSIONS"};
const char *const kGbrRealNameExtras[] = {"THE OLD RECTORY",     "THE COACH HOUSE", "THE OLD SCHOOL", "THE BUNGALOW",
                                          "THE OLD POST OFFICE", "THE STABLES",     "THE GABLES",     "THE LAURELS"};

// Organisations: a surname and a trade.
const char *const kGbrRealSurnames[] = {"SMITH",   "JONES",  "TAYLOR",   "BROWN",  "WILLIAMS", "WILSON",
                                        "JOHNSON", "DAVIES", "ROBINSON", "WRIGHT", "THOMPSON", "EVANS",
                                        "WALKER",  "WHITE",  "ROBERTS",  "HUGHES", "CLARKE",   "PATEL",
                                        "KHAN",    "LEWIS",  "HARRIS",   "MARTIN", "COOPER",   "MORGAN"};
// 24 surnames with 12 trades make 288 organisations, numbered in the order the nested loops of
// GbrRealMake join them.
const char *const kGbrRealTrades[] = {"AND SONS",    "BAKERY",   "MOTORS",    "DENTAL PRACTICE",
                                      "SOLICITORS",  "ESTATES",  "PHARMACY",  "BUILDERS",
                                      "ACCOUNTANTS", "FLORISTS", "OPTICIANS", "HAIR SALON"};

// The district codes an area numbers its districts with, in the order
// given out: one with a letter (the shapes ANA and AANA), then one- and
// two-digit numbers in turn, then the rest of the two-digit ones.
const std::vector<std::string> &GbrRealDistrictCodes() {
    static const std::vector<std::string> codes = [] {
        // The order comes out as 1A, 2, 10, 3, 11 and so on to 9, 17, then 18 to 99: 1 + 16 + 82 =
        // 99 codes. An area with few districts therefore still shows several outward code shapes.
        std::vector<std::string> out = {"1A"};
        for (int i = 0; i < 8; ++i) {
            out.push_back(std::to_string(2 + i));
            out.push_back(std::to_string(10 + i));
        }
        for (int n = 18; n <= 99; ++n) out.push_back(std::to_string(n));
        return out;
    }();
    return codes;
}

// Inward codes: a digit and two of the letters an inward code uses.
const char kGbrRealInwardLetters[] = "ABDEFGHJLNPQRSTUWXYZ";
// Ten digits times twenty by twenty letters give 4000 codes. GbrRealMake checks against this
// before it calls GbrRealInward, whose first letter index would leave the twenty letters at n =
// 4000.
constexpr uint32_t kGbrRealInwardCodes = 10 * 20 * 20;

// The digit changes fastest, then the last letter, then the middle one: 0 gives 0AA, 1 gives 1AA,
// 10 gives 0AB, 57 gives 7AG and 3999 gives 9ZZ. Different n below 4000 give different codes, so a
// running counter is enough to keep a district's postcodes distinct.
std::string GbrRealInward(uint32_t n) {
    std::string code(3, '0');
    code[0] = static_cast<char>('0' + n % 10);
    code[1] = kGbrRealInwardLetters[(n / 10) / 20];
    code[2] = kGbrRealInwardLetters[(n / 10) % 20];
    return code;
}

// A name as the fuzzy dictionary index holds it: words of letters and
// digits (STOCKTON ON TEES, BISHOPS STORTFORD).
std::string GbrRealIndexText(const std::string &name) {
    std::string text;
    // An apostrophe vanishes and joins its neighbours (KING'S becomes KINGS), while a hyphen
    // becomes a blank and splits the name into words.
    for (char c : name) {
        if (c == '\'') continue;
        text += c == '-' ? ' ' : c;
    }
    return text;
}

// Without a blank, find returns npos and substr hands back the whole text, so a one-word name is
// its own first word.
std::string GbrRealFirstWord(const std::string &text) { return text.substr(0, text.find(' ')); }

// The word of a street its drill-down key holds: the first, or the second
// after THE.
std::string GbrRealKeyWord(const std::string &street) {
    const std::string first = GbrRealFirstWord(street);
    // A street called just THE keeps THE as its key, as there is no second word to take. THE GREEN
    // gives GREEN, and THE OLD ROAD gives OLD.
    if (first != "THE" || first.size() == street.size()) return first;
    return GbrRealFirstWord(street.substr(first.size() + 1));
}

// A deterministic draw (the same on every library, unlike the standard
// distributions).
class GbrRealRandom {
public:
    explicit GbrRealRandom(uint32_t seed) : engine_(seed) {}
    // For n = 0 the result is 0 and the engine does not advance; otherwise one engine value is
    // used and the result lies in 0 to n - 1.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
    // The upper 24 of the engine's 32 bits divided by 2 to the 24th give a value from 0 up to but
    // excluding 1, held exactly by a double.
    double Unit() { return (engine_() >> 8) / 16777216.0; }
    bool Percent(uint32_t p) { return Below(100) < p; }

private:
    std::mt19937 engine_;
};

// A street name drawn by weight, with its weight.
struct GbrRealPoolName {
    std::string name;
    double weight = 1;
};

// Words a street name is made more of: a side or age before a list's
// name (UPPER CHURCH LANE), and tree and flower words before a descriptor
// (OAK AVENUE).
const char *const kGbrRealPrefixes[] = {"NORTH", "SOUTH", "EAST", "WEST",   "UPPER",
                                        "LOWER", "OLD",   "NEW",  "LITTLE", "GREAT"};

// The list's street names by their count, then the names its stems and the
// building names' first words make with every descriptor, and the list's
// names after a prefix (weight 0.05: drawn mostly by towns that need more
// names than the list has).
std::vector<GbrRealPoolName> GbrRealStreetPool(const GbrPlaceList &list) {
    std::vector<GbrRealPoolName> pool;
    std::set<std::string> names;
    for (const GbrStreetName &street : list.streets) {
        // The first entry of a repeated name decides its weight; later ones are skipped. The set
        // of names goes on to keep the made-up names below from doubling one that is listed.
        if (street.name.empty() || !names.insert(street.name).second) continue;
        // A count of zero still weighs 1, which keeps the weight usable as a divisor in
        // GbrRealDrawNames.
        pool.push_back({street.name, std::max<double>(1, street.count)});
    }
    std::vector<std::string> stems;
    for (const GbrStreetName &street : list.streets) {
        const size_t blank = street.name.rfind(' ');
        // A one-word name has no descriptor to cut off and gives no stem. CHURCH LANE gives
        // CHURCH, and a name whose last word is not in the type list gives none.
        if (blank == std::string::npos) continue;
        const std::string last = street.name.substr(blank + 1);
        for (const char *type : kGbrRealTypes)
            if (last == type) stems.push_back(street.name.substr(0, blank));
    }
    for (const char *word : kGbrRealNameWords) stems.push_back(word);
    // Sorting fixes the order in which made-up names enter the pool. That order matters because
    // GbrRealDrawNames hands its random values to the pool by position.
    std::sort(stems.begin(), stems.end());
    stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
    for (const std::string &stem : stems)
        for (const char *type : kGbrRealTypes)
            if (names.insert(stem + " " + type).second) pool.push_back({stem + " " + type, 0.05});
    for (const char *prefix : kGbrRealPrefixes)
        for (const GbrStreetName &street : list.streets)
            if (names.insert(std::string(prefix) + " " + street.name).second)
                pool.push_back({std::string(prefix) + " " + street.name, 0.05});
    return pool;
}

// count names of the pool drawn by weight without repeats (each name's
// key u^(1/weight), the largest keys taken).
std::vector<std::string> GbrRealDrawNames(const std::vector<GbrRealPoolName> &pool, uint32_t count,
                                          GbrRealRandom &random) {
    // Names are drawn without repeats, so a town cannot have more streets than the pool has names.
    // This check also keeps begin() + count inside keys for the partial sort.
    if (count > pool.size()) throw std::invalid_argument("EngineGbrReal: not enough street names for a town");
    std::vector<std::pair<double, uint32_t>> keys(pool.size());
    // One value is drawn per pool name whatever count is, so the generator advances equally for a
    // small and a large town. With u = 0.5 a weight of 4 gives the key 0.84, while a weight of
    // 0.05 gives 0.5 to the 20th, about 0.000001, which loses to nearly any listed name.
    for (uint32_t i = 0; i < pool.size(); ++i)
        keys[i] = {std::pow(std::max(random.Unit(), 1e-12), 1.0 / pool[i].weight), i};
    // Equal keys are settled by pool position, so the outcome does not depend on how the library's
    // partial sort treats ties.
    std::partial_sort(keys.begin(), keys.begin() + count, keys.end(), [](const auto &a, const auto &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(pool[keys[i].second].name);
    return names;
}

// The towns taken: up to half of them towns whose names overlap, in this
// order: named like a street of the list (BROADWAY); one's name beginning
// another's (NEWPORT, NEWPORT PAGNELL); with dependent localities; sharing
// a first word with another (WEST BROMWICH, WEST CALDER); each kind in the
// list's order. Then the others in an order drawn with the seed.
std::vector<const GbrTown *> GbrRealPickTowns(const EngineGbrRealOptions &options, const GbrPlaceList &list,
                                              GbrRealRandom &random) {
    std::map<std::string, uint32_t> firstWords;
    std::set<std::string> townNames;
    for (const GbrTown &town : list.towns) {
        ++firstWords[GbrRealFirstWord(town.postTown)];
        townNames.insert(town.postTown);
    }
    std::set<std::string> streets;
    for (const GbrStreetName &street : list.streets) streets.insert(street.name);
    std::set<std::pair<std::string, std::string>> withLocalities;
    for (const GbrLocality &locality : list.localities) withLocalities.insert({locality.postTown, locality.area});
    // Looks for an overlap both ways. The loop tests the leading words of the name (NEWPORT in
    // NEWPORT PAGNELL); the ordered set then gives the first town after "NEWPORT ", which starts
    // with that text if some longer name does. The blank keeps a longer single word with the same
    // beginning from counting.
    auto begins = [&](const std::string &name) {
        for (size_t blank = name.find(' '); blank != std::string::npos; blank = name.find(' ', blank + 1))
            if (townNames.count(name.substr(0, blank)) != 0) return true;
        const auto next = townNames.upper_bound(name + " ");
        return next != townNames.end() && next->compare(0, name.size() + 1, name + " ") == 0;
    };
    std::vector<std::pair<int, const GbrTown *>> ranked;
    std::vector<const GbrTown *> others;
    for (const GbrTown &town : list.towns) {
        // The first test that holds decides, so a town that is named like a street and also begins
        // another's name gets rank 0. Rank 4 means no overlap was found.
        const int rank = streets.count(town.postTown) != 0                        ? 0
                         : begins(town.postTown)                                  ? 1
                         : withLocalities.count({town.postTown, town.area}) != 0 ? 2
                         : firstWords[GbrRealFirstWord(town.postTown)] > 1        ? 3
                                                                                  : 4;
        (rank < 4 ? ranked.push_back({rank, &town}) : others.push_back(&town));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const GbrTown *> taken;
    // Only the first options.towns / 2 ranked towns have a sure place: of 5 towns, 2. The
    // remaining ranked ones join the others and may still come in through the shuffle.
    for (const auto &[rank, town] : ranked) (taken.size() < options.towns / 2 ? taken : others).push_back(town);
    // A Fisher-Yates shuffle written out with Below, because std::shuffle may give another order
    // with another standard library.
    for (size_t i = others.size(); i > 1; --i) std::swap(others[i - 1], others[random.Below(static_cast<uint32_t>(i))]);
    taken.insert(taken.end(), others.begin(), others.end());
    // taken holds the whole list here, and GbrRealMake has checked that options.towns is not
    // larger than the list. The resize therefore shortens and adds no null pointers.
    taken.resize(options.towns);
    return taken;
}

// The premises of one street, before postcodes are given. buildings
// numbers the buildings of the whole set.
void GbrRealStreetPremises(const EngineGbrRealOptions &options, uint32_t street, EngineGbrRealNames &names,
                           uint32_t &buildings, GbrRealRandom &random) {
    const uint32_t span = options.maxStreetPremises - options.minStreetPremises;
    const double u = random.Unit();
    // Squaring u favours short streets: the mean of u squared is 1/3, the share GbrRealMake
    // reckons with in perStreet. With bounds 5 and 65 and u = 0.5 the street gets 5 + 15 = 20
    // numbers.
    const auto count = static_cast<uint16_t>(options.minStreetPremises + static_cast<uint32_t>(span * u * u + 0.5));
    std::set<uint16_t> usedNames, usedOrganisations;
    // Returns a 1-based list number, since 0 in a premise means it has none. It draws again while
    // the number is already used in this street; once the whole list is used up it accepts a
    // repeat, as the loop would otherwise not end.
    auto pick = [&](std::set<uint16_t> &used, size_t of) {
        uint16_t n = 0;
        do n = static_cast<uint16_t>(1 + random.Below(static_cast<uint32_t>(of)));
        while (used.size() < of && !used.insert(n).second);
        return n;
    };
    // Takes its premise by value, so callers can change their own copy and add it again, as the
    // suffix case and flats do.
    auto add = [&](EngineGbrRealPremise premise) {
        premise.street = street;
        names.premises.push_back(premise);
    };
    // Adds 2 to 8 premises that share the building number and hence one premise object in the
    // tree. About one building in seven is lettered, two flats to a number: five flats run 1A, 1B,
    // 2A, 2B, 3A instead of 1 to 5.
    auto flats = [&](EngineGbrRealPremise building) {
        const uint32_t flatCount = 2 + random.Below(7);
        const bool lettered = random.Percent(15);
        building.subKind = random.Percent(85) ? 1 : 2;
        for (uint32_t f = 0; f < flatCount; ++f) {
            building.subNumber = static_cast<uint16_t>(lettered ? f / 2 + 1 : f + 1);
            building.subSuffix = lettered ? static_cast<char>('A' + f % 2) : 0;
            add(building);
        }
    };
    for (uint16_t number = 1; number <= count; ++number) {
        EngineGbrRealPremise premise;
        premise.number = number;
        premise.building = buildings++;
        // One draw in a hundred decides the kind: 3 in 100 get a second house with suffix A, 5
        // become flats, 5 have a name beside the number, 3 hold an organisation and the other 84
        // are plain.
        const uint32_t r = random.Below(100);
        if (r < 3) {
            add(premise);
            premise.suffix = 'A';
            // 12A is a building of its own next to 12. With the same building number WriteGbrReal
            // would put its postcode under the object of 12 and lose the suffix.
            premise.building = buildings++;
            add(premise);
        } else if (r < 8) {
            if (random.Percent(50)) premise.buildingName = pick(usedNames, names.buildingNames.size());
            flats(premise);
        } else if (r < 13) {
            premise.buildingName = pick(usedNames, names.buildingNames.size());
            add(premise);
        } else if (r < 16) {
            premise.organisation = pick(usedOrganisations, names.organisations.size());
            add(premise);
        } else {
            add(premise);
        }
    }
    // A quarter of the streets also get one to three buildings without a number. Of these about 25
    // in 100 are flats, 20 hold an organisation and 55 have a name alone.
    if (!random.Percent(25)) return;
    for (uint32_t n = 1 + random.Below(3); n > 0; --n) {
        EngineGbrRealPremise premise;
        premise.building = buildings++;
        premise.buildingName = pick(usedNames, names.buildingNames.size());
        const uint32_t r = random.Below(100);
        if (r < 25) {
            flats(premise);
        } else {
            if (r < 45) premise.organisation = pick(usedOrganisations, names.organisations.size());
            add(premise);
        }
    }
}

uint32_t GbrRealPos32(uint64_t position) { return GbrIndexPosition(position, "EngineGbrReal"); }

}  // namespace

// The order of the tests settles mixed cases: a flat in a named building is a Flat, and an
// organisation in a building with a name and no number is an Organisation.
EngineGbrRealShape ShapeOf(const EngineGbrRealPremise &premise) {
    if (premise.subKind != 0) return EngineGbrRealShape::Flat;
    if (premise.organisation != 0) return EngineGbrRealShape::Organisation;
    if (premise.number == 0) return EngineGbrRealShape::NameOnly;
    if (premise.buildingName != 0) return EngineGbrRealShape::NumberAndName;
    return premise.suffix != 0 ? EngineGbrRealShape::Suffixed : EngineGbrRealShape::Numbered;
}

const InstallationLayout &GbrRealLayout() {
    // The codes are those that Installed and InstalledPoBox give as elements, so the two must
    // change together. P22, the kind, comes before P21, the number, as in FLAT 3.
    static const InstallationLayout layout = {{"O11"}, {"P22", "P21"}, {"P12"}, {"P11", "S11"},
                                              {"B11"}, {"L21"},        {"L11"}, {"C11"}};
    return layout;
}

EngineGbrRealAddress EngineGbrRealNames::Address(size_t index) const {
    // An index past the end throws std::out_of_range here. The indexes stored inside the premise
    // are used unchecked and rely on GbrRealMake having set them.
    const EngineGbrRealPremise &premise = premises.at(index);
    const EngineGbrRealStreet &street = streets[premise.street];
    const EngineGbrRealTown &town = towns[street.town];
    EngineGbrRealAddress address;
    // Organisation and building name numbers count from 1, hence the minus one; 0 leaves the field
    // empty.
    if (premise.organisation != 0) address.organisation = organisations[premise.organisation - 1];
    if (premise.subKind != 0) {
        address.subKind = premise.subKind == 1 ? "FLAT" : "UNIT";
        address.subNumber = std::to_string(premise.subNumber);
        if (premise.subSuffix != 0) address.subNumber += premise.subSuffix;
        address.subBuilding = address.subKind + " " + address.subNumber;
    }
    if (premise.buildingName != 0) address.buildingName = buildingNames[premise.buildingName - 1];
    if (premise.number != 0) {
        address.buildingNumber = std::to_string(premise.number);
        if (premise.suffix != 0) address.buildingNumber += premise.suffix;
    }
    address.street = street.name;
    // A negative locality means the street belongs to the town itself.
    if (street.locality >= 0) address.locality = town.localities[static_cast<size_t>(street.locality)];
    address.postTown = town.name;
    address.postcode = postcodes[premise.postcode];
    return address;
}

InstalledAddress EngineGbrRealNames::Installed(size_t index) const {
    const EngineGbrRealAddress a = Address(index);
    InstalledAddress installed;
    installed.premise = a.buildingNumber;
    installed.street = a.street;
    // Must be taken with the same function that WriteGbrReal uses for its street keys, or the word
    // would not be found in the drill-down index.
    installed.streetWord = GbrRealKeyWord(a.street);
    installed.place = a.postTown;
    installed.postcode = a.postcode;
    installed.elements = {{"O11", a.organisation}, {"P22", a.subKind},        {"P21", a.subNumber},
                          {"P12", a.buildingName}, {"P11", a.buildingNumber}, {"S11", a.street},
                          {"L21", a.locality},     {"L11", a.postTown},       {"C11", a.postcode}};
    return installed;
}

InstalledAddress EngineGbrRealNames::InstalledPoBox(size_t index) const {
    const EngineGbrRealPoBox &box = poBoxes.at(index);
    InstalledAddress installed;
    installed.place = towns[box.town].name;
    installed.postcode = postcodes[box.postcode];
    // A box has no street or premise, so these stay empty. The number goes into one element with
    // its prefix, as in PO BOX 123.
    installed.elements = {
        {"B11", "PO BOX " + std::to_string(box.number)}, {"L11", installed.place}, {"C11", installed.postcode}};
    return installed;
}

namespace {

// The names with the streets of every town but the largest scaled by scale.
EngineGbrRealNames GbrRealMake(const EngineGbrRealOptions &options, const GbrPlaceList &list, double scale) {
    if (options.towns == 0 || options.towns > list.towns.size())
        throw std::invalid_argument("EngineGbrReal: towns out of range of the list");
    // A minimum of 1 ensures that a street has premises, without which WriteGbrReal throws. The
    // ceiling keeps the house numbers well inside 16 bits.
    if (options.minStreetPremises == 0 || options.maxStreetPremises < options.minStreetPremises ||
        options.maxStreetPremises > 500)
        throw std::invalid_argument("EngineGbrReal: street premises out of range");
    // Keeps the unsigned subtraction in the draw of a district's target size from wrapping round.
    if (options.maxDistrictPremises < options.minDistrictPremises)
        throw std::invalid_argument("EngineGbrReal: district premises out of range");
    GbrRealRandom random(options.seed);
    EngineGbrRealNames names;
    names.options = options;
    for (const char *word : kGbrRealNameWords)
        for (const char *kind : kGbrRealNameKinds) names.buildingNames.push_back(std::string(word) + " " + kind);
    names.buildingNames.insert(names.buildingNames.end(), std::begin(kGbrRealNameExtras), std::end(kGbrRealNameExtras));
    for (const char *surname : kGbrRealSurnames)
        for (const char *trade : kGbrRealTrades) names.organisations.push_back(std::string(surname) + " " + trade);

    // Towns and their localities (at most six, thirty for the largest).
    for (const GbrTown *town : GbrRealPickTowns(options, list, random)) {
        EngineGbrRealTown made{town->postTown, town->county, town->area, {}};
        // Area and post town must both agree, because the list may hold the same town name in two
        // areas. A locality named like its town is dropped.
        for (const GbrLocality &locality : list.localities)
            if (locality.postTown == town->postTown && locality.area == town->area && locality.name != town->postTown)
                made.localities.push_back(locality.name);
        names.towns.push_back(std::move(made));
    }
    // The largest town is the one with the most localities, the earlier one on a tie. It has to be
    // found before the lists are cut to 30 and 6 below, which would blur the difference.
    names.largeTown = 0;
    for (uint32_t t = 1; t < names.towns.size(); ++t)
        if (names.towns[t].localities.size() > names.towns[names.largeTown].localities.size()) names.largeTown = t;
    for (uint32_t t = 0; t < names.towns.size(); ++t) {
        auto &localities = names.towns[t].localities;
        localities.resize(std::min<size_t>(localities.size(), t == names.largeTown ? 30 : 6));
    }

    // Streets per town: the largest town its own count, the others shares
    // of the rest drawn around the mean; about 1.3 addresses a premise
    // number (flats, suffixes, named houses).
    const double perStreet =
        (options.minStreetPremises + (options.maxStreetPremises - options.minStreetPremises) / 3.0) * 1.3;
    // With street bounds 5 and 65 a street counts for (5 + 20) * 1.3 = 32.5 addresses, so 100000
    // premises at scale 1 ask for about 3077 streets.
    const double wanted = options.premises * scale / perStreet;
    const uint32_t large = options.largeTownStreets;
    std::vector<double> weights(names.towns.size());
    double total = 0;
    for (uint32_t t = 0; t < names.towns.size(); ++t) {
        // The weights lie between about 0.45 and 2.23, so the biggest ordinary town gets at most
        // some five times the streets of the smallest before rounding and the minimum of 3. A
        // largest town with a count of its own weighs 0 and takes no draw.
        weights[t] = t == names.largeTown && large != 0 ? 0 : std::exp(1.6 * (random.Unit() - 0.5));
        total += weights[t];
    }
    // Zero when the largest town alone covers what is wanted; the other towns then fall back to 3
    // streets.
    const double rest = std::max(0.0, wanted - large);
    std::vector<uint32_t> streetCounts(names.towns.size());
    for (uint32_t t = 0; t < names.towns.size(); ++t)
        streetCounts[t] =
            t == names.largeTown && large != 0
                ? large
                : std::max<uint32_t>(3, static_cast<uint32_t>(rest * weights[t] / std::max(total, 1e-9) + 0.5));

    const std::vector<GbrRealPoolName> pool = GbrRealStreetPool(list);
    // Counts the districts used per area over the whole run. Towns that share an area continue its
    // numbering, so no two districts get the same outward code.
    std::map<std::string, uint32_t> areaDistricts;
    uint32_t buildings = 0;
    for (uint32_t t = 0; t < names.towns.size(); ++t) {
        EngineGbrRealTown &town = names.towns[t];
        if (town.area.empty() || town.area.size() > 2 ||
            !std::all_of(town.area.begin(), town.area.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            throw std::invalid_argument("EngineGbrReal: postcode area of " + town.name + " is not one or two letters");
        // A town's streets: those of its localities first (a third of them
        // shared among the localities, each at least one), then its own.
        std::vector<std::string> drawn = GbrRealDrawNames(pool, streetCounts[t], random);
        // With fewer than three streets, or no localities, this is 0, and the modulo by the number
        // of localities below is then not evaluated.
        const uint32_t inLocalities = town.localities.empty() ? 0 : streetCounts[t] / 3;
        // Drops the localities that would get no street: 11 streets leave 3 for localities, so of
        // six localities three remain with one street each.
        town.localities.resize(std::min<size_t>(town.localities.size(), inLocalities));
        std::vector<std::pair<int32_t, std::string>> ordered;
        for (uint32_t s = 0; s < drawn.size(); ++s)
            ordered.push_back({s < inLocalities ? static_cast<int32_t>(s % town.localities.size()) : -1, drawn[s]});
        // Groups the streets by locality and puts the town's own, marked -1, last by ranking them
        // as 2 to the 30th. Six locality streets dealt out as 0, 1, 2, 0, 1, 2 become 0, 0, 1, 1,
        // 2, 2, so neighbours in a locality tend to share a district.
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
            return (a.first < 0 ? 1 << 30 : a.first) < (b.first < 0 ? 1 << 30 : b.first);
        });
        const uint32_t firstStreet = static_cast<uint32_t>(names.streets.size());
        std::vector<size_t> streetPremises;  // where each street's premises begin
        for (auto &[locality, name] : ordered) {
            streetPremises.push_back(names.premises.size());
            names.streets.push_back({name, t, locality, 0});
            GbrRealStreetPremises(options, static_cast<uint32_t>(names.streets.size() - 1), names, buildings, random);
        }
        // A few towns hold one name twice: its first street's name again,
        // as the town's last street (in another district when the town has
        // several).
        if (t % 10 == 1 && !ordered.empty()) {
            streetPremises.push_back(names.premises.size());
            names.streets.push_back({names.streets[firstStreet].name, t, -1, 0});
            GbrRealStreetPremises(options, static_cast<uint32_t>(names.streets.size() - 1), names, buildings, random);
        }
        // An end mark, so that the entry after a street's own exists for the last street too and
        // gives where its premises stop.
        streetPremises.push_back(names.premises.size());

        // Districts: consecutive streets until a size drawn between the
        // options' bounds is reached; postcodes: runs of 8 to 22 premises of
        // one street, a flat's building never split.
        const std::vector<std::string> &codes = GbrRealDistrictCodes();
        uint32_t districtSize = 0, target = 0, inward = 0;
        for (uint32_t s = firstStreet; s < names.streets.size(); ++s) {
            const size_t begin = streetPremises[s - firstStreet], end = streetPremises[s - firstStreet + 1];
            // A town starts a new district, so none spans two towns. The size is tested between
            // streets, so a street stays whole and the target can be passed: with a target of 1000
            // and streets of 400, a district takes three and holds 1200.
            if (s == firstStreet || districtSize >= target) {
                uint32_t &used = areaDistricts[town.area];
                if (used >= codes.size())
                    throw std::invalid_argument("EngineGbrReal: too many districts in area " + town.area);
                names.districts.push_back(town.area + codes[used++]);
                districtSize = 0;
                // Inward codes start again at 0AA in a new district, as the outward code already
                // tells the postcodes apart.
                inward = 0;
                target = options.minDistrictPremises +
                         random.Below(options.maxDistrictPremises - options.minDistrictPremises + 1);
            }
            names.streets[s].district = static_cast<uint32_t>(names.districts.size() - 1);
            districtSize += static_cast<uint32_t>(end - begin);
            uint32_t run = 0, runLength = 0;
            for (size_t p = begin; p < end; ++p) {
                const bool sameBuilding = p > begin && names.premises[p].building == names.premises[p - 1].building;
                // A postcode begins with a street, and later where the run is full and the
                // building changes. If a run of 8 fills up in the middle of a block of flats, it
                // goes on to the block's last flat; the last run of a street may be short.
                if (p == begin || (run >= runLength && !sameBuilding)) {
                    if (inward >= kGbrRealInwardCodes) throw std::invalid_argument("EngineGbrReal: district too large");
                    names.postcodes.push_back(names.districts.back() + " " + GbrRealInward(inward++));
                    run = 0;
                    runLength = 8 + random.Below(15);
                }
                names.premises[p].postcode = static_cast<uint32_t>(names.postcodes.size() - 1);
                ++run;
            }
        }
        // PO boxes: postcodes of their own in the town's last district.
        if (options.poBoxEvery != 0 && t % options.poBoxEvery == 0) {
            // The set makes the three numbers distinct and hands them out in ascending order.
            std::set<uint32_t> numbers;
            while (numbers.size() < 3) numbers.insert(1 + random.Below(9999));
            for (uint32_t number : numbers) {
                if (inward >= kGbrRealInwardCodes) throw std::invalid_argument("EngineGbrReal: district too large");
                // inward carries on from the town's last street, so a box's postcode cannot match
                // that of a premise in the same district.
                names.postcodes.push_back(names.districts.back() + " " + GbrRealInward(inward++));
                names.poBoxes.push_back({t, number, static_cast<uint32_t>(names.postcodes.size() - 1)});
            }
        }
    }
    return names;
}

}  // namespace

EngineGbrRealNames MakeEngineGbrRealNames(const EngineGbrRealOptions &options, const GbrPlaceList &list) {
    // The addresses a street holds are drawn: the streets are scaled until
    // the addresses reach the number asked for.
    double scale = 1;
    // Each pass starts again from the same seed, so the result depends on the options and the list
    // alone. After the ninth pass the names are returned even if they hold fewer addresses than
    // asked for; a caller that needs the number must look at premises.size().
    for (int attempt = 0;; ++attempt) {
        EngineGbrRealNames names = GbrRealMake(options, list, scale);
        if (names.premises.size() >= options.premises || attempt == 8) return names;
        // Scales by the shortfall with 2 in 100 on top: 8000 addresses where 10000 were wanted
        // give 1.02 * 1.25 = 1.275. The factor is applied to the previous scale, so repeated
        // shortfalls add up.
        scale *= 1.02 * static_cast<double>(options.premises) /
                 static_cast<double>(std::max<size_t>(names.premises.size(), 1));
    }
}

namespace {

// Writes the set into set, and the fuzzy dictionary index entries into words.
void WriteGbrReal(SieveDataSet &set, const EngineGbrRealNames &names, std::vector<GbrIndexEntry> &words) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    std::vector<TreeWriter::Node> towns, streets, leaves;
    std::vector<std::vector<TreeWriter::Node>> localities(names.towns.size());
    for (const EngineGbrRealTown &town : names.towns) {
        towns.push_back(tree.Root().Child(KT_OBJ_PLACE).Tag(0, {town.name}));
        for (const std::string &locality : town.localities)
            localities[towns.size() - 1].push_back(towns.back().Child(KT_OBJ_PLACE).Tag(0, {locality}));
    }
    std::vector<size_t> lastLeafOfStreet(names.streets.size());
    leaves.reserve(names.premises.size());
    // Runs once through the premises across all streets, which works because GbrRealMake stores
    // them in street order.
    size_t p = 0;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const EngineGbrRealStreet &street = names.streets[s];
        const TreeWriter::Node parent =
            street.locality >= 0 ? localities[street.town][static_cast<size_t>(street.locality)] : towns[street.town];
        streets.push_back(parent.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText(street.name)}));
        std::optional<TreeWriter::Node> building;
        for (; p < names.premises.size() && names.premises[p].street == s; ++p) {
            const EngineGbrRealPremise &premise = names.premises[p];
            const EngineGbrRealAddress address = names.Address(p);
            // Consecutive premises with the same building number share one premise object, so a
            // block of flats is written once with its flats below it. The optional is empty at the
            // start of a street, which opens a new object there.
            if (!building || p == 0 || names.premises[p - 1].building != premise.building) {
                building = streets.back().Child(KT_OBJ_PREMISE);
                if (premise.number != 0) building->Tag(0, {address.buildingNumber});
                if (premise.buildingName != 0) building->Tag(1, {address.buildingName});
            }
            // Steps down one level for a flat and one for an organisation where present, and the
            // postcode hangs from the lowest. One leaf is added per premise, so leaves[n] belongs
            // to premises[n]; the index code below depends on this.
            TreeWriter::Node holder = *building;
            if (premise.subKind != 0)
                holder = holder.Child(KT_OBJ_PREMISE).Tag(0, {address.subNumber}).Tag(1, {address.subKind});
            if (premise.organisation != 0) holder = holder.Child(KT_OBJ_ORGANISATION).Tag(0, {address.organisation});
            leaves.push_back(holder.Child(KT_OBJ_POSTCODE).Tag(0, {address.postcode}));
        }
        // Without a premise the street would have no last leaf, and lastLeafOfStreet would name
        // one of another street. The test for empty leaves comes first because p is 0 in that case
        // and p - 1 would wrap.
        if (leaves.empty() || names.premises[p - 1].street != s)
            throw std::invalid_argument("EngineGbrReal: a street without premises");
        lastLeafOfStreet[s] = leaves.size() - 1;
    }
    // A PO box's box type 0 (the country data's first PO box name) and its
    // number as its word.
    std::vector<TreeWriter::Node> boxLeaves;
    for (const EngineGbrRealPoBox &box : names.poBoxes)
        boxLeaves.push_back(towns[box.town]
                                .Child(KT_OBJ_POBOX)
                                .PoBox(0, std::to_string(box.number))
                                .Child(KT_OBJ_POSTCODE)
                                .Tag(0, {names.postcodes[box.postcode]}));
    // Positions and sizes of nodes are asked for after this call and not before, so index code
    // that uses them belongs below it.
    set.WriteTree(tree);

    auto end = [](const TreeWriter::Node &last) { return last.Position() + last.Size(); };
    // The drill-down index: the street table in key order, a street step
    // table per town, locality and district.
    SieveIndexWriter index;
    const std::vector<uint32_t> order = GbrStreetTableOrder(names.streets);
    // Maps a street's number in names to its entry in the sorted street table. The bitmaps are
    // made of entry numbers, not street numbers.
    std::vector<uint32_t> entryOf(names.streets.size());
    for (uint32_t s : order)
        entryOf[s] = index.AddEntry(kSieveStreet, {names.streets[s].name, GbrRealPos32(streets[s].Position())});
    std::vector<std::vector<uint32_t>> townEntries(names.towns.size()), districtEntries(names.districts.size());
    std::map<std::pair<uint32_t, int32_t>, std::vector<uint32_t>> localityEntries;
    std::map<std::string, std::vector<SieveObjectRefSpec>> wordRefs;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const EngineGbrRealStreet &street = names.streets[s];
        townEntries[street.town].push_back(entryOf[s]);
        districtEntries[street.district].push_back(entryOf[s]);
        if (street.locality >= 0) localityEntries[{street.town, street.locality}].push_back(entryOf[s]);
        wordRefs[GbrRealKeyWord(street.name)].push_back({GbrRealPos32(streets[s].Position())});
    }
    // Takes a copy and sorts it, because entries are gathered in street order, which is not the
    // order of the table.
    auto bitmap = [&](std::vector<uint32_t> entries) {
        std::sort(entries.begin(), entries.end());
        return index.AddBitmap(kSieveStreet, {std::move(entries), 1, {}, std::nullopt, std::nullopt});
    };
    // A text can be a town, a locality and a street word at once. A town BROADWAY and a street
    // BROADWAY share one key with two links, and the map also yields the keys in sorted order.
    std::map<std::string, std::vector<SieveLinkSpec>> links;  // one key per text, a link per object
    for (uint32_t t = 0; t < names.towns.size(); ++t) {
        links[names.towns[t].name].push_back(
            {bitmap(townEntries[t]), kSieveNone, kSieveNone, {{GbrRealPos32(towns[t].Position())}}});
        for (uint32_t l = 0; l < localities[t].size(); ++l) {
            const auto found = localityEntries.find({t, static_cast<int32_t>(l)});
            // Names from GbrRealMake give a locality at least one street; this skips one without
            // streets, for which there is no bitmap to write.
            if (found == localityEntries.end()) continue;
            links[names.towns[t].localities[l]].push_back(
                {bitmap(found->second), kSieveNone, kSieveNone, {{GbrRealPos32(localities[t][l].Position())}}});
        }
    }
    // A street word needs no step table: its link holds the streets themselves, including those of
    // the same word in other towns.
    for (auto &[word, refs] : wordRefs) links[word].push_back({kSieveNone, kSieveNone, kSieveNone, std::move(refs)});
    std::vector<std::vector<SieveObjectRefSpec>> districtRefs(names.districts.size());
    // Refers to one leaf per premise, so a postcode shared by ten premises puts ten objects under
    // its outward code.
    for (size_t n = 0; n < names.premises.size(); ++n)
        districtRefs[names.streets[names.premises[n].street].district].push_back({GbrRealPos32(leaves[n].Position())});
    // A PO box has no street to lead to its district, so the district is found from the outward
    // code, the part of the postcode before the blank. This needs district codes to be unique, as
    // areaDistricts ensures.
    std::map<std::string, uint32_t> districtOf;
    for (uint32_t d = 0; d < names.districts.size(); ++d) districtOf[names.districts[d]] = d;
    for (size_t b = 0; b < names.poBoxes.size(); ++b) {
        const std::string &postcode = names.postcodes[names.poBoxes[b].postcode];
        districtRefs[districtOf.at(postcode.substr(0, postcode.find(' ')))].push_back(
            {GbrRealPos32(boxLeaves[b].Position())});
    }
    for (uint32_t d = 0; d < names.districts.size(); ++d)
        links[names.districts[d]].push_back(
            {bitmap(districtEntries[d]), kSieveNone, kSieveNone, std::move(districtRefs[d])});
    std::vector<SieveKeySpec> keys;
    for (auto &[text, textLinks] : links) keys.push_back({text, std::move(textLinks)});
    index.AddKeys(std::move(keys), 64);
    // Comes last because the dictionary was filled while the tree was built and the index has just
    // received its keys.
    set.WriteDictionary(dict, &index);

    // The fuzzy dictionary index: streets, towns, localities, postcodes.
    std::vector<uint64_t> townEnds(names.towns.size(), 0);
    std::map<std::pair<uint32_t, int32_t>, uint64_t> localityEnds;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const EngineGbrRealStreet &street = names.streets[s];
        // A street's range runs from its own position to the end of its last postcode leaf, which
        // takes in the premises between them.
        const uint64_t streetEnd = end(leaves[lastLeafOfStreet[s]]);
        words.push_back({GbrRealIndexText(street.name), KT_OBJ_STREET, 0, {{streets[s].Position(), streetEnd}}});
        townEnds[street.town] = std::max(townEnds[street.town], streetEnd);
        if (street.locality >= 0) {
            uint64_t &localityEnd = localityEnds[{street.town, street.locality}];
            localityEnd = std::max(localityEnd, streetEnd);
        }
    }
    for (size_t b = 0; b < names.poBoxes.size(); ++b)
        townEnds[names.poBoxes[b].town] = std::max(townEnds[names.poBoxes[b].town], end(boxLeaves[b]));
    for (uint32_t t = 0; t < names.towns.size(); ++t) {
        words.push_back({GbrRealIndexText(names.towns[t].name), KT_OBJ_PLACE, 0, {{towns[t].Position(), townEnds[t]}}});
        for (uint32_t l = 0; l < localities[t].size(); ++l) {
            const auto found = localityEnds.find({t, static_cast<int32_t>(l)});
            if (found == localityEnds.end()) continue;
            words.push_back({GbrRealIndexText(names.towns[t].localities[l]),
                             KT_OBJ_PLACE,
                             1,
                             {{localities[t][l].Position(), found->second}}});
        }
    }
    // Indexed by postcode number, so premises and boxes can add their ranges in any order. A
    // postcode collects one range for each leaf that carries it.
    std::vector<GbrIndexEntry> postcodeEntries(names.postcodes.size());
    for (size_t n = 0; n < names.premises.size(); ++n) {
        GbrIndexEntry &entry = postcodeEntries[names.premises[n].postcode];
        entry.object = KT_OBJ_POSTCODE;
        entry.ranges.emplace_back(leaves[n].Position(), end(leaves[n]));
    }
    for (size_t b = 0; b < names.poBoxes.size(); ++b) {
        GbrIndexEntry &entry = postcodeEntries[names.poBoxes[b].postcode];
        entry.object = KT_OBJ_POSTCODE;
        entry.ranges.emplace_back(boxLeaves[b].Position(), end(boxLeaves[b]));
    }
    // GbrRealMake creates a postcode only when a premise or box takes it, so an entry reaching
    // this point from such names has at least one range.
    for (size_t n = 0; n < postcodeEntries.size(); ++n) {
        postcodeEntries[n].text = names.postcodes[n];
        words.push_back(std::move(postcodeEntries[n]));
    }
}

}  // namespace

// PO BOX is also the prefix InstalledPoBox writes before a box's number; change both together.
std::string GbrRealCountryKeys() { return "POBoxLevels=1,1\n+PO Box\nPOBoxName=PO BOX\n"; }

void WriteEngineGbrRealInstallation(const std::string &dir, const EngineGbrRealNames &names) {
    GbrInstallation install;
    install.dir = dir;
    install.layout = GbrRealLayout();
    install.extraCountryKeys = GbrRealCountryKeys();
    SieveDataSet set(dir, install.base);
    // Fills install.index as well as the set, so it has to run before WriteGbrInstallation
    // receives install.
    WriteGbrReal(set, names, install.index);
    WriteGbrInstallation(install);
}

}  // namespace kt::test
