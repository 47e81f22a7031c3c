// Describing a data set from its tree file's tail block (code 13): the
// description keys, the language-prefixed keys, the default overlay files,
// the other additional data sets whose files open, and the version-only
// form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "house_glue_test_support.h"
#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

// Writes data sets into the program directory, has the engine describe them through code 13 and
// compares the filled DataSetInfo and DataFileDetails with the expected texts. A test puts its
// tree file and any .ads files in place first, because the answer is read from them, and then
// calls InfoA with a reference of the form id,name,path. The flags decide the form of the answer:
// 1 describes without an instance, 3 asks for the version only, and 0 describes into an instance,
// which must then be given. FullBlock supplies a block with enough keys to show which one wins.
class HouseDescribeInfo : public DataSetTest {
protected:
    // Code 13 of the version with the flags; the details given from version
    // 9 on.
    StatusCode InfoA(const char *reference, uint64_t flags, DataSetInfo *info, DataFileDetails *details = nullptr,
                     uint32_t version = 11, HouseInstance *instance = nullptr) {
        // The slots go in the order reference, flags, info, details. The details may be left out,
        // as several tests do, and the status still comes out as KT_OK.
        HouseRequest request = Request(KT_HOUSE_DATA_SET_INFO_A, version, {F(reference), flags, F(info), F(details)},
                                       instance);
        return Run(request);
    }

    static DataFileBlock FullBlock() {
        DataFileBlock block;
        block.copyright = {"(c) Mapping One", "(c) Mapping Two"};
        // The 044 keys stand after the plain key for CountryName but before it for FileType, so a
        // lookup that simply took the first or the last line would fail one of the two checks.
        // FileDescription has no prefixed form and shows the fallback to the plain key.
        block.keys = "Name=Plain Name\nCountryName=Country\n044CountryName=British Country\nCountryCode=GB\n"
                     "ADSFiles=gbrads\nOtherADS=gbrone,gbrmissing\nFileDescription=Streets\n"
                     "044FileType=Type in 044\nFileType=Plain type\n3rdParty=USPS\n";
        return block;
    }
};

TEST_F(HouseDescribeInfo, TreeFileBlockDescribesTheDataSet) {
    WriteDataSet(prog_.path(), "gbr/gbr", FullBlock());
    DataFileBlock ads;
    // Of the two names in OtherADS, gbrone gets its file here, beside the tree file in gbr, while
    // gbrmissing gets none. That difference is what the check of sOtherAds rests on.
    WriteDataFile(prog_.path(), "gbr/gbrone.ads", ads);

    DataSetInfo info{};
    DataFileDetails details{};
    ASSERT_EQ(InfoA("GBR,x,gbr/gbr", 1, &info, &details), KT_OK);
    EXPECT_STREQ(info.sDataId, "GBR");
    EXPECT_STREQ(info.sCountryCode, "GB");
    // The path part of the reference is taken relative to the program directory. The data path
    // stays without an extension, and the tree file's name adds .dts to it.
    EXPECT_EQ(std::string(info.sDataPath), prog_.Join("gbr/gbr"));
    EXPECT_EQ(std::string(info.sSpecFile), prog_.Join("gbr/gbr.dts"));
    EXPECT_EQ(std::string(info.sVersion), VersionOfDate("01/02/2024"));
    // Guards the comparison above: if both sides were empty, that one would pass without a version
    // having been found.
    EXPECT_NE(info.sVersion[0], '\0');
    EXPECT_STREQ(info.sCopyright, "(c) Mapping One,(c) Mapping Two");
    // Language 44: the prefixed keys come before the plain ones.
    EXPECT_STREQ(info.sName, "British Country");
    EXPECT_STREQ(info.sFileDescription, "Streets");
    EXPECT_STREQ(info.sFileType, "Type in 044");
    // The date is read day first: 01/02/2024 gives day 1 and month 2, not January 2nd.
    EXPECT_EQ(info.tVersionDate.dwDay, 1u);
    EXPECT_EQ(info.tVersionDate.dwMonth, 2u);
    EXPECT_EQ(info.tVersionDate.dwYear, 2024u);
    EXPECT_EQ(info.qwFlags, KT_HOUSE_KIND_DATA_SET | KT_HOUSE_INFO_HAS_ADS);

    EXPECT_STREQ(details.sDataId, "GBR");
    EXPECT_EQ(std::string(details.sDirectory), prog_.Join("gbr"));
    EXPECT_STREQ(details.sFileName, "gbr");
    EXPECT_STREQ(details.sAdsFiles, "gbrads");
    EXPECT_STREQ(details.sOverlayFiles, "");
    // Only the other additional data set whose file opens is named.
    EXPECT_STREQ(details.sOtherAds, "gbrone");
    EXPECT_STREQ(details.sExternalModule, "USPS");
}

