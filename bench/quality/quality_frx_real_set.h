// The classes of inputs made from the records of the realistic FRX set
// (support/datasets/engine_frx_real_set.h): the classes every set runs
// (SmallQualitySet's, over a fixed sample of the set's addresses, one
// input per address) and the French shapes: premise numbers with BIS, TER
// and QUATER (written apart, joined, abbreviated), lieux-dits, CEDEX after
// the commune, a building and staircase line, communes of one name in
// different departements typed without postcode; not in the data: a
// suffix the premise lacks, a street with a commune that has no street of
// its name. The truth of every input is the writer's own record of the
// address it was made from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "quality/quality_inputs.h"
#include "quality/quality_small_set.h"
#include "support/datasets/engine_frx_real_set.h"

namespace kt::quality {

class FrxRealQualitySet {
public:
    // sample: the addresses of each class that writes an address one way.
    FrxRealQualitySet(const kt::test::EngineFrxRealNames &names, uint32_t sample, uint32_t seed);

    std::vector<QualityClass> Classes() const;

    // Whether invented street words are safe (SmallQualitySet).
    bool InventedWordsSafe() const { return general_->InventedWordsSafe(); }

private:
    using Address = kt::test::InstalledAddress;
    using Maker = std::function<bool(std::mt19937 &, QualityCase *)>;
    using Pool = std::vector<uint32_t>;  // premises to draw from

    // An address of the pool and the input its lines make: "<premise>
    // <street>, <postcode> <commune>" with the pieces given.
    Address Draw(const Pool &pool, std::mt19937 &random) const;
    Maker Written(const Pool &pool, std::function<std::string(const Address &, std::mt19937 &)> text) const;
    Maker SuffixAbsent() const;
    Maker OtherCommune() const;

    const kt::test::EngineFrxRealNames &names_;
    // premises of streets (no lieu-dit), with a suffix, of lieux-dits, in a
    // commune with a CEDEX form, of a same-named commune's street that only
    // it has, numbers without suffix alone on their street
    Pool street_, suffixed_, lieuDit_, cedex_, homonym_, unsuffixed_;
    std::vector<std::unordered_set<std::string>> communeStreets_;  // by list commune: its street names
    std::unique_ptr<SmallQualitySet> general_, suffixedSet_, lieuDitSet_;
};

}  // namespace kt::quality
