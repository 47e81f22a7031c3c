// Code 19: reading and setting a server's worker and client limits.
#include <gtest/gtest.h>

#include "messaging/comms_admin_test_glue.h"

namespace kt::test {
namespace {

using CommsAdminLimitsTest = CommsAdminTest;

// Each field set to 0 reads the current value back; any other sets it.
TEST_F(CommsAdminLimitsTest, ZeroReadsAndOtherValuesSet) {
    struct Case {
        uint32_t workers, clients, ceiling;
        uint32_t expectWorkers, expectClients, expectCeiling;
    };
    // The server starts with 7 workers and 20 clients under a ceiling of 100.
    const Case cases[] = {
        {0, 0, 0, 7, 20, 100},
        {12, 0, 0, 12, 20, 100},
        {0, 5, 500, 12, 5, 500},
        {0, 0, 0, 12, 5, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.workers);
        const CommsRequest request = Limits(c.workers, c.clients, c.ceiling);
        EXPECT_EQ(request.aSlot[1], PackU32(c.expectWorkers, c.expectClients));
        EXPECT_EQ(request.aSlot[2], c.expectCeiling);
    }
    const AdminClient admin = ConnectClient();
    uint64_t number = 0;
    const GotValues workers = GetValues(admin.ptServerSide, 0, 6);
    ASSERT_EQ(workers.qwCount, 1u);
    ACCVal_GetNumber(workers.ptValues, &number);
    EXPECT_EQ(number, 12u);
}

TEST_F(CommsAdminLimitsTest, TheClientLimitRefusesFurtherClients) {
    ConnectClient();
    Limits(0, 1, 0);
    CommsConnection *refused = nullptr;
    EXPECT_EQ(Connect("KTLOCAL:adm", &refused), KT_ERR_COMMS_REFUSED);
    Limits(0, 2, 0);
    EXPECT_EQ(Connect("KTLOCAL:adm", &refused), KT_OK);
}

}  // namespace
}  // namespace kt::test
