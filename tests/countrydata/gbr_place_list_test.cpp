// The vendored lists of real British post towns, localities and street names
// that the realistic GBR data set is written from: the loader refuses a
// malformed line with its file and line number, and the lists hold what the
// writer relies on (every one-letter postcode area, towns whose names share
// words with other towns and with streets, one-word streets, real counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/datasets/gbr_place_list.h"
#include "support/temp_dir.h"

namespace {

using kt::test::GbrPlaceList;
using kt::test::LoadGbrPlaceList;
using kt::test::TempDir;

// A small set of valid lists; each bad case replaces one of them.
const char kTowns[] = "# post towns\nOLDHAM|LANCASHIRE|OL\nLONDON|LONDON|E\nLONDON|LONDON|EC\n";
const char kLocalities[] = "CHADDERTON|OLDHAM|OL\n";
const char kStreets[] = "HIGH STREET|2507\nBROADWAY|191\nQUEEN'S ROAD|238\n";

struct BadListCase {
    const char *label;
    const char *file;     // the list replaced
    const char *content;  // its text
    const char *where;    // expected start of the error
};

const BadListCase kBadLists[] = {
    {"two fields", "towns.txt", "# towns\nOLDHAM|LANCASHIRE\n", "towns.txt:2:"},
    {"four fields", "towns.txt", "OLDHAM|LANCASHIRE|OL|X\n", "towns.txt:1:"},
    {"lower-case town", "towns.txt", "OLDHAM|LANCASHIRE|OL\nLondon|LONDON|E\n", "towns.txt:2:"},
    {"empty county", "towns.txt", "OLDHAM||OL\n", "towns.txt:1:"},
    {"full stop in town", "towns.txt", "ST. ALBANS|HERTFORDSHIRE|AL\n", "towns.txt:1:"},
    {"blank before town", "towns.txt", " OLDHAM|LANCASHIRE|OL\n", "towns.txt:1:"},
    {"three-letter area", "towns.txt", "OLDHAM|LANCASHIRE|OLD\n", "towns.txt:1:"},
    {"district for area", "towns.txt", "LONDON|LONDON|E1\n", "towns.txt:1:"},
    {"empty area", "towns.txt", "OLDHAM|LANCASHIRE|\n", "towns.txt:1:"},
    {"town twice in an area", "towns.txt", "OLDHAM|LANCASHIRE|OL\n\nOLDHAM|GREATER MANCHESTER|OL\n", "towns.txt:3:"},
    {"locality of unknown town", "localities.txt", "CHURCH|ACCRINGTON|BB\n", "localities.txt:1:"},
    {"locality in another area", "localities.txt", "CHADDERTON|OLDHAM|M\n", "localities.txt:1:"},
    {"digit in locality", "localities.txt", "CHADDERTON 2|OLDHAM|OL\n", "localities.txt:1:"},
    {"count zero", "streets.txt", "HIGH STREET|0\n", "streets.txt:1:"},
    {"negative count", "streets.txt", "HIGH STREET|-3\n", "streets.txt:1:"},
    {"count with letters", "streets.txt", "HIGH STREET|25a\n", "streets.txt:1:"},
    {"count over 32 bits", "streets.txt", "HIGH STREET|4294967296\n", "streets.txt:1:"},
    {"empty count", "streets.txt", "HIGH STREET|\n", "streets.txt:1:"},
    {"abbreviation's full stop", "streets.txt", "HIGH ST.|12\n", "streets.txt:1:"},
    {"street twice", "streets.txt", "# names\nBROADWAY|191\nBROADWAY|5\n", "streets.txt:3:"},
    {"three fields", "streets.txt", "HIGH STREET|2507|E\n", "streets.txt:1:"},
};

TEST(GbrPlaceListLoad, ReadsValidListsSkippingComments) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.WriteFile("towns.txt", kTowns);
    dir.WriteFile("localities.txt", kLocalities);
    dir.WriteFile("streets.txt", kStreets);
    GbrPlaceList list;
    std::string error;
    ASSERT_TRUE(LoadGbrPlaceList(dir.path(), list, error)) << error;
    ASSERT_EQ(list.towns.size(), 3u);
    EXPECT_EQ(list.towns[2].postTown, "LONDON");
    EXPECT_EQ(list.towns[2].area, "EC");
    ASSERT_EQ(list.localities.size(), 1u);
    EXPECT_EQ(list.localities[0].postTown, "OLDHAM");
    ASSERT_EQ(list.streets.size(), 3u);
    EXPECT_EQ(list.streets[2].name, "QUEEN'S ROAD");
    EXPECT_EQ(list.streets[2].count, 238u);
}

