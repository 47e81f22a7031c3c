// What a country data lookup gives: present but empty values, switches and
// numbers, explicit sections, defaults and cut texts, the continuation
// lines after a hit and after a miss, the inner steps and the environment's
// own key prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cdf_lookup_fixture.h"
#include "kt_countrydata.h"

namespace {

using kt::test::CdfLookupTest;
using kt::test::IniText;
using kt::test::Probing;

// Checks what a lookup hands back rather than which name wins: the found flag, the text or number,
// and the state left behind in the ini environment. Each parameterized test wraps a text in an
// IniText, makes a handle for GBR over it and reads through that same environment. Lookups and
// direct ini calls thus share the mode, the key prefix and the place of the last hit, so a test
// that changes the mode does so after making the handle. For texts, the return value is 1 for a
// key that is present and 0 when the default was used.
class CdfLookupValues : public CdfLookupTest {};

// Number stands in three sections as 31, 2 and 99, so its value tells which section was read.
// Local exists only with its 044 prefix, so finding it proves that a language prefix was applied.
constexpr const char *kText =
    "[GBR]\n"
    "Empty=\n"
    "Switch=Yes\n"
    "Number=0x1F, 12\n"
    "Long=1234567890123456789\n"
    "Blanks=ab   \n"
    "List=first\n"
    "+second\n"
    "+third\n"
    "044Local=local\n"
    "[GBR2]\n"
    "Number=2\n"
    "[Other]\n"
    "Key=in Other\n"
    "[KTDefault]\n"
    "Key=in KTDefault\n"
    "Number=99\n";

TEST_P(CdfLookupValues, SwitchesAndNumbers) {
    IniText cdf(kText);
    const CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    // A key that is present counts even when its value is empty.
    EXPECT_EQ(kt::cdf::GetCDFBool(cd, cdf.get(), nullptr, "Empty", 1, 0), 0);
    EXPECT_EQ(kt::cdf::GetCDFLong(cd, cdf.get(), nullptr, "Empty", 7, 0), 0);
    // Get shows a miss as "-" followed by the default, so the bare empty text here proves a hit.
    EXPECT_EQ(Get(cd, cdf, "Empty", 0, "default"), "");
    EXPECT_EQ(kt::cdf::GetCDFBool(cd, cdf.get(), nullptr, "Switch", 0, 0), 1);
    // The hexadecimal prefix is honoured and reading stops at the comma: "0x1F, 12" gives 31.
    EXPECT_EQ(kt::cdf::GetCDFLong(cd, cdf.get(), nullptr, "Number", 0, 0), 31);
    // Numbers are read from at most 15 characters.
    EXPECT_EQ(kt::cdf::GetCDFLong(cd, cdf.get(), nullptr, "Long", 0, 0), 123456789012345L);
    EXPECT_EQ(kt::cdf::GetCDFBool(cd, cdf.get(), nullptr, "Missing", 1, 0), 1);
    EXPECT_EQ(kt::cdf::GetCDFLong(cd, cdf.get(), nullptr, "Missing", -4, 0), -4);
    // The CDF environment has no "KTDefault" fallback after creation.
    EXPECT_EQ(kt::cdf::GetCDFLong(cd, cdf.get(), nullptr, "Key", -4, 0), -4);
}

TEST_P(CdfLookupValues, ExplicitSectionIsReadAsTheIniLayerReadsIt) {
    IniText cdf(kText);
    // Variation 2 would put GBR2 first, but an explicit section overrides that: Number asked for
    // in GBR must give the text of GBR, not the 2 of GBR2.
    CountryData *cd = Handle(cdf, "GBR", nullptr, 0, 2);
    ASSERT_NE(cd, nullptr);
    KTIniModeEx(cdf.get(), 0);  // with the fallback to "KTDefault" again
    for (const char *section : {"Other", "GBR", "GBR2", "Nowhere"}) {
        // Local is the telling key: the lookup is given the language flag, yet must miss in GBR
        // just as the plain ini read does, although 044Local is there.
        for (const char *key : {"Key", "Number", "Local", "Missing"}) {
            char expected[32];
            char actual[32];
            const int expectedFound = KTIniGetStrEx(cdf.get(), section, key, "dflt", expected, sizeof expected);
            const int found = KTCDF_GetCDFStr(cd, cdf.get(), section, key, "dflt", actual, sizeof actual,
                                              KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VERSIONS);
            EXPECT_EQ(found, expectedFound) << section << " " << key;
            EXPECT_STREQ(actual, expected) << section << " " << key;
        }
    }
}

TEST_P(CdfLookupValues, ContinuationLinesAfterAHitAndAfterAMiss) {
    IniText cdf(kText);
    const CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    char line[32];
    // With both flags set, prefixed and tagged names are probed before the plain List is found.
    // The walk below must go on from that hit, not from a failed probe.
    ASSERT_EQ(Get(cd, cdf, "List", KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VERSIONS), "first");
    ASSERT_EQ(KTIniGetNextEx(cdf.get(), line, sizeof line), 1);
    EXPECT_STREQ(line, "second");
    ASSERT_EQ(KTIniGetNextEx(cdf.get(), line, sizeof line), 1);
    EXPECT_STREQ(line, "third");
    // The line after "+third" is 044Local, which does not start with a plus sign, so the list ends
    // there.
    EXPECT_EQ(KTIniGetNextEx(cdf.get(), line, sizeof line), 0);

    // A miss ends the walk, also right after a hit with lines still to come.
    ASSERT_EQ(Get(cd, cdf, "List", 0), "first");
    ASSERT_EQ(Get(cd, cdf, "Missing", KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VERSIONS), "-");
    // The marker shows that a call returning 0 leaves the buffer as it was.
    std::strcpy(line, "kept");
    EXPECT_EQ(KTIniGetNextEx(cdf.get(), line, sizeof line), 0);
    EXPECT_STREQ(line, "kept");
}

TEST_P(CdfLookupValues, DefaultsAndCutTexts) {
    IniText cdf(kText);
    const CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    char small[4];
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc" and, below,
    // "first" to "fir". Cutting does not change the found flag.
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "Missing", "abcdef", small, sizeof small, 0), 0);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "List", "abcdef", small, sizeof small, 0), 1);
    EXPECT_STREQ(small, "fir");
    EXPECT_EQ(kt::cdf::GetCDFStrAnsi(cd, cdf.get(), nullptr, "Missing", "xyz", small, sizeof small, 0), 0);
    EXPECT_STREQ(small, "xyz");
    // A null default counts as an empty text.
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "Missing", nullptr, small, sizeof small, 0), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(Get(cd, cdf, "Blanks", 0), "ab");

    // The destination as its own default keeps its text on a miss.
    char buffer[16] = "kept";
    // The inner steps empty their buffer on a miss, as the next test shows. Probing straight into
    // the caller's buffer would therefore wipe a default that lies in it.
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "Missing", buffer, buffer, sizeof buffer,
                                 KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VERSIONS),
              0);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "Switch", buffer, buffer, sizeof buffer, 0), 1);
    EXPECT_STREQ(buffer, "Yes");
    // Nothing is written for size 0.
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "Switch", "d", buffer, 0, 0), 1);
    EXPECT_STREQ(buffer, "Yes");
}

