// The USPS component of this build through KTVRUAccess, as the engine's
// server glue and the batch component use it: its handler answers the
// presence and data information questions (in process and over TCP) and
// refuses the other ids of its range, open and close count users of the
// USPS data layer, a search and the data information fill every output
// empty, the set-up runs once per library start, housekeeping gets no
// USPS description without USPS data, and codes it does not serve or calls
// before the library starts are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "kt_house.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_verify.h"
#include "kt_vru.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "verify/engine/usps/engine_usps_layer.h"
#include "verify/engine/usps/engine_vru_component.h"

namespace {

using kt::engine::usps::UspsLayerCallCounts;

class EngineVru : public kt::test::CommsTest {
protected:
    // Starts a server on the address and initialises the component on it.
    CommsConnection *ServeVru(const char *address) {
        CommsConnection *server = nullptr;
        EXPECT_EQ(StartServer(address, &server), KT_OK);
        VRURequest request;
        VRUBuildInitialise(&request, server);
        EXPECT_EQ(KTVRUAccess(&request), KT_OK);
        EXPECT_EQ(request.iStatus, KT_OK);
        return server;
    }
};

// One question without a body; the reply's id and raw body.
struct VruReply {
    StatusCode status = KT_ERR_COMMS_NOT_SERVED;
    uint32_t id = 0;
    std::string body;
};

VruReply VruAsk(CommsConnection *client, uint32_t id) {
    VruReply reply;
    reply.status = kt::test::Transact(client, id, "", [&](CommsConnection *connection) {
        const kt::test::ReceivedMessage message = kt::test::ReceiveMessage(connection);
        reply.id = message.dwId;
        reply.body = message.sBody;
    });
    return reply;
}

struct VruQuestionCase {
    uint32_t id;
    StatusCode status;
    uint32_t replyId;
    std::string body;
};

const VruQuestionCase kVruQuestions[] = {
    {KT_VRU_MSG_PRESENCE, KT_OK, KT_VRU_REPLY_PRESENCE, std::string("\x00\x00", 2)},   // u16 0: no USPS data
    {KT_VRU_MSG_DATA_INFO, KT_OK, KT_VRU_REPLY_DATA_INFO, std::string("\x00\x00", 2)}, // "" NUL "" NUL
    {KT_VRU_MSG_FIRST, KT_ERR_COMMS_NOT_SERVED, 0, ""},
    {2953, KT_ERR_COMMS_NOT_SERVED, 0, ""},
    {KT_VRU_MSG_LAST, KT_ERR_COMMS_NOT_SERVED, 0, ""},
};

void VruCheckQuestions(CommsConnection *client) {
    for (const VruQuestionCase &c : kVruQuestions) {
        SCOPED_TRACE(c.id);
        const VruReply reply = VruAsk(client, c.id);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.id, c.replyId);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST_F(EngineVru, QuestionsAreAnsweredInProcessAndOtherIdsRefused) {
    CommsConnection *server = nullptr;
    CommsConnection *client = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:vru", &server), KT_OK);
    // An older handler around the range answers what the component's does not take.
    std::atomic<int> older{0};
    ASSERT_EQ(Register(server, 2800, 3100,
                       [&](CommsConnection *connection, const kt::test::ReceivedMessage &) {
                           kt::test::ReceiveMessage(connection);
                           ++older;
                           return KT_OK;
                       }),
              KT_OK);
    VRURequest request;
    VRUBuildInitialise(&request, server);
    ASSERT_EQ(KTVRUAccess(&request), KT_OK);
    ASSERT_EQ(Connect("KTLOCAL:vru", &client), KT_OK);

    VruCheckQuestions(client);
    // A question with a body is still answered; the body is dropped whole.
    const std::string body(100, 'x');
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_PRESENCE, body), KT_OK);
    EXPECT_EQ(VruAsk(client, KT_VRU_MSG_PRESENCE).body, std::string("\x00\x00", 2));
    EXPECT_EQ(older.load(), 0);
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_FIRST - 1, body), KT_OK);
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_LAST + 1, ""), KT_OK);
    EXPECT_EQ(older.load(), 2);
}

TEST_F(EngineVru, QuestionsAreAnsweredOverTcp) {
    CommsConnection *server = ServeVru("KTTCPIP:127.0.0.1:0");
    ASSERT_NE(server, nullptr);
    uint32_t port = 0;
    ASSERT_EQ(kt::comms::tcp::TcpServerPort(server, &port), KT_OK);
    const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(port);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(address.c_str(), &client), KT_OK);
    VruCheckQuestions(client);
}

