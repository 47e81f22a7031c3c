// Code 0 (ReadIni) on the server configuration file and on data files' ini
// blocks, and code 8 with option 0x10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "housekeeping/house_internal.h"
#include "kt_house.h"
#include "kt_ini.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

// The server configuration gives InstalledCountries different values in KTDefault and in kttest,
// so a result shows which section answered. Own exists only in kttest and Other only in KTDefault,
// which lets the tests tell a fallback between sections from a direct hit. Each test runs on its
// own fixture object with a newly made instance.
class HouseReadIni : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        SetApplicationSection("kttest");
        // The "+  " line is a continuation holding only blanks, and xxOwn is the target for
        // lookups with the key prefix "xx".
        WriteServerIni(
            "[KTDefault]\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\n+  \n+DEU,c,deu\nOther=1\n"
            "[kttest]\nOwn=app\nxxOwn=prefixed\nInstalledCountries=USA,u,usa\n");
        instance_ = NewInstance();
        ASSERT_NE(instance_, nullptr);
    }
    // Null until SetUp has made it; the ASSERT_NE there is fatal, so no test body runs with a null
    // instance.
    HouseInstance *instance_ = nullptr;
};

TEST_F(HouseReadIni, AbsentKeyGivesStatusZeroAndNoValues) {
    const ListResult result = ReadIni(instance_, "KTDefault", "Missing");
    EXPECT_EQ(result.status, KT_OK);
    EXPECT_TRUE(result.values.empty());
    // The last two slots start at 99, so a zero in slot 5 afterwards must have been written by the
    // call and is not left over from the request.
    HouseRequest request = Request(KT_HOUSE_READ_INI, 5, {0, F("KTDefault"), 0, F("Missing"), 0, 99, 99}, instance_);
    EXPECT_EQ(Run(request), KT_OK);
    EXPECT_EQ(static_cast<uint32_t>(request.aSlot[5]), 0u);
}

// A line starting with '+' adds one more value to the key above it. One key line and three '+'
// lines therefore give four values in file order, and Other=1 ends the run.
TEST_F(HouseReadIni, ValueAndContinuationLines) {
    const ListResult result = ReadIni(instance_, "KTDefault", "InstalledCountries");
    EXPECT_EQ(result.status, KT_OK);
    // The blank continuation line is kept (trailing blanks removed).
    EXPECT_EQ(result.values, (Texts{"GBR,a,gbr", "FRA,b,fra", "", "DEU,c,deu"}));
}

// An empty string and a null section are treated alike. InstalledCountries is in both sections,
// and the kttest value wins because KTDefault is asked only for keys the application section
// lacks.
TEST_F(HouseReadIni, EmptySectionMeansTheApplicationSection) {
    EXPECT_EQ(ReadIni(instance_, "", "InstalledCountries").values, Texts{"USA,u,usa"});
    EXPECT_EQ(ReadIni(instance_, nullptr, "Own").values, Texts{"app"});
    // A key missing from the application section comes from KTDefault.
    EXPECT_EQ(ReadIni(instance_, "", "Other").values, Texts{"1"});
}

// With prefix "xx" the key xxOwn exists and gives "prefixed"; with "yy" there is no yyOwn, so the
// lookup goes on to Own and gives "app".
TEST_F(HouseReadIni, KeyPrefixFirstThenThePlainKey) {
    EXPECT_EQ(ReadIni(instance_, "kttest", "Own", 0, nullptr, "xx").values, Texts{"prefixed"});
    EXPECT_EQ(ReadIni(instance_, "kttest", "Own", 0, nullptr, "yy").values, Texts{"app"});
}

