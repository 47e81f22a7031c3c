#include "quality/quality_gbr_real_set.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "quality/quality_layout.h"

namespace kt::quality {

namespace {

using kt::test::EngineGbrRealAddress;
using kt::test::EngineGbrRealShape;

std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

// A street name's words, punctuation aside: a town that must lack a name
// lacks it in every spelling (QUEEN'S ROAD and QUEENS ROAD).
std::string Spoken(const std::string &name) { return QualityJoin(QualityWords(name), " "); }

std::string LastWord(const std::string &text) { return text.substr(text.rfind(' ') + 1); }

// Street types that end a street name and can be left out of it.
bool IsStreetType(const std::string &word) {
    static const std::set<std::string> bare = {"WAY", "HILL", "PARK", "WALK", "ROW", "MEWS", "RISE", "VIEW"};
    return !QualityTypeAbbreviation(word).empty() || bare.count(word) != 0;
}

// The elements all truths share (equal values), and the postcode when
// they share it.
QualityTruth CommonTruth(const std::vector<QualityTruth> &truths) {
    QualityTruth common;
    if (truths.empty()) return common;
    common = truths.front();
    for (const QualityTruth &truth : truths) {
        for (auto element = common.elements.begin(); element != common.elements.end();) {
            const auto other = truth.elements.find(element->first);
            if (other == truth.elements.end() || other->second != element->second)
                element = common.elements.erase(element);
            else
                ++element;
        }
        if (truth.postcode != common.postcode) common.postcode.clear();
    }
    // A flat's kind means nothing without its number.
    if (common.elements.count("P21") == 0) common.elements.erase("P22");
    return common;
}

}  // namespace

GbrRealQualitySet::GbrRealQualitySet(const kt::test::EngineGbrRealNames &names) : names_(names) {
    const auto addWords = [this](const std::string &text) {
        for (std::string &word : QualityWords(text)) words_.insert(std::move(word));
    };
    for (const kt::test::EngineGbrRealTown &town : names_.towns) {
        addWords(town.name);
        for (const std::string &locality : town.localities) addWords(locality);
    }
    // Towns are told apart by name: a post town may be several towns of
    // the list (LONDON of each of its postcode areas). A name typed letter
    // for letter as the data spells it names that street (and its twins of
    // the very same spelling), not a street whose name differs from it in
    // punctuation only (QUEENS ROAD beside QUEEN'S ROAD).
    std::map<std::pair<std::string, std::string>, std::vector<uint32_t>> byTownName;
    for (uint32_t s = 0; s < names_.streets.size(); ++s) {
        const std::string &town = names_.towns[names_.streets[s].town].name;
        addWords(names_.streets[s].name);
        townStreets_[town].insert(Spoken(names_.streets[s].name));
        byTownName[{town, names_.streets[s].name}].push_back(s);
    }
    twins_.resize(names_.streets.size());
    for (const auto &[key, streets] : byTownName)
        for (uint32_t s : streets) twins_[s] = streets;
    for (const std::string &postcode : names_.postcodes) postcodes_.insert(postcode);

    // The premises are written street by street, a postcode's premises
    // running on one street.
    streetBegin_.assign(names_.streets.size() + 1, names_.premises.size());
    postcodeBegin_.assign(names_.postcodes.size() + 1, names_.premises.size());
    for (size_t p = names_.premises.size(); p-- > 0;) {
        streetBegin_[names_.premises[p].street] = p;
        postcodeBegin_[names_.premises[p].postcode] = p;
    }
    for (size_t s = names_.streets.size(); s-- > 0;) streetBegin_[s] = std::min(streetBegin_[s], streetBegin_[s + 1]);
    for (size_t c = names_.postcodes.size(); c-- > 0;)
        postcodeBegin_[c] = std::min(postcodeBegin_[c], postcodeBegin_[c + 1]);

    for (uint32_t p = 0; p < names_.premises.size(); ++p) {
        const kt::test::EngineGbrRealPremise &premise = names_.premises[p];
        const kt::test::EngineGbrRealStreet &street = names_.streets[premise.street];
        all_.push_back(p);
        if (street.town == names_.largeTown) largeTown_.push_back(p);
        switch (kt::test::ShapeOf(premise)) {
        case EngineGbrRealShape::Numbered:
            numbered_.push_back(p);
            if (street.name.find(' ') == std::string::npos) oneWord_.push_back(p);
            if (twins_[premise.street].size() > 1) twinned_.push_back(p);
            if (street.name.find(' ') != std::string::npos && street.name.rfind("THE ", 0) != 0 &&
                IsStreetType(LastWord(street.name)))
                typed_.push_back(p);
            break;
        case EngineGbrRealShape::Suffixed: suffixed_.push_back(p); break;
        case EngineGbrRealShape::NameOnly: nameOnly_.push_back(p); break;
        case EngineGbrRealShape::NumberAndName: numberAndName_.push_back(p); break;
        case EngineGbrRealShape::Flat: (premise.buildingName != 0 ? flatNamed_ : flatNumbered_).push_back(p); break;
        case EngineGbrRealShape::Organisation: organisation_.push_back(p); break;
        }
    }
}

GbrRealQualitySet::Record GbrRealQualitySet::Get(size_t index) const {
    Record r;
    r.index = index;
    r.a = names_.Address(index);
    const kt::test::InstalledAddress installed = names_.Installed(index);
    r.keyWord = installed.streetWord;
    r.premiseLine = r.a.buildingNumber.empty() ? r.a.street : r.a.buildingNumber + " " + r.a.street;
    r.truth.elements = installed.elements;
    r.truth.postcode = r.a.postcode;
    return r;
}

GbrRealQualitySet::Record GbrRealQualitySet::Draw(const Pool &pool, std::mt19937 &random) const {
    return Get(pool[random() % pool.size()]);
}

std::vector<std::string> GbrRealQualitySet::Lines(const EngineGbrRealAddress &a, bool postcode) {
    std::vector<std::string> lines;
    for (const std::string *line : {&a.organisation, &a.subBuilding, &a.buildingName})
        if (!line->empty()) lines.push_back(*line);
    lines.push_back(a.buildingNumber.empty() ? a.street : a.buildingNumber + " " + a.street);
    if (!a.locality.empty()) lines.push_back(a.locality);
    lines.push_back(a.postTown);
    if (postcode) lines.push_back(a.postcode);
    return lines;
}

std::vector<std::string> GbrRealQualitySet::StreetLines(const Record &r) const {
    std::vector<std::string> lines = {r.a.street};
    if (!r.a.locality.empty()) lines.push_back(r.a.locality);
    lines.push_back(r.a.postTown);
    return lines;
}

QualityTruth GbrRealQualitySet::StreetTruth(uint32_t street) const {
    std::vector<QualityTruth> truths;
    for (uint32_t twin : twins_[street]) {
        for (size_t p = streetBegin_[twin]; p < streetBegin_[twin + 1]; ++p) {
            QualityTruth truth = Get(p).truth;
            for (const char *element : {"O11", "P22", "P21", "P12", "P11"}) truth.elements.erase(element);
            truths.push_back(std::move(truth));
        }
    }
    return CommonTruth(truths);
}

QualityTruth GbrRealQualitySet::NoPostcodeTruth(const Record &r) const {
    std::vector<QualityTruth> truths;
    for (uint32_t twin : twins_[names_.premises[r.index].street]) {
        for (size_t p = streetBegin_[twin]; p < streetBegin_[twin + 1]; ++p) {
            const EngineGbrRealAddress a = names_.Address(p);
            if (a.organisation == r.a.organisation && a.subBuilding == r.a.subBuilding &&
                a.buildingName == r.a.buildingName && a.buildingNumber == r.a.buildingNumber &&
                (r.a.locality.empty() || a.locality == r.a.locality))
                truths.push_back(Get(p).truth);
        }
    }
    return CommonTruth(truths);
}

QualityTruth GbrRealQualitySet::PostcodeTruth(uint32_t postcode) const {
    std::vector<QualityTruth> truths;
    for (size_t p = postcodeBegin_[postcode]; p < postcodeBegin_[postcode + 1]; ++p) truths.push_back(Get(p).truth);
    return CommonTruth(truths);
}

GbrRealQualitySet::Maker GbrRealQualitySet::Exact(const Pool &pool, std::function<std::string(const Record &)> text,
                                                  bool postcode) const {
    return [this, &pool, text, postcode](std::mt19937 &random, QualityCase *c) {
        if (pool.empty()) return false;
        const Record r = Draw(pool, random);
        c->input = text(r);
        c->truth = postcode ? r.truth : NoPostcodeTruth(r);
        return !c->input.empty();
    };
}

// The street's key word misspelt; never another word of the set.
GbrRealQualitySet::Maker GbrRealQualitySet::StreetTypo(QualityTypo kind) const {
    return [this, kind](std::mt19937 &random, QualityCase *c) {
        Record r = Draw(all_, random);
        if (r.keyWord.empty() || r.a.street.find(r.keyWord) == std::string::npos) return false;
        const std::string word = QualityMakeTypo(r.keyWord, kind, random);
        if (word.empty() || words_.count(word) != 0) return false;
        const std::string truthText = Commas(Lines(r.a, true));
        r.a.street.replace(r.a.street.find(r.keyWord), r.keyWord.size(), word);
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        QualityNoteCorrections(c->input, truthText, c);
        return true;
    };
}

// The key word's first (last: its last) letter replaced by another.
GbrRealQualitySet::Maker GbrRealQualitySet::StreetEdgeTypo(bool last) const {
    return [this, last](std::mt19937 &random, QualityCase *c) {
        Record r = Draw(all_, random);
        if (r.keyWord.empty() || r.a.street.find(r.keyWord) == std::string::npos) return false;
        std::string word = r.keyWord;
        char &letter = last ? word.back() : word.front();
        if (letter < 'A' || letter > 'Z') return false;
        letter = static_cast<char>('A' + (letter - 'A' + 1 + random() % 25) % 26);
        if (words_.count(word) != 0) return false;
        const std::string truthText = Commas(Lines(r.a, true));
        r.a.street.replace(r.a.street.find(r.keyWord), r.keyWord.size(), word);
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        QualityNoteCorrections(c->input, truthText, c);
        return true;
    };
}

// The longest word of the town misspelt; never another word of the set.
GbrRealQualitySet::Maker GbrRealQualitySet::PlaceTypo() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        Record r = Draw(all_, random);
        std::string longest;
        for (const std::string &word : QualityWords(r.a.postTown))
            if (word.size() > longest.size()) longest = word;
        const std::string word = QualityMakeTypo(longest, static_cast<QualityTypo>(random() % 4), random);
        if (word.empty() || words_.count(word) != 0) return false;
        const std::string truthText = Commas(Lines(r.a, true));
        r.a.postTown.replace(r.a.postTown.find(longest), longest.size(), word);
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        QualityNoteCorrections(c->input, truthText, c);
        return true;
    };
}

