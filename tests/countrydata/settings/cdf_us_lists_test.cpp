// The US lists as the US country data gives them: the capitalisation
// patterns with their elements, the state and county name lists and their
// lookups, the resources block handed out in place, and the lines the
// loader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/words/cdf_us.h"
#include "kt_cdf_us.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "support/cdf_fixture.h"

namespace cdf_us_lists_test {

using kt::test::IniText;

// The entries of a pattern list as "object.level.item:pattern" (any = *).
std::string UsPatterns(HLIST list) {
    std::string all;
    uint64_t count = 0;
    // The count starts at 0 and the status is not looked at, so a list for which nothing is stored
    // here gives the empty text. An empty result alone therefore does not tell an empty list from
    // a null one; tests that care compare the handle itself.
    KTListEntries(list, &count);
    for (uint64_t n = 0; n < count; ++n) {
        KTCDFCasePattern entry{};
        // A failed read returns a text that equals none of the expected ones, so the comparison in
        // the test fails and shows it.
        if (KTListGet(list, n, &entry) != KT_OK) return "<get failed>";
        // An open part prints as an asterisk, while 0 is a real index: S11 reads 3.0.0, but X
        // without digits reads 7.*.*.
        auto part = [](uint32_t value) { return value == KT_CDF_NONE ? std::string("*") : std::to_string(value); };
        if (!all.empty()) all += ' ';
        // Entries are joined in list order, so the expected strings check the order of the entries
        // as well as their content.
        all += part(entry.dwObject) + "." + part(entry.dwLevel) + "." + part(entry.dwItem) + ":" + entry.sPattern;
    }
    return all;
}

std::string UsTexts(HLIST list) {
    std::string all;
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t n = 0; n < count; ++n) {
        // The read is given no buffer size, so every record in these lists has to fit into 256
        // bytes with its terminator.
        char text[256];
        if (KTListGet(list, n, text) != KT_OK) return "<get failed>";
        // The records hold commas of their own, hence the vertical bar between them.
        all += std::string(all.empty() ? "" : "|") + text;
    }
    return all;
}

class CdfUsLists : public kt::test::CountryDataTest {};

// Each line starting with a plus sign adds an entry to the key above it. The digits of an element
// count from one and are stored from zero, so L21 becomes 6.1.0, and an element left out
// altogether leaves all three parts open.
TEST_F(CdfUsLists, KeysFillTheResourcesBlock) {
    IniText cdf(
        "[USA]\n"
        "USUpperAfter=Mac*\n+O'*\n"
        "USLowerAfter=\n+Ignored\n"                 // an empty value: the key gives nothing
        "USFirstAfter=Mc*\n"
        "V470USFirstAfter=Mc*\n+LongPattern*\n"     // the version-tagged key comes first
        "USLowerInMiddle=OF\n+THE\n"
        "USLowerAfterDigits=ST\n+ND\n+RD\n+TH\n"
        "USDependantCap=S11,Ne\n+L21,Abcdefghij\n+X,Zz\n+,Any\n"
        "USCountyList=NY,061,New York\n+NY,047,Kings\n"
        "USStateList=NY,New York\n+CA,California\n");
    CountryData *cd = Create(cdf, "USA");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::cdf::CreateUSResources(cd, cdf.get(), ""), KT_OK);

    KTCDFResources *block = nullptr;
    KTCDF_GetHandleToResources(cd, &block);
    ASSERT_EQ(block, &cd->tResources);
    EXPECT_EQ(UsPatterns(block->hUSUpperAfter), "*.*.*:Mac* *.*.*:O'*");
    EXPECT_EQ(UsPatterns(block->hUSLowerAfter), "");
    // Mc* appears once although both keys hold it: the version-tagged key is read instead of the
    // plain one, not in addition to it. LongPattern* is cut to the seven characters LongPat and so
    // loses its asterisk; Abcdefghij below is cut the same way.
    EXPECT_EQ(UsPatterns(block->hUSFirstAfter), "*.*.*:Mc* *.*.*:LongPat");
    EXPECT_EQ(UsPatterns(block->hUSLowerInMiddle), "*.*.*:OF *.*.*:THE");
    EXPECT_EQ(UsPatterns(block->hUSLowerAfterDigits), "*.*.*:ST *.*.*:ND *.*.*:RD *.*.*:TH");
    EXPECT_EQ(UsPatterns(block->hUSDependantCap), "3.0.0:Ne 6.1.0:Abcdefg 7.*.*:Zz *.*.*:Any");
    // County and state lines are stored whole, commas included; the fields are told apart only
    // when a name is looked up.
    EXPECT_EQ(UsTexts(block->hUSCounties), "NY,061,New York|NY,047,Kings");
    EXPECT_EQ(UsTexts(block->hUSStates), "NY,New York|CA,California");
    // The lists of other loaders stay as they were.
    EXPECT_EQ(block->hLieuDitDesc, nullptr);
    EXPECT_EQ(block->ptAFNORLayout, nullptr);
}

