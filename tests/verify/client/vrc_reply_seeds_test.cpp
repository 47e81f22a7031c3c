// Replays the seed corpus of the reply reader's fuzz target through its
// driver, with prefixes of each seed and bytes inverted in turn: every
// reply is read or refused with a status, and what is kept stays whole.
#include <gtest/gtest.h>

#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_reply_fuzz_driver.h"

namespace vrc_reply_seeds_test {

class VrcReplySeeds : public kt::test::KernelTest {};

TEST_F(VrcReplySeeds, SeedsAndTheirDamagedFormsAreReadOrRefused) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrc_reply", kt::test::DriveVrcReply, 7, 3), 5u);
}

}  // namespace vrc_reply_seeds_test
