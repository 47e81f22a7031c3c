// The whole loading sequence as a host runs it: one creation over a country
// text reads every block (model, examples, push settings, word rules,
// prompts, variations); a fault in any block fails the creation with that
// block's status and leaves no handle; and a country whose data set is
// served by a server in this process (housekeeping and Overlay glues) gets
// its Overlay and suppression sets through the Overlay client.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/cdf_create.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_status_countrydata.h"
#include "kt_status_overlay.h"
#include "support/cdf_fixture.h"
#include "support/hosts/overlay_glue_fixture.h"

namespace kt::test {
namespace {

// Premise, street and place levels, one variation with its order, and the
// keys of the test.
std::string SeqCountry(const std::string &keys) {
    return "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 S11 S12 L11\nAddressLineCount=1\n"
           "PremiseLevels=1,1\n+Number\n"
           "StreetLevels=1,2\n+Name,Type\n"
           "PlaceLevels=1,1\n+Town\n" +
           keys;
}

class CdfLoadSequence : public CountryDataTest {};

TEST_F(CdfLoadSequence, OneCreationLoadsEveryBlock) {
    IniText text(SeqCountry("ExampleAddress1=First example\n+S11:High\n+S12:Street\n+L11:Town\n"
                            "PushInvalidAlpha=S11 S12\n"
                            "PushInvalidRule=S11.!P,P11\n"
                            "Filters=S,SM,ROAD,RD\n"
                            "[TST1]\nComment=Second\nDefaultItemOrder=S11 L11\n"));
    CountryData *cd = CreateLoaded(text, "TST");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(KTCDF_GetLevels(cd, KT_OBJ_STREET), 1u);
    EXPECT_EQ(KTCDF_GetItemCount(cd, KT_OBJ_STREET, 0), 2u);
    EXPECT_EQ(KTCDF_GetExampleCount(cd), 2u);
    char description[64] = "";
    EXPECT_EQ(KTCDF_GetExampleDescription(cd, 1, description, sizeof description), KT_OK);
    EXPECT_STREQ(description, "First example");
    EXPECT_EQ(cd->tPush.dwRuleCount, 1u);
    EXPECT_EQ(KTCDF_SearchPromptSets(cd), 1u);
    int variations = 0;
    KTCDF_GetVariations(cd, &variations);
    EXPECT_EQ(variations, 2);
    EXPECT_EQ(KTCDF_GetOrderCount(cd), 4u);
}

TEST_F(CdfLoadSequence, AFaultInAnyBlockFailsTheCreation) {
    const struct {
        const char *keys;
        StatusCode status;
    } cases[] = {
        {"OrganisationLevels=1,3\n+Name,Dept\n", KT_ERR_CDF_SETTING_LINES},  // a level line too short
        {"ExampleAddress1=Example\n", KT_OK},                                   // no fault: the control
        {"PushInvalidAlpha=Q11\n", KT_ERR_CDF_ORDER},
        {"PushInvalidRule=S11\n", KT_ERR_CDF_RULE_LIST},
        {"Filters=S,SM,ROAD\n", KT_ERR_CDF_INVALID_OBJECT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        IniText text(SeqCountry(c.keys));
        CountryData *cd = reinterpret_cast<CountryData *>(0x1);
        EXPECT_EQ(kt::cdf::CreateCountryData(&cd, text.get(), "TST", nullptr, 0, nullptr), c.status);
        if (c.status != KT_OK) {
            EXPECT_EQ(cd, nullptr);
        }
        KTCDF_Delete(cd);
    }
}

// The data set GBR of the Overlay glue's sample, served in this process.
class CdfLoadOverlay : public OverlayGlueServerTest {
protected:
    void SetUp() override {
        OverlayGlueServerTest::SetUp();
        WriteSampleDataSet();
    }
    void TearDown() override {
        KTCDF_Delete(cd_);
        OverlayGlueServerTest::TearDown();
    }
    StatusCode Create(CommsConnection *connection) {
        IniText text("[GBR]\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=S11\nAddressLineCount=1\n"
                     "StreetLevels=1,1\n+Name\n");
        return kt::cdf::CreateCountryData(&cd_, text.get(), "GBR", "044", 0, connection);
    }
    CountryData *cd_ = nullptr;
};

TEST_F(CdfLoadOverlay, SetsOfTheServedDataSetBecomeLevelsAndSuppressionSets) {
    ASSERT_EQ(SelectDataSet(), KT_OK);
    ASSERT_EQ(Create(client_), KT_OK);
    ASSERT_NE(cd_, nullptr);
    // GRIDGB and FIVE are plain sets; the second FIVE (linked) and supb
    // carry rules; the client adds its barcode set GBRBAR as a third level.
    ASSERT_EQ(KTCDF_GetLevels(cd_, 13), 3u);
    EXPECT_EQ(KTCDF_GetItemCount(cd_, 13, 0), 3u);
    char name[64] = "";
    char code[64] = "";
    ASSERT_EQ(KTCDF_GetItemNameEx(cd_, 13, 0, 0, KT_CDF_NONE, name, sizeof name, code, sizeof code, nullptr, 0,
                                  nullptr),
              KT_OK);
    EXPECT_STREQ(name, "Grid reference");
    EXPECT_STREQ(code, "GRIDGB.Grid Info");
    ASSERT_EQ(KTCDF_GetItemName(cd_, 13, 0, 2, name, sizeof name, nullptr), KT_OK);
    EXPECT_STREQ(name, "GRIDGB.Northing");
    ASSERT_EQ(KTCDF_GetItemCount(cd_, 13, 2), 1u);
    ASSERT_EQ(KTCDF_GetItemNameEx(cd_, 13, 2, 0, KT_CDF_NONE, name, sizeof name, code, sizeof code, nullptr, 0,
                                  nullptr),
              KT_OK);
    EXPECT_STREQ(name, "Customer Barcode");
    EXPECT_STREQ(code, "GBRBAR.CustBar");
    ASSERT_EQ(cd_->tModel.qwSuppressionCount, 2u);
    EXPECT_STREQ(cd_->tModel.ptSuppressionSets[0].psCode, "FIVE");
    EXPECT_EQ(cd_->tModel.ptSuppressionSets[0].dwRuleCount, 2u);
    EXPECT_STREQ(cd_->tModel.ptSuppressionSets[1].psCode, "supb");
}

TEST_F(CdfLoadOverlay, AFailingOverlayClientFailsTheCreation) {
    // No data set selected on the connection: the glue has nothing to list.
    EXPECT_NE(Create(client_), KT_OK);
    EXPECT_EQ(cd_, nullptr);
}

}  // namespace
}  // namespace kt::test
