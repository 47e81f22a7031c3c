// The housekeeping glue on a server: the housekeeping instance that other
// glues find per connection, and the requests it refuses (other message
// versions, ids it does not serve) without losing the next request.
#include <gtest/gtest.h>

#include "house_glue_test_support.h"
#include "kt_status_house.h"

namespace kt::test {
namespace {

constexpr uint32_t kOtherGlueId = 1600;

class HouseGlueStart : public HouseGlueTest {
protected:
    // The body of a country list answer for the fixture's configuration
    // (no instance limits).
    static std::string CountryListReply() { return U16(1) + T("GBRBritain") + U16(1) + U16(0x7fff) + U16(0); }
};

TEST_F(HouseGlueStart, OtherGluesFindTheConnectionsHousekeepingInstanceOnceItHasOne) {
    struct Lookup {
        StatusCode status;
        HouseInstance *instance;
    };
    std::vector<Lookup> lookups;
    RegisterOther(kOtherGlueId, kOtherGlueId, [&lookups](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        HouseInstance *instance = reinterpret_cast<HouseInstance *>(0x1);
        const StatusCode status = KTHsg_GetServerInstance(connection, &instance);
        lookups.push_back({status, instance});
        return status;
    });

    // No housekeeping message yet: no instance, and none is made.
    EXPECT_EQ(Send(kOtherGlueId, "").status, KT_ERR_HOUSE_NO_INSTANCE);
    EXPECT_EQ(Send(kOtherGlueId, "").status, KT_ERR_HOUSE_NO_INSTANCE);
    ASSERT_EQ(Send(1402, T("044")).status, KT_OK);
    EXPECT_EQ(Send(kOtherGlueId, "").status, KT_OK);
    EXPECT_EQ(Send(kOtherGlueId, "").status, KT_OK);
    // A second client has an instance of its own.
    CommsConnection *other = Connect();
    ASSERT_EQ(Send(1402, T("044"), 3, other).status, KT_OK);
    EXPECT_EQ(Send(kOtherGlueId, "", 3, other).status, KT_OK);

    ASSERT_EQ(lookups.size(), 5u);
    EXPECT_EQ(lookups[0].instance, nullptr);
    EXPECT_EQ(lookups[1].instance, nullptr);
    ASSERT_NE(lookups[2].instance, nullptr);
    EXPECT_EQ(lookups[3].instance, lookups[2].instance);
    ASSERT_NE(lookups[4].instance, nullptr);
    EXPECT_NE(lookups[4].instance, lookups[2].instance);
}

TEST_F(HouseGlueStart, RefusedRequestsAreConsumedWhole) {
    const struct {
        uint32_t id;
        uint32_t version;
        std::string body;
        StatusCode status;
    } cases[] = {
        {1400, 2, T("") + T("App") + T("") + T("Key") + U32(0), KT_ERR_COMMS_BAD_VERSION},
        {1402, 4, T("044"), KT_ERR_COMMS_BAD_VERSION},
        {1409, 3, "abc", KT_ERR_COMMS_NOT_SERVED},
        {1411, 3, "", KT_ERR_COMMS_NOT_SERVED},
        {1500, 0, "x", KT_ERR_COMMS_BAD_VERSION},
        {1499, 3, "x", KT_ERR_COMMS_NOT_SERVED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const Exchange refused = Send(c.id, c.body, c.version);
        EXPECT_EQ(refused.status, c.status);
        EXPECT_TRUE(refused.replies.empty());
        // The next request is read from its own beginning.
        const Exchange next = Send(1402, T("044"));
        EXPECT_EQ(next.status, KT_OK);
        EXPECT_EQ(next.Body(), CountryListReply());
    }
}

TEST_F(HouseGlueStart, RepliesCarryVersion3) {
    const Exchange exchange = Send(1402, T("044"));
    ASSERT_EQ(exchange.replies.size(), 1u);
    EXPECT_EQ(exchange.replies[0].dwId, 1453u);
    EXPECT_EQ(exchange.replies[0].dwVersion, 3u);
}

}  // namespace
}  // namespace kt::test