GbrRealQualitySet::Maker GbrRealQualitySet::PostcodeTypo() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        Record r = Draw(all_, random);
        const std::string truthText = Commas(Lines(r.a, true));
        r.a.postcode = QualityPostcodeTypo(r.a.postcode, random);
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        QualityNoteCorrections(c->input, truthText, c);
        return true;
    };
}

// The street's type abbreviated (ROAD: RD).
GbrRealQualitySet::Maker GbrRealQualitySet::AbbreviatedType() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        if (typed_.empty()) return false;
        Record r = Draw(typed_, random);
        const std::string type = LastWord(r.a.street), abbreviation = QualityTypeAbbreviation(type);
        if (abbreviation.empty()) return false;
        r.a.street = r.a.street.substr(0, r.a.street.size() - type.size()) + abbreviation;
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        c->corrections[abbreviation] = type;
        return true;
    };
}

// The street's type left out ("12 HIGH, ..."), with the postcode.
GbrRealQualitySet::Maker GbrRealQualitySet::NoStreetType() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        if (typed_.empty()) return false;
        Record r = Draw(typed_, random);
        r.a.street = r.a.street.substr(0, r.a.street.rfind(' '));
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        return true;
    };
}

// A postcode alone: right is what all its premises share (their street,
// locality and town; a building's when they are its flats).
GbrRealQualitySet::Maker GbrRealQualitySet::PostcodeAlone() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        const uint32_t postcode = static_cast<uint32_t>(random() % names_.postcodes.size());
        if (postcodeBegin_[postcode] == postcodeBegin_[postcode + 1]) return false;
        c->input = names_.postcodes[postcode];
        c->truth = PostcodeTruth(postcode);
        return true;
    };
}

