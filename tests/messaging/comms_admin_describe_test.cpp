// Code 8: the layer's nine value descriptors and the descriptors a glue gave
// for message 1.
#include <gtest/gtest.h>

#include <string>

#include "messaging/comms_admin_test_glue.h"

namespace kt::test {
namespace {

using CommsAdminDescribeTest = CommsAdminTest;

// Checks code 8, which hands back a count and an array of pointers to value descriptors, and the
// server handle check that code 8 shares with the other administration codes. Key 0 asks for the
// layer's own nine descriptors; another key asks for those that a registered glue made for message
// 1. Every test starts on a fresh server from the fixture, so the expected client limits come from
// its options or from a Limits call in the test itself.
TEST_F(CommsAdminDescribeTest, TheLayerDescribesItsNineValues) {
    struct Expected {
        const char *name;
        uint32_t attributes;
        uint32_t type;
        // The maximum stands before the minimum: a row with 50, 10, 30 means at most 50, at least
        // 10 and 30 by default.
        uint64_t maximum, minimum, defaultValue;
        const char *units;
    };
    // The server runs with 20 clients at most under a ceiling of 100.
    const Expected expected[] = {
        {"Connected clients", 4, 5, 0, 0, 0, ""},
        {"Registered APIs", 0, 1, 0, 0, 0, ""},
        {"Total bytes received by server", 0, 12, 0, 0, 0, "Bytes"},
        {"Total bytes transmitted by server", 0, 12, 0, 0, 0, "Bytes"},
        {"Bytes received from client", 0, 12, 0, 0, 0, "Bytes"},
        {"Bytes transmitted to client", 0, 12, 0, 0, 0, "Bytes"},
        {"Max no of worker threads", 2, 2, 50, 10, 30, ""},
        {"Max no of clients", 2, 2, 100, 5, 20, ""},
        {"API Reset Flags", 4, 2, 0, 0, 0, ""},
    };
    uint64_t count = 0;
    CommsValueDescriptor **descriptors = nullptr;
    ASSERT_EQ(DescribeValues(0, &count, &descriptors), KT_OK);
    // This has to stop the test, because the loop uses count to index the nine rows of expected.
    ASSERT_EQ(count, 9u);
    ASSERT_NE(descriptors, nullptr);
    for (uint64_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const CommsValueDescriptor &d = *descriptors[i];
        // With key 0 the index is also the selector of codes 9 and 10: 6 for the worker threads, 7
        // for the clients.
        EXPECT_EQ(d.qwIndex, i);
        EXPECT_STREQ(d.sName, expected[i].name);
        EXPECT_EQ(d.dwAttributes, expected[i].attributes);
        EXPECT_EQ(d.dwType, expected[i].type);
        EXPECT_EQ(d.qwMaximum, expected[i].maximum);
        EXPECT_EQ(d.qwMinimum, expected[i].minimum);
        EXPECT_EQ(d.qwDefault, expected[i].defaultValue);
        EXPECT_STREQ(d.sUnits, expected[i].units);
    }
}

TEST_F(CommsAdminDescribeTest, TheClientLimitsAreTakenAtEachRequest) {
    uint64_t count = 0;
    CommsValueDescriptor **first = nullptr;
    ASSERT_EQ(DescribeValues(0, &count, &first), KT_OK);
    // The 0 leaves the workers alone; the client limit goes from 20 to 33 and the ceiling from 100
    // to 250.
    Limits(0, 33, 250);

    CommsValueDescriptor **second = nullptr;
    ASSERT_EQ(DescribeValues(0, &count, &second), KT_OK);
    EXPECT_EQ(second, first);  // the block stays with the server
    // In entry 7 the maximum follows the ceiling and the default follows the current limit, while
    // the minimum stays 5.
    EXPECT_EQ(second[7]->qwMaximum, 250u);
    EXPECT_EQ(second[7]->qwDefault, 33u);
    EXPECT_EQ(second[7]->qwMinimum, 5u);
}

TEST_F(CommsAdminDescribeTest, AKeyGivesThatGluesDescriptors) {
    ASSERT_EQ(RegisterGlue(3, "Drill", 2), KT_OK);
    ASSERT_EQ(RegisterGlue(8, "Capture", 0), KT_OK);
    ASSERT_EQ(RegisterGlue(0, "Quiet", 0), KT_OK);

    uint64_t count = 0;
    CommsValueDescriptor **descriptors = nullptr;
    ASSERT_EQ(DescribeValues(3, &count, &descriptors), KT_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(descriptors[0]->sName, "Drill value 0");
    EXPECT_STREQ(descriptors[1]->sName, "Drill value 1");

    descriptors = reinterpret_cast<CommsValueDescriptor **>(1);
    // A known key without descriptors is still a success with an empty list; only a key that no
    // glue gave, such as 13 below, is an error.
    EXPECT_EQ(DescribeValues(8, &count, &descriptors), KT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(descriptors, nullptr);

    EXPECT_EQ(DescribeValues(13, &count, &descriptors), KT_ERR_COMMS_NOT_SERVED);
}

// Every administration code refuses a handle that is not a server handle.
TEST_F(CommsAdminDescribeTest, EveryAdministrationCodeNeedsAServerHandle) {
    const AdminClient client = ConnectClient();
    // Even the server's own end of a connection does not pass for the server handle.
    CommsConnection *const handles[] = {nullptr, client.ptClient, client.ptServerSide};
    const uint32_t codes[] = {KT_COMMS_DESCRIBE, KT_COMMS_GET_VALUES, KT_COMMS_SET_VALUE,
                              KT_COMMS_RESET,    KT_COMMS_LIMITS,     KT_COMMS_SET_VALUE_EX};
    for (CommsConnection *handle : handles) {
        for (uint32_t code : codes) {
            CommsRequest request = CommsBlock(code);
            request.aSlot[0] = AsSlot(handle);
            // Codes 9, 10 and 21 read a requester here; a valid one leaves slot 0 as their only
            // wrong handle.
            request.aSlot[1] = AsSlot(client.ptServerSide);
            EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_NEED_SERVER) << "code " << code;
            EXPECT_EQ(request.iStatus, KT_ERR_COMMS_NEED_SERVER);
        }
    }
}

}  // namespace
}  // namespace kt::test
