// Replays the seed corpus of the US capitalisation fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: both ways
// of writing the output agree and nothing grows or leaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/cdf_us_fuzz_driver.h"
#include "support/kernel_fixture.h"

namespace cdf_us_seeds_test {

namespace fs = std::filesystem;

class CdfUsSeeds : public kt::test::KernelTest {};

TEST_F(CdfUsSeeds, SeedsAndTheirDamagedFormsCapitaliseAlike) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "cdf_us_case";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveCdfUsCase(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 5) {
            EXPECT_TRUE(kt::test::DriveCdfUsCase(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 3) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveCdfUsCase(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 5);
}

}  // namespace cdf_us_seeds_test
