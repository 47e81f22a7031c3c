// Test support for the match-quality plugins: matched addresses written as
// a list of levels (object, level number, flags, tags; for a range level
// its items), and the two codes a plugin computes from one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "overlay/client/dcp_quality.h"
#include "support/writers/lld_builder.h"
#include "tests/overlay/barcode_plugin_fixture.h"

namespace kt::test {

using QualityTags = std::vector<std::pair<uint32_t, std::string>>;

// One item of a range level: the element it stands for and its tags.
struct QualityRangeItemSpec {
    uint32_t object = 0;
    uint32_t levelNum = 0;
    QualityTags tags;
};

// One level of a matched address; a level of the range object gets a
// range with the items.
struct QualityLevelSpec {
    QualityLevelSpec(uint32_t objectCode, uint32_t number, uint32_t levelFlags, QualityTags levelTags,
                     std::vector<QualityRangeItemSpec> rangeItems = {})
        : object(objectCode), levelNum(number), flags(levelFlags), tags(std::move(levelTags)),
          items(std::move(rangeItems)) {}
    uint32_t object = 0;
    uint32_t levelNum = 0;
    uint32_t flags = 0;
    QualityTags tags;
    std::vector<QualityRangeItemSpec> items;
};

// The address of the levels, each appended to the object of its code in
// the order given.
inline LLDPtr QualityAddress(const std::vector<QualityLevelSpec> &levels) {
    LLDBuilder b("TST");
    uint64_t position = 1;
    for (const QualityLevelSpec &spec : levels) {
        LevelBuilder level = b.Object(spec.object).Level(spec.levelNum, position++).Flags(spec.flags);
        for (const auto &[number, text] : spec.tags) level.Tag(number, text);
        if (spec.items.empty()) continue;
        RangeBuilder range = level.Range();
        ItemBuilder item = range.Item();
        for (size_t i = 0; i < spec.items.size(); ++i) {
            if (i > 0) item = item.Next();
            item.Element(spec.items[i].object, spec.items[i].levelNum);
            for (const auto &[number, text] : spec.items[i].tags) item.Tag(number, text);
        }
    }
    return b.Build();
}

// The address code and the postcode code the plugin computes; the status
// must be 0 and the item's values must refer to the set's fields.
inline std::vector<std::string> QualityCodes(OverlayClientPluginFn plugin, const LLD *lld) {
    BarcodePluginRun run(plugin);
    EXPECT_EQ(run.DescribeStatus(), KT_OK);
    EXPECT_EQ(run.Compute(lld), KT_OK);
    EXPECT_TRUE(run.ValuesMatchFields());
    return run.Values();
}

}  // namespace kt::test
