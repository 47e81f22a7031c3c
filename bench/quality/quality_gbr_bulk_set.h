// The classes of inputs made from the records of the bulk GBR set
// (support/datasets/engine_gbr_bulk_set.h).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "quality/quality_inputs.h"
#include "quality/quality_judge.h"
#include "quality/quality_layout.h"
#include "support/datasets/engine_gbr_bulk_set.h"

namespace kt::quality {

class GbrQualitySet {
public:
    explicit GbrQualitySet(const kt::test::EngineGbrBulkNames &names) : names_(names) {
        for (const kt::test::EngineGbrBulkStreet &street : names_.streets) words_.insert(street.word);
        for (const std::string &place : names_.places) words_.insert(place);
    }

    // An invented word could equal a word of the set only if the set held
    // a J, Q or Z.
    bool InventedWordsSafe() const {
        for (const std::string &word : words_)
            if (word.find_first_of("JQZ") != std::string::npos) return false;
        return true;
    }

    std::vector<QualityClass> Classes() const {
        using T = QualityTypo;
        std::vector<QualityClass> classes = {
            {"exact", "", true, Exact([](const Parts &p) { return Commas({p.line1, p.place, p.postcode}); })},
            {"street typo: substitution", "street typo", true, StreetTypo(T::kSubstitute)},
            {"street typo: swap", "street typo", true, StreetTypo(T::kSwap)},
            {"street typo: deletion", "street typo", true, StreetTypo(T::kDelete)},
            {"street typo: insertion", "street typo", true, StreetTypo(T::kInsert)},
            {"street typo: first letter", "", true, StreetEdgeTypo(false)},
            {"street typo: last letter", "", true, StreetEdgeTypo(true)},
            {"place typo", "", true, PlaceTypo()},
            {"no postcode", "", true, Exact([](const Parts &p) { return Commas({p.line1, p.place}); })},
            {"postcode: one character wrong", "", true, PostcodeTypo()},
            {"reordered: place first", "", true,
             Exact([](const Parts &p) { return Commas({p.place, p.line1, p.postcode}); })},
            {"reordered: postcode first", "", true,
             Exact([](const Parts &p) { return Commas({p.postcode, p.line1, p.place}); })},
            {"one line, quoted with commas", "", true,
             Exact([](const Parts &p) { return "\"" + Commas({p.line1, p.place, p.postcode}) + "\""; })},
            {"one line, no commas", "", true,
             Exact([](const Parts &p) { return QualityJoin({p.line1, p.place, p.postcode}, " "); })},
            {"one line, no commas, no postcode", "", true,
             Exact([](const Parts &p) { return QualityJoin({p.line1, p.place}, " "); })},
            {"place first, no postcode", "", true, Exact([](const Parts &p) { return Commas({p.place, p.line1}); })},
            {"lower case, punctuation, blanks", "", true, Exact([](const Parts &p) { return Untidy(p); })},
            {"abbreviated street type", "", true, AbbreviatedType()},
            {"no street type", "", true,
             Exact([](const Parts &p) { return Commas({p.premiseText + " " + p.word, p.place, p.postcode}); })},
            {"postcode alone", "", true, PostcodeAlone()},
            {"postcode and number", "", true, Exact([](const Parts &p) { return Commas({p.premiseText, p.postcode}); })},
            {"street typo and postcode, no place", "", true, StreetTypoNoPlace()},
            {"postcode: inward typo, no place", "", true, InwardTypoNoPlace()},
            {"premise not in the data", "", false, PremiseAbsent()},
            {"invented street", "", false, InventedStreet()},
            {"street in another place", "", false, OtherPlace()},
            {"floor, no building number", "", false, Floor(false)},
            {"floor of a numbered building", "", false, Floor(true)},
            {"separated suffix letter", "", false, SeparatedSuffix()},
            {"number of a building not in the data", "", false, MissingBuilding()},
            {"flat, no building number", "", false, Flat(false)},
            {"flat in a building without flats", "", false, Flat(true)},
        };
        return classes;
    }

private:
    // One record of the set and the texts an input is made of.
    struct Parts {
        uint32_t street = 0, premise = 0;
        std::string premiseText, word, rest;  // rest: the street name after its first word
        std::string line1, place, postcode;   // "12 KENBERWOOD ROAD", "KELMSTON", "AB1C 2DE"
        QualityTruth truth;
    };
    using Maker = std::function<bool(std::mt19937 &, QualityCase *)>;

    static std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