// "12, <postcode>": a numbered premise whose number no other premise of
// its postcode has.
GbrRealQualitySet::Maker GbrRealQualitySet::PostcodeAndNumber() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        const Record r = Draw(numbered_, random);
        const uint32_t postcode = names_.premises[r.index].postcode;
        for (size_t p = postcodeBegin_[postcode]; p < postcodeBegin_[postcode + 1]; ++p)
            if (p != r.index && names_.premises[p].number == names_.premises[r.index].number) return false;
        c->input = Commas({r.a.buildingNumber, r.a.postcode});
        c->truth = r.truth;
        return true;
    };
}

// A street whose name another street of its town has, with its postcode
// one character wrong: the typed postcode is no postcode of the set and at
// least two characters from every postcode of the other streets, so the
// nearer postcode tells which street is meant.
GbrRealQualitySet::Maker GbrRealQualitySet::SameNamedStreet() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        if (twinned_.empty()) return false;
        Record r = Draw(twinned_, random);
        const uint32_t street = names_.premises[r.index].street;
        const std::string postcode = QualityPostcodeTypo(r.a.postcode, random);
        if (postcodes_.count(postcode) != 0) return false;
        for (uint32_t twin : twins_[street]) {
            if (twin == street) continue;
            for (size_t p = streetBegin_[twin]; p < streetBegin_[twin + 1]; ++p)
                if (QualityEditDistance(postcode, names_.postcodes[names_.premises[p].postcode]) < 2) return false;
        }
        const std::string truthText = Commas(Lines(r.a, true));
        r.a.postcode = postcode;
        c->input = Commas(Lines(r.a, true));
        c->truth = r.truth;
        QualityNoteCorrections(c->input, truthText, c);
        return true;
    };
}

