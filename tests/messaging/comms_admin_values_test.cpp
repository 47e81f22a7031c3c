// Code 9: the layer's own values by selector (kept in the requesting
// connection's result arrays) and a glue's values through message 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/comms_admin_test_glue.h"

namespace kt::test {
namespace {

using CommsAdminValuesTest = CommsAdminTest;

// Checks what a values request hands back when asked by key and selector. Key 0 reaches the
// layer's own values, a nonzero key the glue registered under it. The tests register glues or open
// clients first, then ask through GetValues with a server-side handle as the requester, since the
// layer keeps its answers with that connection. Results must therefore be read before a later
// request of the same kind reuses their array. NumberOf unpacks a numeric value for the limit
// checks.
uint64_t NumberOf(const ACCVal &value) {
    uint64_t number = 0;
    ACCVal_GetNumber(&value, &number);
    return number;
}

TEST_F(CommsAdminValuesTest, RegisteredApisAreTheLayerAndEveryGlueWithAKey) {
    const char *const names[] = {"House", "Drill", "Capture", "Search", "Verify"};
    const uint64_t keys[] = {1, 3, 8, 9, 13};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(RegisterGlue(keys[i], names[i], 1), KT_OK);
    // Key 0 keeps this glue out of the list: the six values expected below are the layer's own
    // entry and the five keyed glues.
    ASSERT_EQ(RegisterGlue(0, "Quiet", 0), KT_OK);
    const AdminClient admin = ConnectClient();

    const GotValues got = GetValues(admin.ptServerSide, 0, 1);
    ASSERT_EQ(got.iStatus, KT_OK);
    ASSERT_EQ(got.qwCount, 6u);
    // The marker is still in place, so an answer made of the layer's own values does not write
    // this field.
    EXPECT_EQ(got.qwAllocated, kUntouched);
    EXPECT_EQ(Text(got.ptValues[0]), "Comms API");
    EXPECT_EQ(got.ptValues[0].qwId, 0u);
    // The handlers come newest first.
    for (int i = 0; i < 5; ++i) {
        // Entry 0 is the layer, so glue i sits at 5 - i: "House", registered first, comes last at
        // index 5, and "Verify" comes right after the layer at index 1.
        const ACCVal &value = got.ptValues[5 - i];
        EXPECT_EQ(Text(value), names[i]);
        EXPECT_EQ(value.qwId, keys[i]);
        EXPECT_EQ(value.dwType, KT_ACCVAL_STRING);
        EXPECT_EQ(value.dwAttributes, 0u);
    }
}

TEST_F(CommsAdminValuesTest, ConnectionsCountsAndLimits) {
    const AdminClient first = ConnectClient();
    const AdminClient second = ConnectClient();
    ASSERT_EQ(Echo(first.ptClient, std::string(100, 'a')), KT_OK);
    ASSERT_EQ(Echo(second.ptClient, std::string(40, 'b')), KT_OK);
    // With the greetings of ConnectClient: received 5 + 100 and 5 + 40,
    // each answered twice over.
    const uint64_t firstId = ConnectionId(first.ptServerSide);
    const uint64_t secondId = ConnectionId(second.ptServerSide);

    // Selector 0 lists the server's connections, the requester's own among them.
    const GotValues connections = GetValues(first.ptServerSide, 0, 0);
    ASSERT_EQ(connections.iStatus, KT_OK);
    ASSERT_EQ(connections.qwCount, 2u);
    std::vector<uint64_t> ids;
    for (uint64_t i = 0; i < 2; ++i) {
        const ACCVal &value = connections.ptValues[i];
        EXPECT_EQ(Text(value), "adm");
        EXPECT_EQ(value.dwType, KT_ACCVAL_STRING | KT_ACCVAL_TRANSIENT);
        EXPECT_EQ(value.dwAttributes, KT_ACCVAL_DELETABLE);
        ids.push_back(value.qwId);
    }
    // Connections come newest first, like the handlers: the second client's id stands ahead of the
    // first's.
    EXPECT_EQ(ids, (std::vector<uint64_t>{secondId, firstId}));

    struct Case {
        uint64_t selector;
        std::vector<std::pair<uint64_t, uint64_t>> idAndBytes;
    };
    // Selectors 2 and 3 give one server-wide total under id 0, selectors 4 and 5 one value per
    // connection. Received is 105 + 45 = 150, and the doubled answers make 300 transmitted.
    const Case cases[] = {
        {2, {{0, 150}}},
        {3, {{0, 300}}},
        {4, {{secondId, 45}, {firstId, 105}}},
        {5, {{secondId, 90}, {firstId, 210}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        const GotValues got = GetValues(first.ptServerSide, 0, c.selector);
        ASSERT_EQ(got.iStatus, KT_OK);
        ASSERT_EQ(got.qwCount, c.idAndBytes.size());
        for (size_t i = 0; i < c.idAndBytes.size(); ++i) {
            const ACCVal &value = got.ptValues[i];
            // Both words start at 1, so the zero expected in the second proves that the getter
            // wrote it.
            uint64_t pair[2] = {1, 1};
            ACCVal_GetQuadWord(&value, pair);
            EXPECT_EQ(value.qwId, c.idAndBytes[i].first);
            EXPECT_EQ(pair[0], c.idAndBytes[i].second);
            EXPECT_EQ(pair[1], 0u);
            EXPECT_EQ(value.dwType, KT_ACCVAL_QUADWORD | KT_ACCVAL_TRANSIENT);
            EXPECT_EQ(value.dwAttributes, 0u);
        }
    }

    // Started with 7 workers and 20 clients.
    const std::pair<uint64_t, uint64_t> limits[] = {{6, 7}, {7, 20}};
    // The limits are the only values of the layer in this test marked settable; the byte counts
    // carry no attributes and the connections are deletable.
    for (const auto &[selector, number] : limits) {
        const GotValues got = GetValues(first.ptServerSide, 0, selector);
        ASSERT_EQ(got.iStatus, KT_OK);
        ASSERT_EQ(got.qwCount, 1u);
        EXPECT_EQ(NumberOf(got.ptValues[0]), number);
        EXPECT_EQ(got.ptValues[0].dwAttributes, KT_ACCVAL_SETTABLE);
    }
}

// Each kind of value has its own array: a request of another kind leaves the
// values handed out before intact, one of the same kind reuses the array.
TEST_F(CommsAdminValuesTest, ValuesStayValidUntilTheNextRequestOfTheirKind) {
    const AdminClient admin = ConnectClient();
    ConnectClient();
    const GotValues connections = GetValues(admin.ptServerSide, 0, 0);
    // The second client is there to give the list an entry at index 1, which is read again after
    // the other requests.
    ASSERT_EQ(connections.qwCount, 2u);
    // Selector 4 gives quad words and selector 6 a number, so neither may disturb the strings that
    // selector 0 handed out.
    ASSERT_EQ(GetValues(admin.ptServerSide, 0, 4).qwCount, 2u);
    ASSERT_EQ(GetValues(admin.ptServerSide, 0, 6).qwCount, 1u);
    EXPECT_EQ(Text(connections.ptValues[1]), "adm");

    // Selector 1 gives strings as selector 0 did, so the earlier connections list must not be read
    // from here on.
    const GotValues apis = GetValues(admin.ptServerSide, 0, 1);
    ASSERT_EQ(apis.qwCount, 1u);
    EXPECT_EQ(Text(apis.ptValues[0]), "Comms API");
}

// An unknown selector is no error under key 0: the status is KT_OK with a count of 0 and a null
// array, so a caller has to look at the count before reading values.
TEST_F(CommsAdminValuesTest, UnknownSelectorsGiveNoValues) {
    const AdminClient admin = ConnectClient();
    const GotValues got = GetValues(admin.ptServerSide, 0, 9);
    EXPECT_EQ(got.iStatus, KT_OK);
    EXPECT_EQ(got.qwCount, 0u);
    EXPECT_EQ(got.ptValues, nullptr);
}

// The layer keeps its values with the requesting connection: without one it
// refuses rather than keep them nowhere.
TEST_F(CommsAdminValuesTest, TheLayersValuesNeedARequestingConnection) {
    EXPECT_EQ(GetValues(nullptr, 0, 1).iStatus, KT_ERR_COMMS_NEED_SERVER);
}

TEST_F(CommsAdminValuesTest, AKeyAsksThatGlueWithMessage2) {
    // The contents are never filled in or read; the test only compares the array's address with
    // the one handed back.
    static ACCVal glueValues[2];
    CommsGetValuesRecord seen{};
    // The glue captures this by reference, so the loop below can change its answer without
    // registering it again.
    StatusCode answer = KT_OK;
    ASSERT_EQ(RegisterGlue(9, "Search", 1,
                           [&](CommsConnection *, uint32_t id, void *record) {
                               if (id != KT_COMMS_MSG_GET_VALUES) return KT_ERR_COMMS_NOT_SERVED;
                               auto *values = static_cast<CommsGetValuesRecord *>(record);
                               // Copied before the record is filled, so the checks see what the
                               // layer passed in, such as the count of 0, and not the glue's own
                               // answer.
                               seen = *values;
                               if (answer != KT_OK) return answer;
                               values->qwCount = 2;
                               values->dwAllocated = 1;
                               values->ptValues = glueValues;
                               return KT_OK;
                           }),
              KT_OK);
    const AdminClient admin = ConnectClient();

    GotValues got = GetValues(admin.ptServerSide, 9, 4);
    EXPECT_EQ(got.iStatus, KT_OK);
    EXPECT_EQ(seen.qwSelector, 4u);
    EXPECT_EQ(seen.ptRequester, admin.ptServerSide);
    EXPECT_EQ(seen.qwCount, 0u);
    EXPECT_EQ(got.qwCount, 2u);
    EXPECT_EQ(got.qwAllocated, 1u);
    // The same address comes back: the caller gets the glue's own array, not a copy, so the glue
    // must keep it alive while the values are in use.
    EXPECT_EQ(got.ptValues, glueValues);

    // A glue that serves no such values gives an empty answer; another
    // failure is the status, with nothing handed out.
    const std::pair<StatusCode, StatusCode> answers[] = {{KT_ERR_COMMS_NOT_SERVED, KT_OK},
                                                         {KT_ERR_NO_MEMORY, KT_ERR_NO_MEMORY}};
    for (const auto &[glue, status] : answers) {
        answer = glue;
        got = GetValues(admin.ptServerSide, 9, 4);
        EXPECT_EQ(got.iStatus, status);
        if (status == KT_OK) {
            // These fields are written as empty here, unlike after a real failure, where the
            // allocation field keeps its marker.
            EXPECT_EQ(got.qwCount, 0u);
            EXPECT_EQ(got.qwAllocated, 0u);
            EXPECT_EQ(got.ptValues, nullptr);
        } else {
            EXPECT_EQ(got.qwAllocated, kUntouched);
        }
    }
}

// The third argument of 0 registers the glue without descriptors, and its key is then refused just
// like key 77, which no glue has. The call count staying at 0 shows that the refusal comes without
// asking the glue.
TEST_F(CommsAdminValuesTest, AKeyWithoutDescriptorsOrGlueIsNotServed) {
    int calls = 0;
    ASSERT_EQ(RegisterGlue(8, "Capture", 0,
                           [&](CommsConnection *, uint32_t, void *) {
                               ++calls;
                               return KT_OK;
                           }),
              KT_OK);
    const AdminClient admin = ConnectClient();
    EXPECT_EQ(GetValues(admin.ptServerSide, 8, 0).iStatus, KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(GetValues(admin.ptServerSide, 77, 0).iStatus, KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kt::test
