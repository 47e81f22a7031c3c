// The data set of a session as a host chooses it: the list the server
// offers, SetCountry describing only or choosing (country data, single-line
// specs, settings of the server configuration), a failing choice leaving no
// data set and no engine, and DataSet describing the chosen one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/uf_comms.h"
#include "capture/uf_session.h"
#include "kt_status_kernel.h"
#include "support/capture/capture_fixture.h"

namespace kt::test {
namespace {

class UFSessionCountry : public CaptureOpenTest {};

TEST_F(UFSessionCountry, ChoosingTheDataSetFillsTheSession) {
    InstallDataSet();
    ASSERT_EQ(Open(), KT_OK);
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    UFInstance *s = Session();
    EXPECT_STREQ(s->sCountryCode, "GBR");
    EXPECT_EQ(s->dwCountryKey, uint64_t{'G'} << 16 | uint64_t{'B'} << 8 | 'R');
    EXPECT_NE(s->hCDF, nullptr);
    EXPECT_NE(s->ptSingleLineSpec, nullptr);
    EXPECT_NE(s->ptSingleLineNoPostcodeSpec, nullptr);
    EXPECT_EQ(s->tDataDate[0], 1);
    EXPECT_EQ(s->tDataDate[1], 2);
    EXPECT_EQ(s->tDataDate[2], 2024);
    EXPECT_EQ(s->bDataIdDiffers, 0u);
    EXPECT_EQ(s->dwCurrentLayout, 0u);
    EXPECT_NE(s->hUSAStreetDesc, nullptr);
    EXPECT_NE(s->hUSASubPremDesc, nullptr);
    EXPECT_STREQ(code_, "GBR");
    EXPECT_EQ(country_.aiVersionDate[2], 2024);
    // The data set's own layout is entry 0 and current.
    ASSERT_GE(s->dwLayoutCount, 1u);
    EXPECT_NE(s->ptLayouts[0].ptSpec, nullptr);
    // Close releases the data set with the session and stops the server.
    CloseSession();
    EXPECT_EQ(kt::capture::ProcessSessionUsers(), 0u);
    EXPECT_FALSE(kt::capture::InProcessServerRunning());
}

// Choosing a data set again lets go of the search prompt of the last one.
TEST_F(UFSessionCountry, ChoosingAgainEmptiesTheLastDataSetsPrompt) {
    InstallDataSet();
    ASSERT_EQ(Open(), KT_OK);
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    ASSERT_EQ(kt::capture::UFClearSearchPrompt(&Session()->tSearchPrompt, 2), KT_OK);
    ASSERT_EQ(Session()->tSearchPrompt.dwLineCount, 2u);
    ASSERT_EQ(SetCountry("GBR"), KT_OK);
    EXPECT_EQ(Session()->tSearchPrompt.dwLineCount, 0u);
    EXPECT_EQ(Session()->tSearchPrompt.ppsDesc, nullptr);
}

TEST_F(UFSessionCountry, IdentifierMatchesTheDataSetsCodeIgnoringCase) {
    InstallDataSet();
    ASSERT_EQ(Open(), KT_OK);
    ASSERT_EQ(SetCountry("gbr"), KT_OK);
    EXPECT_STREQ(code_, "GBR");
    EXPECT_EQ(Session()->bDataIdDiffers, 0u);
    EXPECT_STREQ(Session()->sCountryCode, "gbr");
}

// Describing only hands the description out and changes nothing of the
// session, before and after a data set is chosen; with flag 4 only the
// version is described.
TEST_F(UFSessionCountry, DescribeOnlyLeavesTheSessionAsItWas) {
    InstallDataSet();
    ASSERT_EQ(Open(), KT_OK);
    const struct {
        uint64_t flags;
        const char *name;
        const char *code;
        int32_t year;
    } cases[] = {{1, "Britain", "GBR", 2024}, {1 | 4, "", "", 0}};
    for (bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        if (chosen) {
            ASSERT_EQ(SetCountry("GBR"), KT_OK);
        }
        std::vector<uint8_t> before(sizeof(UFInstance));
        std::memcpy(before.data(), Session(), sizeof(UFInstance));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.flags);
            std::memset(name_, 0, sizeof name_);
            std::memset(code_, 0, sizeof code_);
            std::memset(description_, 0, sizeof description_);
            ASSERT_EQ(SetCountry("GBR", c.flags), KT_OK);
            EXPECT_STREQ(name_, c.name);
            EXPECT_STREQ(code_, c.code);
            EXPECT_EQ(country_.aiVersionDate[2], c.year);
            EXPECT_STREQ(version_, "01 February 2024");
            // No file description: the version text stands in.
            EXPECT_STREQ(description_, version_);
            EXPECT_EQ(std::memcmp(before.data(), Session(), sizeof(UFInstance)), 0);
        }
    }
}

