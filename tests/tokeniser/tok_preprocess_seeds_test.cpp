// Replays the seed corpus of the pre-processing fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: after
// tokenising, the postcode split and each country's pre-processing the
// token model keeps its limits.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/tok_preprocess_fuzz_driver.h"

namespace tok_preprocess_seeds_test {

class TokPreprocessSeeds : public kt::test::KernelTest {};

TEST_F(TokPreprocessSeeds, SeedsAndTheirDamagedFormsKeepTheTokenLimits) {
    const kt::test::TokPreprocessFuzzHost host;
    ASSERT_TRUE(host.ok());
    const auto drive = [&host](const uint8_t *data, size_t size) {
        return kt::test::DriveTokPreprocess(host, data, size);
    };
    EXPECT_GE(kt::test::ReplaySeedCorpus("tok_preprocess", drive, 5, 3), 10u);
}

}  // namespace tok_preprocess_seeds_test
