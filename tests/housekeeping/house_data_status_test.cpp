// The data-set cache: status lines of installed entries, the check of a
// data set's files and additional data set files, cache keys, and when a
// cached entry is checked again.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;

uint64_t g_now = 1000;
uint64_t FakeTicks() { return g_now; }

class HouseDataStatus : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,One,gbr/gbr\n");
        instance_ = NewInstance();
        ASSERT_NE(instance_, nullptr);
        block_.keys = "CountryName=Britain\n";
        WriteDataSet(prog_.path(), "gbr/gbr", block_);
    }

    struct Status {
        StatusCode status;
        std::string line;
        uint64_t key;
        uint64_t flags;
    };
    Status Get(const char *entry, uint64_t flags = 0) {
        Status result{0, "", 77, 77};
        char line[600] = "unwritten";
        result.status = GetDataSetInfo(instance_, entry, line, sizeof line, &result.key, flags, &result.flags);
        result.line = line;
        return result;
    }
    std::string Version() const {
        DataSetInfo info{};
        HouseRequest request = Request(KT_HOUSE_DATA_SET_INFO_A, 6, {F("GBR,One,gbr/gbr"), 3, F(&info)});
        KTHouseAccess(&request);
        return info.sVersion;
    }
    static std::string Failure(StatusCode status, const std::string &file = "") {
        std::string text = KTErrMsg(status);
        return file.empty() ? text : text + " (" + file + ")";
    }

    HouseInstance *instance_ = nullptr;
    DataFileBlock block_;
};

TEST_F(HouseDataStatus, ShortAndLongStatusLinesOfAGoodDataSet) {
    const Status first = Get("GBR,One,gbr/gbr");
    EXPECT_EQ(first.status, KT_OK);
    EXPECT_EQ(first.line, "Britain\t" + Version() + "\t\t" + prog_.Join("gbr/gbr"));
    EXPECT_EQ(first.key, 0x1884Cu);
    EXPECT_EQ(first.flags, 0u);

    // Checked now: the long form and a new generation of key.
    const Status now = Get("GBR,One,gbr/gbr", kCheckNow);
    EXPECT_EQ(now.line, "GBR,Britain," + Version() + ",:,(c) Mapping One");
    EXPECT_EQ(now.key, 0x2884Cu);
    // Taken from the cache: the same key.
    EXPECT_EQ(Get("GBR,One,gbr/gbr").key, 0x2884Cu);
    EXPECT_NE(FindCacheEntry(0x2884C), nullptr);
    EXPECT_EQ(FindCacheEntry(0x1884C), nullptr);
}

TEST_F(HouseDataStatus, EveryNewEntryTakesTheNextGeneration) {
    DataFileBlock france;
    france.section = "FRA";
    WriteDataSet(prog_.path(), "fra", france);
    EXPECT_EQ(Get("GBR,One,gbr/gbr").key, 0x1884Cu);
    EXPECT_EQ(Get("GBR,Two,gbr/gbr").key, 0x2884Cu);
    EXPECT_EQ(Get("FRA,x,fra").key, 0x30000u + DataIdHash("FRA"));
}

TEST_F(HouseDataStatus, EntriesOfAnotherFormGetTheWrongFormText) {
    for (const char *entry : {"GBRX,a,gbr", "GBR,nodirectory", "GB,a,b", ""}) {
        const Status status = Get(entry);
        EXPECT_EQ(status.status, KT_OK) << entry;
        EXPECT_EQ(status.line, "Not an installed data entry") << entry;
        EXPECT_EQ(status.key, 77u) << entry;
        EXPECT_EQ(status.flags, 77u) << entry;
    }
    EXPECT_EQ(FindCacheEntry(0x1884C), nullptr);
}