TEST_F(HouseReadIni, ResultsStayValidUntilTheNextCallOnTheSameInstance) {
    HouseInstance *other = NewInstance();
    ASSERT_NE(other, nullptr);
    // This request is built by hand and kept, because its slots still refer to the results when
    // they are read again further down.
    HouseRequest first = Request(KT_HOUSE_READ_INI, 5, {0, F("KTDefault"), 0, F("InstalledCountries"), 0}, instance_);
    ASSERT_EQ(Run(first), KT_OK);
    // Calls on another instance leave them alone.
    EXPECT_EQ(ReadIni(other, "KTDefault", "Other").values, Texts{"1"});
    // A request with another code, also on the other instance, must not disturb the first results
    // either.
    HouseRequest list = Request(KT_HOUSE_COUNTRY_LIST, 3, {F("044")}, other);
    EXPECT_EQ(Run(list), KT_OK);
    EXPECT_EQ(TextsField(first, 5, 6), (Texts{"GBR,a,gbr", "FRA,b,fra", "", "DEU,c,deu"}));
    // The next call on the instance replaces them.
    EXPECT_EQ(ReadIni(instance_, "KTDefault", "Other").values, Texts{"1"});
}

// Adds data files to the server configuration set up by the base fixture, so both sources are
// present and a read must take the one its option selects.
class HouseReadDataIni : public HouseReadIni {
protected:
    std::string MakeDataFile(const std::string &name, const std::string &ini) {
        const std::string path = prog_.Join(name);
        // EXPECT is used because the fatal ASSERT macros need a function returning void; after a
        // failed write the path is still returned and the test goes on.
        EXPECT_EQ(WriteTailBlockFile(path, "payload bytes", ini), KT_OK);
        return path;
    }
};