// A number above the street's numbers, with the postcode of its last
// premise: the street, locality, town and postcode are known, no premise.
GbrRealQualitySet::Maker GbrRealQualitySet::PremiseAbsent() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        Record r = Draw(numbered_, random);
        const uint32_t street = names_.premises[r.index].street;
        uint32_t highest = 0;
        for (size_t p = streetBegin_[street]; p < streetBegin_[street + 1]; ++p)
            highest = std::max<uint32_t>(highest, names_.premises[p].number);
        const std::string postcode = names_.postcodes[names_.premises[streetBegin_[street + 1] - 1].postcode];
        r.a.buildingNumber = std::to_string(highest + 1 + random() % 60);
        r.a.postcode = postcode;
        c->input = Commas(Lines(r.a, true));
        c->truth.elements = {{"S11", r.a.street}, {"L21", r.a.locality}, {"L11", r.a.postTown}, {"C11", postcode}};
        c->truth.postcode = postcode;
        return true;
    };
}

// An invented word in place of the street's key word, with the record's
// number, locality, town and postcode: the locality, town and postcode are
// known.
GbrRealQualitySet::Maker GbrRealQualitySet::InventedStreet() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        Record r = Draw(numbered_, random);
        std::string word;
        for (int i = 0; i < 3; ++i) word += kInventedSyllables[random() % kInventedSyllableCount];
        if (words_.count(word) != 0 || r.keyWord.empty() || r.a.street.find(r.keyWord) == std::string::npos)
            return false;
        r.a.street.replace(r.a.street.find(r.keyWord), r.keyWord.size(), word);
        c->input = Commas(Lines(r.a, true));
        c->truth.elements = {{"L21", r.a.locality}, {"L11", r.a.postTown}, {"C11", r.a.postcode}};
        c->truth.postcode = r.a.postcode;
        return true;
    };
}

// The record's number and street with a town that has no street of that
// name, no postcode: only that town is known.
GbrRealQualitySet::Maker GbrRealQualitySet::OtherPlace() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        const Record r = Draw(numbered_, random);
        const std::string &other = names_.towns[random() % names_.towns.size()].name;
        const auto streets = townStreets_.find(other);
        if (streets != townStreets_.end() && streets->second.count(Spoken(r.a.street)) != 0) return false;
        c->input = Commas({r.premiseLine, other});
        c->truth.elements = {{"L11", other}};
        c->truth.postcode.clear();
        return true;
    };
}