TEST_F(HouseDataStatus, FailedFilesAreNamedInTheStatusLine) {
    ASSERT_EQ(std::remove(prog_.Join("gbr/gbr.mvx").c_str()), 0);
    const Status missingIndex = Get("GBR,One,gbr/gbr");
    EXPECT_EQ(missingIndex.line, "Britain\t" + Version() + "\t" + Failure(KT_ERR_FILE_NOT_FOUND, "gbr.mvx") + "\t" +
                                     prog_.Join("gbr/gbr"));
    EXPECT_EQ(missingIndex.flags, 0u);

    // A data set that cannot be described shows its data id as its name.
    const Status missingTree = Get("FRA,x,none");
    EXPECT_EQ(missingTree.status, KT_OK);
    EXPECT_EQ(missingTree.line, "FRA\t\t" + Failure(KT_ERR_FILE_NOT_FOUND) + "\t");
    const Status longForm = Get("FRA,x,none", kCheckNow);
    EXPECT_EQ(longForm.line, "FRA,FRA,," + Failure(KT_ERR_FILE_NOT_FOUND) + ":,");
}

TEST_F(HouseDataStatus, AdditionalDataSetFilesAreCheckedInThreePasses) {
    DataFileBlock ads;
    WriteDataSet(prog_.path(), "gbr/gbra1", ads);  // ads as dts, tpx and mvx
    WriteDataFile(prog_.path(), "gbr/gbra1.ads", ads);
    WriteDataFile(prog_.path(), "gbr/gbra3.ads", ads);  // its tpx and mvx are missing
    DataFileBlock older;
    older.date = "01/01/2020";
    WriteDataFile(prog_.path(), "gbr/gbra4.ads", ads);
    WriteDataFile(prog_.path(), "gbr/gbra4.tpx", older);
    WriteDataFile(prog_.path(), "gbr/gbra5.ads", older);

    struct Case {
        const char *adsFiles;
        std::string status;
        uint64_t flags;
    };
    const Case cases[] = {
        {"gbra1,gbra3", "", 0},
        // A missing ads file ends the check and sets flag bit 0.
        {"gbra1,gbra2,gbra3", Failure(KT_ERR_FILE_NOT_FOUND, "gbra2.ads"), kEntryAdsMissing},
        // A later pass finds a file of another Date.
        {"gbra4", Failure(KT_ERR_DATA_DATE, "gbra4.tpx"), 0},
        // In the first pass a failing file is not forgotten when a later
        // name opens.
        {"gbra5,gbra1", Failure(KT_ERR_DATA_DATE, "gbra5.ads"), 0},
        {"gbra5,gbra2", Failure(KT_ERR_FILE_NOT_FOUND, "gbra2.ads"), kEntryAdsMissing},
    };
    for (const Case &c : cases) {
        block_.keys = std::string("CountryName=Britain\nADSFiles=") + c.adsFiles + "\n";
        WriteDataFile(prog_.path(), "gbr/gbr.dts", block_);
        const Status status = Get("GBR,One,gbr/gbr", kCheckNow);
        EXPECT_EQ(status.line, "GBR,Britain," + Version() + "," + c.status + ":,(c) Mapping One") << c.adsFiles;
        EXPECT_EQ(status.flags, c.flags) << c.adsFiles;
    }
}

TEST_F(HouseDataStatus, CachedEntryIsCheckedAgainAfterTwelveHoursOrAChange) {
    SetDataSetCacheTickSource(&FakeTicks);
    g_now = 1000;
    // The cache records the tree file in the data directory.
    ASSERT_EQ(Get("GBR,One,gbr/gbr").key, 0x1884Cu);
    g_now = 1000 + kRecheckInterval;
    EXPECT_EQ(Get("GBR,One,gbr/gbr").key, 0x1884Cu);
    g_now = 1000 + kRecheckInterval + 1;
    EXPECT_EQ(Get("GBR,One,gbr/gbr").key, 0x2884Cu);

    // A new modification time of the tree file.
    const timeval past[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimes(prog_.Join("gbr/gbr.dts").c_str(), past), 0);
    EXPECT_EQ(Get("GBR,One,gbr/gbr").key, 0x3884Cu);
    EXPECT_EQ(Get("GBR,One,gbr/gbr").key, 0x3884Cu);

    // A tree file that has gone counts as changed.
    ASSERT_EQ(std::remove(prog_.Join("gbr/gbr.dts").c_str()), 0);
    const Status gone = Get("GBR,One,gbr/gbr");
    EXPECT_EQ(gone.key, 0x4884Cu);
    EXPECT_NE(gone.line.find(Failure(KT_ERR_FILE_NOT_FOUND)), std::string::npos);
}

}  // namespace
}  // namespace kt::test
