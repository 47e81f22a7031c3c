// Replays the seed corpus of the verification settings fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: the
// loaded settings keep their invariants and free cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/kernel_fixture.h"
#include "support/settings_fuzz_driver.h"

namespace cdf_settings_seeds_test {

namespace fs = std::filesystem;

class CdfSettingsSeeds : public kt::test::KernelTest {};

TEST_F(CdfSettingsSeeds, SeedsAndTheirDamagedFormsKeepTheSettingsWhole) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "cdf_settings";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveCdfSettings(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 7) {
            EXPECT_TRUE(kt::test::DriveCdfSettings(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 5) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveCdfSettings(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 8);
}

}  // namespace cdf_settings_seeds_test
