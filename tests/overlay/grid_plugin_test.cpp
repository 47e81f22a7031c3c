// GridPlugin on its own: the digits of each record byte, records too short,
// memory running out, and the requests it does not know.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "tests/overlay/overlay_squeeze_fixture.h"

namespace {

// A set as the reader hands it to the plugin (no file is needed: the set
// has no data block).
struct GridTestSet {
    OverlayDataSet set{};
    // Zero would be a valid descriptor, standard input, so the zeroed set gets -1 to mean no file.
    GridTestSet() { set.hFile = -1; }
    // Items go before the definition because their values point into its fields. As a destructor
    // this also runs when an ASSERT leaves the test early, and before the fixture's TearDown.
    ~GridTestSet() {
        GridPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        GridPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    }
    // Clears the last item first, so one set can serve many evaluations. The bit count is separate
    // from the bytes, which lets a test claim fewer bits than the buffer holds.
    StatusCode Evaluate(const std::vector<uint8_t> &bytes, uint64_t bits) {
        GridPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set.qwBitLength = bits;
        return GridPlugin(&set, KT_OVD_PLUGIN_EVALUATE, bytes.data());
    }
    // Gives an empty list unless there is exactly one item, so check the status or the item count
    // before indexing the result.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (uint64_t v = 0; set.qwItemCount == 1 && v < set.ptItems[0].qwValueCount; ++v) {
            texts.push_back(set.ptItems[0].ptValues[v].psValue);
        }
        return texts;
    }
};

class GridPluginTest : public kt::test::KernelTest {};

TEST_F(GridPluginTest, DigitsOfEachByte) {
    GridTestSet grid;
    ASSERT_EQ(GridPlugin(&grid.set, KT_OVD_PLUGIN_INITIALISE, "GRIDX"), KT_OK);
    ASSERT_NE(grid.set.ptDefinition, nullptr);
    EXPECT_EQ(grid.set.ptDefinition->psName, nullptr);  // the reader gives the file's name
    // Each byte gives one digit to both numbers: the first bit of each bit pair goes to the
    // easting, the second to the northing. 0x5A is 01 01 10 10, so the easting gets 0011 = 3 and
    // the northing 1100 = 12. Values above 9 are not refused but run on in ASCII from '0', so 12
    // prints as "<" and 15 as "?".
    const struct {
        std::vector<uint8_t> bytes;
        const char *easting;
        const char *northing;
    } cases[] = {
        {{0xFF, 0x00, 0x00, 0x00, 0x00}, "?0000", "?0000"},
        {{0x5A, 0x00, 0x00, 0x00, 0x00}, "30000", "<0000"},
        {{0x16, 0x1d, 0x4a, 0x61, 0x22}, "12345", "67890"},
        {{0x00, 0x00, 0x00, 0x00, 0x03, 0xFF}, "00001", "00001"},  // bits past 40 are not read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.easting);
        ASSERT_EQ(grid.Evaluate(c.bytes, c.bytes.size() * 8), KT_OK);
        ASSERT_EQ(grid.set.qwItemCount, 1u);
        EXPECT_EQ(grid.Texts(),
                  (std::vector<std::string>{std::string(c.easting) + " " + c.northing, c.easting, c.northing}));
        for (uint64_t v = 0; v < 3; ++v) {
            EXPECT_EQ(grid.set.ptItems[0].ptValues[v].qwFlags, 0u);
            // Compares addresses, not contents: value v must refer to the definition's own field
            // v, in the same order.
            EXPECT_EQ(grid.set.ptItems[0].ptValues[v].uField.ptData, &grid.set.ptDefinition->ptFields[v]);
        }
    }
}

TEST_F(GridPluginTest, FewerThanFortyBitsAreRefused) {
    GridTestSet grid;
    ASSERT_EQ(GridPlugin(&grid.set, KT_OVD_PLUGIN_INITIALISE, "GRIDX"), KT_OK);
    const std::vector<uint8_t> five = {0x16, 0x1d, 0x4a, 0x61, 0x22};
    // The buffer holds all five bytes, so the bit length alone causes the refusal. The same set
    // then accepts 40 bits, which shows that a refusal does no lasting harm.
    EXPECT_EQ(grid.Evaluate(five, 39), KT_ERR_WD2_EMPTY_ENTRY);
    EXPECT_EQ(grid.set.qwItemCount, 0u);
    EXPECT_EQ(grid.Evaluate({}, 0), KT_ERR_WD2_EMPTY_ENTRY);
    EXPECT_EQ(grid.Evaluate(five, 40), KT_OK);
}

TEST_F(GridPluginTest, UnknownRequestChangesNothing) {
    GridTestSet grid;
    ASSERT_EQ(GridPlugin(&grid.set, KT_OVD_PLUGIN_INITIALISE, "GRIDX"), KT_OK);
    ASSERT_EQ(grid.Evaluate({0x5A, 0, 0, 0, 0}, 40), KT_OK);
    // A shallow copy: the memcmp below notices a replaced pointer or a changed count, but not a
    // change in the memory pointed to. The text check after the loop covers part of that.
    const OverlayDataSet before = grid.set;
    for (uint64_t request : {4ull, 100ull, ~0ull}) {
        EXPECT_EQ(GridPlugin(&grid.set, request, nullptr), KT_ERR_WD2_BAD_FUNCTION);
        EXPECT_EQ(std::memcmp(&before, &grid.set, sizeof before), 0);
    }
    EXPECT_EQ(grid.Texts()[1], "30000");
}

// Memory runs out at each allocation of an evaluation in turn.
class GridPluginMemory : public kt::test::OverlaySqueezeTest {};

TEST_F(GridPluginMemory, OutOfMemoryIsAStatusWithNoItem) {
    GridTestSet grid;
    // The definition is made once, ahead of the rounds, so the statuses checked below come from
    // evaluations alone.
    ASSERT_EQ(GridPlugin(&grid.set, KT_OVD_PLUGIN_INITIALISE, "GRIDX"), KT_OK);
    const std::vector<uint8_t> bytes = {0x16, 0x1d, 0x4a, 0x61, 0x22};
    kt::test::OverlaySqueeze(
        kLimit, 4096, 8, [&] { return grid.Evaluate(bytes, 40); },
        [&](StatusCode status, uint64_t blocks) {
            if (status == KT_OK) {
                EXPECT_EQ(grid.Texts()[0], "12345 67890");
            } else {
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                EXPECT_EQ(grid.set.qwItemCount, 0u);
                EXPECT_EQ(grid.set.ptItems, nullptr);
                EXPECT_EQ(kt::test::Usage().qwDataCount, blocks + 1);  // the filler only
            }
            // Runs after success and failure alike, so the item of a successful round is not still
            // allocated when the callback returns.
            GridPlugin(&grid.set, KT_OVD_PLUGIN_CLEAR, nullptr);
        });
}

}  // namespace
