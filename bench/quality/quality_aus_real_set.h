// The classes of inputs made from the records of the realistic AUS set
// (support/datasets/engine_aus_real_set.h): the small sets' classes on a
// sample of its numbered premises, and the Australian shapes: units and
// flats ("UNIT 3, 12 SMITH STREET", "3/12 SMITH STREET"), lots, PO boxes,
// the state on the locality line ("ST KILDA VIC 3182"), the street type
// abbreviated, and units that the data lacks. The truth of every input is
// the writer's own record of the address it was made from.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "quality/quality_inputs.h"
#include "quality/quality_judge.h"
#include "quality/quality_layout.h"
#include "quality/quality_small_set.h"
#include "support/datasets/engine_aus_real_set.h"

namespace kt::quality {

class AusRealQualitySet {
public:
    // sample: addresses of the shared classes (each class one input per
    // address), drawn with seed.
    AusRealQualitySet(const kt::test::EngineAusRealNames &names, uint32_t sample, uint32_t seed) : names_(names) {
        for (const auto &street : names.streets) AddWords(street.name + " " + street.type);
        for (const auto &locality : names.localities) AddWords(locality.name);
        // A locality and street named once in the set (RICHMOND has four
        // states), so that an input without postcode names one address.
        std::map<std::pair<std::string, std::string>, uint32_t> named;
        for (const auto &street : names.streets)
            ++named[{names.localities[street.locality].name, street.name + " " + street.type}];
        for (uint32_t p = 0; p < names.premises.size(); ++p) {
            const auto &premise = names.premises[p];
            const auto &street = names.streets[premise.street];
            if (street.lots) {
                lots_.push_back(p);
            } else if (premise.unitKind != 0) {
                units_.push_back(p);
            } else {
                plain_.push_back(p);
                if (named[{names.localities[street.locality].name, street.name + " " + street.type}] == 1)
                    unique_.push_back(p);
            }
        }
        std::mt19937 random(seed);
        for (uint32_t n = 0; n < sample && !unique_.empty(); ++n)
            sample_.push_back(names.Installed(unique_[random() % unique_.size()]));
        shared_ = std::make_unique<SmallQualitySet>(sample_, false, 1, words_);
    }

    bool InventedWordsSafe() const { return shared_->InventedWordsSafe(); }
    size_t Units() const { return units_.size(); }
    size_t Lots() const { return lots_.size(); }

    std::vector<QualityClass> Classes() const {
        std::vector<QualityClass> shared = shared_->Classes(), classes, notInData;
        for (QualityClass &c : shared) (c.inData ? classes : notInData).push_back(std::move(c));
        using A = kt::test::EngineAusRealAddress;
        auto line = [](const A &a) { return a.premise + " " + a.street; };
        auto placeLine = [](const A &a, bool state) { return a.locality + (state ? " " + a.state : ""); };
        classes.push_back(Shape("state on the locality line", plain_, [=](const A &a) {
            return line(a) + ", " + placeLine(a, true) + " " + a.postcode;
        }));
        classes.push_back(Shape("state, no postcode", plain_, [=](const A &a) {
            return line(a) + ", " + placeLine(a, true);
        }));
        auto abbreviated = [](const A &a) {
            const std::string abbreviation = QualityTypeAbbreviation(a.streetType);
            return a.premise + " " + a.streetName + (abbreviation.empty() ? "" : " " + abbreviation);
        };
        classes.push_back(Shape("street type abbreviated", plain_, [=](const A &a) {
            return abbreviated(a) + ", " + placeLine(a, false) + ", " + a.postcode;
        }, true));
        classes.push_back(Shape("street type abbreviated, state", plain_, [=](const A &a) {
            return abbreviated(a) + ", " + placeLine(a, true) + " " + a.postcode;
        }, true));
        classes.push_back(Shape("unit: UNIT 3, 12 SMITH STREET", units_, [=](const A &a) {
            return a.unitKind + " " + a.unit + ", " + line(a) + ", " + placeLine(a, false) + ", " + a.postcode;
        }));
        classes.push_back(Shape("unit: 3/12 SMITH STREET", units_, [=](const A &a) {
            return a.unit + "/" + a.premise + " " + a.street + ", " + placeLine(a, false) + ", " + a.postcode;
        }));
        classes.push_back(Shape("unit: 3/12 SMITH STREET, state", units_, [=](const A &a) {
            return a.unit + "/" + a.premise + " " + a.street + ", " + placeLine(a, true) + " " + a.postcode;
        }));
        classes.push_back(Shape("unit: one line, no commas", units_, [=](const A &a) {
            return a.unitKind + " " + a.unit + " " + line(a) + " " + placeLine(a, false) + " " + a.postcode;
        }));
        classes.push_back(Shape("lot: LOT 12 SMITH ROAD", lots_, [=](const A &a) {
            return line(a) + ", " + placeLine(a, false) + ", " + a.postcode;
        }));
        classes.push_back(PoBox());
        for (QualityClass &c : notInData) classes.push_back(std::move(c));
        classes.push_back(UnitAbsent(false));
        classes.push_back(UnitAbsent(true));
        // A shape the set lacks has no inputs.
        classes.erase(std::remove_if(classes.begin(), classes.end(), [](const QualityClass &c) { return !c.make; }),
                      classes.end());
        return classes;
    }

private:
    using Pool = std::vector<uint32_t>;

