// The house-number range and ancillary tests: a zeroed country data record
// that holds only what the range texts read (ExpandableRanges, the
// ancillary plugin), addresses with one range standing for premise level 0,
// and readers of the elements of a resolved copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/countrydata/push/cdf_push_fixture.h"
#include "countrydata/cdf_component.h"
#include "countrydata/cdf_record.h"
#include "kt_lld.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace kt::test {

class FmtRangeTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        kt::cdf::RegisterCountryData();  // the "CDFText" module
        cd_ = std::make_unique<CountryData>();
        cd_->bExpandableRanges = 1;
    }
    CountryData *cd() { return cd_.get(); }

private:
    std::unique_ptr<CountryData> cd_;
};

// A street "HIGH STREET" (position 500) and a range object (position 600)
// of `count` members whose first item is numeric from `first` with `step`
// and stands for premise level 0, tag 0, through the template `tag` (none:
// the item has no tags). The item is handed out for further settings.
inline LLDPtr FmtRangeAddress(uint64_t first, uint64_t step, uint64_t count, const char *tag = nullptr,
                              const char *match = nullptr, RangeItem **itemOut = nullptr) {
    LLDBuilder b("TESTID");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET", 1);
    auto item = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, count).Item();
    item.Numeric(first).Step(step).Element(KT_OBJ_PREMISE, 0, 0);
    if (tag != nullptr) item.Tag(0, tag);
    if (match != nullptr) item.Match(match);
    if (itemOut != nullptr) *itemOut = item.get();
    return b.Build();
}

inline std::vector<uint8_t> FmtRangeBytes(const LLDLevel *level) {
    if (level == nullptr || level->pbyAncillary == nullptr) return {};
    return std::vector<uint8_t>(level->pbyAncillary, level->pbyAncillary + level->dwAncLength);
}

}  // namespace kt::test
