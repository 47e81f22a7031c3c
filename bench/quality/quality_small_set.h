// The classes of inputs made from the address list of a small hand-made
// set (AUS, FRX), every class run over every address.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quality/quality_inputs.h"
#include "quality/quality_judge.h"
#include "quality/quality_layout.h"
#include "support/datasets/installation_files.h"

namespace kt::quality {

// Inputs per address of a class that draws its inputs (typos, a postcode
// digit, premise numbers, invented words); a class that writes an address
// one way takes each address once.
constexpr uint32_t kQualitySmallDraws = 10;

// A small set whose installation lists its addresses (installation_files.h):
// every class runs over every address. An address is written as its
// premise and street, then its place and postcode on lines of their own,
// or (postcodeWithPlace, as French addresses are) the postcode and the
// place on one line.
class SmallQualitySet {
public:
    // draws: inputs per address of a class that draws them; words: the
    // words of a larger set the addresses were taken from (typos and
    // invented words must spell none of them); syllables: those of invented
    // words (empty: kInventedSyllables), each kept when it holds a letter
    // that no street or place of the addresses has.
    // streetFirst: the first line is the street, then the premise number
    // (HAUPTSTRASSE 12), as German addresses write it.
    SmallQualitySet(std::vector<kt::test::InstalledAddress> addresses, bool postcodeWithPlace,
                    uint32_t draws = kQualitySmallDraws, const std::unordered_set<std::string> &words = {},
                    std::vector<const char *> syllables = {}, bool streetFirst = false)
        : addresses_(std::move(addresses)),
          postcodeWithPlace_(postcodeWithPlace),
          streetFirst_(streetFirst),
          draws_(draws),
          words_(words) {
        for (const kt::test::InstalledAddress &a : addresses_) {
            std::istringstream words(a.street + " " + a.place);
            for (std::string word; words >> word;) words_.insert(word);
        }
        if (syllables.empty()) syllables.assign(std::begin(kInventedSyllables), std::end(kInventedSyllables));
        for (const char *syllable : syllables)
            if (std::string(syllable).find_first_not_of(Letters()) != std::string::npos) syllables_.push_back(syllable);
        // A set whose words hold every letter: any syllables, each invented
        // word then checked against the words.
        if (syllables_.size() < 3 && !words.empty()) {
            syllables_.assign(std::begin(kInventedSyllables), std::end(kInventedSyllables));
            checkInvented_ = true;
        }
    }

    size_t Size() const { return addresses_.size(); }

    // Invented words need syllables that each hold a letter no word of the
    // set has (then an invented word of three is at least three edits from
    // every word of the set).
    bool InventedWordsSafe() const { return syllables_.size() >= 3; }

    std::vector<QualityClass> Classes() const {
        using T = QualityTypo;
        std::vector<QualityClass> classes = {
            Once("exact", [this](const Address &a) { return Commas(Lines(a, true)); }),
            Drawn("street typo: substitution", "street typo", true, StreetTypo(T::kSubstitute)),
            Drawn("street typo: swap", "street typo", true, StreetTypo(T::kSwap)),
            Drawn("street typo: deletion", "street typo", true, StreetTypo(T::kDelete)),
            Drawn("street typo: insertion", "street typo", true, StreetTypo(T::kInsert)),
            Drawn("place typo", "", true, PlaceTypo()),
            Once("no postcode", [this](const Address &a) { return Commas(Lines(a, false)); }),
            Drawn("postcode: one character wrong", "", true, PostcodeTypo()),
        };
        if (postcodeWithPlace_) {
            classes.push_back(Once("reordered: place line first", [this](const Address &a) {
                const std::vector<std::string> lines = Lines(a, true);
                return Commas({lines[1], lines[0]});
            }));
        } else {
            classes.push_back(Once("reordered: place first",
                                   [this](const Address &a) { return Commas({a.place, Line1(a), a.postcode}); }));
            classes.push_back(Once("reordered: postcode first",
                                   [this](const Address &a) { return Commas({a.postcode, Line1(a), a.place}); }));
        }
        classes.push_back(Once("one line, quoted with commas",
                               [this](const Address &a) { return Quoted(Commas(Lines(a, true))); }));
        classes.push_back(
            Once("one line, no commas", [this](const Address &a) { return QualityJoin(Lines(a, true), " "); }));
        classes.push_back(Once("lower case, punctuation, blanks", [this](const Address &a) { return Untidy(a); }));
        classes.push_back(Drawn("premise not in the data", "", false, PremiseAbsent()));
        classes.push_back(Drawn("invented street", "", false, InventedStreet()));
        return classes;
    }

private:
    using Address = kt::test::InstalledAddress;
    // Fills the case from the address and the class's random numbers; false
    // to be drawn again.
    using Maker = std::function<bool(const Address &, std::mt19937 &, QualityCase *)>;

    static std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

    static std::string Quoted(const std::string &text) {
        std::string quoted(1, '"');
        quoted.append(text).push_back('"');
        return quoted;
    }

    std::string Line1(const Address &a) const {
        if (a.premise.empty()) return a.street;
        return streetFirst_ ? a.street + " " + a.premise : a.premise + " " + a.street;
    }

