// Replays the seed corpus of the postcode pattern fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: every
// result keeps what a match promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/kernel_fixture.h"
#include "support/tok_format_match_fuzz_driver.h"

namespace tok_format_match_seeds_test {

namespace fs = std::filesystem;

class TokFormatMatchSeeds : public kt::test::KernelTest {};

TEST_F(TokFormatMatchSeeds, SeedsAndTheirDamagedFormsKeepTheMatchContract) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "tok_format_match";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveTokFormatMatch(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); ++cut) {
            EXPECT_TRUE(kt::test::DriveTokFormatMatch(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); ++i) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveTokFormatMatch(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 8);
}

}  // namespace tok_format_match_seeds_test