// A line the data does not hold typed before a numbered address: with its
// number and postcode (numbered; the address is the truth), or before its
// street alone (the street is the truth).
GbrRealQualitySet::Maker GbrRealQualitySet::LineBefore(bool numbered,
                                                      std::string (*line)(std::mt19937 &random)) const {
    return [this, numbered, line](std::mt19937 &random, QualityCase *c) {
        const Record r = Draw(numbered_, random);
        std::vector<std::string> lines = numbered ? Lines(r.a, true) : StreetLines(r);
        lines.insert(lines.begin(), line(random));
        c->input = Commas(lines);
        c->truth = numbered ? r.truth : StreetTruth(names_.premises[r.index].street);
        return true;
    };
}

// "6TH FLOOR, HIGH STREET, <locality>, <town>" (the street is known, no
// premise), or numbered: "6TH FLOOR, 12 HIGH STREET, <town>, <postcode>"
// (the premise is known, not its floor). The set has no floors.
GbrRealQualitySet::Maker GbrRealQualitySet::Floor(bool numbered) const {
    return LineBefore(numbered, [](std::mt19937 &random) {
        return QualityOrdinal(1 + static_cast<uint32_t>(random() % 20)) + " FLOOR";
    });
}

// "22 ROSE HOUSE, HIGH STREET, <town>": the number of a named building
// that no premise of the street (or its same-named streets) has: the
// street is known, no premise.
GbrRealQualitySet::Maker GbrRealQualitySet::MissingBuilding() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        const Record r = Draw(numbered_, random);
        const std::string building = kQualityBuildingNames[random() % kQualityBuildingNameCount];
        const uint32_t street = names_.premises[r.index].street;
        for (uint32_t twin : twins_[street])
            for (size_t p = streetBegin_[twin]; p < streetBegin_[twin + 1]; ++p)
                if (names_.premises[p].buildingName != 0 &&
                    names_.buildingNames[names_.premises[p].buildingName - 1] == building)
                    return false;
        std::vector<std::string> lines = StreetLines(r);
        lines.insert(lines.begin(), r.a.buildingNumber + " " + building);
        c->input = Commas(lines);
        c->truth = StreetTruth(street);
        return true;
    };
}

// "FLAT 3, HIGH STREET, <town>" (the street is known, no premise), or in a
// numbered building without flats: "FLAT 3, 12 HIGH STREET, <town>,
// <postcode>" (the building is known, not the flat).
GbrRealQualitySet::Maker GbrRealQualitySet::Flat(bool numbered) const {
    return LineBefore(numbered, [](std::mt19937 &random) { return "FLAT " + std::to_string(1 + random() % 12); });
}

// "26 D, HIGH STREET, <town>, <postcode>": a suffix letter that no premise
// of the street has (the set's suffix letters are all A): the street and
// postcode are known, no premise.
GbrRealQualitySet::Maker GbrRealQualitySet::SuffixAbsent() const {
    return [this](std::mt19937 &random, QualityCase *c) {
        const Record r = Draw(numbered_, random);
        const char letter = static_cast<char>('B' + random() % 7);
        std::vector<std::string> lines = StreetLines(r);
        lines.insert(lines.begin(), r.a.buildingNumber + " " + letter);
        lines.push_back(r.a.postcode);
        c->input = Commas(lines);
        c->truth = r.truth;
        c->truth.elements.erase("P11");
        return true;
    };
}

size_t GbrRealQualitySet::LargeTownStreets() const {
    size_t streets = 0;
    for (const kt::test::EngineGbrRealStreet &street : names_.streets) streets += street.town == names_.largeTown ? 1 : 0;
    return streets;
}

