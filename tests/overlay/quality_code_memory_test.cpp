// The match-quality and suppression plugins when memory runs out at each
// allocation of a compute call in turn: the quality plugins give -1001
// with no item and nothing left allocated; the suppression plugin gives
// -1001 with the text of the step that failed and leaves a result the
// client frees whole. Every call succeeds once there is room.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "overlay/client/dcp_quality.h"
#include "support/memory_fixture.h"
#include "tests/overlay/barcode_plugin_fixture.h"
#include "tests/overlay/suppress_plugin_fixture.h"

namespace {

class QualityPluginMemory : public kt::test::LimitedMemoryTest<4000000> {
protected:
    // Each round runs prepare, then the call with less and less memory
    // left over (a filler block taking the rest), then cleanup, then
    // check(status, blocks before prepare) once the filler is gone; until
    // the call succeeds. Expects a failure on the way.
    static void WithShrinkingRoom(const std::function<void()> &prepare, const std::function<StatusCode()> &call,
                                  const std::function<void()> &cleanup,
                                  const std::function<void(StatusCode, uint64_t)> &check) {
        bool failed = false;
        bool succeeded = false;
        for (uint64_t room = 0; room < 4096 && !succeeded; room += 8) {
            SCOPED_TRACE(room);
            const uint64_t blocks = kt::test::Usage().qwDataCount;
            prepare();
            // The allocator's own overhead makes the first few sizes too large.
            void *filler = FillAllBut(room);
            StatusCode status = KT_OK;
            if (filler != nullptr) {
                status = call();
                KTFreeFixed(filler);
                (status == KT_OK ? succeeded : failed) = true;
            }
            cleanup();
            if (filler != nullptr) check(status, blocks);
        }
        EXPECT_TRUE(failed);
        EXPECT_TRUE(succeeded);
    }
};

TEST_F(QualityPluginMemory, QualityCodesGiveAStatusWithNoItem) {
    kt::test::LLDBuilder b("TST");
    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "12").Flags(0x1);
    b.Object(KT_OBJ_POSTCODE).Level(1, 2).Tag(0, "6789").Flags(0x1);
    const kt::test::LLDPtr lld = b.Build();
    for (OverlayClientPluginFn plugin : {&kt::overlay::dcp::USAKTLCodePlugin, &kt::overlay::dcp::GBRPAFCodePlugin}) {
        kt::test::BarcodePluginRun run(plugin);
        ASSERT_EQ(run.DescribeStatus(), KT_OK);
        WithShrinkingRoom([] {}, [&] { return run.Compute(lld.get()); }, [] {},
                          [&](StatusCode status, uint64_t blocks) {
                              if (status == KT_OK) {
                                  EXPECT_EQ(run.Values().size(), 2u);
                                  return;
                              }
                              EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                              EXPECT_EQ(run.Result().qwItemCount, 0u);
                              EXPECT_EQ(run.Result().ptItems, nullptr);
                              EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
                          });
    }
}

TEST_F(QualityPluginMemory, SuppressionStopsAtTheFirstFailureWithItsText) {
    kt::test::LLDBuilder b("GBR");
    // A value too long to fit where the texts freed on the way were.
    const std::string kValue(200, 'Y');
    b.Object(15).Level(0, 0).Tag(0, "engine").Tag(2, kValue);
    const kt::test::LLDPtr lld = b.Build();
    for (bool serverItem : {false, true}) {
        SCOPED_TRACE(serverItem);
        std::unique_ptr<kt::test::SuppressPluginRun> run;
        std::set<std::string> texts;
        WithShrinkingRoom(
            [&] {
                run = std::make_unique<kt::test::SuppressPluginRun>(
                    std::vector<kt::test::SuppressFieldSpec>{{"S", 0}, {"C1", 1}, {"C2", 1}});
                if (serverItem) run->ServerItem({{0, "server"}});
            },
            [&] {
                const StatusCode status = run->Compute(lld.get(), 0);
                if (status == KT_OK) {
                    EXPECT_EQ(run->Values(),
                              (std::vector<std::string>{serverItem ? "S=engine" : "?=", "C1=", "C2=" + kValue}));
                }
                return status;
            },
            [&] { run.reset(); },  // the client frees whatever the result holds
            [&](StatusCode status, uint64_t blocks) {
                EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
                if (status == KT_OK) return;
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                const std::string report = kt::test::BarcodeLastReport();
                const size_t at = report.find("DC2: Unable to ");
                EXPECT_NE(at, std::string::npos) << report;
                // The report ends the detail with ")".
                if (at != std::string::npos) texts.insert(report.substr(at, report.find(')', at) - at));
            });
        // Without a server item every step's failure is met; with one, the
        // texts freed on the way make room for the later steps.
        const std::set<std::string> steps = {"DC2: Unable to create suppression result",
                                             "DC2: Unable to create suppression fields",
                                             "DC2: Unable to allocate suppression result",
                                             "DC2: Unable to allocate suppression result value"};
        if (!serverItem) {
            EXPECT_EQ(texts, steps);
        }
        for (const std::string &text : texts) EXPECT_EQ(steps.count(text), 1u) << text;
    }
}

}  // namespace
