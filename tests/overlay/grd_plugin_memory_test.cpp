// The grid-reference plugin when memory runs out while a record is
// printed: texts wider than their field's buffer (a number wider than the
// field, a longer linked text, decimals) must grow, and a failed growth is
// -1001 with no item and nothing left allocated; the next evaluation
// recovers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/memory_fixture.h"
#include "support/writers/ovd_grd_block_writer.h"
#include "support/fuzz/ovd_grd_fuzz_driver.h"
#include "tests/overlay/overlay_squeeze_fixture.h"

namespace {

class GrdPluginMemory : public kt::test::OverlaySqueezeTest {};

TEST_F(GrdPluginMemory, GrowingTextsFailWithAStatusAndNoItem) {
    kt::test::GenTableSpec table{"T", {{"A", 1, {}, 0, 0}, {"B", 2, {}, 0, 0}}};
    const std::vector<uint8_t> block = kt::test::GrdBlock(
        {{0, {1}, {0, 123456789}}}, {{"", 1, 2}, {"LINKEDFIELD", 2, 0, 0, 1, 1}}, {{"ENG", "G", {table}}});
    const int file = kt::test::GrdFuzzWriteFile(block.data(), block.size());
    ASSERT_GE(file, 0);
    OverlayDataSet set{};
    set.hFile = file;
    set.qwPluginDataOffset = kt::test::kGrdFuzzBlockOffset;
    set.qwFileSize = kt::test::kGrdFuzzBlockOffset + 4 + block.size();
    ASSERT_EQ(GrdPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "GRD-MEM"), KT_OK);
    // Type 0, then one bit 0 to field 1 (which marks it) and its base value.
    const uint8_t record[2] = {0, 0};
    kt::test::OverlaySqueeze(
        kLimit, 4096, 8,
        [&] {
            GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
            set.qwBitLength = 9;
            return GrdPlugin(&set, KT_OVD_PLUGIN_EVALUATE, record);
        },
        [&](StatusCode status, uint64_t blocks) {
            if (status == KT_OK) {
                ASSERT_EQ(set.qwItemCount, 1u);
                EXPECT_STREQ(set.ptItems[0].ptValues[0].psValue, "1234567.89");
                EXPECT_STREQ(set.ptItems[0].ptValues[1].psValue, "1234567.89");
                return;
            }
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(set.qwItemCount, 0u);
            EXPECT_EQ(set.ptItems, nullptr);
            // Texts that did grow keep their buffers; nothing else stays.
            EXPECT_LE(kt::test::Usage().qwDataCount, blocks + 1 + 3);
        });
    GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    KTFreeFixed(set.ptDefinition->psName);
    set.ptDefinition->psName = nullptr;
    GrdPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    EXPECT_EQ(set.ptDefinition, nullptr);
    close(file);
}

}  // namespace
