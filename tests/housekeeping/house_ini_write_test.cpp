// Code 1 (WriteIni): set a key with continuation lines, delete a key with
// its continuation lines, and write into an empty text with option 0x20.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_house.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

// The continued key is followed by Other=1 and a second section, so an edit that removes too many
// or too few lines shows up when a test compares the whole file text.
class HouseWriteIni : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        SetApplicationSection("kttest");
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\nOther=1\n[kttest]\nOwn=app\n");
        instance_ = NewInstance();
        ASSERT_NE(instance_, nullptr);
    }
    HouseInstance *instance_ = nullptr;
};

// Two old lines make way for three new ones at the same place: the first value goes on the key
// line, each further one on its own '+' line, and the text around them stays as it was.
TEST_F(HouseWriteIni, ReplacesAValueAndItsContinuationLines) {
    EXPECT_EQ(WriteIni(instance_, "KTDefault", "InstalledCountries", {"DEU,c,deu", "ITA,d,ita", "ESP,e,esp"}), KT_OK);
    EXPECT_EQ(ServerIniText(),
              "[KTDefault]\nInstalledCountries=DEU,c,deu\n+ITA,d,ita\n+ESP,e,esp\nOther=1\n[kttest]\nOwn=app\n");
    EXPECT_EQ(ReadIni(instance_, "KTDefault", "InstalledCountries").values, (Texts{"DEU,c,deu", "ITA,d,ita", "ESP,e,esp"}));
}

// An empty value list means deletion. The "+FRA" line has to go with its key, since a continuation
// left behind would then follow the section header without a key.
TEST_F(HouseWriteIni, CountZeroRemovesTheKeyAndItsContinuationLines) {
    EXPECT_EQ(WriteIni(instance_, "KTDefault", "InstalledCountries", {}), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nOther=1\n[kttest]\nOwn=app\n");
    EXPECT_TRUE(ReadIni(instance_, "KTDefault", "InstalledCountries").values.empty());
    // Deleting an absent key changes nothing.
    EXPECT_EQ(WriteIni(instance_, "KTDefault", "Missing", {}), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nOther=1\n[kttest]\nOwn=app\n");
}

// A new key is added at the end of its section, here after Own=app.
TEST_F(HouseWriteIni, EmptySectionWritesTheApplicationSection) {
    EXPECT_EQ(WriteIni(instance_, "", "New", {"x"}), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\nOther=1\n[kttest]\nOwn=app\nNew=x\n");
}

// The prefix becomes part of the stored name, so the key is read back as 044Name without passing a
// prefix.
TEST_F(HouseWriteIni, KeyPrefixGoesInFrontOfTheKey) {
    EXPECT_EQ(WriteIni(instance_, "kttest", "Name", {"v"}, 0, "044"), KT_OK);
    EXPECT_EQ(ReadIni(instance_, "kttest", "044Name").values, Texts{"v"});
}

// A line break would split one value into two lines, a '=' in the key would end the key early, and
// a ']' with a line break in the section would open another section.
TEST_F(HouseWriteIni, TextsThatWouldNotReadBackAsWrittenAreRefused) {
    const std::string before = ServerIniText();
    const struct {
        const char *section;
        const char *key;
        Texts values;
    } cases[] = {
        {"KTDefault", "InstalledCountries", {"GBR,a,gbr", std::string(256, 'x')}},  // longer than a line read back
        {"KTDefault", "InstalledCountries", {"GBR,a,gbr\nDEU,c,deu"}},
        {"KTDefault", "InstalledCountries", {"GBR,a,gbr\r"}},
        {"KTDefault", "Installed=Countries", {"GBR,a,gbr"}},
        {"kttest]\n[KTDefault", "Locked", {"Yes"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(WriteIni(instance_, c.section, c.key, c.values), KT_ERR_HOUSE_REFUSED);
        // The first case starts with a valid value, yet the file is unchanged: a refusal comes
        // before anything is written.
        EXPECT_EQ(ServerIniText(), before);
    }
    // 255 characters is the longest value accepted; the 256 in the first case above is one too
    // many.
    const std::string longest(255, 'x');
    EXPECT_EQ(WriteIni(instance_, "kttest", "Own", {longest}), KT_OK);
    EXPECT_EQ(ReadIni(instance_, "kttest", "Own").values, Texts{longest});
}

TEST_F(HouseWriteIni, ResultsOfTheInstanceAreCleared) {
    // Reading first makes the instance hold the old value, so the "2" read after the write shows
    // that the old result is not served again.
    HouseRequest read = Request(KT_HOUSE_READ_INI, 5, {0, F("KTDefault"), 0, F("Other"), 0}, instance_);
    ASSERT_EQ(Run(read), KT_OK);
    EXPECT_EQ(WriteIni(instance_, "KTDefault", "Other", {"2"}), KT_OK);
    EXPECT_EQ(ReadIni(instance_, "KTDefault", "Other").values, Texts{"2"});
}

TEST_F(HouseWriteIni, NoKeyIsRefused) {
    const std::string before = ServerIniText();
    EXPECT_EQ(WriteIni(instance_, "KTDefault", "", {"x"}), KT_ERR_HOUSE_REFUSED);
    // The count slot says 2 while the slot for the list of values is 0, and the request is
    // refused.
    HouseRequest request = Request(KT_HOUSE_WRITE_INI, 5, {0, F("KTDefault"), 0, F("Other"), 0, 2, 0}, instance_);
    EXPECT_EQ(Run(request), KT_ERR_HOUSE_REFUSED);
    EXPECT_EQ(ServerIniText(), before);
}

// No test setup writes a server configuration here, so the write itself must deal with the missing
// file.
class HouseWriteIniNoFile : public HouseTest {};

TEST_F(HouseWriteIniNoFile, WithoutTheFileItFailsUnlessOption20) {
    EXPECT_EQ(WriteIni(nullptr, "KTDefault", "A", {"1"}), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadFileBytes(elsewhere_.Join("ktxserve.ini")), "");
    // With option 0x20 the file is made from an empty text where it was
    // looked for last.
    EXPECT_EQ(WriteIni(nullptr, "KTDefault", "A", {"1", "2"}, KT_HOUSE_OPT_EMPTY_OK), KT_OK);
    EXPECT_EQ(ReadFileBytes(elsewhere_.Join("ktxserve.ini")), "[KTDefault]\nA=1\n+2\n\n");
}

}  // namespace
}  // namespace kt::test
