// Replays the seed corpus of the country data lookup fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: the
// lookups through the key index always give what probing every name gives.
#include <gtest/gtest.h>

#include "support/fuzz/cdf_lookup_fuzz_driver.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"

namespace {

class CdfLookupSeeds : public kt::test::KernelTest {};

TEST_F(CdfLookupSeeds, SeedsAndTheirDamagedFormsLookUpAlike) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("cdf_lookup", kt::test::DriveCdfLookup, 5, 4), 4u);
}

}  // namespace
