// Replays the seed corpus of the examples and push settings fuzz target
// through its driver, with prefixes of each seed and bytes inverted in
// turn: every loaded block keeps its invariants and frees cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/cdf_push_fuzz_driver.h"
#include "support/kernel_fixture.h"

namespace cdf_push_seeds_test {

namespace fs = std::filesystem;

class CdfPushSeeds : public kt::test::KernelTest {};

TEST_F(CdfPushSeeds, SeedsAndTheirDamagedFormsKeepTheBlockWhole) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "cdf_push";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveCdfPush(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 5) {
            EXPECT_TRUE(kt::test::DriveCdfPush(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 3) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveCdfPush(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 5);
}

}  // namespace cdf_push_seeds_test