TEST_F(EngineVru, SecondInitialiseRegistersAgainButSetsUpOnce) {
    const kt::engine::usps::UspsLayerCalls before = UspsLayerCallCounts();
    CommsConnection *first = ServeVru("KTLOCAL:vru1");
    CommsConnection *second = ServeVru("KTLOCAL:vru2");
    EXPECT_EQ(UspsLayerCallCounts().maps, before.maps + 1);
    // Without USPS data the layer is never opened and housekeeping lists
    // no USPS description.
    EXPECT_EQ(UspsLayerCallCounts().opens, before.opens);
    EXPECT_EQ(KTHsv_Check3rdParty("USPS"), 0);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:vru2", &client), KT_OK);
    EXPECT_EQ(VruAsk(client, KT_VRU_MSG_PRESENCE).id, KT_VRU_REPLY_PRESENCE);

    // The library's end takes the component down.
    EXPECT_EQ(Close(client), KT_OK);
    EXPECT_EQ(Close(second), KT_OK);
    EXPECT_EQ(Close(first), KT_OK);
    while (gwLibCount > 0) KTEndLibrary(0);
    EXPECT_EQ(UspsLayerCallCounts().unmaps, before.unmaps + 1);
}

// An initialise whose registration fails (no server handle) sets nothing
// up: the next one, on a server, does.
TEST_F(EngineVru, FailedRegistrationLeavesTheSetUpToTheNextInitialise) {
    const kt::engine::usps::UspsLayerCalls before = UspsLayerCallCounts();
    VRURequest refused;
    VRUBuildInitialise(&refused, nullptr);
    EXPECT_NE(KTVRUAccess(&refused), KT_OK);
    EXPECT_EQ(UspsLayerCallCounts().maps, before.maps);
    CommsConnection *server = ServeVru("KTLOCAL:vru3");
    EXPECT_EQ(UspsLayerCallCounts().maps, before.maps + 1);
    EXPECT_EQ(Close(server), KT_OK);
}

TEST_F(EngineVru, LayerIsOpenedAtTheFirstOpenAndClosedAtTheLastClose) {
    VRUCertifiedSettings settings{};
    settings.dwDPV = 1;
    std::snprintf(settings.sDPVLibName, sizeof settings.sDPVLibName, "../../somewhere/else.so");
    const kt::engine::usps::UspsLayerCalls before = UspsLayerCallCounts();
    VRURequest request;
    VRUBuildOpen(&request, &settings);
    ASSERT_EQ(KTVRUAccess(&request), KT_OK);
    VRUBuildOpen(&request, nullptr);
    ASSERT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(UspsLayerCallCounts().opens, before.opens + 1);
    EXPECT_TRUE(UspsLayerCallCounts().open);

    VRUBuildClose(&request);
    EXPECT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(UspsLayerCallCounts().closes, before.closes);
    EXPECT_TRUE(UspsLayerCallCounts().open);
    EXPECT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(UspsLayerCallCounts().closes, before.closes + 1);
    EXPECT_FALSE(UspsLayerCallCounts().open);
    // A close more than opened gives nothing back and closes nothing.
    EXPECT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(UspsLayerCallCounts().closes, before.closes + 1);
    // The next open opens the layer again.
    VRUBuildOpen(&request, &settings);
    ASSERT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(UspsLayerCallCounts().opens, before.opens + 2);
    VRUBuildClose(&request);
    EXPECT_EQ(KTVRUAccess(&request), KT_OK);
}

