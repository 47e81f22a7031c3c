// The names plugin when memory runs out while it evaluates: loading its
// block, growing the item array or copying a value fails with -1001 and no
// item, never a partial list with status 0; the next evaluation recovers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/memory_fixture.h"
#include "support/writers/ovd_names_block_writer.h"
#include "support/fuzz/ovd_names_fuzz_driver.h"
#include "tests/overlay/overlay_squeeze_fixture.h"

namespace {

class NamesPluginMemory : public kt::test::OverlaySqueezeTest {};

TEST_F(NamesPluginMemory, FailuresGiveAStatusAndNoItems) {
    kt::test::NamesStringArea strings;
    const uint32_t smith = strings.Add("SMITH"), john = strings.Add("JOHN"), ann = strings.Add("ANN");
    kt::test::NamesBlockSpec spec;
    spec.frequent = {smith};
    kt::test::BitWriter tree;
    using Ref = kt::test::NamesRefSpec;
    // 60 persons: the item array grows past its first 50.
    std::vector<kt::test::NamesForenameSpec> forenames;
    for (int i = 0; i < 60; ++i) forenames.push_back({Ref::Direct(i % 2 == 0 ? john : ann), i % 2 == 0 ? 15 : -1});
    kt::test::PutNamesList(tree, {{std::nullopt, {{Ref::Frequent(0), forenames}}}}, 16);
    spec.tree = tree.Bytes();
    spec.strings = strings.Bytes();
    const std::vector<uint8_t> block = kt::test::NamesBlock(spec, kt::test::kNamesFuzzBlockOffset);
    const int file = kt::test::NamesFuzzWriteFile(block.data(), block.size());
    ASSERT_GE(file, 0);
    OverlayDataSet set = kt::test::NamesFuzzSet(file, block.size());
    ASSERT_EQ(NamesPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "NAMES"), KT_OK);
    const uint8_t record[4] = {0, 0, 0, 0};
    const uint64_t blocks = kt::test::Usage().qwDataCount;
    const uint64_t before = blocks - 6 * 2 - 2;  // without the definition and its fields
    kt::test::OverlaySqueeze(
        kLimit, 40000, 64,
        [&] {
            NamesPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
            set.qwBitLength = 32;
            set.qwItemLimit = 0xFFFFFFFF;
            return NamesPlugin(&set, KT_OVD_PLUGIN_EVALUATE, record);
        },
        [&](StatusCode status, uint64_t) {
            if (status == KT_OK) {
                ASSERT_EQ(set.qwItemCount, 60u);
                EXPECT_STREQ(set.ptItems[58].ptValues[4].psValue, "JP");
                EXPECT_STREQ(set.ptItems[59].ptValues[3].psValue, "A");
                return;
            }
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(set.qwItemCount, 0u);
            EXPECT_EQ(set.ptItems, nullptr);
            // At most the loaded block (its state and table) stays.
            EXPECT_LE(kt::test::Usage().qwDataCount, blocks + 1 + 2);
        });
    NamesPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
    NamesPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
    EXPECT_EQ(set.ptDefinition, nullptr);
    EXPECT_EQ(kt::test::Usage().qwDataCount, before);
    close(file);
}

}  // namespace
