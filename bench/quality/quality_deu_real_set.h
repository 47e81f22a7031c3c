// The classes of inputs made from the records of the realistic DEU set
// (support/datasets/engine_deu_real_set.h): the classes every set runs
// (SmallQualitySet's, street then number, the postcode before the town,
// over a fixed sample of its addresses, one input each) and the German
// shapes: STRASSE written STR., a lettered number apart (12 A) and in
// lower case (12a), an Ortsteil in place of its town, the street and
// postcode without the town, a street whose name other towns have typed
// without postcode; not in the data: a letter the number lacks (12C), a
// street with a town (and its postcode) that has none of its name. The
// truth of every input is the writer's own record.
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
#include "support/datasets/engine_deu_real_set.h"

namespace kt::quality {

class DeuRealQualitySet {
public:
    DeuRealQualitySet(const kt::test::EngineDeuRealNames &names, uint32_t sample, uint32_t seed);

    std::vector<QualityClass> Classes() const;
    bool InventedWordsSafe() const { return general_->InventedWordsSafe(); }
    size_t Lettered() const { return lettered_.size(); }

private:
    using Address = kt::test::InstalledAddress;
    using Pool = std::vector<uint32_t>;

    QualityClass Written(std::string name, const Pool &pool,
                         std::function<std::string(const Address &, std::mt19937 &)> text) const;
    QualityClass LetterAbsent() const;
    QualityClass OtherTown() const;

    const kt::test::EngineDeuRealNames &names_;
    // every premise, of streets whose name ends STRASSE, lettered numbers,
    // of streets in an Ortsteil, plain numbers without a lettered one
    Pool all_, strasse_, lettered_, ortsteil_, unlettered_;
    std::vector<std::unordered_set<std::string>> townStreets_;
    std::unique_ptr<SmallQualitySet> general_;
};

}  // namespace kt::quality
