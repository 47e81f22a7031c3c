/*
 * Builds typed forms of German address records, each paired with the elements a right answer
 * should give. The constructor walks the premises once, files their indexes into pools by shape,
 * and hands a seeded sample to a SmallQualitySet for the general classes. Classes() joins those
 * with the German classes, whose makers draw from the pools when called and return false when a
 * draw yields no case. The makers hold a pointer to the set and read names_ through it, so both
 * must outlive the returned classes.
 */
#include "quality/quality_deu_real_set.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "quality/quality_layout.h"

namespace kt::quality {

namespace {

// Syllables of invented street words: each holds a Q, X or Y, which no
// German street or town of the set has.
const std::vector<const char *> kDeuInventedSyllables = {"QUY", "XAL", "YOX", "QIR", "XUN", "YAQ", "QEX", "XOB"};

std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

std::string Line1(const kt::test::InstalledAddress &a) { return a.street + " " + a.premise; }

std::string Line2(const kt::test::InstalledAddress &a) { return a.postcode + " " + a.place; }

QualityTruth Truth(const kt::test::InstalledAddress &a) { return {a.elements, a.postcode}; }

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than end.
bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Shuffles its own copy of the pool and keeps the first n, so no entry is taken twice and a pool
// of n or fewer comes back whole, in shuffled order.
std::vector<uint32_t> Sample(std::vector<uint32_t> pool, uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[random() % i]);
    if (pool.size() > n) pool.resize(n);
    return pool;
}

}  // namespace

DeuRealQualitySet::DeuRealQualitySet(const kt::test::EngineDeuRealNames &names, uint32_t sample, uint32_t seed)
    : names_(names) {
    townStreets_.resize(names_.towns.size());
    for (const kt::test::EngineDeuRealStreet &street : names_.streets) townStreets_[street.town].insert(street.name);
    for (uint32_t p = 0; p < names_.premises.size(); ++p) {
        const kt::test::EngineDeuRealPremise &premise = names_.premises[p];
        const kt::test::EngineDeuRealStreet &street = names_.streets[premise.street];
        all_.push_back(p);
        if (EndsWith(street.name, "STRASSE")) strasse_.push_back(p);
        // A number counts as lettered when its last character is no digit: 12A is, 12 is not.
        // back() needs a number that is not empty.
        const bool letter = !std::isdigit(static_cast<unsigned char>(premise.number.back()));
        if (letter) lettered_.push_back(p);
        if (street.ortsteil >= 0) ortsteil_.push_back(p);
        // Looks only at the following record, so it relies on a lettered number standing right
        // after its plain one. With 12 and 12A in a row, 12 stays out of unlettered_; with 12 and
        // 14 it goes in.
        const bool next = p + 1 < names_.premises.size() && names_.premises[p + 1].street == premise.street &&
                          !std::isdigit(static_cast<unsigned char>(names_.premises[p + 1].number.back()));
        if (!letter && !next) unlettered_.push_back(p);
    }
    std::vector<Address> addresses;
    for (uint32_t p : Sample(all_, sample, seed)) addresses.push_back(names_.Installed(p));
    general_ = std::make_unique<SmallQualitySet>(std::move(addresses), true, 1, std::unordered_set<std::string>{},
                                                 kDeuInventedSyllables, true);
}

QualityClass DeuRealQualitySet::Written(std::string name, const Pool &pool,
                                        std::function<std::string(const Address &, std::mt19937 &)> text) const {
    // The lambda refers to pool and copies text, so pool must be a member, not a local of the
    // caller. What text leaves out stays in the truth and is still expected in the answer.
    return {std::move(name), "", true, [this, &pool, text](std::mt19937 &random, QualityCase *c) {
                if (pool.empty()) return false;
                const Address a = names_.Installed(pool[random() % pool.size()]);
                c->input = text(a, random);
                c->truth = Truth(a);
                return true;
            }};
}

