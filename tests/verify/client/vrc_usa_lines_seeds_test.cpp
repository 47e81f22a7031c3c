// Replays the seed corpus of the USA lines fuzz target through its driver,
// with prefixes of each seed and bytes inverted in turn: every USA block
// holds seven texts of at most 1024 characters and its u16.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_usa_lines_fuzz_driver.h"

namespace vrc_usa_lines_seeds_test {

class VrcUsaLinesSeeds : public kt::test::KernelTest {};

TEST_F(VrcUsaLinesSeeds, SeedsAndTheirDamagedFormsKeepTheBlockLimits) {
    const kt::test::TokPreprocessFuzzHost host;
    ASSERT_TRUE(host.ok());
    const auto drive = [&host](const uint8_t *data, size_t size) {
        return kt::test::DriveVrcUsaLines(host, data, size);
    };
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrc_usa_lines", drive, 7, 5), 5u);
}

}  // namespace vrc_usa_lines_seeds_test
