// Replays the seed corpus of the input line specification fuzz target
// through its driver, with prefixes of each seed and bytes inverted in
// turn, over the test country data: every specification read or resolved
// keeps its invariants and frees cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/linespec_fuzz_driver.h"
#include "tests/tokeniser/tok_linespec_fixture.h"

namespace tok_linespec_seeds_test {

namespace fs = std::filesystem;

class TokLinespecSeeds : public kt::test::LinespecTest {};

TEST_F(TokLinespecSeeds, SeedsAndTheirDamagedFormsKeepTheSpecificationWhole) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "tok_line_spec";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveLinespec(input.data(), input.size(), cd_)) << entry.path();
        EXPECT_TRUE(kt::test::DriveLinespec(input.data(), input.size(), nullptr)) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 5) {
            EXPECT_TRUE(kt::test::DriveLinespec(input.data(), cut, cd_)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 3) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveLinespec(damaged.data(), damaged.size(), cd_)) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 6);
}

}  // namespace tok_linespec_seeds_test
