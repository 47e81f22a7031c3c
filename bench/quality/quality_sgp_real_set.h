// The classes of inputs made from the records of the realistic SGP set
// (support/datasets/engine_sgp_real_set.h): the classes every set runs
// (SmallQualitySet's, over a fixed sample of its buildings, one input
// each; its premise-not-in-the-data class replaced by one that suits
// block numbers up to 999) and the Singapore shapes: BLK before the
// block, a floor-unit number (#12-34) on a line of its own and after the
// street, SINGAPORE and the postcode on one line, the street type
// abbreviated, a lettered block apart from its number, a postcode alone
// (one building each), a block with its postcode, a building name with
// and without its street; not in the data: a block number the street
// lacks. The truth of every input is the writer's own record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quality/quality_inputs.h"
#include "quality/quality_small_set.h"
#include "support/datasets/engine_sgp_real_set.h"

namespace kt::quality {

class SgpRealQualitySet {
public:
    SgpRealQualitySet(const kt::test::EngineSgpRealNames &names, uint32_t sample, uint32_t seed);

    std::vector<QualityClass> Classes() const;
    bool InventedWordsSafe() const { return general_->InventedWordsSafe(); }
    size_t Named() const { return named_.size(); }
    size_t Lettered() const { return lettered_.size(); }

private:
    using Address = kt::test::InstalledAddress;
    using Pool = std::vector<uint32_t>;

    QualityClass Written(std::string name, const Pool &pool,
                         std::function<std::string(const Address &, std::mt19937 &)> text) const;
    QualityClass NumberAbsent() const;

    const kt::test::EngineSgpRealNames &names_;
    Pool all_, named_, lettered_, abbreviable_;
    std::unique_ptr<SmallQualitySet> general_;
};

}  // namespace kt::quality
