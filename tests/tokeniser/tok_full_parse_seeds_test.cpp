// Replays the seed corpus of the full parse fuzz target through its driver,
// with prefixes of each seed and bytes inverted in turn: every parse keeps
// its limits.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/tok_full_parse_fuzz_driver.h"

namespace tok_full_parse_seeds_test {

class TokFullParseSeeds : public kt::test::KernelTest {};

TEST_F(TokFullParseSeeds, SeedsAndTheirDamagedFormsKeepTheLimits) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("tok_full_parse", kt::test::DriveTokFullParse, 7, 3), 8u);
}

}  // namespace tok_full_parse_seeds_test
