/*
 * Generates French addresses from a place list and writes them as an installation with a tree, a
 * key index and two fuzzy word indexes. Generation pairs each commune with each of its postcodes
 * as an area, sorts the areas, then appends streets area by area and premises street by street.
 * The writer depends on that order: it walks the three lists once with running cursors and keeps
 * its nodes in vectors with the same indexes. Positions and subtree ends are taken after the tree
 * is written and feed the indexes. A seeded generator makes the names repeatable, and generation
 * is rerun at a larger scale when it falls short.
 */
#include "support/datasets/engine_frx_real_set.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "kt_lld.h"
#include "support/datasets/frx_installation.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/mvs_tree_index.h"

namespace kt::test {

namespace {

// The street descriptors of the set (those of FrxCountryDataKeys) and the
// prepositions that may follow one.
const char *const kFrxRealDescriptors[] = {"RUE",   "AVENUE", "BOULEVARD", "PLACE",  "CHEMIN",    "ROUTE",
                                           "ALLEE", "IMPASSE", "QUAI",     "COURS",  "SQUARE",    "PASSAGE",
                                           "ESPLANADE", "FAUBOURG", "RESIDENCE"};
// Skipped just behind a descriptor, so a name that begins with LA or LE and has no descriptor
// keeps its article in the key.
const char *const kFrxRealPrepositions[] = {"DE", "DU", "DES", "LA", "LE", "LES", "L", "D"};
// The descriptors more names are made with (the list's stems after each).
const char *const kFrxRealPoolDescriptors[] = {"RUE",     "AVENUE", "BOULEVARD", "PLACE",  "CHEMIN", "ROUTE",
                                               "ALLEE",   "IMPASSE", "QUAI",     "COURS",  "SQUARE", "PASSAGE"};

std::vector<std::string> FrxRealWords(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Joins the words from the given index on with single blanks; an index at or past the end gives an
// empty text.
std::string FrxRealJoin(const std::vector<std::string> &words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i) text += (text.empty() ? "" : " ") + words[i];
    return text;
}

bool FrxRealIn(const std::string &word, const char *const *list, size_t count) {
    return std::find(list, list + count, word) != list + count;
}

// The CEDEX office form of a commune name (its L23 text).
std::string FrxRealCedexForm(const std::string &commune) { return commune + " CEDEX"; }

// The index text of a name: hyphens as blanks.
std::string FrxRealIndexText(std::string name) {
    // Works on its own copy of the name and replaces character by character: SAINT-DENIS becomes
    // SAINT DENIS.
    std::replace(name.begin(), name.end(), '-', ' ');
    return name;
}

// The key of a street name (see the header).
std::string FrxRealStreetKey(const std::string &name) {
    const std::vector<std::string> words = FrxRealWords(FrxRealIndexText(name));
    size_t from = 0;
    if (!words.empty() && FrxRealIn(words[0], kFrxRealDescriptors, std::size(kFrxRealDescriptors))) {
        from = 1;
        // The bound always leaves one word: RUE DE LA PAIX gives PAIX, and RUE DES gives DES
        // although DES is a preposition.
        while (from + 1 < words.size() &&
               FrxRealIn(words[from], kFrxRealPrepositions, std::size(kFrxRealPrepositions)))
            ++from;
    }
    // A name that is nothing but a descriptor, such as QUAI, has no word left and becomes its own
    // key, so a key is not empty unless the name is.
    return from < words.size() ? FrxRealJoin(words, from) : FrxRealJoin(words, 0);
}

// A deterministic draw (the same on every library).
class FrxRealRandom {
public:
    explicit FrxRealRandom(uint32_t seed) : engine_(seed) {}
    // A range of zero returns 0 without drawing, so it leaves the sequence of later draws
    // untouched.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
    // Keeps the upper 24 of 32 bits, giving a value from 0 up to but not including 1.
    double Unit() { return (engine_() >> 8) / 16777216.0; }
    bool PerMille(uint32_t p) { return Below(1000) < p; }

private:
    std::mt19937 engine_;
};

struct FrxRealPoolName {
    std::string name;
    double weight = 1;
};

// The list's names by weight, then each of their stems after every
// descriptor (AVENUE VICTOR HUGO, IMPASSE DU MOULIN) at a small weight.
std::vector<FrxRealPoolName> FrxRealStreetPool(const FrxPlaceList &list) {
    std::vector<FrxRealPoolName> pool;
    std::set<std::string> names;
    // The first entry of a repeated name decides its weight; later ones are dropped.
    for (const FrxStreetName &street : list.streets)
        if (names.insert(street.name).second) pool.push_back({street.name, static_cast<double>(street.weight)});
    for (const FrxStreetName &street : list.streets) {
        const std::vector<std::string> words = FrxRealWords(street.name);
        if (words.size() < 2 || !FrxRealIn(words[0], kFrxRealDescriptors, std::size(kFrxRealDescriptors))) continue;
        // The stem keeps its preposition so that the new names read properly: RUE DU MOULIN leaves
        // DU MOULIN, which becomes IMPASSE DU MOULIN.
        const std::string stem = FrxRealJoin(words, 1);
        for (const char *descriptor : kFrxRealPoolDescriptors) {
            const std::string made = std::string(descriptor) + " " + stem;
            // Rebuilding a name the list already holds fails the insert, so that name keeps the
            // list's weight and does not drop to 20.
            if (names.insert(made).second) pool.push_back({made, 20});
        }
    }
    return pool;
}

// count names of the pool drawn by weight without repeats.
std::vector<std::string> FrxRealDrawNames(const std::vector<FrxRealPoolName> &pool, uint32_t count,
                                          FrxRealRandom &random) {
    // A larger count would move the middle iterator of partial_sort past the end of the keys.
    // FrxRealMake caps its request at the pool size before calling.
    if (count > pool.size()) throw std::invalid_argument("EngineFrxReal: not enough street names for a commune");
    std::vector<std::pair<double, uint32_t>> keys(pool.size());
    // Draws by weight with the key u^(1/weight), the largest keys being taken. For u = 0.5, weight
    // 1 gives 0.5 and weight 20 about 0.97, so heavier names tend to come first.
    for (uint32_t i = 0; i < pool.size(); ++i)
        keys[i] = {std::pow(std::max(random.Unit(), 1e-12), 1.0 / pool[i].weight), i};
    // The index breaks ties, which makes the order total and the outcome independent of the
    // library's sort.
    std::partial_sort(keys.begin(), keys.begin() + count, keys.end(), [](const auto &a, const auto &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(pool[keys[i].second].name);
    return names;
}

// The premises of one street: numbers from 1, a few followed by BIS, TER
// and QUATER.
void FrxRealStreetPremises(uint32_t street, uint32_t count, EngineFrxRealNames &names, FrxRealRandom &random) {
    for (uint32_t number = 1; number <= count; ++number) {
        names.premises.push_back({street, static_cast<uint16_t>(number), 0});
        // The suffixes form a chain: 6 percent of the numbers get BIS, a quarter of those TER, and
        // a fifth of those QUATER. A TER therefore always has its BIS, and a QUATER its TER.
        if (!random.PerMille(60)) continue;
        names.premises.push_back({street, static_cast<uint16_t>(number), 1});
        if (!random.PerMille(250)) continue;
        names.premises.push_back({street, static_cast<uint16_t>(number), 2});
        if (random.PerMille(200)) names.premises.push_back({street, static_cast<uint16_t>(number), 3});
    }
}

EngineFrxRealNames FrxRealMake(const EngineFrxRealOptions &options, const FrxPlaceList &list, double scale) {
    const size_t taken = options.communes == 0 ? list.communes.size() : options.communes;
    if (taken == 0 || taken > list.communes.size())
        throw std::invalid_argument("EngineFrxReal: communes out of range of the list");
    // A minimum of one gives every street a premise, which WriteFrxReal insists on. A maximum not
    // below the minimum keeps the unsigned span from wrapping, and the cap of 500 keeps house
    // numbers within their 16 bits.
    if (options.minStreetPremises == 0 || options.maxStreetPremises < options.minStreetPremises ||
        options.maxStreetPremises > 500)
        throw std::invalid_argument("EngineFrxReal: street premises out of range");
    FrxRealRandom random(options.seed);
    EngineFrxRealNames names;
    names.options = options;
    names.communes.assign(list.communes.begin(), list.communes.begin() + static_cast<std::ptrdiff_t>(taken));
    // One area per commune and postcode. A commune with several postcodes has all its areas marked
    // cedex, which later adds the CEDEX form of its name.
    for (uint32_t c = 0; c < names.communes.size(); ++c)
        for (const std::string &postcode : names.communes[c].postcodes)
            names.areas.push_back({c, postcode, names.communes[c].postcodes.size() > 1});
    // WriteFrxReal compares an area with the previous postcode alone, so equal postcodes must be
    // neighbours or they would get several nodes. The commune field still counts in list order
    // after the sort, so tests such as c < 80 keep their meaning.
    std::stable_sort(names.areas.begin(), names.areas.end(), [&](const auto &a, const auto &b) {
        return std::tie(a.postcode, names.communes[a.commune].name) <
               std::tie(b.postcode, names.communes[b.commune].name);
    });

    // Streets of an area: towns of several postcodes the most, then the
    // list's first (larger) communes, then the small ones.
    const std::vector<FrxRealPoolName> pool = FrxRealStreetPool(list);
    // Names are drawn for the whole commune and shared out among its areas, so a drawn street name
    // is not repeated under another postcode of that commune. The used count marks the next free
    // name.
    std::vector<std::vector<std::string>> communeNames(names.communes.size());
    std::vector<uint32_t> communeUsed(names.communes.size(), 0);
    std::vector<uint32_t> areaStreets(names.areas.size());
    for (uint32_t a = 0; a < names.areas.size(); ++a) {
        const EngineFrxRealArea &area = names.areas[a];
        const size_t postcodes = names.communes[area.commune].postcodes.size();
        // The first match wins: more than 8 postcodes give 25 streets per area, 2 to 8 give 45, a
        // single postcode gives 30 for the first 80 communes and 10 for the rest.
        const double base = postcodes > 8 ? 25 : area.cedex ? 45 : area.commune < 80 ? 30 : 10;
        // The factor exp(0.8 * (u - 0.5)) lies between about 0.67 and 1.49, so a base of 10 at
        // scale 1 gives 7 to 15 streets. No area is planned with fewer than two.
        areaStreets[a] = std::max<uint32_t>(
            2, static_cast<uint32_t>(base * scale * std::exp(0.8 * (random.Unit() - 0.5)) + 0.5));
    }
    for (uint32_t c = 0; c < names.communes.size(); ++c) {
        uint32_t total = 0;
        for (uint32_t a = 0; a < names.areas.size(); ++a)
            if (names.areas[a].commune == c) total += areaStreets[a];
        // When the areas together want more names than the pool holds, the request is cut to the
        // pool, and the loop below stops as soon as the commune's names run out.
        communeNames[c] = FrxRealDrawNames(pool, std::min<uint32_t>(total, static_cast<uint32_t>(pool.size())), random);
    }
    for (uint32_t a = 0; a < names.areas.size(); ++a) {
        const uint32_t c = names.areas[a].commune;
        const uint32_t span = options.maxStreetPremises - options.minStreetPremises;
        for (uint32_t s = 0; s < areaStreets[a] && communeUsed[c] < communeNames[c].size(); ++s) {
            const std::string &name = communeNames[c][communeUsed[c]++];
            names.streets.push_back({name, FrxRealStreetKey(name), a, false});
            // Squaring u makes short streets the common case: with a span of 40 and u = 0.5 the
            // street gets 10 premises above the minimum.
            const double u = random.Unit();
            FrxRealStreetPremises(static_cast<uint32_t>(names.streets.size() - 1),
                                  options.minStreetPremises + static_cast<uint32_t>(span * u * u + 0.5), names, random);
        }
        // Lieux-dits of the small communes, a few numbered houses each.
        if (names.areas[a].cedex || c < 80 || list.lieuxDits.empty()) continue;
        // Two to five draws are made, and the set drops repeats, so fewer names may result. It
        // also yields them in list order, not in the order drawn.
        std::set<uint32_t> drawn;
        for (uint32_t n = 2 + random.Below(4); n > 0 && drawn.size() < list.lieuxDits.size(); --n)
            drawn.insert(random.Below(static_cast<uint32_t>(list.lieuxDits.size())));
        for (uint32_t l : drawn) {
            const std::string &name = list.lieuxDits[l];
            // The key here is the whole name with hyphens as blanks; no leading descriptor or
            // preposition is stripped as it is for streets.
            names.streets.push_back({name, FrxRealIndexText(name), a, true});
            FrxRealStreetPremises(static_cast<uint32_t>(names.streets.size() - 1), 1 + random.Below(8), names, random);
        }
    }
    return names;
}

}  // namespace

// Zero means no suffix and gives an empty text, as does any value above 3.
const char *FrxSuffixText(uint8_t suffix) {
    switch (suffix) {
    case 1: return "BIS";
    case 2: return "TER";
    case 3: return "QUATER";
    default: return "";
    }
}

InstalledAddress EngineFrxRealNames::Installed(size_t index) const {
    const EngineFrxRealPremise &premise = premises.at(index);
    const EngineFrxRealStreet &street = streets[premise.street];
    InstalledAddress a;
    const std::string number = std::to_string(premise.number);
    const std::string suffix = FrxSuffixText(premise.suffix);
    a.premise = suffix.empty() ? number : number + " " + suffix;
    a.street = street.name;
    // Takes the longest word of the key, not of the full name, so descriptors do not compete; the
    // first of equally long words stays.
    for (const std::string &word : FrxRealWords(street.key))
        if (word.size() > a.streetWord.size()) a.streetWord = word;
    a.place = CommuneName(street.area);
    a.postcode = areas[street.area].postcode;
    // P12 is always entered, with an empty text when there is no suffix, while a.premise joins
    // both parts, as in 12 BIS.
    a.elements = {{"P11", number}, {"P12", suffix}, {"S11", a.street}, {"L21", a.place}, {"C11", a.postcode}};
    return a;
}

EngineFrxRealNames MakeEngineFrxRealNames(const EngineFrxRealOptions &options, const FrxPlaceList &list) {
    double scale = 1;
    // Every pass repeats the generation from the same seed with a corrected scale. With 8000
    // premises made and 10000 wanted, the scale grows by 1.02 * 1.25 = 1.275. The ninth result is
    // returned whatever its size, so the loop ends; exceptions from FrxRealMake pass through.
    for (int attempt = 0;; ++attempt) {
        EngineFrxRealNames names = FrxRealMake(options, list, scale);
        if (names.premises.size() >= options.premises || attempt == 8) return names;
        scale *= 1.02 * static_cast<double>(options.premises) /
                 static_cast<double>(std::max<size_t>(names.premises.size(), 1));
    }
}

namespace {

// References in the key index are 32 bits wide, so a position that does not fit the accepted range
// throws before the cast could cut it short.
uint32_t FrxRealPos32(uint64_t position) {
    if (position > 0x7FFFFFFFu) throw std::invalid_argument("EngineFrxReal: tree position past 31 bits");
    return static_cast<uint32_t>(position);
}

// A fuzzy dictionary index of one object code over the entries (text: the
// ranges of its objects), with the leading words of entries of several
// words, written to path.
void FrxRealWriteIndex(const std::string &path, uint8_t object,
                       const std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> &entries) {
    MvsIndexWriter index;
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {object};
    dictionary.map = MvsTreeIndexMap();
    dictionary.olt.push_back({object, 255, 255});
    std::vector<std::pair<std::string, MvsTreeGroup>> grouped;
    for (const auto &[text, ranges] : entries) {
        grouped.push_back({text, {object, 0, ranges}});
        // Every text gets its own record, and the trie word refers to it by the number AddRecord
        // returns. The same ranges are also kept in grouped for the partial words made afterwards.
        const int record = index.AddRecord(object, MvsTreeRecord(object, 0, ranges));
        dictionary.trie.words.push_back(MvsWord{MvsTreeTrieText(text), record, {}});
    }
    // Partial words come with groups that may stem from several entries, so each gets one record
    // of its own holding all its groups.
    for (auto &[trieText, groups] : MvsTreePartialWords(grouped)) {
        const int record = index.AddRecord(object, MvsTreeRecord(std::move(groups)));
        dictionary.trie.words.push_back(MvsWord{trieText, record, {}});
    }
    // The dictionary is moved into the index, so all words have to be in it by now.
    index.AddDictionary(std::move(dictionary));
    const StatusCode status = index.Write(path, "01/02/2024");
    if (status != KT_OK)
        throw std::runtime_error("EngineFrxReal: writing " + path + " failed (status " + std::to_string(status) + ")");
}

void WriteFrxReal(SieveDataSet &set, const EngineFrxRealNames &names) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    std::vector<TreeWriter::Node> postcodes, communes, streets, leaves;
    std::vector<std::string> postcodeTexts;
    leaves.reserve(names.premises.size());
    // These cursors are never reset. They rely on streets being stored area by area and premises
    // street by street; an entry out of order would stop its loop and leave the rest unwritten.
    size_t p = 0, s = 0;
    std::string lastDepartement;
    std::optional<TreeWriter::Node> departement;
    for (uint32_t a = 0; a < names.areas.size(); ++a) {
        const EngineFrxRealArea &area = names.areas[a];
        const FrxCommune &commune = names.communes[area.commune];
        // A new postcode also forgets the departement node, since that node hangs below the old
        // postcode. Without the reset, a commune of the same departement would be attached to the
        // wrong postcode.
        if (postcodeTexts.empty() || postcodeTexts.back() != area.postcode) {
            postcodes.push_back(tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {area.postcode}));
            postcodeTexts.push_back(area.postcode);
            departement.reset();
        }
        if (!departement || lastDepartement != commune.departement) {
            departement = postcodes.back().Child(KT_OBJ_PLACE).Tag(0, {commune.departement});
            lastDepartement = commune.departement;
        }
        TreeWriter::Node place = departement->Child(KT_OBJ_PLACE).Tag(0, {commune.name});
        if (area.cedex) place.Tag(2, {FrxRealCedexForm(commune.name)});
        // One node is kept per area, street and premise in the order of the names, so communes[a],
        // streets[st] and leaves[n] match the entries of the same index below. Postcodes are
        // shared between areas and carry their own parallel text list.
        communes.push_back(place);
        for (; s < names.streets.size() && names.streets[s].area == a; ++s) {
            streets.push_back(communes.back().Child(KT_OBJ_STREET).Tag(0, {names.streets[s].name}));
            for (; p < names.premises.size() && names.premises[p].street == s; ++p) {
                TreeWriter::Node premise = streets.back().Child(KT_OBJ_PREMISE).Tag(
                    0, {std::to_string(names.premises[p].number)});
                if (names.premises[p].suffix != 0) premise.Tag(1, {FrxSuffixText(names.premises[p].suffix)});
                leaves.push_back(premise);
            }
        }
    }
    set.WriteTree(tree);

    // Ends of each street's and area's subtree.
    std::vector<uint64_t> streetEnd(names.streets.size(), 0), areaEnd(names.areas.size(), 0);
    // A subtree ends where its furthest premise ends, so the maximum of position plus size over
    // the leaves gives the exclusive end for the street and for its area.
    for (size_t n = 0; n < names.premises.size(); ++n) {
        const uint64_t end = leaves[n].Position() + leaves[n].Size();
        const uint32_t street = names.premises[n].street;
        streetEnd[street] = std::max(streetEnd[street], end);
        areaEnd[names.streets[street].area] = std::max(areaEnd[names.streets[street].area], end);
    }
    // Zero is the starting value and no premise can end there, so it marks a street that received
    // none and has no range to index.
    for (uint32_t st = 0; st < names.streets.size(); ++st)
        if (streetEnd[st] == 0) throw std::invalid_argument("EngineFrxReal: a street without premises");

    SieveIndexWriter index;
    // Objects with the same text share one key: two streets keyed PAIX in different communes give
    // one entry with two references, and a street keyed like a commune joins it as well. The map
    // also hands the keys over in sorted order.
    std::map<std::string, std::vector<SieveObjectRefSpec>> refs;
    for (size_t n = 0; n < postcodes.size(); ++n)
        refs[postcodeTexts[n]].push_back({FrxRealPos32(postcodes[n].Position())});
    for (uint32_t a = 0; a < names.areas.size(); ++a) {
        refs[FrxRealIndexText(names.CommuneName(a))].push_back({FrxRealPos32(communes[a].Position())});
        // Both forms of the name lead to the same place node, so a search can use either.
        if (names.areas[a].cedex)
            refs[FrxRealIndexText(FrxRealCedexForm(names.CommuneName(a)))].push_back(
                {FrxRealPos32(communes[a].Position())});
    }
    for (uint32_t st = 0; st < names.streets.size(); ++st)
        refs[names.streets[st].key].push_back({FrxRealPos32(streets[st].Position())});
    std::vector<SieveKeySpec> keys;
    for (auto &[text, objects] : refs)
        keys.push_back({text, {SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(objects)}}});
    index.AddKeys(std::move(keys), 64);
    set.WriteDictionary(dict, &index);

