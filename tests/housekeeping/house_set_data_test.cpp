// Code 11 (SetData): switching InstalledCountries to the new entries and
// back to the previous ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_house.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

// Each test writes a whole server ini text, switches the data and compares the lists key by key.
// SetUp names a different application section, so a switch that followed that section would read
// the wrong lists.
class HouseSetData : public HouseTest {
protected:
    // Data switching reads section KTDefault itself, whatever the
    // application section.
    void SetUp() override {
        HouseTest::SetUp();
        SetApplicationSection("kttest");
    }
    StatusCode SetData(bool toNewData) {
        // The direction travels in the pointer argument itself, as the value 1 or 0; there is no
        // object behind it to keep alive.
        return SimpleCode(KT_HOUSE_SET_DATA, reinterpret_cast<void *>(toNewData ? uintptr_t{1} : uintptr_t{0}));
    }
    // Reads through a new instance on each call. If none can be made, the returned text matches no
    // expected list, so the test fails with a readable message instead of using a null pointer.
    Texts List(const char *key) {
        HouseInstance *instance = NewInstance();
        if (instance == nullptr) return {"<no instance>"};
        return ReadIni(instance, "KTDefault", key).values;
    }
};

TEST_F(HouseSetData, ChangeToNewDataKeepsOtherDataIdsAndRemembersThePrevious) {
    // A line starting with + adds a further value to the key above it. The text before the first
    // comma identifies an entry: GBR,c,gbr2 takes the place of GBR,a,gbr1, while FRA, which the
    // new list does not name, is kept behind it.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,b,fra\nNewInstalledCountries=GBR,c,gbr2\n");
    EXPECT_EQ(SetData(true), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,c,gbr2", "FRA,b,fra"}));
    EXPECT_EQ(List("PreviousInstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,b,fra"}));
    EXPECT_EQ(List("NewInstalledCountries"), Texts{"GBR,c,gbr2"});

    // A second change finds nothing new and writes nothing.
    const std::string afterFirst = ServerIniText();
    EXPECT_EQ(SetData(true), -1);
    EXPECT_EQ(ServerIniText(), afterFirst);

    // The reset goes back and writes the new list too; the previous list
    // stays.
    EXPECT_EQ(SetData(false), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,b,fra"}));
    EXPECT_EQ(List("NewInstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,b,fra"}));
    EXPECT_EQ(List("PreviousInstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,b,fra"}));
}

TEST_F(HouseSetData, EmptyTargetListChangesNothing) {
    const std::string text = "[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,b,fra\n";
    WriteServerIni(text);
    EXPECT_EQ(SetData(true), -1);
    // Comparing the whole text also catches a rewrite that would leave the same values.
    EXPECT_EQ(ServerIniText(), text);
}

TEST_F(HouseSetData, ResetWritesTheNewListAlsoWhenNothingChanges) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,b,fra\n");
    // Here the status is KT_OK although the installed list stays the same and no previous list
    // exists, because the new list is still written. The change to new data answers -1 when it has
    // nothing to do.
    EXPECT_EQ(SetData(false), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,b,fra"}));
    EXPECT_EQ(List("NewInstalledCountries"), (Texts{"GBR,a,gbr1", "FRA,b,fra"}));
    EXPECT_EQ(List("PreviousInstalledCountries"), Texts{});
}

TEST_F(HouseSetData, KeysCompareCaseSensitively) {
    // gbr and GBR count as two ids, so the new entry goes in front and the old one stays instead
    // of being replaced.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,y\nNewInstalledCountries=gbr,c,x\n");
    EXPECT_EQ(SetData(true), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), (Texts{"gbr,c,x", "GBR,a,y"}));
    EXPECT_EQ(List("PreviousInstalledCountries"), Texts{"GBR,a,y"});
}

TEST_F(HouseSetData, TargetEntriesAreTakenWholeAndCurrentDuplicatesDropped) {
    // Both GBR entries of the target stay, in their order. Of the current entries GBR is dropped
    // because the target has it, and FRA,z,fra2 because FRA,b,fra came first. DEU has no comma, so
    // the whole entry is its id.
    WriteServerIni("[KTDefault]\nInstalledCountries=FRA,b,fra\n+GBR,a,gbr1\n+FRA,z,fra2\n+DEU\n"
                   "NewInstalledCountries=GBR,c,gbr2\n+GBR,d,gbr3\n");
    EXPECT_EQ(SetData(true), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), (Texts{"GBR,c,gbr2", "GBR,d,gbr3", "FRA,b,fra", "DEU"}));
    // The previous list is the old one unmerged, with its repeated FRA.
    EXPECT_EQ(List("PreviousInstalledCountries"), (Texts{"FRA,b,fra", "GBR,a,gbr1", "FRA,z,fra2", "DEU"}));
}

TEST_F(HouseSetData, ReadsSectionKTDefaultItself) {
    // Only [kttest] has a new list here; the answer -1 shows that it is not used.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n"
                   "[kttest]\nInstalledCountries=USA,u,usa\nNewInstalledCountries=USA,v,usa2\n");
    EXPECT_EQ(SetData(true), -1);
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\nNewInstalledCountries=GBR,b,gbr2\n"
                   "[kttest]\nInstalledCountries=USA,u,usa\n");
    EXPECT_EQ(SetData(true), KT_OK);
    // The full text also fixes the place of the added key, at the end of its own section, and
    // shows that [kttest] is left as it was.
    EXPECT_EQ(ServerIniText(),
              "[KTDefault]\nInstalledCountries=GBR,b,gbr2\nNewInstalledCountries=GBR,b,gbr2\n"
              "PreviousInstalledCountries=GBR,a,gbr1\n[kttest]\nInstalledCountries=USA,u,usa\n");
}

TEST_F(HouseSetData, ChangeFromNothingInstalled) {
    WriteServerIni("[KTDefault]\nNewInstalledCountries=GBR,c,gbr2\n");
    EXPECT_EQ(SetData(true), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,c,gbr2"});
    // The previous list was empty: the key is deleted (here: not written).
    EXPECT_EQ(List("PreviousInstalledCountries"), Texts{});
}

}  // namespace
}  // namespace kt::test
