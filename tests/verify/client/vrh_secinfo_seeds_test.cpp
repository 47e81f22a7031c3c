// Replays the seed corpus of the secondary-information fuzz target through
// its driver, with cut and damaged copies, and two long inputs that reach
// the record's limits.
#include <gtest/gtest.h>

#include <string>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrh_secinfo_fuzz_driver.h"

namespace {

class SecInfoSeeds : public kt::test::KernelTest {};

TEST_F(SecInfoSeeds, CorpusKeepsEveryInvariant) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrh_secinfo", kt::test::DriveSecInfo, 3, 1), 4u);
}

TEST_F(SecInfoSeeds, LongLinesKeepEveryInvariant) {
    std::string many = "\x01";
    for (int n = 0; n < 100; ++n) many += "UNIT A ";
    // Control byte 0 (a bare "\x00" literal would be an empty string).
    std::string wide = std::string(1, '\0') + std::string(254, ' ') + "1ST FLOOR";
    for (const std::string &input : {many, wide}) {
        EXPECT_TRUE(kt::test::DriveSecInfo(reinterpret_cast<const uint8_t *>(input.data()), input.size()));
    }
}

}  // namespace
