// Message 1412: the descriptions of several data sets in data id order,
// each followed by its overlay data files and its external data module,
// every file once; data sets that cannot be described with their status.
#include <gtest/gtest.h>

#include <cstring>

#include "house_glue_test_support.h"

namespace kt::test {
namespace {

StatusCode GlueBulkDescribeTestModule(HINI env) {
    return KTIniAddSectionEx(env, "TESTMOD", "Date=01/02/2024\nName=Test Module\nCopyright=(c) Module\n");
}

class HouseGlueBulk : public HouseGlueTest {
protected:
    void SetUp() override {
        HouseGlueTest::SetUp();
        // GBR is listed before FRA, so a reply that starts with FRA shows sorting by id and not
        // the order of the configuration.
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRA,France,fra\n");
        DataFileBlock gbr;
        // Both data sets name the shared overlay, and "gone" is never written. The 3rdParty key
        // ties GBR to the module registered below.
        gbr.keys = "CountryName=Britain\nOVFiles=shared,gbrov,gone\n3rdParty=TestMod\n";
        WriteDataSet(prog_.path(), "gbr", gbr);
        DataFileBlock fra;
        fra.section = "FRA";
        fra.keys = "CountryName=France\nOVFiles=shared\n";
        WriteDataSet(prog_.path(), "fra", fra);
        DataFileBlock overlay;
        overlay.section = "shared";
        overlay.copyright = {"(c) Overlay"};
        overlay.keys = "Name=Shared Overlay\n";
        WriteDataFile(prog_.path(), "shared.ovd", overlay);
        overlay.section = "gbrov";
        overlay.keys.clear();
        WriteDataFile(prog_.path(), "gbrov.ovd", overlay);
        std::strcpy(module_.sName, "TestMod");
        module_.pfnDescribe = &GlueBulkDescribeTestModule;
        // The library is handed the address of module_, which is a member so that it lasts through
        // the test body; name and callback are filled in first.
        KTHsv_Register3rdParty(&module_);
        version_ = VersionOfDate("01/02/2024");
    }

    // A description in the form of reply 1461.
    std::string Description(const std::string &countryCode, const std::string &copyright, const std::string &name,
                            const std::string &spec, const std::string &fileDescription, uint32_t flags) const {
        // The date is read day first, so 01/02/2024 becomes 20240201. The empty text near the end
        // is the file type, which none of these files sets.
        return T(version_) + T(countryCode) + T(copyright) + T(name) + T("20240201") + T(spec) +
               T(fileDescription) + T("") + U32(flags);
    }

    ExternalDataModule module_{};
    std::string version_;
};

TEST_F(HouseGlueBulk, DataSetsInIdOrderWithTheirFilesEachReportedOnce) {
    // Five entries: two data sets, two overlays and one module, each with a status of 0, an
    // upper-case id and a description. The last number is 1 for a data set, 2 for an overlay and 8
    // for a module. Overlays and modules carry the country code and name of the data set they are
    // reported with, so SHARED shows FRA and France.
    const std::string expected =
        U16(5) +
        U32(0) + T("FRA") + Description("FRA", "(c) Mapping One", "France", prog_.Join("fra.dts"), "", 1) +
        U32(0) + T("SHARED") +
        Description("FRA", "(c) Overlay", "France", prog_.Join("shared.ovd"), "Shared Overlay", 2) +
        U32(0) + T("GBR") + Description("GBR", "(c) Mapping One", "Britain", prog_.Join("gbr.dts"), "", 1) +
        // The shared overlay was reported with FRA; "gone" has no file.
        U32(0) + T("GBROV") + Description("GBR", "(c) Overlay", "Britain", prog_.Join("gbrov.ovd"), "gbrov", 2) +
        U32(0) + T("TESTMOD") +
        Description("GBR", "(c) Module", "Britain", prog_.Join("TestMod"), "Test Module", 8);

    // GBR is asked for twice in different case, with an empty item in between; neither adds an
    // entry to the reply.
    const Exchange listed = Send(1412, T("GBR,gbr,,FRA") + U32(0));
    EXPECT_EQ(listed.status, KT_OK);
    ASSERT_EQ(listed.replies.size(), 1u);
    EXPECT_EQ(listed.replies[0].dwId, 1463u);
    EXPECT_EQ(listed.Body(), expected);

    // An empty list: every installed country.
    EXPECT_EQ(Send(1412, T("") + U32(0)).Body(), expected);
}

TEST_F(HouseGlueBulk, AnIdThatIsNotInstalledHasItsStatusAndNoDescription) {
    const Exchange exchange = Send(1412, T("xyz") + U32(0));
    EXPECT_EQ(exchange.status, KT_OK);
    // The message succeeds as a whole while the entry holds its own status. No description follows
    // a failed entry, so a reader must check that status before reading further fields.
    EXPECT_EQ(exchange.Body(), U16(1) + U32(static_cast<uint32_t>(KT_ERR_FILE_NOT_FOUND)) + T("XYZ"));
}

}  // namespace
}  // namespace kt::test
