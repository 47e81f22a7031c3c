// Replays the seed corpus of the postcode pattern fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: every
// result keeps what a match promises.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/tok_format_match_fuzz_driver.h"

namespace tok_format_match_seeds_test {

class TokFormatMatchSeeds : public kt::test::KernelTest {};

TEST_F(TokFormatMatchSeeds, SeedsAndTheirDamagedFormsKeepTheMatchContract) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("tok_format_match", kt::test::DriveTokFormatMatch, 1, 1), 8u);
}

}  // namespace tok_format_match_seeds_test