    Parts Draw(std::mt19937 &random) const {
        Parts p;
        p.street = static_cast<uint32_t>(random() % names_.streets.size());
        p.premise = 1 + static_cast<uint32_t>(random() % names_.options.premisesPerStreet);
        const kt::test::EngineGbrBulkStreet &street = names_.streets[p.street];
        p.premiseText = std::to_string(p.premise);
        p.word = street.word;
        p.rest = street.name.substr(street.word.size());
        p.line1 = p.premiseText + " " + street.name;
        p.place = names_.places[street.place];
        p.postcode = names_.Postcode(p.street, p.premise);
        p.truth.elements = {{"P11", p.premiseText}, {"S11", street.name}, {"L11", p.place}, {"C11", p.postcode}};
        p.truth.postcode = p.postcode;
        return p;
    }

    // "  12  kenberwood  road. ,  kelmston. ,  ab1c 2de  "
    static std::string Untidy(const Parts &p) {
        std::string street = p.premiseText + "  " + p.word + p.rest;
        for (size_t at = street.find(' ', p.premiseText.size() + 2); at != std::string::npos;
             at = street.find(' ', at + 2))
            street.insert(at, 1, ' ');
        std::string text = "  " + street + ". ,  " + p.place + ". ,  " + p.postcode + "  ";
        for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A true record written by text.
    Maker Exact(std::function<std::string(const Parts &)> text) const {
        return [this, text](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = text(p);
            c->truth = p.truth;
            return true;
        };
    }

    // The street's type abbreviated (ROAD: RD); every type of the set has
    // an abbreviation.
    Maker AbbreviatedType() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string type = QualityTrim(p.rest), abbreviation = QualityTypeAbbreviation(type);
            if (abbreviation.empty()) return false;
            c->input = Commas({p.premiseText + " " + p.word + " " + abbreviation, p.place, p.postcode});
            c->truth = p.truth;
            c->corrections[abbreviation] = type;
            return true;
        };
    }

