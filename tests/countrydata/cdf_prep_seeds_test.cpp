// Replays the seed corpus of the input pre-processing fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: every
// output stays terminated within its buffer and the substitution list
// within its capacity.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/cdf_prep_fuzz_driver.h"
#include "support/kernel_fixture.h"

namespace cdf_prep_seeds_test {

namespace fs = std::filesystem;

class CdfPrepSeeds : public kt::test::KernelTest {};

TEST_F(CdfPrepSeeds, SeedsAndTheirDamagedFormsKeepEveryOutputInItsBuffer) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "cdf_remove_words";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DrivePrepRemoveWords(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 5) {
            EXPECT_TRUE(kt::test::DrivePrepRemoveWords(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 3) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DrivePrepRemoveWords(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 8);
}

}  // namespace cdf_prep_seeds_test
