// The order in which a country data key is looked for: the variation's
// section, the data id's, then the base country's; the caller's language,
// the country data's language, then no prefix; the version tags in their
// order, then the untagged name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdf_lookup_fixture.h"
#include "kt_countrydata.h"

namespace {

using kt::test::CdfLookupTest;
using kt::test::IniText;
using kt::test::Probing;

constexpr uint32_t kLanguages = KT_CDF_LOOKUP_LANGUAGES;
constexpr uint32_t kVersions = KT_CDF_LOOKUP_VERSIONS;
constexpr uint32_t kVariationOnly = KT_CDF_LOOKUP_VARIATION_ONLY;

class CdfLookupOrder : public CdfLookupTest {};

constexpr const char *kSections =
    "[GBR]\n"
    "CountryCode=UK\n"
    "Key=in GBR\n"
    "DataIdOnly=in GBR\n"
    "V5Mixed=tagged in GBR\n"
    "[GBR2]\n"
    "Key=in GBR2\n"
    "Mixed=plain in GBR2\n"
    "[UK]\n"
    "Key=in UK\n"
    "DataIdOnly=in UK\n"
    "BaseOnly=in UK\n";

TEST_P(CdfLookupOrder, SectionsVariationThenDataIdThenBase) {
    IniText cdf(kSections);
    const CountryData *second = Handle(cdf, "GBR", nullptr, 0, 2);
    const CountryData *first = Handle(cdf, "GBR");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    const struct {
        const CountryData *cd;
        const char *key;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {second, "Key", 0, "in GBR2"},
        {second, "DataIdOnly", 0, "in GBR"},
        {second, "BaseOnly", 0, "in UK"},
        {second, "Nowhere", 0, "-<none>"},
        {first, "Key", 0, "in GBR"},
        {first, "BaseOnly", 0, "in UK"},
        // Variation only: in variation 2 neither GBR nor the base ...
        {second, "Key", kVariationOnly, "in GBR2"},
        {second, "DataIdOnly", kVariationOnly, "-<none>"},
        {second, "BaseOnly", kVariationOnly, "-<none>"},
        // ... in variation 0 the data id but never the base.
        {first, "DataIdOnly", kVariationOnly, "in GBR"},
        {first, "BaseOnly", kVariationOnly, "-<none>"},
        // A plain key of the variation beats a tagged one of the data id.
        {second, "Mixed", kVersions, "plain in GBR2"},
        {first, "Mixed", kVersions, "tagged in GBR"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Get(c.cd, cdf, c.key, c.flags, "<none>"), c.expected) << c.key << " flags " << c.flags;
    }
}

TEST_P(CdfLookupOrder, BaseCountryIsTheDataIdWithoutCountryCode) {
    IniText cdf("[GBR]\nKey=in GBR\n[KTDefault]\nCountryCode=UK\n[UK]\nBaseOnly=in UK\n");
    const CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->sCountryCode, "GBR");
    EXPECT_EQ(Get(cd, cdf, "Key", 0), "in GBR");
    EXPECT_EQ(Get(cd, cdf, "BaseOnly", 0), "-");
}

// A text of the section GBR with the DataLanguage line and the keys given.
std::string GbrWith(const std::string &dataLanguage, const std::vector<std::string> &names) {
    std::string text = "[GBR]\n" + dataLanguage;
    for (const std::string &name : names) text += name + "=" + name + "\n";
    return text;
}

