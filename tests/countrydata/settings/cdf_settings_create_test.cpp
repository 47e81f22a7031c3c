// The verification settings through KTCDF_Create as a host calls it: the
// country data of an installed data set, delivered by the in-process
// housekeeping server on a connection of the test's own. A failing
// settings load leaves no handle, no default layout and nothing allocated;
// a successful one hands its settings out through the accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_house.h"
#include "countrydata/cdf_record.h"
#include "kt_cdf_settings.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_status_countrydata.h"
#include "support/memory_fixture.h"
#include "support/hosts/overlay_glue_fixture.h"

namespace kt::test {
namespace {

// The keys of a minimal country data, section GBR.
std::string SettingsMinimalCdf() {
    return "CountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11\nStreetLevels=1,1\n+Street\n"
           "PlaceLevels=1,1\n+Town\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n";
}

class CdfSettingsCreate : public OverlayGlueServerTest {
protected:
    void TearDown() override {
        Release();
        OverlayGlueServerTest::TearDown();
    }

    // Writes gbr.dts with the keys and makes it current on a connection of
    // the test's own (the options a creation asks for stick per connection
    // and data set), with a Date of its own for the client cache.
    CommsConnection *Install(const std::string &keys, const std::string &date) {
        CommsConnection *connection = Connect();
        EXPECT_NE(connection, nullptr);
        kt::house::DataSetCacheCleanup();
        DataFileBlock block;
        block.date = date;
        block.keys = keys + "[KTDefault]\nDate=" + date + "\n";
        WriteDataSet(DataDir(), "gbr", block);
        EXPECT_EQ(SelectDataSet(connection), KT_OK);
        return connection;
    }

    // KTCDF_Create with both outputs set to a value the call must replace.
    StatusCode Create(uint64_t flags, CommsConnection *connection) {
        Release();
        cd_ = reinterpret_cast<CountryData *>(this);
        layout_ = reinterpret_cast<FormatSpec *>(this);
        return KTCDF_Create(&cd_, &layout_, connection, "GBR", "044", flags);
    }

    void Release() {
        if (layout_ != reinterpret_cast<FormatSpec *>(this)) KTFormat_DeleteSpec(layout_);
        if (cd_ != reinterpret_cast<CountryData *>(this)) KTCDF_Delete(cd_);
        layout_ = nullptr;
        cd_ = nullptr;
    }

    CountryData *cd_ = nullptr;
    FormatSpec *layout_ = nullptr;
};

TEST_F(CdfSettingsCreate, AFailingSettingsLoadLeavesNoHandleAndNoLayout) {
    CommsConnection *connection =
        Install(SettingsMinimalCdf() + "StreetDesc=RD\nLocators=S,High Street,North\n+X,Low Street,South\n",
                "05/04/2024");
    ASSERT_NE(connection, nullptr);
    // The first creation fills the client cache; the second must leave the
    // allocator as it found it.
    EXPECT_EQ(Create(KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_SEARCH_PROMPTS, connection), KT_ERR_CDF_SYNTAX);
    const uint64_t blocks = Usage().qwDataCount;
    EXPECT_EQ(Create(KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_SEARCH_PROMPTS, connection), KT_ERR_CDF_SYNTAX);
    EXPECT_EQ(cd_, nullptr);
    EXPECT_EQ(layout_, nullptr);
    EXPECT_EQ(Usage().qwDataCount, blocks);
    // Without the verification flag the same country data creates.
    EXPECT_EQ(Create(KT_CDF_CREATE_SEARCH_PROMPTS, connection), KT_OK);
    EXPECT_NE(cd_, nullptr);
    EXPECT_NE(layout_, nullptr);
}

TEST_F(CdfSettingsCreate, LoadedSettingsReadBackThroughTheAccessors) {
    CommsConnection *connection = Install(SettingsMinimalCdf() +
                                              "StreetDesc=RD\n+ST\nNumberAssociation=F\nEssential=S11+\\\n+L11\n"
                                              "Engines=MVS\nTerms=T\nTermFilters=F\nEditDistance=D\n"
                                              "NecessaryTerms=N\nTermsNotPresent=P\nStopAt=S\nMinTerms=M\n"
                                              "StoppingConfidence=C\nItemConstraints=S11:1:2:3\n"
                                              "InputElementRestriction=S11:S11,L11\n",
                                          "06/04/2024");
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(Create(KT_CDF_CREATE_VERIFY, connection), KT_OK);
    ASSERT_NE(cd_, nullptr);
    ASSERT_NE(layout_, nullptr);

    uint64_t count = 0;
    EXPECT_EQ(KTCDF_StreetDescCount(cd_, &count), KT_OK);
    EXPECT_EQ(count, 2u);
    char text[64] = "";
    EXPECT_EQ(KTCDF_GetStreetDesc(cd_, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "ST");
    EXPECT_EQ(KTCDF_GetNumberAssociation(cd_), 2u);
    KTCDF_GetPriorityRule(cd_, 0, text, sizeof text);
    EXPECT_STREQ(text, "S11+L11");
    EXPECT_EQ(KTCDF_GetInputRestrictionCount(cd_, "S11", &count), KT_OK);
    EXPECT_EQ(count, 2u);

    std::vector<HLIST> lists(10);
    for (HLIST &list : lists) list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    int32_t filters = 0, placeScan = 0, tokenScore = 0, preferred = 0, constraintCount = 0, mistakeCount = 0;
    int32_t prioritise = 0, highRes = 0;
    uint64_t adjust = 0, range = 0, threshold = 0, engines = 0, vars = 0;
    const KTCDFItemConstraint *constraints = nullptr;
    const KTCDFMistakeCheck *mistakes = nullptr;
    EXPECT_EQ(KTCDF_GetBatchSettings(cd_, 1, 0, &filters, &placeScan, &tokenScore, &preferred, &adjust, &range,
                                     nullptr, &constraintCount, &constraints, &mistakeCount, &mistakes, &prioritise,
                                     &highRes, &threshold, &engines, &vars, &lists[0], &lists[1], &lists[2],
                                     &lists[3], &lists[4], &lists[5], &lists[6], &lists[7], &lists[8], &lists[9]),
              KT_OK);
    EXPECT_EQ(engines, 1u);
    EXPECT_EQ(threshold, 500u);
    EXPECT_EQ(constraintCount, 1);
    ASSERT_NE(constraints, nullptr);
    EXPECT_EQ(constraints->byObject, KT_OBJ_STREET);
    char engine[16] = "";
    EXPECT_EQ(KTListGet(lists[1], 0, engine), KT_OK);
    EXPECT_STREQ(engine, "MVS");
    for (HLIST list : lists) KTListDelete(list);
}

}  // namespace
}  // namespace kt::test
