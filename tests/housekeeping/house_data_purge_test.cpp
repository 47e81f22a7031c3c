// Purging data that is not in use: which files go, which lists change, and
// what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_house.h"
#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;
using Texts = std::vector<std::string>;

class HouseDataPurge : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        UseSeparateDataDir();
        // Two data sets side by side whose names begin alike, and one in a
        // directory of its own.
        for (const char *base : {"gbr", "gbr2", "old/gbr"}) WriteDataSet(DataDir(), base, DataFileBlock{});
        data_.WriteFile("gbr.notes.txt", "x");
        data_.WriteFile("gbr2.ads", "x");
        data_.WriteFile("gbrx", "x");
    }
    uint64_t KeyOf(const char *entry) {
        uint64_t key = 0;
        EXPECT_EQ(GetDataSetInfo(NewInstance(), entry, nullptr, 0, &key, 0, nullptr), KT_OK);
        return key;
    }
    Texts List(const char *key) { return ReadIni(NewInstance(), "", key).values; }
    bool Present(const char *name) const { return Exists(data_.Join(name)); }
};

TEST_F(HouseDataPurge, DeletesExactlyTheFilesOfTheDataSet) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,c,gbr2\n+FRA,x,fra\n"
                   "AllInstalledCountries=GBR,b,gbr\n+GBR,c,gbr2\n+FRA,x,fra\n"
                   "NewInstalledCountries=GBR,b,gbr\n+FRA,x,fra\n+DEU,x,deu\n+ITA,x,ita\n"
                   "PreviousInstalledCountries=DEU,x,deu\n+GBR,b,gbr\n");
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,b,gbr")), KT_OK);
    for (const char *gone : {"gbr.dts", "gbr.tpx", "gbr.mvx", "gbr.notes.txt"}) EXPECT_FALSE(Present(gone)) << gone;
    for (const char *kept : {"gbr2.dts", "gbr2.tpx", "gbr2.mvx", "gbr2.ads", "gbrx", "old/gbr.dts"}) {
        EXPECT_TRUE(Present(kept)) << kept;
    }
    // The data directory itself stays.
    EXPECT_TRUE(Exists(data_.path()));

    EXPECT_EQ(List("AllInstalledCountries"), (Texts{"GBR,c,gbr2", "FRA,x,fra"}));
    // The installed entry of the data id takes the purged entry's place;
    // lists longer than AllInstalledCountries keep every entry.
    EXPECT_EQ(List("NewInstalledCountries"), (Texts{"GBR,c,gbr2", "FRA,x,fra", "DEU,x,deu", "ITA,x,ita"}));
    EXPECT_EQ(List("PreviousInstalledCountries"), (Texts{"DEU,x,deu", "GBR,c,gbr2"}));
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,c,gbr2", "FRA,x,fra"}));
}

TEST_F(HouseDataPurge, DataSetInADirectoryOfItsOwnTakesTheDirectoryAlong) {
    WriteServerIni("[KTDefault]\nInstalledCountries=FRA,x,fra\nNewInstalledCountries=GBR,o,old/gbr\n");
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,o,old/gbr")), KT_OK);
    EXPECT_FALSE(Present("old"));
    EXPECT_TRUE(Present("gbr.dts"));
    // Without an installed entry of the data id the entry is dropped.
    EXPECT_EQ(List("NewInstalledCountries"), Texts{});
}

TEST_F(HouseDataPurge, DirectoryThatHoldsOtherFilesStays) {
    WriteServerIni("[KTDefault]\nInstalledCountries=FRA,x,fra\n");
    data_.WriteFile("old/readme", "x");
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,o,old/gbr")), KT_OK);
    EXPECT_FALSE(Present("old/gbr.dts"));
    EXPECT_TRUE(Present("old/readme"));
}

TEST_F(HouseDataPurge, DataInUseIsRefusedAndNothingChanges) {
    const std::string text = "[KTDefault]\nInstalledCountries=GBR,c,gbr2\n+FRA,x,fra\n"
                             "AllInstalledCountries=GBR,c,gbr2\n+GBR,z,gbr2\n";
    WriteServerIni(text);
    // The installed entry itself, and another entry naming its files.
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,c,gbr2")), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,z,gbr2")), KT_ERR_HOUSE_REFUSED);
    EXPECT_TRUE(Present("gbr2.dts"));
    EXPECT_TRUE(Present("gbr2.tpx"));
    EXPECT_EQ(ServerIniText(), text);
}

TEST_F(HouseDataPurge, EntryWithoutDirectoryOrKeyChangesNothing) {
    const std::string text = "[KTDefault]\nInstalledCountries=FRA,x,fra\nAllInstalledCountries=GBR,x,\n";
    WriteServerIni(text);
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,x,")), KT_OK);
    EXPECT_EQ(DoPurgeData(0x4242), KT_OK);
    EXPECT_EQ(ServerIniText(), text);
    for (const char *kept : {"gbr.dts", "gbr2.dts", "old/gbr.dts"}) EXPECT_TRUE(Present(kept)) << kept;
}

TEST_F(HouseDataPurge, MissingTreeFileEndsThePurge) {
    const std::string text = "[KTDefault]\nInstalledCountries=FRA,x,fra\nAllInstalledCountries=GBR,m,missing\n";
    WriteServerIni(text);
    EXPECT_EQ(DoPurgeData(KeyOf("GBR,m,missing")), KT_ERR_FILE_DELETE);
    EXPECT_EQ(ServerIniText(), text);
}

}  // namespace
}  // namespace kt::test