    void AddWords(const std::string &text) {
        for (const std::string &word : QualityWords(text)) words_.insert(word);
    }

    QualityTruth Truth(uint32_t premise) const {
        const kt::test::InstalledAddress a = names_.Installed(premise);
        return {a.elements, a.postcode};
    }

    // A class of the pool's addresses written by text; abbreviated: the
    // input gives the street type's abbreviation (a correction a right
    // answer makes).
    QualityClass Shape(std::string name, const Pool &pool,
                       std::function<std::string(const kt::test::EngineAusRealAddress &)> text,
                       bool abbreviated = false) const {
        QualityClass cls{std::move(name), "", true, nullptr, 0};
        if (pool.empty()) return cls;
        cls.make = [this, &pool, text, abbreviated](std::mt19937 &random, QualityCase *c) {
            const uint32_t p = pool[random() % pool.size()];
            const kt::test::EngineAusRealAddress a = names_.Address(p);
            c->input = text(a);
            c->truth = Truth(p);
            if (abbreviated) {
                const std::string abbreviation = QualityTypeAbbreviation(a.streetType);
                if (!abbreviation.empty()) c->corrections[abbreviation] = a.streetType;
            }
            return true;
        };
        return cls;
    }

    QualityClass PoBox() const {
        QualityClass cls{"PO box: PO BOX 123, ST KILDA VIC 3182", "", true, nullptr, 0};
        if (names_.poBoxes.empty()) return cls;
        cls.make = [this](std::mt19937 &random, QualityCase *c) {
            const size_t b = random() % names_.poBoxes.size();
            const kt::test::InstalledAddress a = names_.InstalledPoBox(b);
            c->input = a.premise + ", " + a.place + " " + a.elements.at("L11") + " " + a.postcode;
            c->truth = {a.elements, a.postcode};
            return true;
        };
        return cls;
    }

    // A unit the data lacks: in a building with units, a number above its
    // units (20 and up); or a unit in a building without units. The
    // building's address is known, the unit is not.
    QualityClass UnitAbsent(bool plainBuilding) const {
        QualityClass cls{plainBuilding ? "unit in a building without units" : "unit above the building's units", "",
                         false, nullptr, 0};
        const Pool &pool = plainBuilding ? plain_ : units_;
        if (pool.empty()) return cls;
        cls.make = [this, &pool, plainBuilding](std::mt19937 &random, QualityCase *c) {
            const uint32_t p = pool[random() % pool.size()];
            const kt::test::EngineAusRealAddress a = names_.Address(p);
            const std::string unit = std::to_string(20 + random() % 30);
            c->input = (plainBuilding ? "UNIT" : a.unitKind) + " " + unit + ", " + a.premise + " " + a.street + ", " +
                       a.locality + " " + a.state + " " + a.postcode;
            c->truth = Truth(p);
            c->truth.elements.erase("P41");
            c->truth.elements.erase("P42");
            return true;
        };
        return cls;
    }

    const kt::test::EngineAusRealNames &names_;
    std::unordered_set<std::string> words_;  // every word of the streets and localities
    Pool plain_, unique_, units_, lots_;
    std::vector<kt::test::InstalledAddress> sample_;
    std::unique_ptr<SmallQualitySet> shared_;  // the shared classes over the sample
};

}  // namespace kt::quality
