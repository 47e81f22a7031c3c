// Replays the seed corpus of the postcode settings fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn, over the
// test country data and without one: every build leaves whole settings or
// none, and the environment without a key prefix.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "support/cdf_fixture.h"
#include "support/fuzz/postcode_settings_fuzz_driver.h"
#include "support/fuzz/seed_corpus.h"

namespace tok_postcode_settings_seeds_test {

class TokPostcodeSettingsSeeds : public kt::test::CountryDataTest {};

TEST_F(TokPostcodeSettingsSeeds, SeedsAndTheirDamagedFormsBuildWholeSettings) {
    auto country = std::make_unique<kt::test::IniText>(kt::test::PostcodeSettingsCountry());
    ASSERT_TRUE(country->ok());
    CountryData *cd = CreateLoaded(*country, "TST", nullptr, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd, country->get(), ""), KT_OK);
    const auto withData = [cd](const uint8_t *data, size_t size) {
        return kt::test::DrivePostcodeSettings(data, size, cd);
    };
    const std::vector<kt::test::CorpusSeed> seeds = kt::test::ReadSeedCorpus("tok_postcode_settings");
    for (const kt::test::CorpusSeed &seed : seeds) {
        kt::test::ReplaySeed(seed, withData, 7, 5);
        EXPECT_TRUE(kt::test::DrivePostcodeSettings(seed.bytes.data(), seed.bytes.size(), nullptr)) << seed.path;
    }
    EXPECT_GE(seeds.size(), 7u);
    country.reset();
}

}  // namespace tok_postcode_settings_seeds_test
