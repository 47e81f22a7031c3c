// Replays the seed corpus of the PO box number pattern fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/tok_pobox_number_fuzz_driver.h"

namespace tok_pobox_number_seeds_test {

class TokPOBoxNumberSeeds : public kt::test::KernelTest {};

TEST_F(TokPOBoxNumberSeeds, SeedsAndTheirDamagedFormsKeepTheMatchContract) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("tok_pobox_number", kt::test::DriveTokPOBoxNumber, 1, 1), 11u);
}

}  // namespace tok_pobox_number_seeds_test