std::vector<QualityClass> GbrRealQualitySet::Classes() const {
    using T = QualityTypo;
    const auto lines = [](const Record &r) { return Commas(Lines(r.a, true)); };
    // The town's line moved to the front (first: the postcode's).
    const auto townFirst = [](const Record &r, bool postcode) {
        EngineGbrRealAddress a = r.a;
        const std::string town = a.postTown, code = a.postcode;
        a.postTown.clear();
        std::vector<std::string> rest = Lines(a, false);
        rest.erase(std::remove(rest.begin(), rest.end(), std::string()), rest.end());
        rest.insert(rest.begin(), town);
        if (postcode) rest.push_back(code);
        return Commas(rest);
    };
    std::vector<QualityClass> classes = {
        {"exact", "", true, Exact(all_, lines)},
        {"street typo: substitution", "street typo", true, StreetTypo(T::kSubstitute)},
        {"street typo: swap", "street typo", true, StreetTypo(T::kSwap)},
        {"street typo: deletion", "street typo", true, StreetTypo(T::kDelete)},
        {"street typo: insertion", "street typo", true, StreetTypo(T::kInsert)},
        {"street typo: first letter", "", true, StreetEdgeTypo(false)},
        {"street typo: last letter", "", true, StreetEdgeTypo(true)},
        {"place typo", "", true, PlaceTypo()},
        {"no postcode", "", true, Exact(all_, [](const Record &r) { return Commas(Lines(r.a, false)); }, false)},
        {"postcode: one character wrong", "", true, PostcodeTypo()},
        {"reordered: place first", "", true, Exact(all_, [townFirst](const Record &r) { return townFirst(r, true); })},
        {"reordered: postcode first", "", true, Exact(all_, [](const Record &r) {
             std::vector<std::string> l = Lines(r.a, false);
             l.insert(l.begin(), r.a.postcode);
             return Commas(l);
         })},
        {"one line, quoted with commas", "", true, Exact(all_, [lines](const Record &r) {
             std::string quoted(1, '"');  // appended: g++ 12 warns wrongly of "\"" + text
             quoted += lines(r);
             quoted += '"';
             return quoted;
         })},
        {"one line, no commas", "", true, Exact(all_, [](const Record &r) { return QualityJoin(Lines(r.a, true), " "); })},
        {"one line, no commas, no postcode", "", true,
         Exact(all_, [](const Record &r) { return QualityJoin(Lines(r.a, false), " "); }, false)},
        {"place first, no postcode", "", true,
         Exact(all_, [townFirst](const Record &r) { return townFirst(r, false); }, false)},
        {"lower case, punctuation, blanks", "", true, Exact(all_, [](const Record &r) {
             std::string text = "  ";
             for (const std::string &line : Lines(r.a, true)) {
                 std::string spaced;
                 for (char ch : line) spaced += ch == ' ' ? std::string("  ") : std::string(1, ch);
                 text += spaced + ". ,  ";
             }
             for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
             return text;
         })},
        {"flat in a named building", "", true, Exact(flatNamed_, lines)},
        {"flat in a numbered building", "", true, Exact(flatNumbered_, lines)},
        {"building name only", "", true, Exact(nameOnly_, lines)},
        {"building name and number", "", true, Exact(numberAndName_, lines)},
        {"suffix letter (26A)", "", true, Exact(suffixed_, lines)},
        {"separated suffix letter (26 A)", "", true, Exact(suffixed_, [](const Record &r) {
             std::vector<std::string> l = Lines(r.a, true);
             const std::string &number = r.a.buildingNumber;
             for (std::string &line : l)
                 if (line == r.premiseLine) line = number.substr(0, number.size() - 1) + " " + number.back() + ", " + r.a.street;
             return Commas(l);
         })},
        {"organisation first", "", true, Exact(organisation_, lines)},
        {"abbreviated street type", "", true, AbbreviatedType()},
        {"no street type", "", true, NoStreetType()},
        {"postcode alone", "", true, PostcodeAlone()},
        {"postcode and number", "", true, PostcodeAndNumber()},
        {"one-word street, one line", "", true,
         Exact(oneWord_, [](const Record &r) { return QualityJoin(Lines(r.a, false), " "); }, false)},
        {"same-named street, nearer postcode", "", true, SameNamedStreet()},
        {"largest town", "", true, Exact(largeTown_, lines)},
        {"largest town, no postcode", "", true,
         Exact(largeTown_, [](const Record &r) { return Commas(Lines(r.a, false)); }, false)},
        {"premise not in the data", "", false, PremiseAbsent()},
        {"invented street", "", false, InventedStreet()},
        {"street in another place", "", false, OtherPlace()},
        {"floor, no building number", "", false, Floor(false)},
        {"floor of a numbered building", "", false, Floor(true)},
        {"separated suffix letter", "", false, SuffixAbsent()},
        {"number of a building not in the data", "", false, MissingBuilding()},
        {"flat, no building number", "", false, Flat(false)},
        {"flat in a building without flats", "", false, Flat(true)},
    };
    return classes;
}

}  // namespace kt::quality
