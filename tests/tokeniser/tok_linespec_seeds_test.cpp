// Replays the seed corpus of the input line specification fuzz target
// through its driver, with prefixes of each seed and bytes inverted in
// turn, over the test country data: every specification read or resolved
// keeps its invariants and frees cleanly.
#include <gtest/gtest.h>

#include <vector>

#include "support/fuzz/linespec_fuzz_driver.h"
#include "support/fuzz/seed_corpus.h"
#include "tests/tokeniser/tok_linespec_fixture.h"

namespace tok_linespec_seeds_test {

class TokLinespecSeeds : public kt::test::LinespecTest {};

TEST_F(TokLinespecSeeds, SeedsAndTheirDamagedFormsKeepTheSpecificationWhole) {
    const auto withData = [this](const uint8_t *data, size_t size) {
        return kt::test::DriveLinespec(data, size, cd_);
    };
    const std::vector<kt::test::CorpusSeed> seeds = kt::test::ReadSeedCorpus("tok_line_spec");
    for (const kt::test::CorpusSeed &seed : seeds) {
        kt::test::ReplaySeed(seed, withData, 5, 3);
        // Read without country data, the whole seed only.
        EXPECT_TRUE(kt::test::DriveLinespec(seed.bytes.data(), seed.bytes.size(), nullptr)) << seed.path;
    }
    EXPECT_GE(seeds.size(), 6u);
}

}  // namespace tok_linespec_seeds_test
