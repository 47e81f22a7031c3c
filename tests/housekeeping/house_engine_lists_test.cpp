// The lists that the engine hands out: matching file names (code 2), the
// file name of a data set (code 3) and the installed countries with their
// instance limits (code 4).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_house.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

// Gives each test an engine with one instance and wraps codes 2 and 4, whose results come back in
// the request's slots as a count followed by a list of texts. Tests that need other settings write
// the server file again after SetUp and expect the next request on the same instance to see them.
class HouseLists : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        SetApplicationSection("kttest");
        // The section alone is enough for the instance to be made. It holds no InstalledCountries,
        // which the test of the empty list relies on.
        WriteServerIni("[KTDefault]\n");
        instance_ = NewInstance();
        ASSERT_NE(instance_, nullptr);
    }

    // Code 2: the sorted names and the status.
    Texts Match(const char *spec, uint64_t flags, StatusCode *status = nullptr) {
        // The specification and flags go in through slots 0 and 1; the count comes back in slot 2
        // and the names in slot 3.
        HouseRequest request = Request(KT_HOUSE_MATCH_FILES, 5, {F(spec), flags}, instance_);
        const StatusCode result = Run(request);
        if (status != nullptr) *status = result;
        Texts names = TextsField(request, 2, 3);
        // Sorting keeps the expected values independent of the order in which the directory yields
        // its entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Code 4 with the given InstalledCountries and LimitWebInstances lines.
    HouseRequest Countries(uint32_t version) {
        // 11, 12 and 13 land in slots 3 to 5, the places of the limit arrays. They make it visible
        // whether a call wrote there: version 3 replaces them with 0 or an array, version 2 leaves
        // them as they are.
        HouseRequest request = Request(KT_HOUSE_COUNTRY_LIST, version, {F("044"), 0, 0, 11, 12, 13}, instance_);
        Run(request);
        return request;
    }
    static std::vector<int32_t> Limits(const HouseRequest &request, int field, size_t count) {
        // The slot holds the address of an array without a length, so the caller passes the number
        // of countries. A null slot gives an empty vector, which makes the comparison fail instead
        // of reading through a null pointer.
        const auto *values = reinterpret_cast<const int32_t *>(request.aSlot[field]);
        if (values == nullptr) return {};
        return std::vector<int32_t>(values, values + count);
    }

    HouseInstance *instance_ = nullptr;
};

TEST_F(HouseLists, MatchFilesRelativeToTheProgramDirectory) {
    prog_.MakeDir("data");
    prog_.WriteFile("data/gbr.dts", "x");
    prog_.WriteFile("data/gbr.tpx", "x");
    prog_.WriteFile("data/fra.dts", "x");
    // A directory whose name fits the pattern *.dts, so that only the flags can decide whether it
    // is listed.
    prog_.MakeDir("data/sub.dts");
    StatusCode status = 1;
    EXPECT_EQ(Match("data/*.dts", KT_DIRLIST_FILES, &status), (Texts{"fra.dts", "gbr.dts"}));
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(Match("data/*.dts", KT_DIRLIST_FILES | KT_DIRLIST_DIRS), (Texts{"fra.dts", "gbr.dts", "sub.dts"}));
    EXPECT_EQ(Match("data/*.dts", KT_DIRLIST_DIRS), Texts{"sub.dts"});
    EXPECT_EQ(Match("data/gbr.*", KT_DIRLIST_FILES), (Texts{"gbr.dts", "gbr.tpx"}));
    // An absolute specification.
    EXPECT_EQ(Match(prog_.Join("data/f*").c_str(), KT_DIRLIST_FILES), Texts{"fra.dts"});
    // Nothing matching, or no such directory: no names.
    EXPECT_EQ(Match("data/*.xyz", KT_DIRLIST_FILES, &status), Texts{});
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(Match("none/*", KT_DIRLIST_FILES), Texts{});
}

TEST_F(HouseLists, MatchFilesListsTheDrives) {
    // With 0x10000 among the flags the call lists drives, and no file specification is needed. The
    // answer is the single root directory.
    EXPECT_EQ(Match(nullptr, 0x10000 | KT_DRIVELIST_ROOT), Texts{"/"});
}

TEST_F(HouseLists, DataSpecNameJoinsDirectoryAndName) {
    prog_.MakeDir("data");
    // Only the directory exists, not a data set named gbr in it: the name is built from the
    // reference without the files being there. The result comes back in slot 1.
    HouseRequest request = Request(KT_HOUSE_DATA_SPEC_NAME, 5, {F("GBR,x,data/gbr"), 0}, instance_);
    EXPECT_EQ(Run(request), KT_OK);
    ASSERT_NE(TextField(request, 1), nullptr);
    EXPECT_EQ(std::string(TextField(request, 1)), prog_.Join("data/gbr"));
}

TEST_F(HouseLists, CountryListKeepsTheFirstEntryOfEachDataId) {
    // Lines that begin with + continue the key above them. GBR repeats gbr in another case, so Two
    // is dropped. The listed text is the id in capitals followed directly by the name, hence
    // GBROne.
    WriteServerIni("[KTDefault]\nInstalledCountries=gbr,One,gbr\n+GBR,Two,gbr2\n+FRA,x,fra\n");
    HouseRequest request = Countries(3);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(TextsField(request, 1, 2), (Texts{"GBROne", "FRAx"}));
    // No LimitWebInstances: no arrays.
    EXPECT_EQ(request.aSlot[3], 0u);
    EXPECT_EQ(request.aSlot[4], 0u);
    EXPECT_EQ(request.aSlot[5], 0u);
}

