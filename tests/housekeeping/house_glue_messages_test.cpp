// The housekeeping messages byte for byte: each request body written by
// hand from its layout, sent to the glue on an in-process server, and the
// reply body compared with bytes worked out by hand.
#include <gtest/gtest.h>

#include "house_glue_test_support.h"

namespace kt::test {
namespace {

class HouseGlueMessages : public HouseGlueTest {
protected:
    void SetUp() override {
        HouseGlueTest::SetUp();
        DataFileBlock block;
        block.date = "02/03/2024";
        block.copyright = {"(c) Mapping One", "(c) Mapping Two"};
        block.keys = "CountryName=Britain\nCountryCode=gb\nFileDescription=Streets\nFileType=Full\nColour=blue\n+green\n";
        WriteDataSet(prog_.path(), "gbr", block);
        version_ = VersionOfDate(block.date);
    }

    std::string version_;
};

TEST_F(HouseGlueMessages, ReadIniAnswersTheValueAndItsContinuationLines) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n[App]\nList=a\n+b\n");
    const Exchange list = Send(1400, T("") + T("App") + T("") + T("List") + U32(0));
    EXPECT_EQ(list.status, KT_OK);
    EXPECT_EQ(list.replies.at(0).dwId, 1451u);
    EXPECT_EQ(list.Body(), std::string("\x02\x00" "a\0" "b\0", 6));

    // Option 0x10: the ini block of the data set's tree file.
    const Exchange dataSet = Send(1400, T("GBR") + T("GBR") + T("") + T("Colour") + U32(0x10));
    EXPECT_EQ(dataSet.status, KT_OK);
    EXPECT_EQ(dataSet.Body(), U16(2) + T("blue") + T("green"));

    // A key that is not there: no values.
    EXPECT_EQ(Send(1400, T("") + T("App") + T("") + T("None") + U32(0)).Body(), U16(0));
}

TEST_F(HouseGlueMessages, MatchFilesListsTheMatchingNames) {
    prog_.WriteFile("match1.txt", "x");
    const Exchange exchange = Send(1401, T("match*.txt") + U32(1));
    EXPECT_EQ(exchange.status, KT_OK);
    EXPECT_EQ(exchange.replies.at(0).dwId, 1452u);
    EXPECT_EQ(exchange.Body(), U16(1) + T("match1.txt"));
}

TEST_F(HouseGlueMessages, CountryListEndsWithThreeLimitsPerCountry) {
    // No LimitWebInstances: 1, 32767, 0 for every country.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRA,France,fra\n");
    EXPECT_EQ(Send(1402, T("044")).Body(),
              U16(2) + T("GBRBritain") + T("FRAFrance") + U16(1) + U16(32767) + U16(0) + U16(1) + U16(32767) + U16(0));

    // Each limit cut to its low 16 bits.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\nLimitWebInstances=GBR,5,70000,7\n");
    const Exchange limited = Send(1402, T("044"));
    EXPECT_EQ(limited.status, KT_OK);
    EXPECT_EQ(limited.replies.at(0).dwId, 1453u);
    EXPECT_EQ(limited.Body(), U16(1) + T("GBRBritain") + U16(5) + U16(70000 & 0xffff) + U16(7));
}

TEST_F(HouseGlueMessages, IsCountryValidListsTheCompleteDataSetsOfAFile) {
    // A missing file: no lines, and status 0.
    const Exchange missing = Send(1403, T(prog_.Join("none")) + U32(0));
    EXPECT_EQ(missing.status, KT_OK);
    EXPECT_EQ(missing.replies.at(0).dwId, 1454u);
    EXPECT_EQ(missing.Body(), U16(0));

    // Sections with CountryName are data sets; others are left out.
    DataFileBlock block;
    block.keys = "CountryName=Britain\n[XYZ]\nOther=1\n";
    WriteDataSet(prog_.path(), "valid", block);
    const Exchange valid = Send(1403, T(prog_.Join("valid")) + U32(0));
    EXPECT_EQ(valid.status, KT_OK);
    EXPECT_EQ(valid.Body(),
              U16(1) + T("GBR,Britain," + VersionOfDate(block.date) + ",:,(c) Mapping One"));
}

TEST_F(HouseGlueMessages, WriteIniWritesOrDeletesOneKey) {
    const std::string key = T("") + T("App") + T("") + T("Key") + U32(0);
    const Exchange written = Send(1404, key + U16(2) + T("one") + T("two"));
    EXPECT_EQ(written.status, KT_OK);
    EXPECT_TRUE(written.replies.empty());
    EXPECT_NE(ServerIniText().find("[App]\nKey=one\n+two\n"), std::string::npos);
    EXPECT_EQ(Send(1400, key).Body(), U16(2) + T("one") + T("two"));

    EXPECT_EQ(Send(1404, key + U16(0)).status, KT_OK);
    EXPECT_EQ(Send(1400, key).Body(), U16(0));
}

TEST_F(HouseGlueMessages, WriteIniRefusesWhatItCouldNotWriteWhole) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n[App]\nServer=KTTCPIP:mapserver.example:4000\n");
    const std::string before = ServerIniText();
    const std::string longest = "KTTCPIP:" + std::string(242, 'm') + ":4000";  // 255 characters
    auto write = [](const std::string &section, const std::string &key, const std::string &value) {
        return T("") + T(section) + T("") + T(key) + U32(0) + U16(2) + T(value) + T("KTLOCAL:");
    };
    const struct {
        std::string body;
        StatusCode status;
    } refused[] = {
        // A text longer than its field would be written cut.
        {write("App", "Server", longest + "0"), KT_ERR_COMMS_BAD_VALUE},
        {write("App", "Server", longest + std::string(700, '0')), KT_ERR_COMMS_BAD_VALUE},
        {write(std::string(80, 'A'), "Server", "KTLOCAL:"), KT_ERR_COMMS_BAD_VALUE},
        {write("App", std::string(40, 'S'), "KTLOCAL:"), KT_ERR_COMMS_BAD_VALUE},
        // A text that would end its line and start another.
        {write("App", "Server", "KTLOCAL:\n[KTDefault]\nLocked=Yes"), KT_ERR_HOUSE_REFUSED},
        {write("App", "Server=KTLOCAL:\nOther", "x"), KT_ERR_HOUSE_REFUSED},
        {write("App", "Server=Port", "4000"), KT_ERR_HOUSE_REFUSED},
        {write("App]\n[KTDefault", "Server", "KTLOCAL:"), KT_ERR_HOUSE_REFUSED},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.body.substr(0, 40));
        EXPECT_EQ(Send(1404, c.body).status, c.status);
        EXPECT_EQ(ServerIniText(), before);
    }
    // The longest value that fits is written and read back whole.
    const std::string key = T("") + T("App") + T("") + T("Server") + U32(0);
    EXPECT_EQ(Send(1404, write("App", "Server", longest)).status, KT_OK);
    EXPECT_EQ(Send(1400, key).Body(), U16(2) + T(longest) + T("KTLOCAL:"));
}

