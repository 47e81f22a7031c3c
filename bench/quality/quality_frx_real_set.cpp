/*
 * Builds typed forms of French address records, each paired with the elements a right answer
 * should give. The constructor first gathers commune names and their streets, uses them while
 * filing premise indexes into pools, and last gives three samples to SmallQualitySet objects.
 * Classes() takes general classes from these and adds the French ones, mainly writing functions
 * wrapped by Written(). The makers run later against the pools and names_, so the set and the
 * names must outlive the returned classes.
 */
#include "quality/quality_frx_real_set.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "quality/quality_layout.h"

namespace kt::quality {

namespace {

// Syllables of invented street words: each holds a W, which no French
// street, lieu-dit or commune of the set has.
const std::vector<const char *> kFrxInventedSyllables = {"WAB", "WOT", "WEL", "WUN", "WIG", "WAR", "WOL", "WEM"};

std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

std::string Line1(const kt::test::InstalledAddress &a) { return a.premise + " " + a.street; }

std::string Line2(const kt::test::InstalledAddress &a) { return a.postcode + " " + a.place; }

QualityTruth Truth(const kt::test::InstalledAddress &a) { return {a.elements, a.postcode}; }

// n premises of the pool drawn with the seed (all when it has fewer).
std::vector<uint32_t> Sample(std::vector<uint32_t> pool, uint32_t n, uint32_t seed) {
    // A seed gives the same sample with every standard library: the output of std::mt19937 is
    // fixed by the standard, and the shuffle is written out here, whereas std::shuffle may use the
    // generator differently in each.
    std::mt19937 random(seed);
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[random() % i]);
    if (pool.size() > n) pool.resize(n);
    return pool;
}

}  // namespace

FrxRealQualitySet::FrxRealQualitySet(const kt::test::EngineFrxRealNames &names, uint32_t sample, uint32_t seed)
    : names_(names) {
    // This count and communeStreets_ must both be complete before the premise loop, because
    // homonymUnique compares a street with the other communes of the same name.
    std::map<std::string, uint32_t> communesOfName;
    for (const kt::test::FrxCommune &commune : names_.communes) ++communesOfName[commune.name];
    communeStreets_.resize(names_.communes.size());
    for (const kt::test::EngineFrxRealStreet &street : names_.streets)
        communeStreets_[names_.areas[street.area].commune].insert(street.name);
    // A street of a commune whose name other communes carry, when none of
    // them has a street of its name (the commune alone tells them apart).
    auto homonymUnique = [&](const kt::test::EngineFrxRealStreet &street) {
        const uint32_t commune = names_.areas[street.area].commune;
        // A name that only one commune carries is no homonym, and this early return spares it the
        // scan over all communes.
        if (communesOfName[names_.communes[commune].name] < 2) return false;
        for (uint32_t c = 0; c < names_.communes.size(); ++c)
            if (c != commune && names_.communes[c].name == names_.communes[commune].name &&
                communeStreets_[c].count(street.name) != 0)
                return false;
        return true;
    };
    std::vector<uint32_t> all;
    for (uint32_t p = 0; p < names_.premises.size(); ++p) {
        const kt::test::EngineFrxRealPremise &premise = names_.premises[p];
        const kt::test::EngineFrxRealStreet &street = names_.streets[premise.street];
        all.push_back(p);
        if (premise.suffix != 0) suffixed_.push_back(p);
        if (!street.lieuDit) street_.push_back(p);
        if (street.lieuDit) lieuDit_.push_back(p);
        if (names_.areas[street.area].cedex && !street.lieuDit) cedex_.push_back(p);
        if (homonymUnique(street)) homonym_.push_back(p);
        // A premise number without suffix that has none on its street.
        const bool next = p + 1 < names_.premises.size() && names_.premises[p + 1].street == premise.street &&
                          names_.premises[p + 1].number == premise.number;
        // With 12 followed by 12 BIS on one street, next is true and 12 stays out; with 12
        // followed by 14 it goes in. Only the record right after is examined, so a suffixed number
        // has to follow its plain one directly.
        if (premise.suffix == 0 && !next && !street.lieuDit) unsuffixed_.push_back(p);
    }
    // The salts 0, 1 and 2 give each of the three sets its own seed, so their shuffles do not run
    // on the same number sequence. A pool smaller than sample is used whole.
    auto addresses = [&](const std::vector<uint32_t> &pool, uint32_t salt) {
        std::vector<Address> out;
        for (uint32_t p : Sample(pool, sample, seed + salt)) out.push_back(names_.Installed(p));
        return out;
    };
    const std::unordered_set<std::string> noWords;
    general_ = std::make_unique<SmallQualitySet>(addresses(all, 0), true, 1, noWords, kFrxInventedSyllables);
    suffixedSet_ = std::make_unique<SmallQualitySet>(addresses(suffixed_, 1), true, 1, noWords, kFrxInventedSyllables);
    lieuDitSet_ = std::make_unique<SmallQualitySet>(addresses(lieuDit_, 2), true, 1, noWords, kFrxInventedSyllables);
}

// The pool must not be empty, as a remainder by zero is undefined; Written and SuffixAbsent test
// that before they call.
kt::test::InstalledAddress FrxRealQualitySet::Draw(const Pool &pool, std::mt19937 &random) const {
    return names_.Installed(pool[random() % pool.size()]);
}

FrxRealQualitySet::Maker FrxRealQualitySet::Written(
    const Pool &pool, std::function<std::string(const Address &, std::mt19937 &)> text) const {
    // The maker refers to the pool and copies text, so the pool has to be a member, not a local.
    // Elements that text leaves out stay in the truth.
    return [this, &pool, text](std::mt19937 &random, QualityCase *c) {
        if (pool.empty()) return false;
        const Address a = Draw(pool, random);
        c->input = text(a, random);
        c->truth = Truth(a);
        return true;
    };
}

