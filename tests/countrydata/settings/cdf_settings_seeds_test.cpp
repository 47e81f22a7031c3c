// Replays the seed corpus of the verification settings fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: the
// loaded settings keep their invariants and free cleanly.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/settings_fuzz_driver.h"

namespace cdf_settings_seeds_test {

class CdfSettingsSeeds : public kt::test::KernelTest {};

TEST_F(CdfSettingsSeeds, SeedsAndTheirDamagedFormsKeepTheSettingsWhole) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("cdf_settings", kt::test::DriveCdfSettings, 7, 5), 8u);
}

}  // namespace cdf_settings_seeds_test
