// Replays the seed corpus of the country data lookup fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: the
// lookups through the key index always give what probing every name gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/cdf_lookup_fuzz_driver.h"
#include "support/kernel_fixture.h"

namespace {

namespace fs = std::filesystem;

class CdfLookupSeeds : public kt::test::KernelTest {};

TEST_F(CdfLookupSeeds, SeedsAndTheirDamagedFormsLookUpAlike) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "cdf_lookup";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveCdfLookup(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 5) {
            EXPECT_TRUE(kt::test::DriveCdfLookup(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 4) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveCdfLookup(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 4);
}

}  // namespace