TEST(GbrPlaceListLoad, RefusesAMalformedLineNamingFileAndLine) {
    for (const BadListCase &bad : kBadLists) {
        SCOPED_TRACE(bad.label);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        dir.WriteFile("towns.txt", kTowns);
        dir.WriteFile("localities.txt", kLocalities);
        dir.WriteFile("streets.txt", kStreets);
        dir.WriteFile(bad.file, bad.content);
        GbrPlaceList list;
        list.streets.push_back({"LEFT OVER", 1});
        std::string error;
        EXPECT_FALSE(LoadGbrPlaceList(dir.path(), list, error));
        EXPECT_EQ(error.rfind(bad.where, 0), 0u) << error;
        EXPECT_TRUE(list.towns.empty() && list.localities.empty() && list.streets.empty());
    }
}

TEST(GbrPlaceListLoad, RefusesAMissingList) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    dir.WriteFile("towns.txt", kTowns);
    dir.WriteFile("streets.txt", kStreets);
    GbrPlaceList list;
    std::string error;
    EXPECT_FALSE(LoadGbrPlaceList(dir.path(), list, error));
    EXPECT_NE(error.find("localities.txt"), std::string::npos) << error;
}

// The vendored lists, judged against public facts: the postcode areas of the
// United Kingdom, London's eight areas, real towns of one name and real
// towns named like streets.
class GbrPlaceListVendored : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadGbrPlaceList(kt::test::GbrPlacesDir(), list_, error)) << error;
    }
    bool HasTown(const std::string &name, const std::string &area) const {
        return std::any_of(list_.towns.begin(), list_.towns.end(),
                           [&](const auto &t) { return t.postTown == name && t.area == area; });
    }
    const kt::test::GbrStreetName *Street(const std::string &name) const {
        auto it = std::find_if(list_.streets.begin(), list_.streets.end(), [&](const auto &s) { return s.name == name; });
        return it == list_.streets.end() ? nullptr : &*it;
    }
    GbrPlaceList list_;
};

TEST_F(GbrPlaceListVendored, CoversThePostcodeAreasWithEnoughNames) {
    EXPECT_GE(list_.towns.size(), 400u);
    EXPECT_GE(list_.localities.size(), 20u);
    EXPECT_GE(list_.streets.size(), 130u);
    std::set<std::string> areas;
    for (const auto &town : list_.towns) areas.insert(town.area);
    // The 124 geographic postcode areas (BF, BX and GIR are not places).
    EXPECT_EQ(areas.size(), 124u);
    for (const char *area : {"B", "E", "G", "L", "M", "N", "S", "W", "EC", "WC", "NP", "BT", "ZE", "JE", "GY", "IM"})
        EXPECT_EQ(areas.count(area), 1u) << area;
    for (const char *area : {"E", "EC", "N", "NW", "SE", "SW", "W", "WC"}) EXPECT_TRUE(HasTown("LONDON", area)) << area;
    EXPECT_TRUE(HasTown("BIRMINGHAM", "B"));
    EXPECT_TRUE(HasTown("GLASGOW", "G"));
}

TEST_F(GbrPlaceListVendored, HoldsNamesThatShareWords) {
    // Towns of one name in several areas, and a town whose name begins with
    // another town's.
    for (const char *area : {"NP", "PO", "SA", "TF"}) EXPECT_TRUE(HasTown("NEWPORT", area)) << area;
    EXPECT_TRUE(HasTown("NEWPORT PAGNELL", "MK"));
    // Towns named like streets or street types.
    EXPECT_TRUE(HasTown("BROADWAY", "WR"));
    EXPECT_TRUE(HasTown("STREET", "BA"));
    EXPECT_TRUE(HasTown("BOW STREET", "SY"));
    EXPECT_NE(Street("BROADWAY"), nullptr);
    EXPECT_NE(Street("KINGSWAY"), nullptr);
    // A locality named like a post town elsewhere.
    EXPECT_TRUE(std::any_of(list_.localities.begin(), list_.localities.end(), [](const auto &l) {
        return l.name == "BLACKBURN" && l.postTown == "BATHGATE";
    }));
    EXPECT_TRUE(HasTown("BLACKBURN", "BB"));
}

TEST_F(GbrPlaceListVendored, StreetNamesHaveRealCounts) {
    size_t oneWord = 0, multiWord = 0;
    for (const auto &street : list_.streets) {
        EXPECT_GT(street.count, 0u) << street.name;
        (street.name.find(' ') == std::string::npos ? oneWord : multiWord)++;
    }
    EXPECT_GE(oneWord, 5u);
    EXPECT_GE(multiWord, 100u);
    // The two commonest names of the United Kingdom, in their order.
    const auto *high = Street("HIGH STREET");
    const auto *station = Street("STATION ROAD");
    ASSERT_NE(high, nullptr);
    ASSERT_NE(station, nullptr);
    EXPECT_GT(high->count, station->count);
    for (const auto &street : list_.streets) EXPECT_LE(street.count, high->count) << street.name;
}

}  // namespace