TEST_P(CdfLookupOrder, LanguagePrefixes) {
    const struct {
        const char *callerLanguage;
        uint64_t createFlags;
        uint32_t lookupFlags;
        const char *dataLanguage;
        std::vector<std::string> names;
        const char *expected;
    } cases[] = {
        {"033", 0, kLanguages, "", {"033Greeting", "044Greeting", "Greeting"}, "033Greeting"},
        {"033", 0, kLanguages, "", {"044Greeting", "Greeting"}, "044Greeting"},
        {"033", 0, kLanguages, "", {"Greeting"}, "Greeting"},
        // "001" and "044" name no language of the caller's own: dropped.
        {"001", 0, kLanguages, "", {"001Greeting", "Greeting"}, "Greeting"},
        {"001", 0, kLanguages, "", {"001Greeting", "044Greeting", "Greeting"}, "044Greeting"},
        // Without a language of the caller's the country data's own comes
        // before the plain name.
        {"044", 0, kLanguages, "", {"Greeting", "044Greeting"}, "044Greeting"},
        {nullptr, 0, kLanguages, "", {"Greeting", "044Greeting"}, "044Greeting"},
        // Creation flag 0x1 drops the caller's language.
        {"033", KT_CDF_CREATE_NO_CALLER_LANGUAGE, kLanguages, "", {"033Greeting", "044Greeting"}, "044Greeting"},
        {"033", KT_CDF_CREATE_NO_CALLER_LANGUAGE, kLanguages, "", {"033Greeting", "Greeting"}, "Greeting"},
        // Without lookup flag 1 no prefix is tried.
        {"033", 0, 0, "", {"033Greeting", "044Greeting", "Greeting"}, "Greeting"},
        // The country data's language, printed with three digits.
        {nullptr, 0, kLanguages, "DataLanguage=7\n", {"044Greeting", "007Greeting", "Greeting"}, "007Greeting"},
        {"033", 0, kLanguages, "DataLanguage=49\n", {"049Greeting", "033Greeting"}, "033Greeting"},
    };
    for (const auto &c : cases) {
        IniText cdf(GbrWith(c.dataLanguage, c.names));
        const CountryData *cd = Handle(cdf, "GBR", c.callerLanguage, c.createFlags);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(Get(cd, cdf, "Greeting", c.lookupFlags), c.expected)
            << (c.callerLanguage != nullptr ? c.callerLanguage : "none") << " " << cdf.Text();
    }
}

TEST_P(CdfLookupOrder, VersionTagsInTheirOrderBeforeTheUntaggedName) {
    const std::vector<std::string> tags = {"V470", "V435", "V5", "V420", "V450", "V410", "V403", "V401", "V4", "V3"};
    for (size_t first = 0; first < tags.size(); ++first) {
        std::vector<std::string> names = {"Rule"};
        for (size_t i = tags.size(); i-- > first;) names.push_back(tags[i] + "Rule");
        IniText cdf(GbrWith("", names));
        const CountryData *cd = Handle(cdf, "GBR");
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(Get(cd, cdf, "Rule", kVersions), tags[first] + "Rule");
        EXPECT_EQ(Get(cd, cdf, "Rule", 0), "Rule");
    }
}

TEST_P(CdfLookupOrder, TagsWithinEachPrefix) {
    IniText cdf(GbrWith("", {"044V5Key", "044Key", "V5Key", "Key", "044V435LongName"}));
    const CountryData *cd = Handle(cdf, "GBR", "033");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(Get(cd, cdf, "Key", kLanguages | kVersions), "044V5Key");
    EXPECT_EQ(Get(cd, cdf, "Key", kLanguages), "044Key");
    EXPECT_EQ(Get(cd, cdf, "Key", kVersions), "V5Key");
    EXPECT_EQ(Get(cd, cdf, "LongName", kLanguages | kVersions), "044V435LongName");
}

TEST_P(CdfLookupOrder, NamesAreCutTo39Characters) {
    const std::string fits(39, 'F');     // a key line the ini layer can match
    const std::string tooLong(40, 'T');  // one it never matches
    IniText cdf("[GBR]\n" + fits + "=fits\n" + tooLong + "=too long\n044" + std::string(36, 'P') + "=prefixed\n");
    const CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(Get(cd, cdf, (fits + "XYZ").c_str(), 0), "fits");
    EXPECT_EQ(Get(cd, cdf, tooLong.c_str(), 0), "-");
    // The prefix counts in the 39 characters.
    EXPECT_EQ(Get(cd, cdf, (std::string(36, 'P') + "QQ").c_str(), kLanguages), "prefixed");
}

INSTANTIATE_TEST_SUITE_P(Probing, CdfLookupOrder, ::testing::Values(Probing::kPlain, Probing::kIndexed),
                         kt::test::ProbingName);

}  // namespace