// "HAUPTSTRASSE 12C" where the street has 12 alone: the street, town and
// postcode are known, the number is not.
QualityClass DeuRealQualitySet::LetterAbsent() const {
    return {"letter the number lacks (12C)", "", false, [this](std::mt19937 &random, QualityCase *c) {
                if (unlettered_.empty()) return false;
                const Address a = names_.Installed(unlettered_[random() % unlettered_.size()]);
                c->input = Commas({a.street + " " + a.premise + "C", Line2(a)});
                c->truth = Truth(a);
                c->truth.elements.erase("P11");
                return true;
            }};
}

// A real street with another town (and its postcode) that has no street of
// that name: only the town and postcode are known.
QualityClass DeuRealQualitySet::OtherTown() const {
    return {"street in a town without it", "", false, [this](std::mt19937 &random, QualityCase *c) {
                const Address a = names_.Installed(all_[random() % all_.size()]);
                // Draws a street, not a town, so towns with more streets come up more often and
                // the postcode used below is one recorded for a street of that town.
                const kt::test::EngineDeuRealStreet &other = names_.streets[random() % names_.streets.size()];
                // Gives up on this draw without trying another, before anything is written to c.
                if (townStreets_[other.town].count(a.street) != 0) return false;
                const kt::test::EngineDeuRealTown &town = names_.towns[other.town];
                c->input = Commas({Line1(a), other.postcode + " " + town.name});
                c->truth.elements = {{"L21", town.name}, {"C11", other.postcode}};
                c->truth.postcode = other.postcode;
                return true;
            }};
}

std::vector<QualityClass> DeuRealQualitySet::Classes() const {
    std::vector<QualityClass> classes, absent;
    for (QualityClass &cls : general_->Classes()) (cls.inData ? classes : absent).push_back(std::move(cls));
    classes.push_back({"STRASSE written STR.", "", true, [this](std::mt19937 &random, QualityCase *c) {
                           const Address a = names_.Installed(strasse_[random() % strasse_.size()]);
                           // STRASSE has seven letters: HAUPTSTRASSE, of 12, keeps its first 5 and
                           // becomes HAUPTSTR. with the full stop. The cut fits because strasse_
                           // holds only names with that ending.
                           const std::string street = a.street.substr(0, a.street.size() - 7) + "STR.";
                           c->input = Commas({street + " " + a.premise, Line2(a)});
                           c->truth = Truth(a);
                           QualityNoteCorrections(c->input, Commas({Line1(a), Line2(a)}), c);
                           return true;
                       }});
    classes.push_back(Written("lettered number apart (12 A)", lettered_, [](const Address &a, std::mt19937 &) {
        const std::string number = a.premise.substr(0, a.premise.size() - 1) + " " + a.premise.back();
        return Commas({a.street + " " + number, Line2(a)});
    }));
    classes.push_back(Written("lettered number in lower case (12a)", lettered_, [](const Address &a, std::mt19937 &) {
        std::string number = a.premise;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        number.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(number.back())));
        return Commas({a.street + " " + number, Line2(a)});
    }));
    // The answer gives the town for its Ortsteil: a correction, no loss.
    classes.push_back({"Ortsteil in place of the town", "", true, [this](std::mt19937 &random, QualityCase *c) {
                           if (ortsteil_.empty()) return false;
                           const Address a = names_.Installed(ortsteil_[random() % ortsteil_.size()]);
                           c->input = Commas({Line1(a), a.postcode + " " + a.elements.at("L31")});
                           c->truth = Truth(a);
                           // Each word of the Ortsteil maps to the first word of the town only, so
                           // a two-word Ortsteil gives two entries with the same value.
                           for (const std::string &word : QualityWords(a.elements.at("L31")))
                               c->corrections[word] = QualityWords(a.place).front();
                           return true;
                       }});
    // The truth still holds the town, so the answer has to supply it from the street and postcode.
    classes.push_back(Written("street and postcode, no town", all_, [](const Address &a, std::mt19937 &) {
        return Commas({Line1(a), a.postcode});
    }));
    for (QualityClass &cls : absent) classes.push_back(std::move(cls));
    classes.push_back(LetterAbsent());
    classes.push_back(OtherTown());
    return classes;
}

}  // namespace kt::quality
