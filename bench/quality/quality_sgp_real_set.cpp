/*
 * Builds quality classes from the SGP records, pairing each typed input with the truth taken from
 * its record. The constructor sorts premise indices into pools by what a shape needs, such as a
 * building name or a lettered number, and gives a fixed sample to a SmallQualitySet for the
 * general classes. Classes() then joins those with the Singapore shapes, whose makers draw from
 * the pools each time they are called. The makers point back into this object and its names, so
 * both must outlive the classes.
 */
#include "quality/quality_sgp_real_set.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <utility>

#include "quality/quality_layout.h"

namespace kt::quality {

namespace {

std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

std::string Line1(const kt::test::InstalledAddress &a) { return a.premise + " " + a.street; }

// "SINGAPORE 560123", as Singapore addresses end.
std::string LastLine(const kt::test::InstalledAddress &a) { return a.place + " " + a.postcode; }

QualityTruth Truth(const kt::test::InstalledAddress &a) { return {a.elements, a.postcode}; }

// Floors run from 2 to 25 and units from 1 to 120. The width of two is only a minimum, so the
// results range from "#02-01" to "#25-120".
std::string FloorUnit(std::mt19937 &random) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02u-%02u", static_cast<unsigned>(2 + random() % 24),
                  static_cast<unsigned>(1 + random() % 120));
    return text;
}

// The street with its type word abbreviated (AVENUE: AVE), empty when it
// has none of the set's types.
std::string Abbreviated(const std::string &street) {
    static const std::pair<const char *, const char *> kTypes[] = {
        {" AVENUE", " AVE"}, {" STREET", " ST"}, {" ROAD", " RD"}, {" DRIVE", " DR"}, {" CRESCENT", " CRES"}};
    for (const auto &[type, abbreviation] : kTypes) {
        const size_t at = street.find(type);
        if (at == std::string::npos) continue;
        const size_t end = at + std::string(type).size();
        // The type must end at a blank or at the end of the name, so that a longer word starting
        // with it is left alone. In "ANG MO KIO STREET 21" the match ends at the blank before 21,
        // giving "ANG MO KIO ST 21".
        if (end != street.size() && street[end] != ' ') continue;
        return street.substr(0, at) + abbreviation + street.substr(end);
    }
    return "";
}

// Shuffles its own copy of the pool from the back and keeps the first n, so no index is taken
// twice. The same pool and seed give the same sample, and a pool of n or fewer comes back whole,
// in shuffled order.
std::vector<uint32_t> Sample(std::vector<uint32_t> pool, uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[random() % i]);
    if (pool.size() > n) pool.resize(n);
    return pool;
}

}  // namespace

SgpRealQualitySet::SgpRealQualitySet(const kt::test::EngineSgpRealNames &names, uint32_t sample, uint32_t seed)
    : names_(names) {
    for (uint32_t p = 0; p < names_.premises.size(); ++p) {
        const kt::test::EngineSgpRealPremise &premise = names_.premises[p];
        all_.push_back(p);
        if (!premise.building.empty()) named_.push_back(p);
        // A number counts as lettered when its last character is not a digit, as in 110A. Reading
        // that character needs a number that is not empty.
        if (!std::isdigit(static_cast<unsigned char>(premise.number.back()))) lettered_.push_back(p);
        if (!Abbreviated(names_.streets[premise.street].name).empty()) abbreviable_.push_back(p);
    }
    std::vector<Address> addresses;
    for (uint32_t p : Sample(all_, sample, seed)) addresses.push_back(names_.Installed(p));
    // The arguments put place and postcode on lines of their own and ask for one input per
    // address, even in the classes that draw typos.
    general_ = std::make_unique<SmallQualitySet>(std::move(addresses), false, 1);
}

// The pool is captured by reference, so callers must pass a member of this object, not a
// temporary. An empty pool refuses each draw, which avoids a remainder by zero; the run then stops
// at its limit of draws and reports the shortfall.
QualityClass SgpRealQualitySet::Written(std::string name, const Pool &pool,
                                        std::function<std::string(const Address &, std::mt19937 &)> text) const {
    return {std::move(name), "", true, [this, &pool, text](std::mt19937 &random, QualityCase *c) {
                if (pool.empty()) return false;
                const Address a = names_.Installed(pool[random() % pool.size()]);
                c->input = text(a, random);
                c->truth = Truth(a);
                return true;
            }};
}

