// Replays the seed corpus of the verification settings fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: every
// settings text gives a known status, values in range, and a record that
// releases.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_settings_fuzz_driver.h"

namespace vrc_settings_seeds_test {

class VrcSettingsSeeds : public kt::test::KernelTest {};

TEST_F(VrcSettingsSeeds, SeedsAndTheirDamagedFormsKeepTheRecordWhole) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrc_settings", kt::test::DriveVrcSettings, 13, 5), 5u);
}

}  // namespace vrc_settings_seeds_test
