// The match-quality and suppression sets as a host reaches them: the
// built-in client plugin table lists "GBRKTL" and "USAKTL" for their data
// ids and binds the suppression sets of GBR; code 7's client pass computes
// the codes from the lookup entry's matched address and completes the
// server's result of a suppression set from the engine's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_overlay.h"
#include "overlay/client/dcp_quality.h"
#include "overlay/client/dcp_suppress.h"
#include "support/hosts/dcp_test_server.h"
#include "support/writers/lld_builder.h"
#include "tests/overlay/dcp_client_pass_fixture.h"

namespace kt::test::dcp {
namespace {

class QualityClientPass : public DcpClientPassTest {};

TEST_F(QualityClientPass, QualitySetsAreListedAndComputed) {
    // A matched premise with ZIP+4 for the USA; a matched organisation
    // whose two names agree and a matched postcode for Great Britain.
    LLDBuilder usa("USA");
    usa.Object(KT_OBJ_POSTCODE).Level(1, 1).Tag(0, "6789");
    usa.Object(KT_OBJ_PREMISE).Level(0, 2).Tag(0, "12").Flags(0x1);
    LLDBuilder gbr("GBR");
    gbr.Object(KT_OBJ_ORGANISATION).Level(0, 1).Tag(0, "ACME").Tag(1, "ACME").Flags(0x2);
    gbr.Object(KT_OBJ_POSTCODE).Level(0, 2).Tag(0, "SW1A 1AA").Flags(0x1);
    const LLDPtr usaAddress = usa.Build();
    const LLDPtr gbrAddress = gbr.Build();
    const struct {
        const char *dataId;
        const char *set;
        const LLD *lld;
        uint64_t plugin;
        std::vector<std::string> codes;
    } cases[] = {
        {"USN", "USAKTL", usaAddress.get(), 10, {"4", "0"}},
        {"GBB", "GBRKTL", gbrAddress.get(), 5, {"1", "1"}},
        {"GBN", "GBRKTL", gbrAddress.get(), 6, {"1", "1"}},
    };
    ASSERT_EQ(StartClient(), KT_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataId);
        OverlayHandle *handle = CreateHandle(c.dataId);
        ASSERT_NE(handle, nullptr);
        AnswerList({ServerSet("ONE")});
        std::vector<const OverlaySetInfo *> sets;
        ASSERT_EQ(List(handle, &sets), KT_OK);
        ASSERT_EQ(sets.size(), 3u);  // the server's set, the barcode set, the quality set
        EXPECT_STREQ(sets[2]->psCode, c.set);
        EXPECT_EQ(sets[2]->qwPlugin, c.plugin);
        ForgetRequests();
        ASSERT_EQ(Open(handle, c.set), KT_OK);
        EXPECT_TRUE(Requests().empty());
        int64_t status = -1;
        EXPECT_EQ(LookedUp(handle, c.set, c.lld, &status), c.codes);
        EXPECT_EQ(status, KT_OK);
    }
}

TEST_F(QualityClientPass, OnlyTheirDataIdsListTheQualitySets) {
    ASSERT_EQ(StartClient(), KT_OK);
    for (const char *dataId : {"USA", "GBR", "AUS", "usn", "gbb"}) {
        SCOPED_TRACE(dataId);
        OverlayHandle *handle = CreateHandle(dataId);
        ASSERT_NE(handle, nullptr);
        AnswerList({ServerSet("ONE")});
        std::vector<const OverlaySetInfo *> sets;
        ASSERT_EQ(List(handle, &sets), KT_OK);
        for (const std::string &code : Codes(sets)) EXPECT_EQ(code.find("KTL"), std::string::npos) << code;
    }
}

TEST_F(QualityClientPass, TheSuppressionSetOfGbrIsCompletedFromTheEngineValues) {
    // The server's sets: ONE (index 0) and the suppression set SUP (index
    // 1) with a server field S and a client field C.
    OverlayHandle *handle = ListedHandle("gbr", {ServerSet("ONE"), MixedSet("SUP", {"C=Y"})});
    ASSERT_EQ(handle->qwSetCount, 2u);
    EXPECT_EQ(handle->ptSets[1].qwPlugin, 12u);
    ASSERT_EQ(Open(handle, "SUP"), KT_OK);
    ASSERT_EQ(OpenSets(handle).size(), 1u);
    EXPECT_EQ(OpenSets(handle)[0].second, &kt::overlay::dcp::GBRSuppressPlugin);
    AnswerResults({WireResult{"SUP", 0, {{WireValue{"S", "server"}, WireValue{"C", "stale"}}}}});

    LLDBuilder engine("GBR");
    auto object = engine.Object(15);
    object.Level(0, 0).Tag(1, "not this set");
    object.Level(1, 0).Tag(1, "Y");
    const LLDPtr withValue = engine.Build();
    LLDBuilder none("GBR");
    none.Object(15).Level(0, 0).Tag(1, "not this set");
    const LLDPtr withoutValue = none.Build();
    const struct {
        const char *name;
        const LLD *lld;
        std::vector<std::string> values;
    } cases[] = {
        {"engine value", withValue.get(), {"server", "Y"}},
        {"no level for the set", withoutValue.get(), {"server", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t status = -1;
        EXPECT_EQ(LookedUp(handle, "SUP", c.lld, &status), c.values);
        EXPECT_EQ(status, KT_OK);
    }
}

}  // namespace
}  // namespace kt::test::dcp
