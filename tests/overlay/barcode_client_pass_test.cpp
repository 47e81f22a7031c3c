// The barcode sets as a host reaches them: listed for their data ids from
// the built-in client plugin table, opened without a message, and computed
// by the lookup's client pass from the lookup entry's matched address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_overlay.h"
#include "support/hosts/dcp_test_server.h"
#include "support/writers/lld_builder.h"
#include "tests/overlay/dcp_client_pass_fixture.h"

namespace kt::test::dcp {
namespace {

class BarcodeClientPass : public DcpClientPassTest {
protected:
    // Lists the data id, opens the set and looks the address up; the texts
    // of the set's one item, or the status when it failed.
    std::vector<std::string> Computed(const char *dataId, const char *set, const LLD *lld, int64_t *status) {
        OverlayHandle *handle = ListedHandle(dataId, {});
        EXPECT_EQ(Open(handle, set), KT_OK);
        EXPECT_TRUE(Requests().empty());
        return LookedUp(handle, set, lld, status);
    }
};

TEST_F(BarcodeClientPass, EachBarcodeSetIsListedAndComputed) {
    LLDBuilder aus("AUS");
    aus.Object(KT_OBJ_PREMISE).Level(0, 1).Ancillary(std::string("\x00\xBC\x61\x4E", 4));  // DPID 12345678
    LLDBuilder gbr("GBR");
    gbr.Object(KT_OBJ_POSTCODE).Level(0, 1).Tag(0, "SW1A 1AA").Ancillary("\x01");
    LLDBuilder nld("NLD");
    nld.Object(KT_OBJ_POSTCODE).Level(0, 1).Tag(0, "1234 AB");
    nld.Object(KT_OBJ_PREMISE).Level(0, 2).Tag(0, "10 A");
    LLDBuilder usa("USA");
    auto postcode = usa.Object(KT_OBJ_POSTCODE);
    postcode.Level(0, 1).Tag(0, "12345");
    postcode.Level(1, 2).Tag(0, "6789");
    usa.Object(15).Level(1, 0).Tag(0, "01").Tag(1, "4");
    const struct {
        const char *dataId;
        const char *set;
        LLDPtr lld;
        std::vector<std::string> values;
    } cases[] = {
        {"AUS", "AUSBAR", aus.Build(),
         {"1301010102101112202122312223010303313", "1312300102101112202122333333333333333332102021303213",
          "1320020102101112202122333333333333333333333333333333320020230030013"}},
        {"GBB", "GBRBAR", gbr.Build(), {"SW1A1AA1AL"}},
        {"NLD", "NLDBAR", nld.Build(), {"1234AB10XA"}},
        {"USN", "USABAR", usa.Build(), {"123456789014", "01", "4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        int64_t status = -1;
        EXPECT_EQ(Computed(c.dataId, c.set, c.lld.get(), &status), c.values);
        EXPECT_EQ(status, KT_OK);
    }
}

TEST_F(BarcodeClientPass, AFailedBarcodeIsTheSetsStatusWithoutAnItem) {
    int64_t status = 0;
    EXPECT_TRUE(Computed("USA", "USABAR", nullptr, &status).empty());
    EXPECT_EQ(status, KT_ERR_DCP_BARCODE);
}

TEST_F(BarcodeClientPass, TheBuiltInTableListsTheBarcodeSetsOfEachDataId) {
    const struct {
        const char *dataId;
        std::vector<std::string> codes;
    } cases[] = {
        {"AUS", {"ONE", "AUSBAR"}}, {"GBR", {"ONE", "GBRBAR"}}, {"GBN", {"ONE", "GBRBAR"}},
        {"NLD", {"ONE", "NLDBAR"}}, {"USA", {"ONE", "USABAR"}}, {"usa", {"ONE"}},
    };
    ASSERT_EQ(StartClient(), KT_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataId);
        OverlayHandle *handle = CreateHandle(c.dataId);
        ASSERT_NE(handle, nullptr);
        AnswerList({ServerSet("ONE")});
        std::vector<const OverlaySetInfo *> sets;
        ASSERT_EQ(List(handle, &sets), KT_OK);
        std::vector<std::string> codes = Codes(sets);
        // Sets of other client plugins of the data id are not this test's.
        std::erase_if(codes, [](const std::string &code) { return code.size() > 3 && code.substr(3) == "KTL"; });
        EXPECT_EQ(codes, c.codes);
    }
}

}  // namespace
}  // namespace kt::test::dcp