// "12 TER <street>" where the street has 12 alone: the street, commune and
// postcode are known, the premise is not.
FrxRealQualitySet::Maker FrxRealQualitySet::SuffixAbsent() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        if (unsuffixed_.empty()) return false;
        const Address a = Draw(unsuffixed_, random);
        // The code passed is 1, 2 or 3, never 0, which marks a premise without suffix in the
        // constructor.
        const std::string typed = a.premise + " " + kt::test::FrxSuffixText(static_cast<uint8_t>(1 + random() % 3));
        c->input = Commas({typed + " " + a.street, Line2(a)});
        c->truth = Truth(a);
        c->truth.elements.erase("P11");
        c->truth.elements.erase("P12");
        return true;
    };
}

// A real street with another commune (and its postcode) that has no street
// of that name: only the commune and postcode are known.
FrxRealQualitySet::Maker FrxRealQualitySet::OtherCommune() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        const Address a = names_.Installed(random() % names_.premises.size());
        const uint32_t area = static_cast<uint32_t>(random() % names_.areas.size());
        if (communeStreets_[names_.areas[area].commune].count(a.street) != 0) return false;
        // Another commune can bear the same name as a.place. The place typed would then still read
        // as the true one, with at most the postcode changed, so the draw is dropped.
        if (names_.CommuneName(area) == a.place) return false;
        Address other = a;
        other.place = names_.CommuneName(area);
        other.postcode = names_.areas[area].postcode;
        c->input = Commas({Line1(a), Line2(other)});
        c->truth.elements = {{"L21", other.place}, {"C11", other.postcode}};
        c->truth.postcode = other.postcode;
        return true;
    };
}

std::vector<QualityClass> FrxRealQualitySet::Classes() const {
    std::vector<QualityClass> classes;
    std::vector<QualityClass> general = general_->Classes();
    // The classes not in the data go after the French shapes.
    std::vector<QualityClass> absent;
    for (QualityClass &cls : general) (cls.inData ? classes : absent).push_back(std::move(cls));

    // Copies the classes of set whose names are in wanted, prefixed to tell them from the general
    // ones. Names must match exactly and one that set lacks is passed over silently, so renaming a
    // class there drops it here. The order is that of set.Classes(), not of wanted.
    auto take = [&](const SmallQualitySet &set, const std::string &prefix,
                    std::initializer_list<const char *> wanted) {
        for (QualityClass cls : set.Classes())
            for (const char *name : wanted)
                if (cls.name == name) {
                    cls.name = prefix + cls.name;
                    classes.push_back(std::move(cls));
                }
    };
    take(*suffixedSet_, "BIS/TER/QUATER: ", {"exact", "no postcode", "one line, no commas"});
    auto suffixed = [this](std::string name, std::function<std::string(const Address &)> premise) {
        return QualityClass{std::move(name), "", true,
                            Written(suffixed_, [premise](const Address &a, std::mt19937 &) {
                                return Commas({premise(a) + " " + a.street, Line2(a)});
                            })};
    };
    // P11 and P12 are joined without a blank, 12 and BIS to 12BIS. at() throws if either is
    // missing, so each premise in suffixed_ needs both.
    classes.push_back(suffixed("BIS/TER/QUATER joined (12BIS)", [](const Address &a) {
        return a.elements.at("P11") + a.elements.at("P12");
    }));
    QualityClass letter = suffixed("BIS/TER/QUATER as a letter (12 B)", [](const Address &a) {
        return a.elements.at("P11") + " " + a.elements.at("P12").substr(0, 1);
    });
    // The letter typed is the suffix it begins: a right answer gives it
    // written out (B as BIS).
    letter.make = [make = letter.make](std::mt19937 &random, QualityCase *c) {
        // This make is the copy captured before letter.make is replaced, so the wrapper does not
        // call itself. It runs first because it fills the truth read below.
        if (!make(random, c)) return false;
        const auto suffix = c->truth.elements.find("P12");
        // For BIS the entry is B to BIS. An empty suffix is skipped, as it would give an empty
        // key.
        if (suffix != c->truth.elements.end() && !suffix->second.empty())
            c->corrections[suffix->second.substr(0, 1)] = suffix->second;
        return true;
    };
    classes.push_back(std::move(letter));
    take(*lieuDitSet_, "lieu-dit: ", {"exact", "no postcode", "reordered: place line first"});
    classes.push_back({"CEDEX after the commune", "", true, Written(cedex_, [](const Address &a, std::mt19937 &) {
                           return Commas({Line1(a), Line2(a) + " CEDEX"});
                       })});
    classes.push_back({"building and staircase line", "", true,
                       Written(street_, [](const Address &a, std::mt19937 &r) {
                           // The remainders give the letters A to F and the numbers 1 to 4: 2 and
                           // 1 make BATIMENT C ESCALIER 2. Nothing is added to the truth for this
                           // line.
                           const std::string building = std::string("BATIMENT ") + static_cast<char>('A' + r() % 6) +
                                                        " ESCALIER " + std::to_string(1 + r() % 4);
                           return Commas({building, Line1(a), Line2(a)});
                       })});
    // The input can do without a postcode because homonym_ leaves out streets that another commune
    // of the same name also has.
    classes.push_back({"same-named commune, no postcode", "", true,
                       Written(homonym_, [](const Address &a, std::mt19937 &) {
                           return Commas({Line1(a), a.place});
                       })});
    for (QualityClass &cls : absent) classes.push_back(std::move(cls));
    classes.push_back({"suffix the premise lacks", "", false, SuffixAbsent()});
    classes.push_back({"street in a commune without it", "", false, OtherCommune()});
    return classes;
}

}  // namespace kt::quality
