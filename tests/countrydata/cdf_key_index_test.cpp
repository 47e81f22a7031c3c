// The key-name index: which lookups it rules out, what it cannot tell, and
// lookups over a synthetic country data of 600 keys that give the same
// through the index as without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_lookup.h"
#include "kt_countrydata.h"
#include "support/cdf_fixture.h"
#include "support/datasets/cdf_synthetic.h"

namespace {

using kt::cdf::MayHoldKey;
using kt::test::IniText;

class CdfKeyIndex : public kt::test::CountryDataTest {
protected:
    // The caller owns the index and passes it to DeleteKeyIndex. A failed build is reported
    // without stopping the test, so callers that depend on the index check it for null.
    kt::cdf::KeyIndex *Index(IniText &cdf) {
        kt::cdf::KeyIndex *index = nullptr;
        EXPECT_EQ(kt::cdf::BuildKeyIndex(cdf.get(), &index), KT_OK);
        return index;
    }
};

// The answers are not symmetric: false means that no key line has the name and the lookup can be
// skipped, while true only means that the text has to be searched. A wrong false would lose a
// value; a wrong true costs only time.
TEST_F(CdfKeyIndex, RulesOutOnlyNamesThatNoKeyLineHolds) {
    // What stands before the first "=" of a line counts as its name, even in a continuation line
    // or a section header: "[B=C]" is entered as "[B". Names of up to 39 characters are entered;
    // the one with 40 is not.
    IniText cdf("Preamble=1\n[A]\nStreet=1\n+Cont=inued\n=empty name\n[B=C]\n\xE9t\xE9=summer\n" +
                std::string(39, 'L') + "=fits\n" + std::string(40, 'X') + "=never\n");
    kt::cdf::KeyIndex *index = Index(cdf);
    ASSERT_NE(index, nullptr);
    // Case is ignored, for the accented letters \xE9 and \xC9 too. The last name is cut to its
    // first 39 characters before comparing, and so matches the line of 39 L.
    for (const std::string &name : {std::string("Street"), std::string("STREET"), std::string("Preamble"),
                                    std::string("+Cont"), std::string(""), std::string("[B"),
                                    std::string("\xC9T\xC9"), std::string(39, 'l') + "cut away"}) {
        EXPECT_TRUE(MayHoldKey(index, cdf.get(), name.c_str())) << name;
    }
    // Names are compared whole, so neither a shorter nor a longer form of "Street" matches, and
    // "Cont" fails without its plus sign. Forty X are cut to 39, and no entry of that name exists
    // because the line was left out.
    for (const std::string &name : {std::string("Stree"), std::string("Streets"), std::string("Cont"),
                                    std::string(40, 'X'), std::string("ete")}) {
        EXPECT_FALSE(MayHoldKey(index, cdf.get(), name.c_str())) << name;
    }
    EXPECT_FALSE(MayHoldKey(index, cdf.get(), nullptr));
    kt::cdf::DeleteKeyIndex(index);
}

TEST_F(CdfKeyIndex, FollowsTheEnvironmentsKeyPrefixAndMode) {
    IniText cdf("[A]\nPicklistLines=1\nWidth=2\n");
    // The index is built once, before prefix and mode change, so MayHoldKey has to take both from
    // the environment at each call.
    kt::cdf::KeyIndex *index = Index(cdf);
    KTIniKeyPrefixEx(cdf.get(), "Picklist");
    // With the prefix set, "Lines" is looked for as "PicklistLines", which exists, and "Width" as
    // "PicklistWidth", which does not.
    EXPECT_TRUE(MayHoldKey(index, cdf.get(), "Lines"));
    EXPECT_FALSE(MayHoldKey(index, cdf.get(), "Width"));
    // In this mode the name without the prefix counts too, so "Width" can no longer be ruled out.
    KTIniModeEx(cdf.get(), KT_INI_PLAIN_KEY);
    EXPECT_TRUE(MayHoldKey(index, cdf.get(), "Width"));
    // Without a prefix "Lines" stands for itself, and no line has that name.
    KTIniKeyPrefixEx(cdf.get(), nullptr);
    EXPECT_FALSE(MayHoldKey(index, cdf.get(), "Lines"));
    kt::cdf::DeleteKeyIndex(index);
}

TEST_F(CdfKeyIndex, CannotTellForAnotherEnvironmentOrAChangedText) {
    IniText cdf("[A]\nStreet=1\n");
    IniText other("[A]\nPlace=1\n");
    kt::cdf::KeyIndex *index = Index(cdf);
    EXPECT_FALSE(MayHoldKey(index, cdf.get(), "Place"));
    // The index describes only the environment it was built from. For another one it has to answer
    // true, and here that other text does hold the key.
    EXPECT_TRUE(MayHoldKey(index, other.get(), "Place"));
    ASSERT_EQ(KTIniSetStrEx(cdf.get(), "A", "Place", "2"), KT_OK);
    // The same name was ruled out above. Once the text has changed the index no longer speaks for
    // it, so the answer turns to true.
    EXPECT_TRUE(MayHoldKey(index, cdf.get(), "Place"));
    kt::cdf::DeleteKeyIndex(index);
    EXPECT_EQ(kt::cdf::DeleteKeyIndex(nullptr), nullptr);
}

TEST_F(CdfKeyIndex, ALookupOfAKeyAddedAfterIndexingStillFindsIt) {
    IniText cdf("[GBR]\nStreet=1\n");
    CountryData *cd = Create(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    // The index is attached before "Place" is written. If the lookup still trusted it, the new key
    // would be taken as missing and the empty default returned.
    ASSERT_EQ(kt::cdf::BuildKeyIndex(cdf.get(), &cd->ptKeyIndex), KT_OK);
    ASSERT_EQ(KTIniSetStrEx(cdf.get(), "GBR", "Place", "added"), KT_OK);
    char buffer[16];
    EXPECT_EQ(kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, "Place", "", buffer, sizeof buffer, 3), 1);
    EXPECT_STREQ(buffer, "added");
}

// One lookup with its continuation lines.
std::vector<std::string> LookUp(const CountryData *cd, IniText &cdf, const std::string &key, uint32_t flags) {
    // The result holds the return value as text, then the buffer, then the continuation lines.
    // Reading on after a miss as well compares the position in which each lookup leaves its
    // environment.
    char buffer[64];
    const int found = kt::cdf::GetCDFStr(cd, cdf.get(), nullptr, key.c_str(), "none", buffer, sizeof buffer, flags);
    std::vector<std::string> result = {std::to_string(found), buffer};
    while (KTIniGetNextEx(cdf.get(), buffer, sizeof buffer) == 1) result.emplace_back(buffer);
    return result;
}

TEST_F(CdfKeyIndex, SyntheticCountryDataGivesTheSameThroughTheIndex) {
    const kt::test::SyntheticCdf synthetic = kt::test::MakeSyntheticCdf(600);
    // Each handle has an environment of its own, because a lookup moves the position that
    // KTIniGetNextEx reads on from. The texts are equal and only one handle gets an index.
    IniText plainText(synthetic.text);
    IniText indexedText(synthetic.text);
    CountryData *plain = Create(plainText, kt::test::kSyntheticDataId, "033");
    CountryData *indexed = Create(indexedText, kt::test::kSyntheticDataId, "033");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(indexed, nullptr);
    ASSERT_EQ(kt::cdf::BuildKeyIndex(indexedText.get(), &indexed->ptKeyIndex), KT_OK);
    int hits = 0;
    for (uint32_t variation : {0u, kt::test::kSyntheticVariation}) {
        plain->dwCurrentVariation = indexed->dwCurrentVariation = variation;
        for (const auto *keys : {&synthetic.variationKeys, &synthetic.dataIdKeys, &synthetic.baseKeys,
                                 &synthetic.missingKeys}) {
            // Takes keys 0, 5, 10 and so on from each list, each with all eight combinations of
            // the three lowest flag bits.
            for (size_t i = 0; i < keys->size(); i += 5) {
                for (uint32_t flags = 0; flags < 8; ++flags) {
                    const auto expected = LookUp(plain, plainText, (*keys)[i], flags);
                    ASSERT_EQ(LookUp(indexed, indexedText, (*keys)[i], flags), expected)
                        << (*keys)[i] << " flags " << flags << " variation " << variation;
                    hits += expected[0] == "1";
                }
            }
        }
    }
    // Two handles that miss every key would agree as well, so a minimum number of hits makes sure
    // that real values were compared.
    EXPECT_GT(hits, 300);
}

}  // namespace