    // The street's first word misspelt (any kind of typo), then the
    // postcode, without the place.
    Maker StreetTypoNoPlace() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string word = QualityMakeTypo(p.word, static_cast<QualityTypo>(random() % 4), random);
            if (word.empty() || words_.count(word) != 0) return false;
            c->input = Commas({p.premiseText + " " + word + p.rest, p.postcode});
            c->truth = p.truth;
            QualityNoteCorrections(c->input, Commas({p.line1, p.postcode}), c);
            return true;
        };
    }

    // The premise and street, then the postcode with one inward character
    // wrong, without the place: the true postcode is the premise's.
    Maker InwardTypoNoPlace() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = Commas({p.line1, QualityPostcodeTypo(p.postcode, random, true)});
            c->truth = p.truth;
            QualityNoteCorrections(c->input, Commas({p.line1, p.postcode}), c);
            return true;
        };
    }

    // A postcode alone names its premises (ten of one street here), their
    // street and place: the right answer is that street with the postcode,
    // no premise (a premise returned is a guess).
    Maker PostcodeAlone() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            Parts p = Draw(random);
            c->input = p.postcode;
            p.truth.elements.erase("P11");
            c->truth = p.truth;
            return true;
        };
    }

    // The street and place alone, as the data knows them without a premise
    // or postcode (the truth of an input naming a premise the data lacks and
    // no postcode: the street has several).
    static QualityTruth StreetLevel(const Parts &p) {
        QualityTruth truth;
        truth.elements = {{"S11", p.word + p.rest}, {"L11", p.place}};
        return truth;
    }

    // "6TH FLOOR, KENBERWOOD ROAD, KELMSTON" (no premise, no postcode: the
    // street is known), or numbered: "6TH FLOOR, 12 KENBERWOOD ROAD,
    // KELMSTON, AB1C 2DE" (the premise is known, not its floor). The set
    // has no floors.
    Maker Floor(bool numbered) const {
        return [this, numbered](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string floor = QualityOrdinal(1 + static_cast<uint32_t>(random() % 20)) + " FLOOR";
            c->input = numbered ? Commas({floor, p.line1, p.place, p.postcode})
                                : Commas({floor, p.word + p.rest, p.place});
            c->truth = numbered ? p.truth : StreetLevel(p);
            return true;
        };
    }

    // "26 D, KENBERWOOD ROAD, KELMSTON, AB1C 2DE": the suffix letter apart
    // from its number; the set's premises have no suffix letters, so the
    // street with the postcode is known, no premise.
    Maker SeparatedSuffix() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const char letter = static_cast<char>('A' + random() % 8);
            c->input = Commas({p.premiseText + " " + letter, p.word + p.rest, p.place, p.postcode});
            c->truth = p.truth;
            c->truth.elements.erase("P11");
            return true;
        };
    }

    // "22 ROSE HOUSE, KENBERWOOD ROAD, KELMSTON": the number of a named
    // building; the set has no building names, so the street is known, no
    // premise.
    Maker MissingBuilding() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string building = kQualityBuildingNames[random() % kQualityBuildingNameCount];
            c->input = Commas({p.premiseText + " " + building, p.word + p.rest, p.place});
            c->truth = StreetLevel(p);
            return true;
        };
    }

    // "FLAT 3, KENBERWOOD ROAD, KELMSTON" (the street is known, no premise),
    // or in a numbered building: "FLAT 3, 12 KENBERWOOD ROAD, KELMSTON,
    // AB1C 2DE" (the premise is known, not its flat). The set has no flats.
    Maker Flat(bool numbered) const {
        return [this, numbered](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string flat = "FLAT " + std::to_string(1 + random() % 12);
            c->input = numbered ? Commas({flat, p.line1, p.place, p.postcode}) : Commas({flat, p.word + p.rest, p.place});
            c->truth = numbered ? p.truth : StreetLevel(p);
            return true;
        };
    }

    // The street's first word misspelt; never another word of the set.
    Maker StreetTypo(QualityTypo kind) const {
        return [this, kind](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string word = QualityMakeTypo(p.word, kind, random);
            if (word.empty() || words_.count(word) != 0) return false;
            c->input = Commas({p.premiseText + " " + word + p.rest, p.place, p.postcode});
            c->truth = p.truth;
            QualityNoteCorrections(c->input, Commas({p.line1, p.place, p.postcode}), c);
            return true;
        };
    }

    // The street word's first (last: its last) letter replaced by another.
    Maker StreetEdgeTypo(bool last) const {
        return [this, last](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            std::string word = p.word;
            char &letter = last ? word.back() : word.front();
            letter = static_cast<char>('A' + (letter - 'A' + 1 + random() % 25) % 26);
            if (words_.count(word) != 0) return false;
            c->input = Commas({p.premiseText + " " + word + p.rest, p.place, p.postcode});
            c->truth = p.truth;
            QualityNoteCorrections(c->input, Commas({p.line1, p.place, p.postcode}), c);
            return true;
        };
    }

    // The place misspelt (any kind of typo); never another word of the set.
    Maker PlaceTypo() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const auto kind = static_cast<QualityTypo>(random() % 4);
            const std::string place = QualityMakeTypo(p.place, kind, random);
            if (place.empty() || words_.count(place) != 0) return false;
            c->input = Commas({p.line1, place, p.postcode});
            c->truth = p.truth;
            QualityNoteCorrections(c->input, Commas({p.line1, p.place, p.postcode}), c);
            return true;
        };
    }

    Maker PostcodeTypo() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = Commas({p.line1, p.place, QualityPostcodeTypo(p.postcode, random)});
            c->truth = p.truth;
            QualityNoteCorrections(c->input, Commas({p.line1, p.place, p.postcode}), c);
            return true;
        };
    }

    // A number above the street's premises, with the postcode of its last
    // premises: the street, place and postcode are known, no premise.
    Maker PremiseAbsent() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const uint32_t last = names_.options.premisesPerStreet;
            const uint32_t number = last + 1 + static_cast<uint32_t>(random() % 60);
            const std::string postcode = names_.Postcode(p.street, last);
            c->input = Commas({std::to_string(number) + " " + p.word + p.rest, p.place, postcode});
            c->truth.elements = {{"S11", p.word + p.rest}, {"L11", p.place}, {"C11", postcode}};
            c->truth.postcode = postcode;
            return true;
        };
    }

    // An invented street word with the record's type, premise, place and
    // postcode: only the place and the postcode are known.
    Maker InventedStreet() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            std::string word;
            for (int i = 0; i < 3; ++i) word += kInventedSyllables[random() % kInventedSyllableCount];
            c->input = Commas({p.premiseText + " " + word + p.rest, p.place, p.postcode});
            c->truth.elements = {{"L11", p.place}, {"C11", p.postcode}};
            c->truth.postcode = p.postcode;
            return true;
        };
    }

    // The record's premise and street with another place of the set and no
    // postcode: only that place is known (the street is not in it).
    Maker OtherPlace() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            if (names_.places.size() < 2) return false;
            const Parts p = Draw(random);
            const uint32_t own = names_.streets[p.street].place;
            const uint32_t other =
                (own + 1 + static_cast<uint32_t>(random() % (names_.places.size() - 1))) % names_.places.size();
            c->input = Commas({p.line1, names_.places[other]});
            c->truth.elements = {{"L11", names_.places[other]}};
            c->truth.postcode.clear();
            return true;
        };
    }

    const kt::test::EngineGbrBulkNames &names_;
    std::unordered_set<std::string> words_;  // every street word and place
};

}  // namespace kt::quality
