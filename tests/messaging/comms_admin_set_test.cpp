// Codes 10 and 21: the layer's settable limits (kept through the settings
// writer), deleting a connection's entry (closing it), and a glue's values
// through messages 3 and 4 with the words that go to it and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_general.h"
#include "messaging/comms_admin_test_glue.h"

namespace kt::test {
namespace {

// Drives codes 10 and 21, which carry a key, a selector, an entry id and a value in one request
// block. With key 0 the layer acts itself: selectors 6 and 7 change its limits, and a blank value
// under selector 0 or 8 closes the connection with that id. Another key sends the value and its
// words to a glue as message 3 or 4, and the words the glue changed come back in the same block.
// Effects are read back through codes 9 and 19, through echo requests, or from gSettings, which
// fills only after a test has installed the writer.
struct Setting {
    std::string section, key, value;
    bool operator==(const Setting &) const = default;
};
// Global because the writer is a plain function pointer and has no way to reach the fixture.
std::vector<Setting> gSettings;

// Copies the three texts into strings, so an entry does not depend on how long the caller's
// pointers last.
void RecordSetting(const char *section, const char *key, const char *value) {
    gSettings.push_back({section, key, value});
}

class CommsAdminSetTest : public CommsAdminTest {
protected:
    void SetUp() override {
        CommsAdminTest::SetUp();
        // The list outlives each fixture object, so entries of an earlier test would otherwise
        // still be in it.
        gSettings.clear();
    }

    void InstallSettingsWriter() {
        CommsRequest request = CommsBlock(KT_COMMS_SET_SETTINGS_WRITER, 6);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[2] = reinterpret_cast<uintptr_t>(&RecordSetting);
        ASSERT_EQ(KTComms(&request), KT_OK);
    }