// A block or house number the street lacks, with the street and SINGAPORE
// and no postcode (a postcode names one building): the street and place
// are known, no premise.
QualityClass SgpRealQualitySet::NumberAbsent() const {
    return {"premise not in the data", "", false, [this](std::mt19937 &random, QualityCase *c) {
                const Address a = names_.Installed(all_[random() % all_.size()]);
                std::set<std::string> numbers;
                // Compares street names rather than indices, so premises under another street
                // record of the same name count too.
                for (const kt::test::EngineSgpRealPremise &premise : names_.premises)
                    if (names_.streets[premise.street].name == a.street) numbers.insert(premise.number);
                const std::string typed = std::to_string(1 + random() % 999);
                // Numbers are compared as whole text: a street with 12A but no 12 still accepts 12
                // as absent, while one with 12 refuses it and the caller draws again.
                if (numbers.count(typed) != 0) return false;
                c->input = Commas({typed + " " + a.street, a.place});
                c->truth.elements = {{"S11", a.street}, {"L11", a.place}};
                return true;
            }};
}

std::vector<QualityClass> SgpRealQualitySet::Classes() const {
    std::vector<QualityClass> classes, absent;
    for (QualityClass &cls : general_->Classes()) {
        // That class types numbers from 101 to 160, which can be real blocks here; NumberAbsent()
        // checks the street's own numbers instead.
        if (cls.name == "premise not in the data") continue;
        (cls.inData ? classes : absent).push_back(std::move(cls));
    }
    classes.push_back(Written("SINGAPORE and postcode on one line", all_, [](const Address &a, std::mt19937 &) {
        return Commas({Line1(a), LastLine(a)});
    }));
    classes.push_back(Written("BLK before the block", all_, [](const Address &a, std::mt19937 &) {
        return Commas({"BLK " + Line1(a), LastLine(a)});
    }));
    classes.push_back(Written("floor-unit line (#12-34)", all_, [](const Address &a, std::mt19937 &r) {
        return Commas({Line1(a), FloorUnit(r), LastLine(a)});
    }));
    classes.push_back(Written("floor-unit after the street", all_, [](const Address &a, std::mt19937 &r) {
        return Commas({Line1(a) + " " + FloorUnit(r), LastLine(a)});
    }));
    // Made without Written() because it must also pass the unabbreviated text to
    // QualityNoteCorrections, beside the text typed. The truth keeps the street's full name.
    classes.push_back({"street type abbreviated (AVE)", "", true, [this](std::mt19937 &random, QualityCase *c) {
                           const Address a = names_.Installed(abbreviable_[random() % abbreviable_.size()]);
                           c->input = Commas({a.premise + " " + Abbreviated(a.street), LastLine(a)});
                           c->truth = Truth(a);
                           QualityNoteCorrections(c->input, Commas({Line1(a), LastLine(a)}), c);
                           return true;
                       }});
    classes.push_back(Written("lettered block apart (110 A)", lettered_, [](const Address &a, std::mt19937 &) {
        // Splits off just the last character, so 110A is typed as "110 A"; the lettered pool
        // ensures that this character is not a digit.
        const std::string number = a.premise.substr(0, a.premise.size() - 1) + " " + a.premise.back();
        return Commas({number + " " + a.street, LastLine(a)});
    }));
    // The truth is still the whole record, so the street and block are expected from the postcode.
    classes.push_back(Written("postcode alone", all_, [](const Address &a, std::mt19937 &) { return a.postcode; }));
    classes.push_back(Written("block and postcode", all_, [](const Address &a, std::mt19937 &) {
        return Commas({a.premise, LastLine(a)});
    }));
    classes.push_back(Written("building name, street, postcode", named_, [](const Address &a, std::mt19937 &) {
        // at() throws when the element is missing, so these two classes draw only from premises
        // with a building name, and Installed() must give each of those a P12.
        return Commas({a.elements.at("P12"), Line1(a), LastLine(a)});
    }));
    classes.push_back(Written("building name and postcode", named_, [](const Address &a, std::mt19937 &) {
        return Commas({a.elements.at("P12"), LastLine(a)});
    }));
    // Classes not in the data go last because QualityRunTable prints their heading once, before
    // the first of them; a class in the data placed later would appear under it.
    for (QualityClass &cls : absent) classes.push_back(std::move(cls));
    classes.push_back(NumberAbsent());
    return classes;
}

}  // namespace kt::quality