TEST_F(HouseDescribeInfo, NamesFollowTheLanguageOfTheProcess) {
    struct Case {
        uint32_t language;
        std::string keys;
        const char *name;
    };
    // The keys are tried from CountryName to Name, each with the three-digit language prefix
    // first. Language 33 finds no 033 key, so it takes the plain CountryName and passes over both
    // 044CountryName and Name. With no key at all the name stays empty and the call still
    // succeeds.
    const Case cases[] = {
        {44, "CountryName=Country\n044CountryName=British Country\nName=Plain\n", "British Country"},
        {33, "CountryName=Country\n044CountryName=British Country\nName=Plain\n", "Country"},
        {44, "Name=Plain\n044Name=Named in 044\n", "Named in 044"},
        {44, "Name=Plain\n", "Plain"},
        {44, "", ""},
    };
    // The language is a global of the process, so it is put back after the loop. The checks inside
    // the loop are EXPECT and not ASSERT, because a failing ASSERT would return before the value
    // is restored.
    const uint32_t savedLanguage = gwLanguageCode;
    for (const Case &c : cases) {
        DataFileBlock block;
        block.keys = c.keys;
        // Each round writes under the same name gbr, so the description must come from the block
        // just written and not from an earlier round.
        WriteDataSet(prog_.path(), "gbr", block);
        gwLanguageCode = c.language;
        DataSetInfo info{};
        EXPECT_EQ(InfoA("GBR,x,gbr", 1, &info), KT_OK);
        EXPECT_STREQ(info.sName, c.name) << c.keys;
    }
    gwLanguageCode = savedLanguage;
}

TEST_F(HouseDescribeInfo, OverlayFilesDefaultByDataId) {
    struct Case {
        const char *dataId;
        const char *keys;
        const char *overlays;
    };
    // The lower-case usa shows that the id is matched without regard to case, and FRA that an id
    // may have no default. In the last row OVFiles replaces the default list: the result is ausown
    // alone, not ausown added to the six AUS names.
    const Case cases[] = {
        {"AUS", "", "ausbsp,ausccd,ausgcd,ausghs,ausmos,ausrel"},
        {"usa", "", "usatgr"},
        {"ESP", "", "espiec,esppzm,espscc"},
        {"SGF", "", "sgfbld"},
        {"FRA", "", ""},
        {"AUS", "OVFiles=ausown\n", "ausown"},
    };
    for (const Case &c : cases) {
        DataFileBlock block;
        block.section = c.dataId;
        block.keys = c.keys;
        WriteDataSet(prog_.path(), "set", block);
        DataSetInfo info{};
        DataFileDetails details{};
        const std::string entry = std::string(c.dataId) + ",x,set";
        EXPECT_EQ(InfoA(entry.c_str(), 1, &info, &details), KT_OK);
        EXPECT_STREQ(details.sOverlayFiles, c.overlays) << c.dataId;
        // Without ADSFiles there is no additional data set flag.
        EXPECT_EQ(info.qwFlags, KT_HOUSE_KIND_DATA_SET);
        // CountryCode defaults to the data id.
        EXPECT_STREQ(info.sCountryCode, c.dataId);
    }
}