    // Reads one of the layer's values back through code 9. Unless exactly one value comes back,
    // the test is marked as failed and 0 is returned without touching ptValues.
    uint64_t LayerNumber(CommsConnection *requester, uint64_t selector) {
        const GotValues got = GetValues(requester, 0, selector);
        EXPECT_EQ(got.qwCount, 1u);
        uint64_t number = 0;
        if (got.qwCount == 1) ACCVal_GetNumber(got.ptValues, &number);
        return number;
    }
};

TEST_F(CommsAdminSetTest, TheLimitsChangeAndReachTheSettingsWriter) {
    InstallSettingsWriter();
    const AdminClient admin = ConnectClient();
    struct Case {
        uint64_t selector;
        uint64_t number;
        const char *key;
    };
    // Both numbers lie within the ranges that code 8 reports: 40 in 10 to 50, 25 in 5 to 100.
    const Case cases[] = {{6, 40, "WorkerThreads"}, {7, 25, "CONNS"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        gSettings.clear();
        EXPECT_EQ(SetLayerValue(admin.ptServerSide, c.selector, 0, Number(c.number)), KT_OK);
        EXPECT_EQ(LayerNumber(admin.ptServerSide, c.selector), c.number);
        // Comparing the whole list also proves that one change makes one writer call; the number
        // arrives as decimal text, such as "40".
        EXPECT_EQ(gSettings, (std::vector<Setting>{{gsIniSection, c.key, std::to_string(c.number)}}));
    }
    // The maximum threads are the workers and one more.
    const CommsRequest limits = Limits(0, 0, 0);
    EXPECT_EQ(limits.aSlot[1], PackU32(40, 25));
}

// A text is not parsed: the call succeeds and the client limit becomes 0, even though its
// descriptor gives 5 as the minimum.
TEST_F(CommsAdminSetTest, AValueThatIsNotANumberSetsZero) {
    const AdminClient admin = ConnectClient();
    ACCVal text{};
    ASSERT_EQ(ACCVal_SetStringAnsi(&text, "forty", 0, 0, 0), KT_OK);
    EXPECT_EQ(SetLayerValue(admin.ptServerSide, 7, 0, text), KT_OK);
    // SetBlock copies the bytes of the value, including any pointer in it, so the original is
    // cleared only after the call has returned.
    ACCVal_Clear(&text);
    EXPECT_EQ(LayerNumber(admin.ptServerSide, 7), 0u);
}

TEST_F(CommsAdminSetTest, DeletingAConnectionsEntryClosesIt) {
    const AdminClient admin = ConnectClient();
    const AdminClient other = ConnectClient();
    const AdminClient third = ConnectClient();
    // The ids are taken while all three connections are open, since the calls below name their
    // targets by id alone.
    const uint64_t adminId = ConnectionId(admin.ptServerSide);
    const uint64_t otherId = ConnectionId(other.ptServerSide);
    const uint64_t thirdId = ConnectionId(third.ptServerSide);

    // A connection does not close itself; unknown ids and values that are
    // not blank change nothing.
    EXPECT_EQ(SetLayerValue(admin.ptServerSide, 0, adminId, Blank(adminId)), KT_ERR_COMMS_SELF_CLOSE);
    EXPECT_EQ(SetLayerValue(admin.ptServerSide, 0, 99, Blank(99)), KT_OK);
    EXPECT_EQ(SetLayerValue(admin.ptServerSide, 0, otherId, Number(1)), KT_OK);
    // The two calls above return KT_OK without doing anything, so only this count and the echoes
    // show that no connection was closed.
    EXPECT_EQ(GetValues(admin.ptServerSide, 0, 0).qwCount, 3u);
    EXPECT_EQ(Echo(admin.ptClient, "still"), KT_OK);
    EXPECT_EQ(Echo(other.ptClient, "still"), KT_OK);

    // Selectors 0 and 8 both delete.
    EXPECT_EQ(SetLayerValue(admin.ptServerSide, 0, otherId, Blank(otherId)), KT_OK);
    EXPECT_EQ(SetLayerValue(admin.ptServerSide, 8, thirdId, Blank(thirdId)), KT_OK);
    // The client's end learns of the closing from its next request.
    EXPECT_EQ(Echo(other.ptClient, "gone"), KT_ERR_COMMS_LOST);
    EXPECT_EQ(Echo(third.ptClient, "gone"), KT_ERR_COMMS_LOST);
    const GotValues left = GetValues(admin.ptServerSide, 0, 0);
    ASSERT_EQ(left.qwCount, 1u);
    EXPECT_EQ(left.ptValues[0].qwId, adminId);
}

// The record of messages 3 and 4 as the glue saw it.
struct SeenSet {
    uint32_t id = 0;
    CommsSetValueRecord record{};
    uint64_t number = 0;
};

TEST_F(CommsAdminSetTest, AKeySendsTheValueAndTheWordsToThatGlue) {
    // Word 5 travels as a bare address and is compared as one, so the text is static.
    static const char answerText[] = "done";
    SeenSet seen;
    // The descriptor count must not be 0: a glue without descriptors is not served by codes 10 and
    // 21, as the last test shows.
    ASSERT_EQ(RegisterGlue(1, "House", 3,
                           [&](CommsConnection *, uint32_t id, void *record) -> StatusCode {
                               auto *set = static_cast<CommsSetValueRecord *>(record);
                               seen.id = id;
                               // Copied before the words change, so seen keeps what arrived: word
                               // 2 is 20 here and 21 in the answer.
                               seen.record = *set;
                               ACCVal_GetNumber(&set->tValue, &seen.number);
                               set->dwWord1 = 1;
                               set->dwWord2 += 1;
                               set->dwWord3 += 1;
                               set->dwWord4 += 1;
                               set->qwWord5 = reinterpret_cast<uintptr_t>(answerText);
                               // Words 6 to 8 are answered only for message 4; for message 3 the
                               // slots must stay as the caller filled them.
                               if (id == KT_COMMS_MSG_SET_VALUE_EX) {
                                   set->qwWord6 = 11;
                                   set->dwWord7 = 12;
                                   set->qwWord8 = 13;
                               }
                               return 7;  // the glue's answer is the status
                           }),
              KT_OK);
    const AdminClient admin = ConnectClient();

    struct Case {
        uint32_t function;
        uint32_t message;
    };
    // Code 10 must arrive as message 3 and code 21 as message 4, with otherwise equal records.
    for (const Case c : {Case{KT_COMMS_SET_VALUE, KT_COMMS_MSG_SET_VALUE},
                         Case{KT_COMMS_SET_VALUE_EX, KT_COMMS_MSG_SET_VALUE_EX}}) {
        SCOPED_TRACE(c.function);
        CommsRequest request = SetBlock(c.function, admin.ptServerSide, 1, 255, 4, Number(61));
        // The value fills slots 5 to 8, so the words start at slot 9: words 1 and 2 share it, 3
        // and 4 share slot 10, and word 5 has slot 11.
        request.aSlot[9] = PackU32(0, 20);
        request.aSlot[10] = PackU32(30, 40);
        request.aSlot[11] = 50;
        request.aSlot[12] = 600;  // words 6 to 8 always start as 0, 1, 0
        request.aSlot[13] = 700;
        request.aSlot[14] = 800;
        EXPECT_EQ(KTComms(&request), 7);

        EXPECT_EQ(seen.id, c.message);
        EXPECT_EQ(seen.record.qwSelector, 255u);
        EXPECT_EQ(seen.record.qwEntryId, 4u);
        EXPECT_EQ(seen.number, 61u);
        EXPECT_EQ(seen.record.dwWord1, 0u);
        EXPECT_EQ(seen.record.dwWord2, 20u);
        EXPECT_EQ(seen.record.dwWord3, 30u);
        EXPECT_EQ(seen.record.dwWord4, 40u);
        EXPECT_EQ(seen.record.qwWord5, 50u);
        EXPECT_EQ(seen.record.ptRequester, admin.ptServerSide);
        // The 600, 700 and 800 from the request do not reach the glue, whichever code was used.
        EXPECT_EQ(seen.record.qwWord6, 0u);
        EXPECT_EQ(seen.record.dwWord7, 1u);
        EXPECT_EQ(seen.record.qwWord8, 0u);

        // The glue set word 1 to 1 and added 1 to words 2 to 4, so 0, 20, 30, 40 return as 1, 21,
        // 31, 41.
        EXPECT_EQ(request.aSlot[9], PackU32(1, 21));
        EXPECT_EQ(request.aSlot[10], PackU32(31, 41));
        EXPECT_EQ(request.aSlot[11], reinterpret_cast<uintptr_t>(answerText));
        if (c.function == KT_COMMS_SET_VALUE_EX) {
            EXPECT_EQ(request.aSlot[12], 11u);
            EXPECT_EQ(request.aSlot[13], 12u);
            EXPECT_EQ(request.aSlot[14], 13u);
        } else {
            EXPECT_EQ(request.aSlot[12], 600u);
            EXPECT_EQ(request.aSlot[13], 700u);
            EXPECT_EQ(request.aSlot[14], 800u);
        }
    }
}

// The function of glue 8 would answer KT_OK, so the error shows that its answer was not used; key
// 77 belongs to no glue at all.
TEST_F(CommsAdminSetTest, AKeyWithoutDescriptorsOrGlueIsNotServed) {
    ASSERT_EQ(RegisterGlue(8, "Capture", 0, [](CommsConnection *, uint32_t, void *) { return KT_OK; }), KT_OK);
    const AdminClient admin = ConnectClient();
    for (uint64_t key : {8u, 77u}) {
        for (uint32_t function : {KT_COMMS_SET_VALUE, KT_COMMS_SET_VALUE_EX}) {
            CommsRequest request = SetBlock(function, admin.ptServerSide, key, 1, 1, Number(1));
            EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_NOT_SERVED) << key << " " << function;
        }
    }
}

}  // namespace
}  // namespace kt::test
