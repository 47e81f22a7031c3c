// Replays the seed corpus of the special abbreviations fuzz target through
// its driver, with prefixes of each seed and bytes inverted in turn: every
// line ends within its width with the flags that tell what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/kernel_fixture.h"
#include "support/special_abbrev_fuzz_driver.h"

namespace fmt_afnor_special_seeds_test {

namespace fs = std::filesystem;

class FmtSpecialAbbrevSeeds : public kt::test::KernelTest {};

TEST_F(FmtSpecialAbbrevSeeds, SeedsAndTheirDamagedFormsEndWithinTheWidth) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "special_abbrev";
    int seeds = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        EXPECT_TRUE(kt::test::DriveSpecialAbbrev(input.data(), input.size())) << entry.path();
        for (size_t cut = 0; cut < input.size(); cut += 3) {
            EXPECT_TRUE(kt::test::DriveSpecialAbbrev(input.data(), cut)) << entry.path() << " cut " << cut;
        }
        for (size_t i = 0; i < input.size(); i += 2) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(kt::test::DriveSpecialAbbrev(damaged.data(), damaged.size())) << entry.path() << " byte " << i;
        }
    }
    EXPECT_GE(seeds, 5);
}

}  // namespace fmt_afnor_special_seeds_test