    std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> streetWords, placeWords;
    for (uint32_t st = 0; st < names.streets.size(); ++st)
    {
        streetWords[names.streets[st].key].emplace_back(streets[st].Position(), streetEnd[st]);
        // The full name is a second entry beside the key: RUE DE LA PAIX is found under PAIX and
        // under its whole text. The comparison keeps a street whose name equals its key from being
        // entered twice.
        if (FrxRealIndexText(names.streets[st].name) != names.streets[st].key)
            streetWords[FrxRealIndexText(names.streets[st].name)].emplace_back(streets[st].Position(), streetEnd[st]);
    }
    // Checked for all areas before any place range is collected, because an end of zero would give
    // a range that stops before it starts.
    for (uint32_t a = 0; a < names.areas.size(); ++a)
        if (areaEnd[a] == 0) throw std::invalid_argument("EngineFrxReal: a commune without streets");
    for (uint32_t a = 0; a < names.areas.size(); ++a) {
        placeWords[FrxRealIndexText(names.CommuneName(a))].emplace_back(communes[a].Position(), areaEnd[a]);
        if (names.areas[a].cedex)
            placeWords[FrxRealIndexText(FrxRealCedexForm(names.CommuneName(a)))].emplace_back(communes[a].Position(),
                                                                                              areaEnd[a]);
    }
    FrxRealWriteIndex(set.Directory() + set.Base() + ".mvx", KT_OBJ_STREET, streetWords);
    FrxRealWriteIndex(set.Directory() + set.Base() + ".mvb", KT_OBJ_PLACE, placeWords);
}

}  // namespace

// The tree, dictionary and word indexes are written first, under the same base name the remaining
// installation files use. A failure there throws before those files are written.
void WriteEngineFrxRealInstallation(const std::string &dir, const EngineFrxRealNames &names) {
    SieveDataSet set(dir, kFrxInstallationBase);
    WriteFrxReal(set, names);
    FrxInstallation install;
    install.dir = dir;
    WriteFrxInstallationFiles(install);
}

}  // namespace kt::test