TEST_F(HouseGlueMessages, DataSetInfoHasSevenTextsAndDataSetInfoANineFields) {
    const std::string spec = prog_.Join("gbr.dts");
    const Exchange seven = Send(1405, std::string("GBR\0", 4) + U32(0));
    EXPECT_EQ(seven.status, KT_OK);
    EXPECT_EQ(seven.replies.at(0).dwId, 1456u);
    EXPECT_EQ(seven.Body(), U16(7) + T(version_) + T("(c) Mapping One,(c) Mapping Two") + T("Britain") +
                                T("20240302") + T(spec) + T("Streets") + T("Full"));

    // Bytes after the id's NUL carry nothing.
    const Exchange nine = Send(1410, std::string("GBR\0", 4) + U32(0) + "ignored");
    EXPECT_EQ(nine.status, KT_OK);
    EXPECT_EQ(nine.replies.at(0).dwId, 1461u);
    EXPECT_EQ(nine.Body(), T(version_) + T("GB") + T("(c) Mapping One,(c) Mapping Two") + T("Britain") +
                               T("20240302") + T(spec) + T("Streets") + T("Full") + U32(1));

    // A data set that cannot be described: its status and no reply.
    const Exchange missing = Send(1410, std::string("ZZZ\0", 4) + U32(0));
    EXPECT_EQ(missing.status, KT_ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing.replies.empty());
}

TEST_F(HouseGlueMessages, LockAndReleaseTheServerConfiguration) {
    // 1406 with option 0x40 locks; a second lock fails until 1408.
    EXPECT_EQ(Send(1406, U32(0x40) + U16(0)).status, KT_OK);
    EXPECT_NE(ServerIniText().find("Locked=Yes"), std::string::npos);
    EXPECT_EQ(Send(1406, U32(0x40) + U16(0)).status, KT_ERR_HOUSE_LOCK_STATE);
    const Exchange released = Send(1408, "Z");
    EXPECT_EQ(released.status, KT_OK);
    EXPECT_TRUE(released.replies.empty());
    EXPECT_NE(ServerIniText().find("Locked=No"), std::string::npos);
    EXPECT_EQ(Send(1406, U32(0x40) + U16(0)).status, KT_OK);
}

TEST_F(HouseGlueMessages, MalformedBodiesAreRefusedAndChangeNothing) {
    const std::string before = ServerIniText();
    const struct {
        uint32_t id;
        std::string body;
    } cases[] = {
        {1400, T("") + T("App")},                                      // ends inside the fields
        {1400, T("") + T("App") + T("") + T("Key") + "\x01\x02"},      // options cut short
        {1402, "123456789"},                                           // longer than 8 bytes
        {1402, "044"},                                                 // text without its NUL
        {1404, T("") + T("App") + T("") + T("Key") + U32(0) + U16(3) + T("one")},  // fewer values
        {1405, "GBR"},                                                 // shorter than 8 bytes
        {1406, U32(0) + U16(2) + U32(7)},                              // fewer cache keys
        {1406, U32(0x10) + U16(0) + "GBR"},                            // data set name without NUL
        {1407, T("KTDefault") + "Key=1"},                              // section text without NUL
        {1408, std::string(225, 'Z')},                                 // longer than 224 bytes
        {1412, T("GBR")},                                              // options missing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const Exchange refused = Send(c.id, c.body);
        EXPECT_EQ(refused.status, KT_ERR_COMMS_BAD_VALUE);
        EXPECT_TRUE(refused.replies.empty());
    }
    EXPECT_EQ(ServerIniText(), before);
    // Bodies of the largest accepted sizes.
    EXPECT_EQ(Send(1402, T("1234567")).status, KT_OK);
    EXPECT_EQ(Send(1408, std::string(224, 'Z')).status, KT_OK);
}

}  // namespace
}  // namespace kt::test
