// The data set locator (data id, id and label, whole installed entry) and
// the confinement of data references that come from remote peers.
#include <gtest/gtest.h>

#include <string>

#include "housekeeping/house_internal.h"
#include "kt_status_house.h"
#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

class HouseLocate : public DataSetTest {
protected:
    DataFileDetails Locate(const char *reference) {
        DataFileDetails details;
        std::memset(&details, 0x55, sizeof details);
        kt::house::LocateDataSet(reference, &details);
        return details;
    }
};

TEST_F(HouseLocate, DataIdWithoutEntryIsTheLowerCaseIdInTheDataDirectory) {
    UseSeparateDataDir();
    WriteServerIni("[KTDefault]\nInstalledCountries=FRA,x,fra\n");
    const DataFileDetails details = Locate("GBR");
    EXPECT_STREQ(details.sDataId, "GBR");
    EXPECT_EQ(std::string(details.sDirectory), data_.path());
    EXPECT_STREQ(details.sFileName, "gbr");
    // The rest of the record is cleared.
    EXPECT_STREQ(details.sAdsFiles, "");
    EXPECT_EQ(details.qwReserved, 0u);
    EXPECT_STREQ(details.sExternalModule, "");
}

TEST_F(HouseLocate, WholeEntryNamesItsLocationUnderTheProgramDirectory) {
    UseSeparateDataDir();
    MakeDirs(prog_.path(), "data");
    MakeDirs(prog_.path(), "other");
    // The configuration names another place for GBR: a whole entry does not
    // read it, an id with a label (one comma) does.
    WriteServerIni("[KTDefault]\nInstalledCountries=FRA,x,fra\n+GBR,y,other/gbr\n");
    const DataFileDetails whole = Locate("GBR,x,data/gbr");
    EXPECT_STREQ(whole.sDataId, "GBR");
    EXPECT_EQ(std::string(whole.sDirectory), prog_.Join("data"));
    EXPECT_STREQ(whole.sFileName, "gbr");

    const DataFileDetails labelled = Locate("GBR,data");
    EXPECT_EQ(std::string(labelled.sDirectory), prog_.Join("other"));
    EXPECT_STREQ(labelled.sFileName, "gbr");
}

TEST_F(HouseLocate, ConfigurationEntryIsTheFirstLineOfTheIdIgnoringCase) {
    MakeDirs(prog_.path(), "second");
    MakeDirs(prog_.path(), "third");
    // Lines of another form are passed over; the id compares ignoring case.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBRX,a,first/gbr\n+GBR,nolocation\n+gbr,b,second/gb\n"
                   "+GBR,c,third/gbr\n");
    const DataFileDetails details = Locate("GBR");
    EXPECT_EQ(std::string(details.sDirectory), prog_.Join("second"));
    EXPECT_STREQ(details.sFileName, "gb");
}

TEST_F(HouseLocate, MissingConfigurationOnlyMeansNoEntry) {
    UseSeparateDataDir();
    const DataFileDetails details = Locate("FRA");
    EXPECT_EQ(std::string(details.sDirectory), data_.path());
    EXPECT_STREQ(details.sFileName, "fra");
    // The id is at most three characters before the first ','.
    EXPECT_STREQ(Locate("GBRX").sDataId, "GBR");
    EXPECT_STREQ(Locate("GB,x").sDataId, "GB");
}

TEST(HouseReferenceCheck, PeersNameOnlyDataBelowTheirDirectories) {
    struct Case {
        const char *reference;
        StatusCode expected;
    };
    const Case cases[] = {
        {"GBR", KT_OK},
        {"GBR,label", KT_OK},
        {"GBR,x,data/gbr", KT_OK},
        {"GBR,x,gbr..old/gbr", KT_OK},
        {"GBR,x,", KT_OK},
        {"GBR,x,/abs", KT_ERR_HOUSE_REFUSED},
        {"GBR,x, /abs", KT_ERR_HOUSE_REFUSED},
        {"GBR,x,../x", KT_ERR_HOUSE_REFUSED},
        {"GBR,x,a/../../x", KT_ERR_HOUSE_REFUSED},
        {"GBR,x,a/..", KT_ERR_HOUSE_REFUSED},
        {"GBR,x,!x", KT_ERR_HOUSE_REFUSED},
        {"GBR,x,$x", KT_ERR_HOUSE_REFUSED},
        // A data id alone is a name in the data directory.
        {"../", KT_ERR_HOUSE_REFUSED},
        {"/ab", KT_ERR_HOUSE_REFUSED},
        {"!ab,x", KT_ERR_HOUSE_REFUSED},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kt::house::CheckDataReference(c.reference), c.expected) << c.reference;
    }
}

}  // namespace
}  // namespace kt::test