TEST_F(HouseLists, CountryListSkipsLinesOfOtherForms) {
    // The entries stand in the application's own section this time. Dropped are an id alone, an id
    // with nothing after the comma, fields parted by semicolons, and AUT,a. ESP,Spain shows that
    // the path may be missing, and che,s,che that a one-letter name is accepted when a path
    // follows.
    WriteServerIni("[kttest]\nInstalledCountries=DEU\n+DEU,\n+ITA;x;ita\n+ESP,Spain\n+che,s,che\n+AUT,a\n");
    HouseRequest request = Countries(3);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(TextsField(request, 1, 2), (Texts{"ESPSpain", "CHEs"}));
}

TEST_F(HouseLists, CountryListOfAFileWithoutTheKeyIsEmpty) {
    HouseRequest request = Countries(3);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(static_cast<uint32_t>(request.aSlot[1]), 0u);
    EXPECT_EQ(request.aSlot[3], 0u);
}

// A country's own line wins over the star rule wherever the star rule
// stands; the star rule gives the limits of the others. Each case has an
// engine and a server configuration file of its own.
class HouseListsStarRule : public HouseLists, public ::testing::WithParamInterface<const char *> {};

TEST_P(HouseListsStarRule, LimitsOfEachCountry) {
    WriteServerIni(std::string("[KTDefault]\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\n") + GetParam());
    HouseRequest request = Countries(3);
    EXPECT_EQ(request.iStatus, KT_OK);
    // The arrays run parallel to the country list: index 0 is GBR and index 1 is FRA. Each slot
    // holds one column of the limits, so the rows 1,2,3 and 7,8,9 come out as {1,7}, {2,8} and
    // {3,9}.
    EXPECT_EQ(Limits(request, 3, 2), (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(Limits(request, 4, 2), (std::vector<int32_t>{2, 8}));
    EXPECT_EQ(Limits(request, 5, 2), (std::vector<int32_t>{3, 9}));
}

INSTANTIATE_TEST_SUITE_P(StarRuleLastOrFirst, HouseListsStarRule,
                         ::testing::Values("LimitWebInstances=GBR,1,2,3\n+*,7,8,9\n",   // star rule last
                                           "LimitWebInstances=*,7,8,9\n+gbr,1,2,3\n"));  // star rule first

TEST_F(HouseLists, LimitsOfUnknownIdsAndOtherLinesAreSkipped) {
    // USA is not installed and junk has no fields, so neither line changes anything. The FRA line
    // shows that blanks around numbers are allowed and that hexadecimal is read, 0x20 giving 32.
    // GBR has neither a line of its own nor a star rule, so its limits are 0.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\n"
                   "LimitWebInstances=USA,4,5,6\n+junk\n+FRA, 10 ,0x20, 30\n");
    HouseRequest request = Countries(3);
    EXPECT_EQ(Limits(request, 3, 2), (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(Limits(request, 4, 2), (std::vector<int32_t>{0, 32}));
    EXPECT_EQ(Limits(request, 5, 2), (std::vector<int32_t>{0, 30}));
}

TEST_F(HouseLists, VersionTwoGivesNoArraysAndLeavesTheirPlaces) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\nLimitWebInstances=*,7,8,9\n");
    HouseRequest request = Countries(2);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(TextsField(request, 1, 2), Texts{"GBRa"});
    EXPECT_EQ(request.aSlot[3], 11u);
    EXPECT_EQ(request.aSlot[4], 12u);
    EXPECT_EQ(request.aSlot[5], 13u);
}

TEST_F(HouseLists, CountryListResultsLastUntilTheNextListingCall) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\nLimitWebInstances=*,7,8,9\n");
    HouseRequest first = Countries(3);
    ASSERT_EQ(first.iStatus, KT_OK);
    HouseInstance *other = NewInstance();
    ASSERT_NE(other, nullptr);
    // The second listing runs on another instance, and the first request's texts and limits are
    // read only after it. They must therefore belong to their own instance and not to storage
    // shared by the engine.
    HouseRequest elsewhere = Request(KT_HOUSE_COUNTRY_LIST, 3, {F("044")}, other);
    EXPECT_EQ(Run(elsewhere), KT_OK);
    EXPECT_EQ(TextsField(first, 1, 2), Texts{"GBRa"});
    EXPECT_EQ(Limits(first, 5, 1), std::vector<int32_t>{9});
}

TEST_F(HouseLists, CountryListNeedsTheServerFile) {
    // The file goes away after the instance was made, so the failure shows that the list is read
    // from the file at the time of the call. The count and the array slot are cleared even then,
    // the 11 placed by Countries being gone.
    ASSERT_EQ(std::remove(ServerIniPath().c_str()), 0);
    HouseRequest request = Countries(3);
    EXPECT_EQ(request.iStatus, KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(static_cast<uint32_t>(request.aSlot[1]), 0u);
    EXPECT_EQ(request.aSlot[3], 0u);
}

}  // namespace
}  // namespace kt::test
