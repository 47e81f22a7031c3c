// Replays the seed corpus of the special abbreviations fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: every
// line ends within its width with the flags that tell what happened.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/special_abbrev_fuzz_driver.h"

namespace fmt_afnor_special_seeds_test {

class FmtSpecialAbbrevSeeds : public kt::test::KernelTest {};

TEST_F(FmtSpecialAbbrevSeeds, SeedsAndTheirDamagedFormsEndWithinTheWidth) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("special_abbrev", kt::test::DriveSpecialAbbrev, 3, 2), 5u);
}

}  // namespace fmt_afnor_special_seeds_test
