// Replays the seed corpus of the examples and push settings fuzz target
// through its driver, with prefixes of each seed and bytes inverted in
// turn: every loaded block keeps its invariants and frees cleanly.
#include <gtest/gtest.h>

#include "support/fuzz/cdf_push_fuzz_driver.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"

namespace cdf_push_seeds_test {

class CdfPushSeeds : public kt::test::KernelTest {};

TEST_F(CdfPushSeeds, SeedsAndTheirDamagedFormsKeepTheBlockWhole) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("cdf_push", kt::test::DriveCdfPush, 5, 3), 5u);
}

}  // namespace cdf_push_seeds_test