// The lists are laid out so that a wrong line comes before the right one. NYC has no comma and
// gives no name, and the first NY,047 has no name field, so the search for county 47 must go on to
// the later line with Kings.
TEST_F(CdfUsLists, StateAndCountyNames) {
    IniText cdf(
        "[USA]\n"
        "USStateList=NYC\n+NY,New York\n+CA,California\n+ny,Second New York\n"
        "USCountyList=NY,047\n+NY,061,New York\n+ny,47,Kings in lower case\n+NY,047,Kings\n+CA, 1,Alameda\n");
    CountryData *cd = Create(cdf, "USA");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::cdf::CreateUSResources(cd, cdf.get(), ""), KT_OK);

    const struct {
        const char *code, *name;
    } states[] = {{"ny", "New York"}, {"NY", "New York"}, {"Ca", "California"}, {"TX", "unchanged"},
                  {"NYC", "unchanged"}, {"", "unchanged"}};
    // State codes match in either letter case and the first match wins, so ny gives New York and
    // not the later Second New York. A code that is not found still answers KT_OK and leaves the
    // buffer as it was, so the preset text is the only sign of a miss.
    for (const auto &s : states) {
        char name[32] = "unchanged";
        EXPECT_EQ(KTCDF_GetUSStateName(cd, s.code, name, sizeof name), KT_OK);
        EXPECT_STREQ(name, s.name) << s.code;
    }
    char shortName[4] = "";
    EXPECT_EQ(KTCDF_GetUSStateName(cd, "CA", shortName, sizeof shortName), KT_OK);
    // Four bytes hold three characters and the terminator; the cut name is no error.
    EXPECT_STREQ(shortName, "Cal");

    const struct {
        const char *state;
        uint32_t number;
        const char *name;
    } counties[] = {{"NY", 47, "Kings"}, {"ny", 47, "Kings in lower case"}, {"NY", 61, "New York"},
                    {"CA", 1, "Alameda"}, {"Ny", 47, "unchanged"}, {"NY", 48, "unchanged"}};
    // Unlike state names, the state code of a county must match in its exact case: ny finds its
    // own line and Ny finds none. The number is compared by value, so 047, 47 and a 1 after a
    // blank all match.
    for (const auto &c : counties) {
        char name[32] = "unchanged";
        EXPECT_EQ(KTCDF_GetUSCountyName(cd, c.state, c.number, name, sizeof name), KT_OK);
        EXPECT_STREQ(name, c.name) << c.state << " " << c.number;
    }
}

TEST_F(CdfUsLists, HandleWithoutListsFindsNoName) {
    IniText cdf("[GBR]\n");
    CountryData *cd = Create(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    char name[16] = "unchanged";
    EXPECT_EQ(KTCDF_GetUSStateName(cd, "NY", name, sizeof name), KT_OK);
    EXPECT_EQ(KTCDF_GetUSCountyName(cd, "NY", 47, name, sizeof name), KT_OK);
    EXPECT_STREQ(name, "unchanged");
    KTCDFResources *block = nullptr;
    KTCDF_GetHandleToResources(cd, &block);
    EXPECT_EQ(block->hUSStates, nullptr);
    EXPECT_EQ(block->hUSDependantCap, nullptr);
}

// A USDependantCap line without a comma ends the loader with -3701; the
// lines before it stay, and the handle frees them.
TEST_F(CdfUsLists, DependantLineWithoutCommaIsRefused) {
    // In the first row the good line before the bad one is kept and L11,Ab after it is never
    // added; in the second the bad line comes first, so nothing is kept.
    const struct {
        const char *keys;
        const char *kept;
    } cases[] = {
        {"USDependantCap=S11,Ne\n+S11Ne\n+L11,Ab\n", "3.0.0:Ne"},
        {"USDependantCap=S11\n", ""},
    };
    for (const auto &c : cases) {
        IniText cdf(std::string("[USA]\nUSFirstAfter=Mc*\n") + c.keys + "USStateList=NY,New York\n");
        CountryData *cd = Create(cdf, "USA");
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(kt::cdf::CreateUSResources(cd, cdf.get(), ""), KT_ERR_CDF_SPECIAL_ABBREV) << c.keys;
        const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
        // Checked first because building a std::string from a null pointer is undefined.
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text).find("CDF: Invalid US dependant capitalisation"), std::string::npos) << text;
        EXPECT_EQ(UsPatterns(cd->tResources.hUSFirstAfter), "*.*.*:Mc*");
        EXPECT_EQ(UsPatterns(cd->tResources.hUSDependantCap), c.kept) << c.keys;
        EXPECT_EQ(cd->tResources.hUSStates, nullptr);   // not read after the failure
    }
}

// A present USDependantCap key with an empty value reads like the other
// pattern keys: an empty list, and the load goes on.
TEST_F(CdfUsLists, EmptyDependantValueGivesAnEmptyList) {
    IniText cdf("[USA]\nUSDependantCap=\nUSStateList=NY,New York\n");
    CountryData *cd = Create(cdf, "USA");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(kt::cdf::CreateUSResources(cd, cdf.get(), ""), KT_OK);
    // The handle is checked for null because UsPatterns gives only a text; a present key with no
    // value must still create its list.
    ASSERT_NE(cd->tResources.hUSDependantCap, nullptr);
    EXPECT_EQ(UsPatterns(cd->tResources.hUSDependantCap), "");
    char name[16] = "";
    EXPECT_EQ(KTCDF_GetUSStateName(cd, "NY", name, sizeof name), KT_OK);
    // The state list is filled here, whereas it stays null when a dependant line is refused.
    EXPECT_STREQ(name, "New York");
}

}  // namespace cdf_us_lists_test
