// Replays the seed corpus of the US capitalisation fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: both ways
// of writing the output agree and nothing grows or leaks.
#include <gtest/gtest.h>

#include "support/fuzz/cdf_us_fuzz_driver.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"

namespace cdf_us_seeds_test {

class CdfUsSeeds : public kt::test::KernelTest {};

TEST_F(CdfUsSeeds, SeedsAndTheirDamagedFormsCapitaliseAlike) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("cdf_us_case", kt::test::DriveCdfUsCase, 5, 3), 5u);
}

}  // namespace cdf_us_seeds_test
