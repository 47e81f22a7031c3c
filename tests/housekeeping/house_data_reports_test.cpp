// The report lists of the data management: current data, new and previous
// data that would change the installation, and data not in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;

// Holds one reported value as a copy, so that tests can still compare it after Run has freed the
// ACCVal it came from.
struct Reported {
    std::string line;
    uint64_t id;
    uint32_t attributes;
};

// Each test writes a server configuration, runs a report through Run and compares the result with
// what the data-set cache says about the same entries. New, Rollback, Unused and Current bring the
// report functions to one signature for that.
class HouseDataReports : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        for (const char *base : {"gbr1", "gbr2", "fra", "deu"}) {
            DataFileBlock block;
            // The section is the base name's first three letters in upper case, so gbr1 and gbr2
            // both become GBR and share a data id.
            block.section = std::string(base, 3);
            for (char &c : block.section) c = static_cast<char>(c - 'a' + 'A');
            // The country name keeps the full base name, which tells the status lines of gbr1 and
            // gbr2 apart.
            block.keys = "CountryName=" + std::string(base) + " name\n";
            WriteDataSet(prog_.path(), base, block);
        }
    }

    // Runs a report and takes its values apart (freeing them).
    template <typename Report>
    std::vector<Reported> Run(Report report, StatusCode *status = nullptr) {
        // Both outputs start with values that a report must overwrite, even when it fails. A count
        // left at 99 would send the loop below to address 1.
        uint64_t count = 99;
        ACCVal *values = reinterpret_cast<ACCVal *>(0x1);
        const StatusCode result = report(&count, &values);
        if (status != nullptr) *status = result;
        std::vector<Reported> reported;
        if (count == 0) {
            EXPECT_EQ(values, nullptr);
        }
        for (uint64_t i = 0; i < count; ++i) {
            EXPECT_EQ(values[i].dwType, KT_ACCVAL_STRING);
            // The text has to be copied before ACCVal_Clear. The array itself is freed after the
            // loop, and not for a count of 0, where the pointer must be null.
            reported.push_back({values[i].u.psString, values[i].qwId, values[i].dwAttributes});
            ACCVal_Clear(&values[i]);
        }
        if (count != 0) KTFreeFixed(values);
        return reported;
    }

    // The short status line and key of an entry, from the cache.
    Reported Expected(const char *entry, uint32_t attributes) {
        // A new check of an entry gives it a new key, so the ids match only while the report and
        // this lookup meet the same cache entry.
        HouseInstance *instance = NewInstance();
        char line[600] = "";
        uint64_t key = 0;
        GetDataSetInfo(instance, entry, line, sizeof line, &key, 0, nullptr);
        return {line, key, attributes};
    }
    static void ExpectReported(const std::vector<Reported> &actual, const std::vector<Reported> &expected) {
        // A fatal assertion needs a function returning void. It leaves this helper before the loop
        // could index past the shorter list.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].line, expected[i].line);
            EXPECT_EQ(actual[i].id, expected[i].id);
            EXPECT_EQ(actual[i].attributes, expected[i].attributes);
        }
    }

    static auto New() {
        return [](uint64_t *count, ACCVal **values) { return CompareNewUpdateKeys(nullptr, count, values); };
    }
    static auto Rollback() {
        return [](uint64_t *count, ACCVal **values) { return CompareRollbackUpdateKeys(nullptr, count, values); };
    }
    static auto Unused() {
        return [](uint64_t *count, ACCVal **values) { return ReadUnusedDataDetails(nullptr, count, values); };
    }
    static auto Current() {
        return [](uint64_t *count, ACCVal **values) { return ReadCurrentDataDirs(count, values); };
    }
};

TEST_F(HouseDataReports, NewDataEqualToTheInstalledDataReportsNothing) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,x,fra\n"
                   "NewInstalledCountries=GBR,a,gbr1\n+FRA,x,fra\n");
    StatusCode status = -1;
    EXPECT_TRUE(Run(New(), &status).empty());
    EXPECT_EQ(status, KT_OK);
    // No list at all reports nothing either.
    EXPECT_TRUE(Run(Rollback(), &status).empty());
    EXPECT_EQ(status, KT_OK);
}

// New data: GBR,b differs from GBR,a, the first GBR entry, and is reported although it stands
// second in the installed list; FRA,x is equal and left out; DEU has no installed entry and is
// reported.
TEST_F(HouseDataReports, NewAndPreviousDataAreComparedByDataId) {
    // The first installed entry of a data id decides.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+GBR,b,gbr2\n+FRA,x,fra\n"
                   "NewInstalledCountries=GBR,b,gbr2\n+FRA,x,fra\n+DEU,x,deu\n"
                   "PreviousInstalledCountries=GBR,a,gbr1\n+FRA,y,fra\n");
    const std::vector<Reported> reportedNew = Run(New());
    ExpectReported(reportedNew,
                   {Expected("GBR,b,gbr2", KT_ACCVAL_READONLY), Expected("DEU,x,deu", KT_ACCVAL_READONLY)});
    EXPECT_NE(reportedNew[0].line.find("gbr2 name"), std::string::npos);
    // FRA,y,fra names the same files as the installed FRA,x,fra. The differing middle field is
    // enough to report it.
    ExpectReported(Run(Rollback()), {Expected("FRA,y,fra", KT_ACCVAL_READONLY)});
}

// Here the data id plays no part: GBR,b and FRA,y are reported although other entries of GBR and
// FRA are installed. These values are also marked deletable, unlike those of the other reports.
TEST_F(HouseDataReports, UnusedDataIsEveryEntryNotInstalledAsAWhole) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,x,fra\n"
                   "AllInstalledCountries=GBR,a,gbr1\n+GBR,b,gbr2\n+FRA,y,fra\n+FRA,x,fra\n");
    ExpectReported(Run(Unused()), {Expected("GBR,b,gbr2", KT_ACCVAL_READONLY | KT_ACCVAL_DELETABLE),
                                   Expected("FRA,y,fra", KT_ACCVAL_READONLY | KT_ACCVAL_DELETABLE)});
}

// A malformed entry still yields a value, with a fixed text and id 0, so the values stay in step
// with the list.
TEST_F(HouseDataReports, CurrentDataHasOneValuePerInstalledEntry) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+not an entry\n+FRA,x,fra\n");
    const std::vector<Reported> current = Run(Current());
    ExpectReported(current, {Expected("GBR,a,gbr1", KT_ACCVAL_READONLY),
                             {"Not an installed data entry", 0, KT_ACCVAL_READONLY},
                             Expected("FRA,x,fra", KT_ACCVAL_READONLY)});
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the country name and a tab.
    EXPECT_EQ(current[0].line.rfind("gbr1 name\t", 0), 0u);
}

// No server configuration is written here. Run also checks that the failing reports set the count
// to 0 and the pointer to null.
TEST_F(HouseDataReports, WithoutServerConfigurationNothingIsReported) {
    StatusCode status = 0;
    EXPECT_TRUE(Run(Current(), &status).empty());
    EXPECT_EQ(status, KT_ERR_FILE_NOT_FOUND);
    status = 0;
    EXPECT_TRUE(Run(New(), &status).empty());
    EXPECT_EQ(status, KT_ERR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace kt::test