TEST_F(EngineVru, SearchFillsEveryOutputEmptyAndKeepsValueA) {
    constexpr uint8_t kFill = 0xAA;
    char text1[KT_VRU_TEXT1_SIZE], text2[KT_VRU_TEXT2_SIZE], text3[KT_VRU_TEXT3_SIZE], text4[KT_VRU_TEXT4_SIZE],
        text5[KT_VRU_TEXT5_SIZE];
    for (char *text : {text1, text2, text3, text4, text5}) std::memset(text, kFill, 2);
    std::memset(text1, kFill, sizeof text1);
    LLD *lld;
    uint32_t score, code1, code2, confidence, valueA, valueB;
    uint64_t generic, country, extra;
    char ch1, ch2, ch3, ch4;
    auto fill = [&](auto &value) { std::memset(&value, kFill, sizeof value); };
    fill(lld), fill(score), fill(code1), fill(code2), fill(confidence), fill(valueA), fill(valueB);
    fill(generic), fill(country), fill(extra), fill(ch1), fill(ch2), fill(ch3), fill(ch4);
    const char *lines[6] = {"1 MAIN ST", "", "", "", "", ""};

    VRURequest request;
    VRUBuildSearch(&request);
    VRUSearchFields &f = request.u.tSearch;
    f.ppsLines = lines;
    f.psStandardizedOutput = "../client/text";
    f.psText1 = text1, f.qwText1Size = sizeof text1;
    f.psText2 = text2, f.qwText2Size = sizeof text2;
    f.psText3 = text3, f.qwText3Size = sizeof text3;
    f.psText4 = text4, f.qwText4Size = sizeof text4;
    f.psText5 = text5, f.qwText5Size = 0;  // no room: left as it was
    f.pptLLD = &lld;
    f.pdwWeightedScore = &score;
    f.pdwResultCode1 = &code1;
    f.pdwResultCode2 = &code2;
    f.pdwConfidence = &confidence;
    f.pqwGeneric = &generic;
    f.pqwCountry = &country;
    f.pqwExtraCountry = &extra;
    f.pchCode1 = &ch1, f.pchCode2 = &ch2, f.pchCode3 = &ch3, f.pchCode4 = &ch4;
    f.pdwValueA = &valueA;
    f.pdwValueB = &valueB;
    ASSERT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(request.iStatus, KT_OK);

    for (const char *text : {text1, text2, text3, text4}) EXPECT_STREQ(text, "");
    EXPECT_EQ(static_cast<uint8_t>(text1[1]), kFill);  // only the terminator is written
    EXPECT_EQ(static_cast<uint8_t>(text5[0]), kFill);
    EXPECT_EQ(lld, nullptr);
    for (uint32_t value : {score, code1, code2, confidence, valueB}) EXPECT_EQ(value, 0u);
    for (uint64_t value : {generic, country, extra}) EXPECT_EQ(value, 0u);
    for (char value : {ch1, ch2, ch3, ch4}) EXPECT_EQ(value, 0);
    EXPECT_EQ(valueA, 0xAAAAAAAAu);

    // Outputs not given are passed over.
    VRUBuildSearch(&request);
    EXPECT_EQ(KTVRUAccess(&request), KT_OK);
}

TEST_F(EngineVru, DataInformationGivesEmptyTexts) {
    VRURequest request;
    VRUBuildDataInfo(&request);
    std::memset(request.u.tDataInfo.sVersion, 0xAA, sizeof request.u.tDataInfo.sVersion);
    std::memset(request.u.tDataInfo.sDate, 0xAA, sizeof request.u.tDataInfo.sDate);
    ASSERT_EQ(KTVRUAccess(&request), KT_OK);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_STREQ(request.u.tDataInfo.sVersion, "");
    EXPECT_STREQ(request.u.tDataInfo.sDate, "");
}

TEST_F(EngineVru, DescriptionForHousekeepingNamesTheUspsData) {
    IniEnv ini{};
    ASSERT_EQ(KTIniOpenEx(&ini, nullptr), KT_OK);
    ASSERT_EQ(kt::engine::vru::VruDescribeUsps(&ini), KT_OK);
    // The section's text as written (the date is "version - date" of two
    // empty texts).
    char *section = KTIniCopySectionEx(&ini, "KTDefault");
    ASSERT_NE(section, nullptr);
    const std::string text(section);
    KTFreeFixed(section);
    for (const char *line : {"Name=United States of America USPS data\n", "Copyright=United States Postal Service\n",
                             "Date= - "}) {
        SCOPED_TRACE(line);
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    KTIniCloseEx(&ini);
}

TEST_F(EngineVru, OtherCodesAndCallsBeforeTheStartAreRefusedInTheBlock) {
    for (const uint32_t code : {0u, 6u, 9u, 99u, 0xffffffffu}) {
        SCOPED_TRACE(code);
        VRURequest request;
        VRUBuildRequest(&request, code, nullptr);
        EXPECT_EQ(KTVRUAccess(&request), KT_ERR_VRU_BAD_FUNCTION);
        EXPECT_EQ(request.iStatus, KT_ERR_VRU_BAD_FUNCTION);
    }
    while (gwLibCount > 0) KTEndLibrary(0);
    for (const uint32_t code : {KT_VRU_INITIALISE, KT_VRU_OPEN, KT_VRU_SEARCH, KT_VRU_CLOSE, KT_VRU_DATA_INFO, 9u}) {
        SCOPED_TRACE(code);
        VRURequest request;
        VRUBuildRequest(&request, code, nullptr);
        EXPECT_EQ(KTVRUAccess(&request), KT_ERR_VRC_NOT_STARTED);
        EXPECT_EQ(request.iStatus, KT_ERR_VRC_NOT_STARTED);
    }
}

}  // namespace
