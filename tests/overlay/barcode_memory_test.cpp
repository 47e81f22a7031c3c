// The barcode plugins when memory runs out at each allocation of a compute
// call in turn: every failure is -1001 with no item and nothing left
// allocated, and the call succeeds once there is room.
#include <gtest/gtest.h>

#include <string>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"
#include "tests/overlay/barcode_plugin_fixture.h"
#include "tests/overlay/overlay_squeeze_fixture.h"

namespace {

class BarcodePluginMemory : public kt::test::OverlaySqueezeTest {};

// One address per plugin that builds a whole item.
kt::test::LLDPtr BarcodeMemoryAddress(const char *dataId) {
    kt::test::LLDBuilder b(dataId);
    const std::string id = dataId;
    if (id == "USA") {
        auto postcode = b.Object(KT_OBJ_POSTCODE);
        postcode.Level(0, 1).Tag(0, "12345");
        postcode.Level(1, 2).Tag(0, "6789");
        b.Object(KT_OBJ_PREMISE).Level(0, 3).Tag(0, "12");
    } else if (id == "AUS") {
        b.Object(KT_OBJ_PREMISE).Level(0, 1).Ancillary(std::string("\x00\xBC\x61\x4E", 4));
        b.Object(15).Level(0, 0).Tag(0, "AB");
    } else if (id == "GBR") {
        b.Object(KT_OBJ_POSTCODE).Level(0, 1).Tag(0, "SW1A 1AA").Ancillary("\x01");
    } else {
        b.Object(KT_OBJ_POSTCODE).Level(0, 1).Tag(0, "1234 AB");
        b.Object(KT_OBJ_PREMISE).Level(0, 2).Tag(0, "10");
    }
    return b.Build();
}

TEST_F(BarcodePluginMemory, OutOfMemoryIsAStatusWithNoItem) {
    const struct {
        const char *dataId;
        OverlayClientPluginFn plugin;
        size_t values;
    } cases[] = {
        {"USA", &kt::overlay::dcp::USABarcodePlugin, 3},
        {"AUS", &kt::overlay::dcp::AUSBarcodePlugin, 3},
        {"GBR", &kt::overlay::dcp::GBRBarcodePlugin, 1},
        {"NLD", &kt::overlay::dcp::NLDBarcodePlugin, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataId);
        kt::test::LLDPtr lld = BarcodeMemoryAddress(c.dataId);
        kt::test::BarcodePluginRun run(c.plugin);
        ASSERT_EQ(run.DescribeStatus(), KT_OK);
        kt::test::OverlaySqueeze(
            kLimit, 4096, 8, [&] { return run.Compute(lld.get()); },
            [&](StatusCode status, uint64_t blocks) {
                if (status == KT_OK) {
                    EXPECT_EQ(run.Values().size(), c.values);
                    return;
                }
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                EXPECT_EQ(run.Result().qwItemCount, 0u);
                EXPECT_EQ(run.Result().ptItems, nullptr);
                EXPECT_EQ(kt::test::Usage().qwDataCount, blocks + 1);  // the filler only
            });
    }
}

}  // namespace
