// Replays the seed corpus of the priority-rule fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: every rule
// appends whole byte code or nothing.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_rules_fuzz_driver.h"

namespace vrc_rules_seeds_test {

class VrcRulesSeeds : public kt::test::KernelTest {};

TEST_F(VrcRulesSeeds, SeedsAndTheirDamagedFormsAppendWholeCodeOrNothing) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrc_rules", kt::test::DriveVrcRules, 7, 3), 5u);
}

}  // namespace vrc_rules_seeds_test
