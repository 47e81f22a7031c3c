// Replays the seed corpus of the input pre-processing fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: every
// output stays terminated within its buffer and the substitution list
// within its capacity.
#include <gtest/gtest.h>

#include "support/fuzz/cdf_prep_fuzz_driver.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"

namespace cdf_prep_seeds_test {

class CdfPrepSeeds : public kt::test::KernelTest {};

TEST_F(CdfPrepSeeds, SeedsAndTheirDamagedFormsKeepEveryOutputInItsBuffer) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("cdf_remove_words", kt::test::DrivePrepRemoveWords, 5, 3), 8u);
}

}  // namespace cdf_prep_seeds_test