TEST_F(HouseDescribeInfo, OtherAdsKeepsOnlyFilesOfTheSameDate) {
    DataFileBlock block;
    // Five entries are cut down to two: gbrold has another date, the fourth entry is empty and
    // gbrmissing has no file. The survivors keep their order and are joined without gaps.
    block.keys = "OtherADS=gbrone,gbrold,gbrtwo,,gbrmissing\n";
    WriteDataSet(prog_.path(), "gbr", block);
    // Left at the block's default date, which the tree file above uses too, so both files written
    // from it count as belonging to the data set.
    DataFileBlock same;
    WriteDataFile(prog_.path(), "gbrone.ads", same);
    WriteDataFile(prog_.path(), "gbrtwo.ads", same);
    DataFileBlock older;
    older.date = "01/01/2020";
    WriteDataFile(prog_.path(), "gbrold.ads", older);
    DataSetInfo info{};
    DataFileDetails details{};
    ASSERT_EQ(InfoA("GBR,x,gbr", 1, &info, &details), KT_OK);
    EXPECT_STREQ(details.sOtherAds, "gbrone,gbrtwo");
}

TEST_F(HouseDescribeInfo, VersionOnlyLeavesTheRestEmpty) {
    WriteDataSet(prog_.path(), "gbr", FullBlock());
    DataSetInfo info{};
    ASSERT_EQ(InfoA("GBR,x,gbr", 3, &info), KT_OK);
    EXPECT_EQ(std::string(info.sVersion), VersionOfDate("01/02/2024"));
    // The block does have an ADSFiles key, yet the flag for additional data sets is absent: this
    // form does not report on the block's keys.
    EXPECT_EQ(info.qwFlags, KT_HOUSE_KIND_DATA_SET);
    EXPECT_STREQ(info.sDataId, "");
    EXPECT_STREQ(info.sName, "");
    EXPECT_STREQ(info.sCopyright, "");
    EXPECT_STREQ(info.sSpecFile, "");
    EXPECT_STREQ(info.sDataPath, "");
}

TEST_F(HouseDescribeInfo, MissingOrInvalidTreeFileFailsWithTheReferencesId) {
    DataFileBlock undated;
    undated.date = "";
    WriteDataFile(prog_.path(), "bad.dts", undated);
    struct Case {
        const char *reference;
        StatusCode status;
        const char *dataId;
    };
    // A missing file and a missing directory give different codes. The last reference has no
    // commas, so the whole text serves as the id and is cut to seven characters, ABCDEFGHIJ
    // becoming ABCDEFG.
    const Case cases[] = {
        {"GBR,x,nothere", KT_ERR_FILE_NOT_FOUND, "GBR"},
        {"GBR,x,none/gbr", KT_ERR_NO_DIRECTORY, "GBR"},
        {"FRA,x,bad", KT_ERR_DATA_DATE, "FRA"},
        {"ABCDEFGHIJ", KT_ERR_FILE_NOT_FOUND, "ABCDEFG"},
    };
    for (const Case &c : cases) {
        // A fresh structure for each case, so the id checked below must have been filled in by the
        // failing call itself.
        DataSetInfo info{};
        EXPECT_EQ(InfoA(c.reference, 1, &info), c.status) << c.reference;
        EXPECT_STREQ(info.sDataId, c.dataId) << c.reference;
    }
}

TEST_F(HouseDescribeInfo, DescribingIntoTheInstanceKeepsItsDataSet) {
    WriteDataSet(prog_.path(), "gbr", FullBlock());
    // The server file has to exist before NewInstance, as an instance cannot be made without it.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,x,gbr\n");
    HouseInstance *instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    DataSetInfo info{};
    DataFileDetails details{};
    ASSERT_EQ(InfoA("GBR,x,gbr", 0, &info, &details, 11, instance), KT_OK);
    EXPECT_STREQ(info.sName, "British Country");
    EXPECT_NE(instance->ptDataSet, nullptr);
    EXPECT_STREQ(instance->tInfo.sName, "British Country");
    // Compares the whole structures, including the bytes behind the end of each text, so the
    // caller's copy and the instance's must agree byte for byte.
    EXPECT_EQ(std::memcmp(&details, &instance->tDetails, sizeof details), 0);

    // Without an instance there is nothing to describe into.
    EXPECT_EQ(InfoA("GBR,x,gbr", 0, &info), KT_ERR_HOUSE_NO_INSTANCE);
}

}  // namespace
}  // namespace kt::test
