// The USPS component of this build through KTVRUAccess: its handler on a
// server refuses the component's messages, open and close count users,
// a search fills every output empty, and codes it does not serve or calls
// before the library starts are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "kt_status_comms.h"
#include "kt_status_verify.h"
#include "kt_vru.h"
#include "support/comms_fixture.h"

namespace {

class EngineVru : public kt::test::CommsTest {};

TEST_F(EngineVru, InitialiseRegistersAHandlerThatRefusesExactlyTheComponentsIds) {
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
    EXPECT_EQ(request.iStatus, KT_OK);
    ASSERT_EQ(Connect("KTLOCAL:vru", &client), KT_OK);

    const std::string body(100, 'x');
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_FIRST, body), KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(kt::test::Transact(client, 2950, ""), KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_LAST, body), KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(older.load(), 0);
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_FIRST - 1, body), KT_OK);
    EXPECT_EQ(kt::test::Transact(client, KT_VRU_MSG_LAST + 1, ""), KT_OK);
    EXPECT_EQ(older.load(), 2);
}

TEST_F(EngineVru, OpenAndCloseSucceedWhateverTheSettingsName) {
    VRUCertifiedSettings settings{};
    settings.dwDPV = 1;
    std::snprintf(settings.sDPVLibName, sizeof settings.sDPVLibName, "../../somewhere/else.so");
    for (int round = 0; round < 2; ++round) {
        VRURequest open;
        VRUBuildOpen(&open, &settings);
        EXPECT_EQ(KTVRUAccess(&open), KT_OK);
        VRUBuildOpen(&open, nullptr);
        EXPECT_EQ(KTVRUAccess(&open), KT_OK);
        VRURequest close;
        for (int users = 0; users < 3; ++users) {  // one close more than opened
            VRUBuildClose(&close);
            EXPECT_EQ(KTVRUAccess(&close), KT_OK);
            EXPECT_EQ(close.iStatus, KT_OK);
        }
    }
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

TEST_F(EngineVru, OtherCodesAndCallsBeforeTheStartAreRefusedInTheBlock) {
    for (const uint32_t code : {0u, 5u, 99u, 0xffffffffu}) {
        SCOPED_TRACE(code);
        VRURequest request;
        VRUBuildRequest(&request, code, nullptr);
        EXPECT_EQ(KTVRUAccess(&request), KT_ERR_VRU_BAD_FUNCTION);
        EXPECT_EQ(request.iStatus, KT_ERR_VRU_BAD_FUNCTION);
    }
    while (gwLibCount > 0) KTEndLibrary(0);
    for (const uint32_t code : {KT_VRU_INITIALISE, KT_VRU_OPEN, KT_VRU_SEARCH, KT_VRU_CLOSE, 7u}) {
        SCOPED_TRACE(code);
        VRURequest request;
        VRUBuildRequest(&request, code, nullptr);
        EXPECT_EQ(KTVRUAccess(&request), KT_ERR_VRC_NOT_STARTED);
        EXPECT_EQ(request.iStatus, KT_ERR_VRC_NOT_STARTED);
    }
}

}  // namespace
