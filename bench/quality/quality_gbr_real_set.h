// The classes of inputs made from the records of the realistic GBR set
// (support/datasets/engine_gbr_real_set.h): the classes of the bulk set on
// real names and premise shapes, and classes the bulk set cannot show
// (flats, building names, organisations, suffix letters, same-named
// streets of one town, the largest town, one-word streets). The truth of
// every input is the writer's own record of the address it was made from,
// or, where the input names less than an address, what every address it
// names shares (a postcode's premises, a street's).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "quality/quality_inputs.h"
#include "quality/quality_judge.h"
#include "support/datasets/engine_gbr_real_set.h"

namespace kt::quality {

class GbrRealQualitySet {
public:
    explicit GbrRealQualitySet(const kt::test::EngineGbrRealNames &names);

    std::vector<QualityClass> Classes() const;

    // The streets of the set's largest town.
    size_t LargeTownStreets() const;

private:
    // One record of the set and the texts an input is made of.
    struct Record {
        size_t index = 0;  // into the names' premises
        kt::test::EngineGbrRealAddress a;
        std::string keyWord;    // the street's word its drill-down key holds
        std::string premiseLine;  // "12 HIGH STREET", or the street alone
        QualityTruth truth;
    };
    using Maker = std::function<bool(std::mt19937 &, QualityCase *)>;
    using Pool = std::vector<uint32_t>;  // premises to draw from

    Record Get(size_t index) const;
    Record Draw(const Pool &pool, std::mt19937 &random) const;
    // The address's lines as a host holds them: organisation, flat,
    // building name, number and street, locality, town, postcode (the
    // empty ones left out).
    static std::vector<std::string> Lines(const kt::test::EngineGbrRealAddress &a, bool postcode);
    // The elements every premise of the street and of the town's streets of
    // the same name shares (street, town, locality and postcode where they
    // agree): what "<street>, <town>" names.
    QualityTruth StreetTruth(uint32_t street) const;
    // What the record's address typed without its postcode names: the
    // elements shared by every premise of the town's streets of its name
    // with its organisation, flat, building name and number and (when it
    // has one) its locality.
    QualityTruth NoPostcodeTruth(const Record &r) const;
    // The elements every premise of the postcode shares.
    QualityTruth PostcodeTruth(uint32_t postcode) const;
    // The street's lines without a premise: street, locality, town.
    std::vector<std::string> StreetLines(const Record &r) const;

    // The pool's records written by text; postcode: whether text gives the
    // postcode (else the truth is NoPostcodeTruth).
    Maker Exact(const Pool &pool, std::function<std::string(const Record &)> text, bool postcode = true) const;
    Maker StreetTypo(QualityTypo kind) const;
    Maker StreetEdgeTypo(bool last) const;
    Maker PlaceTypo() const;
    Maker PostcodeTypo() const;
    Maker AbbreviatedType() const;
    Maker NoStreetType() const;
    Maker PostcodeAlone() const;
    Maker PostcodeAndNumber() const;
    Maker SameNamedStreet() const;
    Maker PremiseAbsent() const;
    Maker InventedStreet() const;
    Maker OtherPlace() const;
    Maker LineBefore(bool numbered, std::string (*line)(std::mt19937 &random)) const;
    Maker Floor(bool numbered) const;
    Maker MissingBuilding() const;
    Maker Flat(bool numbered) const;
    Maker SuffixAbsent() const;

    const kt::test::EngineGbrRealNames &names_;
    std::unordered_set<std::string> words_;      // every word of the streets, towns and localities
    std::unordered_set<std::string> postcodes_;  // every postcode
    std::vector<size_t> streetBegin_;            // each street's first premise; one past the last at the end
    std::vector<size_t> postcodeBegin_;          // each postcode's first premise; likewise
    // Each street's streets of its town with its very name (itself too),
    // and each town name's street names, punctuation aside.
    std::vector<std::vector<uint32_t>> twins_;
    std::map<std::string, std::unordered_set<std::string>> townStreets_;
    Pool all_, numbered_, suffixed_, nameOnly_, numberAndName_, flatNamed_, flatNumbered_, organisation_;
    Pool oneWord_, largeTown_, twinned_, typed_;  // numbered premises: one-word street, twinned street, typed street
};

}  // namespace kt::quality