TEST_F(UFSessionCountry, UnknownDataSetIsRefusedByHousekeeping) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    EXPECT_LT(SetCountry("XYZ"), 0);
    EXPECT_EQ(country_.tHeader.iStatus, SetCountry("XYZ"));
    // The refusal comes before anything of the session is touched.
    EXPECT_STREQ(Session()->sCountryCode, "GBR");
    EXPECT_NE(Session()->hCDF, nullptr);
}

TEST_F(UFSessionCountry, FailureAfterTheDescriptionLeavesNoDataSetAndNoEngine) {
    // FRA is described but has no country name: its country data cannot be
    // made.
    std::string broken = CaptureCountryData();
    broken.erase(0, broken.find('\n') + 1);
    InstallDataSet(broken, "02/03/2024", "FRA");
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const StatusCode status = SetCountry("FRA");
    EXPECT_LT(status, 0);
    EXPECT_EQ(country_.tHeader.iStatus, status);
    EXPECT_EQ(Session()->sCountryCode[0], '\0');
    EXPECT_EQ(Session()->hCDF, nullptr);
    EXPECT_EQ(Session()->ptSingleLineSpec, nullptr);
    EXPECT_EQ(Session()->ptSingleLineNoPostcodeSpec, nullptr);
    EXPECT_EQ(Session()->pvEngineInstance, nullptr);
    EXPECT_EQ(Session()->dwLayoutCount, 0u);
    // The good data set can be chosen again.
    EXPECT_EQ(SetCountry("GBR"), KT_OK);
    EXPECT_STREQ(Session()->sCountryCode, "GBR");
}

TEST_F(UFSessionCountry, CountryGivesTheCodeAndFromVersionTwoTheDate) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    for (uint32_t version : {1u, 2u}) {
        UFCountryRequest request{};
        request.tHeader.dwVersion = version;
        request.tHeader.iStatus = 12345;
        request.aiDataDate[0] = -7;
        EXPECT_EQ(kt::capture::UFGetCountry(Session(), &request), KT_OK);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
        EXPECT_EQ(request.psCountryCode, Session()->sCountryCode);
        EXPECT_EQ(request.aiDataDate[0], version >= 2 ? 1 : -7);
    }
}

TEST_F(UFSessionCountry, DataSetDescribesTheChosenDataSet) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    char name[64] = "x";
    char code[8] = "x";
    char copyright[80] = "x";
    UFDataSetRequest request{};
    request.dwNumber1 = request.dwNumber2 = request.dwNumber3 = 99;
    request.psName = name;
    request.dwNameSize = sizeof name;
    request.psCountryCode = code;
    request.dwCountryCodeSize = sizeof code;
    request.psCopyright = copyright;
    request.dwCopyrightSize = sizeof copyright;
    ASSERT_EQ(kt::capture::UFDataSet(Session(), &request), KT_OK);
    EXPECT_STREQ(code, "GBR");
    EXPECT_STREQ(copyright, "(c) Mapping One");
    EXPECT_EQ(request.qwStatus & ~uint64_t{7}, 0u);
    EXPECT_EQ(request.dwNumber1, 0u);
    EXPECT_EQ(request.dwNumber2, 0u);
    EXPECT_EQ(request.dwNumber3, 0u);
    EXPECT_EQ(request.aiVersionDate[2], 2024);
}

TEST_F(UFSessionCountry, CountriesListsWhatTheServerOffers) {
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    UFCountriesRequest request{};
    request.tHeader.dwVersion = 5;
    ASSERT_EQ(kt::capture::UFGetCountries(Session(), &request), KT_OK);
    ASSERT_GE(request.qwCount, 1u);
    ASSERT_NE(request.ppsCountries, nullptr);
    bool found = false;
    for (uint64_t i = 0; i < request.qwCount; ++i) found |= std::string(request.ppsCountries[i]).find("GBR") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(UFSessionCountry, DestroyCdfWithoutCountryDataDoesNothing) {
    ASSERT_EQ(Open(), KT_OK);
    kt::capture::DestroyCDF(Session());
    EXPECT_EQ(Session()->hCDF, nullptr);
}

}  // namespace
}  // namespace kt::test