    std::vector<std::string> Lines(const Address &a, bool withPostcode) const {
        if (postcodeWithPlace_) return {Line1(a), withPostcode ? a.postcode + " " + a.place : a.place};
        if (withPostcode) return {Line1(a), a.place, a.postcode};
        return {Line1(a), a.place};
    }

    static QualityTruth Truth(const Address &a) { return {a.elements, a.postcode}; }

    // Every letter that a street or place of the set holds.
    std::string Letters() const {
        std::string letters;
        for (const std::string &word : words_)
            for (char c : word)
                if (letters.find(c) == std::string::npos) letters += c;
        return letters;
    }

    // A class whose inputs go through the addresses in turn, each address
    // taking perAddress of them; its draws are refused (and drawn again)
    // without moving on.
    QualityClass Each(std::string name, std::string group, bool inData, uint32_t perAddress, Maker make) const {
        auto next = std::make_shared<uint32_t>(0);
        QualityClass cls{std::move(name), std::move(group), inData, nullptr,
                         static_cast<uint32_t>(addresses_.size()) * perAddress};
        cls.make = [this, next, perAddress, make](std::mt19937 &random, QualityCase *c) {
            if (!make(addresses_[(*next / perAddress) % addresses_.size()], random, c)) return false;
            ++*next;
            return true;
        };
        return cls;
    }

    // Each address written once by text.
    QualityClass Once(std::string name, std::function<std::string(const Address &)> text) const {
        return Each(std::move(name), "", true, 1, [text](const Address &a, std::mt19937 &, QualityCase *c) {
            c->input = text(a);
            c->truth = Truth(a);
            return true;
        });
    }

    QualityClass Drawn(std::string name, std::string group, bool inData, Maker make) const {
        return Each(std::move(name), std::move(group), inData, draws_, std::move(make));
    }

    // The street's word misspelt; never another word of the set.
    Maker StreetTypo(QualityTypo kind) const {
        return [this, kind](const Address &a, std::mt19937 &random, QualityCase *c) {
            const std::string word = QualityMakeTypo(a.streetWord, kind, random);
            if (word.empty() || words_.count(word) != 0) return false;
            Address typed = a;
            typed.street.replace(typed.street.find(a.streetWord), a.streetWord.size(), word);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            QualityNoteCorrections(c->input, Commas(Lines(a, true)), c);
            return true;
        };
    }

    // The longest word of the place misspelt (any kind of typo); never
    // another word of the set.
    Maker PlaceTypo() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            std::istringstream words(a.place);
            std::string longest;
            for (std::string word; words >> word;)
                if (word.size() > longest.size()) longest = word;
            const std::string word = QualityMakeTypo(longest, static_cast<QualityTypo>(random() % 4), random);
            if (word.empty() || words_.count(word) != 0) return false;
            Address typed = a;
            typed.place.replace(typed.place.find(longest), longest.size(), word);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            QualityNoteCorrections(c->input, Commas(Lines(a, true)), c);
            return true;
        };
    }

    Maker PostcodeTypo() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            Address typed = a;
            typed.postcode = QualityPostcodeTypo(a.postcode, random);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            QualityNoteCorrections(c->input, Commas(Lines(a, true)), c);
            return true;
        };
    }

    // "  7  barkly  street. ,  st kilda. ,  3182  "
    std::string Untidy(const Address &a) const {
        std::vector<std::string> lines = Lines(a, true);
        std::string street = lines[0];
        for (size_t at = street.find(' '); at != std::string::npos; at = street.find(' ', at + 2))
            street.insert(at, 1, ' ');
        lines[0] = street;
        std::string text = "  " + QualityJoin(lines, ". ,  ") + "  ";
        for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    }

    // A premise number above every premise of the set (they are below 100)
    // on the address's street: the street, place and postcode are known, no
    // premise.
    Maker PremiseAbsent() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            Address typed = a;
            typed.premise = std::to_string(101 + random() % 60);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            c->truth.elements.erase("P11");
            c->truth.elements.erase("P12");
            return true;
        };
    }

    // An invented street word in place of the street's word, with the
    // address's premise, place and postcode: only the place and the
    // postcode are known.
    Maker InventedStreet() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            std::string word;
            for (int i = 0; i < 3; ++i) word += syllables_[random() % syllables_.size()];
            if (checkInvented_)
                for (const std::string &known : words_)
                    if (WithinTwoEdits(word, known)) return false;
            Address typed = a;
            typed.street.replace(typed.street.find(a.streetWord), a.streetWord.size(), word);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            for (const char *element : {"P11", "P12", "S11"}) c->truth.elements.erase(element);
            return true;
        };
    }

    // Whether two words are at most two edits apart (insertions, deletions,
    // substitutions).
    static bool WithinTwoEdits(const std::string &a, const std::string &b) {
        if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return false;
        std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            next[0] = i;
            for (size_t j = 1; j <= b.size(); ++j)
                next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            row.swap(next);
        }
        return row[b.size()] <= 2;
    }

    std::vector<Address> addresses_;
    bool postcodeWithPlace_;
    bool streetFirst_;
    uint32_t draws_;
    std::unordered_set<std::string> words_;  // every word of the streets and places
    std::vector<const char *> syllables_;    // of invented words
    bool checkInvented_ = false;             // each invented word checked against words_
};

}  // namespace kt::quality