TEST_F(HouseReadDataIni, ReadsTheTailBlockOfADataFile) {
    const std::string path = MakeDataFile("gbr.dts", "[GBR]\nName=Great Britain\nADSFiles=a1\n+a2\n");
    const ListResult result = ReadIni(instance_, "GBR", "ADSFiles", KT_HOUSE_OPT_DATA_FILE, path.c_str());
    EXPECT_EQ(result.status, KT_OK);
    EXPECT_EQ(result.values, (Texts{"a1", "a2"}));
    EXPECT_EQ(ReadIni(instance_, "GBR", "Missing", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{});
}

// The loaded ini is remembered by file name, and a change on disk goes unnoticed: after the block
// is saved with Name=Second, the same instance still answers "First".
TEST_F(HouseReadDataIni, TheSameNameIsNotLoadedAgain) {
    const std::string path = MakeDataFile("gbr.dts", "[GBR]\nName=First\n");
    EXPECT_EQ(ReadIni(instance_, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{"First"});
    ASSERT_EQ(SaveTailBlock(path, "[GBR]\nName=Second\n"), KT_OK);
    EXPECT_EQ(ReadIni(instance_, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{"First"});
    // Another instance loads it anew, and so does this one after another
    // data file.
    HouseInstance *other = NewInstance();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ReadIni(other, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{"Second"});
    const std::string second = MakeDataFile("fra.dts", "[FRA]\nName=France\n");
    // Reading fra.dts displaces the remembered gbr.dts, so the next read of gbr.dts goes to the
    // disk again and finds "Second".
    EXPECT_EQ(ReadIni(instance_, "FRA", "Name", KT_HOUSE_OPT_DATA_FILE, second.c_str()).values, Texts{"France"});
    EXPECT_EQ(ReadIni(instance_, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{"Second"});
}

// A missing file is an error with its own status, unlike a missing key, which gives KT_OK and no
// values.
TEST_F(HouseReadDataIni, MissingDataFileFails) {
    const ListResult result =
        ReadIni(instance_, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, prog_.Join("none.dts").c_str());
    EXPECT_EQ(result.status, KT_ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(result.values.empty());
}

// GBRX exists but lacks Name, and GBRNEW does not exist at all; both end at GBR, the first three
// characters, because that section has a Comment key. A key in the long section itself, such as
// Own, is found there first. Continuation lines come along through the fallback.
TEST_F(HouseReadDataIni, LongSectionFallsBackToItsFirstThreeCharactersWithComment) {
    const std::string path =
        MakeDataFile("gbr.ads", "[GBR]\nComment=the base section\nName=Base\n+more\n[GBRX]\nOwn=1\n");
    EXPECT_EQ(ReadIni(instance_, "GBRX", "Own", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{"1"});
    EXPECT_EQ(ReadIni(instance_, "GBRX", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values,
              (Texts{"Base", "more"}));
    EXPECT_EQ(ReadIni(instance_, "GBRNEW", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values,
              (Texts{"Base", "more"}));
    // Three characters or fewer: no fallback.
    EXPECT_EQ(ReadIni(instance_, "GB", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{});
}

// FRA does hold Name=Base, but it has no Comment key, so the lookup from FRAX stops without a
// value.
TEST_F(HouseReadDataIni, NoFallbackWithoutComment) {
    const std::string path = MakeDataFile("fra.ads", "[FRA]\nName=Base\n[FRAX]\nOwn=1\n");
    EXPECT_EQ(ReadIni(instance_, "FRAX", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{});
    // The server configuration file never falls back so.
    EXPECT_EQ(ReadIni(instance_, "KTDefaultX", "Other").values, Texts{"1"});  // through KTDefault
    // Own is only in kttest, and KTDefault does not have it, so neither the named section nor the
    // default one gives a value.
    EXPECT_EQ(ReadIni(instance_, "kttestX", "Own").values, Texts{});
}

TEST_F(HouseReadDataIni, Code8HandsOutTheInstancesDataFileIni) {
    const std::string path = MakeDataFile("gbr.dts", "[GBR]\nName=Great Britain\n");
    // Slot 2 goes in as 7 and comes back as the environment handle, or as 0 on failure; the preset
    // makes both outcomes visible.
    HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 5, {F(path.c_str()), KT_HOUSE_OPT_DATA_FILE, 7}, instance_);
    EXPECT_EQ(Run(request), KT_OK);
    auto *env = reinterpret_cast<HINI>(request.aSlot[2]);
    ASSERT_NE(env, nullptr);
    char value[80];
    EXPECT_EQ(KTIniGetStrEx(env, "GBR", "Name", nullptr, value, sizeof value), 1);
    EXPECT_STREQ(value, "Great Britain");
    // The same environment serves code 0 with the same name.
    EXPECT_EQ(ReadIni(instance_, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str()).values, Texts{"Great Britain"});
    HouseRequest again = Request(KT_HOUSE_READ_INI_ENV, 5, {F(path.c_str()), KT_HOUSE_OPT_DATA_FILE, 7}, instance_);
    EXPECT_EQ(Run(again), KT_OK);
    // The same handle for the same name shows that the second request reuses the loaded
    // environment.
    EXPECT_EQ(reinterpret_cast<HINI>(again.aSlot[2]), env);

    const std::string none = prog_.Join("none");
    HouseRequest missing = Request(KT_HOUSE_READ_INI_ENV, 5, {F(none.c_str()), KT_HOUSE_OPT_DATA_FILE, 7}, instance_);
    EXPECT_EQ(Run(missing), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.aSlot[2], 0u);
    // The environment is kept by an instance, so a request without one is refused even though the
    // file exists, and slot 2 is cleared.
    HouseRequest noInstance = Request(KT_HOUSE_READ_INI_ENV, 5, {F(path.c_str()), KT_HOUSE_OPT_DATA_FILE, 7});
    EXPECT_EQ(Run(noInstance), KT_ERR_HOUSE_NO_INSTANCE);
    EXPECT_EQ(noInstance.aSlot[2], 0u);
}

// A file that exists but carries no ini block counts as an empty ini: the status is KT_OK, not the
// file error given for a missing file.
TEST_F(HouseReadDataIni, FileWithoutATailBlockReadsEmpty) {
    const std::string path = prog_.WriteFile("plain.dat", "just bytes");
    const ListResult result = ReadIni(instance_, "GBR", "Name", KT_HOUSE_OPT_DATA_FILE, path.c_str());
    EXPECT_EQ(result.status, KT_OK);
    EXPECT_TRUE(result.values.empty());
}

}  // namespace
}  // namespace kt::test