TEST_P(CdfLookupValues, InnerStepsLeaveAnEmptyTextOnAMiss) {
    IniText cdf(kText);
    const CountryData *cd = Handle(cdf, "GBR", "033");
    ASSERT_NE(cd, nullptr);
    char buffer[16] = "before";
    // The caller's language 033 has no 033Local, so the country data's language 044 supplies the
    // hit.
    EXPECT_EQ(kt::cdf::GetCDFStrMultilingual(cd, cdf.get(), "GBR", "Local", buffer, sizeof buffer,
                                             KT_CDF_LOOKUP_LANGUAGES),
              1);
    EXPECT_STREQ(buffer, "local");
    // Without the language flag just the plain Local is tried, and the miss replaces the earlier
    // "local" with an empty text.
    EXPECT_EQ(kt::cdf::GetCDFStrMultilingual(cd, cdf.get(), "GBR", "Local", buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "before");
    // Here the prefix is an argument of its own, so 044Local is found even with flags 0.
    EXPECT_EQ(kt::cdf::GetCDFStrVersioned(cd, cdf.get(), "GBR", "044", "Local", buffer, sizeof buffer, 0), 1);
    EXPECT_STREQ(buffer, "local");
    // The inner step stays in the section it is given: a miss in GBR2 does not go on to GBR.
    EXPECT_EQ(kt::cdf::GetCDFStrVersioned(cd, cdf.get(), "GBR2", "044", "Local", buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_P(CdfLookupValues, EnvironmentKeyPrefixAppliesToEveryName) {
    IniText cdf("[GBR]\nPicklistLines=2\nLines=9\nPicklist044Width=40\nWidth=10\nOnlyPlain=plain\n");
    const CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    // The previous mode is kept so that it can be put back below, which takes KT_INI_PLAIN_KEY
    // away while the key prefix is still set.
    const uint32_t mode = KTIniModeEx(cdf.get(), KT_INI_NO_DEFAULT | KT_INI_EXACT_SECTIONS | KT_INI_PLAIN_KEY);
    KTIniKeyPrefixEx(cdf.get(), "Picklist");
    EXPECT_EQ(Get(cd, cdf, "Lines", 0), "2");
    // The environment's prefix goes in front of the language prefix: Picklist, 044 and Width make
    // Picklist044Width.
    EXPECT_EQ(Get(cd, cdf, "Width", KT_CDF_LOOKUP_LANGUAGES), "40");
    EXPECT_EQ(Get(cd, cdf, "OnlyPlain", 0), "plain");  // through KT_INI_PLAIN_KEY
    KTIniModeEx(cdf.get(), mode);
    EXPECT_EQ(Get(cd, cdf, "OnlyPlain", 0), "-");
    KTIniKeyPrefixEx(cdf.get(), nullptr);
    EXPECT_EQ(Get(cd, cdf, "OnlyPlain", 0), "plain");
}

class CdfLookupWithoutHandle : public kt::test::CountryDataTest {};

TEST_F(CdfLookupWithoutHandle, OnlyAnExplicitSectionIsRead) {
    IniText cdf(kText);
    char buffer[16];
    // With neither a handle nor a section there is nothing to name a section to search, so the
    // default comes back although Switch exists in GBR.
    EXPECT_EQ(KTCDF_GetCDFStr(nullptr, cdf.get(), nullptr, "Switch", "none", buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "none");
    EXPECT_EQ(KTCDF_GetCDFStr(nullptr, cdf.get(), "GBR", "Switch", "none", buffer, sizeof buffer, 0), 1);
    EXPECT_STREQ(buffer, "Yes");
}

// Runs every TEST_P above once with plain probing and once with the key index, against the same
// expectations, so the two ways must agree.
INSTANTIATE_TEST_SUITE_P(Probing, CdfLookupValues, ::testing::Values(Probing::kPlain, Probing::kIndexed),
                         kt::test::ProbingName);

}  // namespace
