// The Australian plugins when memory runs out while they evaluate: loading
// the code table or copying a value fails with -1001 and no item, never
// status 0 without one; the next evaluation recovers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "support/memory_fixture.h"
#include "support/fuzz/ovd_grd_fuzz_driver.h"
#include "tests/overlay/overlay_squeeze_fixture.h"

namespace {

class AusPluginMemory : public kt::test::OverlaySqueezeTest {};

// Each plugin is initialised once with memory to spare and then evaluated again and again under
// the squeeze. An attempt must either give the complete texts or fail cleanly, and after the
// release the count of memory blocks must be back where it began.
TEST_F(AusPluginMemory, FailuresGiveAStatusAndNoItem) {
    // A code table entry {7, "Seven"}, which also serves as the account text
    // at offset 6 (40 more bytes follow it).
    std::vector<uint8_t> block = {7, 0, 'S', 'e', 'v', 'e', 'n', 0};
    for (int i = 0; i < 20; ++i) block.insert(block.end(), {1, 0, 'x', 0});
    const int file = kt::test::GrdFuzzWriteFile(block.data(), block.size());
    ASSERT_GE(file, 0);
    // Numbers lie in the record with the high byte first: {0, 0, 0, 6} is offset 6, past the size
    // word (4) and the code (2). Ten zero bytes are two coordinates with the point at 0 and no
    // digits left, hence "."; ten 0xFF bytes give a minus sign, the largest magnitude and a point
    // at 127, past its digits, so none is written.
    const struct {
        const char *name;
        OverlayDataPluginFn plugin;
        std::vector<uint8_t> record;
        uint64_t bits;
        std::vector<std::string> texts;
    } cases[] = {
        {"AUSMOS", &AusMosPlugin, {7}, 8, {"7", "Seven"}},
        {"AUSREL", &AusRelPlugin, {7}, 8, {"07", "Seven"}},
        {"AUSDOC", &AusDocPlugin, {0, 0, 0, 6}, 32, {"Seven"}},
        {"AUSCCD", &AusCCDPlugin, {0, 0, 0, 42}, 32, {"42"}},
        {"AUSGCD", &AusGCCDPlugin, std::vector<uint8_t>(10, 0), 80, {".", "."}},
        {"AUSGHS", &AusGHSEPlugin, std::vector<uint8_t>(10, 0xFF), 80, {"-4294967295", "-4294967295"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OverlayDataSet set{};
        set.hFile = file;
        set.qwPluginDataOffset = kt::test::kGrdFuzzBlockOffset;
        // The 4 is the size word that stands before the block.
        set.qwFileSize = kt::test::kGrdFuzzBlockOffset + 4 + block.size();
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        ASSERT_EQ(c.plugin(&set, KT_OVD_PLUGIN_INITIALISE, c.name), KT_OK);
        kt::test::OverlaySqueeze(
            kLimit, 4096, 16,
            [&] {
                // Drops the item of the attempt before, so that the checks below see the outcome
                // of this evaluation alone.
                c.plugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
                set.qwBitLength = c.bits;
                return c.plugin(&set, KT_OVD_PLUGIN_EVALUATE, c.record.data());
            },
            [&](StatusCode status, uint64_t) {
                // ASSERT_ needs a function that returns void, as this lambda does; a failure
                // leaves the lambda, not the whole test.
                if (status == KT_OK) {
                    ASSERT_EQ(set.qwItemCount, 1u);
                    std::vector<std::string> texts;
                    for (uint64_t v = 0; v < set.ptItems[0].qwValueCount; ++v) {
                        texts.push_back(set.ptItems[0].ptValues[v].psValue);
                    }
                    EXPECT_EQ(texts, c.texts);
                    return;
                }
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                EXPECT_EQ(set.qwItemCount, 0u);
                EXPECT_EQ(set.ptItems, nullptr);
            });
        c.plugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        c.plugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
        EXPECT_EQ(set.ptDefinition, nullptr);
        EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
    }
    // The sets of all cases share this descriptor, so it stays open until the loop is done.
    close(file);
}

}  // namespace
