// Installing data of a checked entry and switching to it; the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;
using Texts = std::vector<std::string>;

class HouseDataInstall : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        for (const char *base : {"gbr1", "gbr2", "deu"}) {
            DataFileBlock block;
            block.section = base[0] == 'g' ? "GBR" : "DEU";
            block.keys = "CountryName=" + std::string(base) + "\n";
            WriteDataSet(prog_.path(), base, block);
        }
    }
    uint64_t KeyOf(const char *entry) {
        uint64_t key = 0;
        EXPECT_EQ(GetDataSetInfo(NewInstance(), entry, nullptr, 0, &key, 0, nullptr), KT_OK);
        return key;
    }
    Texts List(const char *key) { return ReadIni(NewInstance(), "", key).values; }
};

TEST_F(HouseDataInstall, InstallingReplacesTheEntryOfItsDataIdAndSwitches) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,x,fra\n");
    char message[128] = "unwritten";
    uint32_t installed = 9;
    // Outside a messaging handler the switch succeeds but the reset of the
    // connections cannot be broadcast.
    EXPECT_EQ(DoInstallData(nullptr, KeyOf("GBR,b,gbr2"), message, sizeof message, &installed),
              KT_ERR_COMMS_NEED_SERVER);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(installed, 0u);
    EXPECT_EQ(List("NewInstalledCountries"), (Texts{"GBR,b,gbr2", "FRA,x,fra"}));
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,b,gbr2", "FRA,x,fra"}));
    EXPECT_EQ(List("PreviousInstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,x,fra"}));

    // A data id not installed yet is added at the end.
    EXPECT_EQ(DoInstallData(nullptr, KeyOf("DEU,x,deu"), message, sizeof message, nullptr), KT_ERR_COMMS_NEED_SERVER);
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,b,gbr2", "FRA,x,fra", "DEU,x,deu"}));

    // Installing what is installed already changes nothing: no switch, no
    // reset.
    EXPECT_EQ(DoInstallData(nullptr, KeyOf("DEU,x,deu"), message, sizeof message, nullptr), -1);
    EXPECT_EQ(CommonUpdate(nullptr, 0), -1);
}

TEST_F(HouseDataInstall, DataThatFailedItsCheckIsRefusedWithAMessageOnly) {
    const std::string text = "[KTDefault]\nInstalledCountries=GBR,a,gbr1\n";
    WriteServerIni(text);
    // A data set that cannot be described has its data id as its name.
    const uint64_t key = KeyOf("FRA,x,none");
    ASSERT_NE(key, 0u);
    char message[128] = "unwritten";
    uint32_t installed = 9;
    EXPECT_EQ(DoInstallData(nullptr, key, message, sizeof message, &installed), KT_OK);
    EXPECT_STREQ(message, "Data FRA,x,none cannot be installed: it is not a data set of its own");
    EXPECT_EQ(installed, 0u);
    EXPECT_EQ(ServerIniText(), text);

    // The message is cut to its buffer; an unknown key does nothing.
    char small[8];
    EXPECT_EQ(DoInstallData(nullptr, key, small, sizeof small, nullptr), KT_OK);
    EXPECT_STREQ(small, "Data FR");
    EXPECT_EQ(DoInstallData(nullptr, 0x12345, message, sizeof message, nullptr), KT_OK);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(ServerIniText(), text);
}

}  // namespace
}  // namespace kt::test
