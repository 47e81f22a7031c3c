// The suppression plugin completing a suppression set's result: the item
// created or extended to the set's fields, the client fields emptied, then
// filled from the engine's values in the matched address (object 15, the
// level numbered by the set index, tag number = value index).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "tests/overlay/suppress_plugin_fixture.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::SuppressServerValue;

constexpr uint32_t kSppEngineObject = 15;
constexpr uint64_t kSppSetIndex = 2;

class SuppressPlugin : public kt::test::KernelTest {};

TEST_F(SuppressPlugin, CompletesTheServersResult) {
    // The engine's values for set 2: tags 0, 1 and 2 of its level.
    LLDBuilder full;
    full.Object(kSppEngineObject).Level(kSppSetIndex, 0).Tag(0, "eng").Tag(1, "Y").Tag(2, "N");
    // Level 2 only in a second object of code 15: not looked at.
    LLDBuilder secondObject;
    secondObject.Object(kSppEngineObject).Level(1, 0).Tag(1, "one");
    secondObject.NewObject(kSppEngineObject).Level(kSppSetIndex, 0).Tag(1, "Y");
    // The first level numbered 2 and the first tag of a number count.
    LLDBuilder repeated;
    auto engine = repeated.Object(kSppEngineObject);
    engine.Level(0, 0).Tag(1, "zero");
    engine.Level(kSppSetIndex, 0).Tag(1, "first").Tag(1, "second");
    engine.Level(kSppSetIndex, 0).Tag(1, "later level").Tag(2, "later level");
    // Another level only.
    LLDBuilder other;
    other.Object(kSppEngineObject).Level(1, 0).Tag(1, "Y").Tag(2, "N");
    LLDBuilder emptyTag;
    emptyTag.Object(kSppEngineObject).Level(kSppSetIndex, 0).Tag(1, "");

    const kt::test::LLDPtr fullAddress = full.Build();
    const kt::test::LLDPtr otherAddress = other.Build();
    const kt::test::LLDPtr secondObjectAddress = secondObject.Build();
    const kt::test::LLDPtr repeatedAddress = repeated.Build();
    const kt::test::LLDPtr emptyTagAddress = emptyTag.Build();
    const std::vector<SuppressServerValue> serverValues = {{0, "srv"}, {1, "old"}, {2, "old"}};
    const struct {
        const char *name;
        bool serverItem;
        std::vector<SuppressServerValue> server;
        const LLD *lld;
        std::vector<std::string> values;
    } cases[] = {
        // Values of the server fields refer to their fields and are taken
        // from the engine too; a value created for one refers to none.
        {"no server item", false, {}, fullAddress.get(), {"?=", "C1=Y", "C2=N"}},
        {"server values", true, serverValues, fullAddress.get(), {"S=eng", "C1=Y", "C2=N"}},
        {"server value without a field", true, {{-1, "srv"}}, fullAddress.get(), {"?=srv", "C1=Y", "C2=N"}},
        {"server item without values", true, {}, fullAddress.get(), {"?=", "C1=Y", "C2=N"}},
        {"more values than fields", true, {{0, "a"}, {1, "b"}, {2, "c"}, {1, "d"}}, fullAddress.get(),
         {"S=eng", "C1=Y", "C2=N", "C1=d"}},
        // Without the level the server's values stay and the client's are
        // empty.
        {"level missing", true, serverValues, otherAddress.get(), {"S=srv", "C1=", "C2="}},
        {"no address", true, serverValues, nullptr, {"S=srv", "C1=", "C2="}},
        {"level in a second object", true, serverValues, secondObjectAddress.get(), {"S=srv", "C1=", "C2="}},
        {"first level and first tag", true, serverValues, repeatedAddress.get(), {"S=srv", "C1=first", "C2="}},
        {"empty tag text", true, serverValues, emptyTagAddress.get(), {"S=srv", "C1=", "C2="}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::SuppressPluginRun run({{"S", 0}, {"C1", 1}, {"C2", 1}});
        if (c.serverItem) run.ServerItem(c.server);
        EXPECT_EQ(run.Compute(c.lld, kSppSetIndex), KT_OK);
        EXPECT_EQ(run.Result().qwItemCount, 1u);
        EXPECT_EQ(run.Values(), c.values);
    }
}

TEST_F(SuppressPlugin, OnlyTheFirstItemIsCompleted) {
    LLDBuilder b;
    b.Object(kSppEngineObject).Level(0, 0).Tag(0, "Y");
    kt::test::LLDPtr lld = b.Build();
    kt::test::SuppressPluginRun run({{"C", 1}});
    run.ServerItem({{0, "one"}});
    // A second server item, appended by hand.
    OverlayResult &result = run.Result();
    auto *items = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(OverlayItem)));
    ASSERT_NE(items, nullptr);
    items[0] = result.ptItems[0];
    items[1].ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayValue)));
    ASSERT_NE(items[1].ptValues, nullptr);
    items[1].qwValueCount = 1;
    items[1].ptValues[0].psValue = kt::overlay::dcp::StoreText("two");
    KTFreeFixed(result.ptItems);
    result.ptItems = items;
    result.qwItemCount = 2;

    EXPECT_EQ(run.Compute(lld.get(), 0), KT_OK);
    EXPECT_EQ(run.Values(), (std::vector<std::string>{"C=Y"}));
    ASSERT_EQ(result.qwItemCount, 2u);
    EXPECT_STREQ(result.ptItems[1].ptValues[0].psValue, "two");
}

TEST_F(SuppressPlugin, DescribesNothingAndIgnoresOtherRequests) {
    OverlaySetInfo set{};
    EXPECT_EQ(kt::overlay::dcp::GBRSuppressPlugin(KT_DCP_PLUGIN_DESCRIBE, &set, &set), KT_OK);
    EXPECT_EQ(set.psCode, nullptr);
    EXPECT_EQ(set.qwFieldCount, 0u);
    EXPECT_EQ(kt::overlay::dcp::GBRSuppressPlugin(5, nullptr, nullptr), KT_OK);
}

}  // namespace
