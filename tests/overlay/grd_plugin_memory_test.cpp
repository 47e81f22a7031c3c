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
#include "support/ovd_grd_block_writer.h"
#include "support/ovd_grd_fuzz_driver.h"

namespace {

class GrdPluginMemory : public kt::test::MemoryTest {
protected:
    static constexpr uint64_t kLimit = 4000000;
    void SetUp() override {
        settings_.Set("MemLimit", std::to_string(kLimit));
        BeginWith("Plain");
    }
};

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
    bool failed = false;
    bool succeeded = false;
    for (uint64_t room = 0; room < 4096 && !succeeded; room += 8) {
        SCOPED_TRACE(room);
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        const uint64_t left = kLimit - kt::test::Usage().qwHeapBytes;
        // The allocator's own overhead makes the first few sizes too large.
        void *filler = _AllocFixed(0, (left > room ? left - room : 0) & ~uint64_t{7});
        if (filler == nullptr) continue;
        GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        set.qwBitLength = 9;
        const StatusCode status = GrdPlugin(&set, KT_OVD_PLUGIN_EVALUATE, record);
        if (status == KT_OK) {
            succeeded = true;
            ASSERT_EQ(set.qwItemCount, 1u);
            EXPECT_STREQ(set.ptItems[0].ptValues[0].psValue, "1234567.89");
            EXPECT_STREQ(set.ptItems[0].ptValues[1].psValue, "1234567.89");
        } else {
            failed = true;
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(set.qwItemCount, 0u);
            EXPECT_EQ(set.ptItems, nullptr);
            // Texts that did grow keep their buffers; nothing else stays.
            EXPECT_LE(kt::test::Usage().qwDataCount, blocks + 1 + 3);
        }
        KTFreeFixed(filler);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
    GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    KTFreeFixed(set.ptDefinition->psName);
    set.ptDefinition->psName = nullptr;
    GrdPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    EXPECT_EQ(set.ptDefinition, nullptr);
    close(file);
}

}  // namespace
