// Refine of the verification engine's list, through VODIZED on the GBR
// sample set: the engine does not refine, so the session narrows the list
// itself, once Count has brought it over, and also when it has not (no
// Count yet, or a step out at the top gave the list back to the engine);
// a refine text that the list's address does not hold leaves no entry. The
// address expected comes from the set's writer (engine_gbr_set.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_capture.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// A refine of the list of "10 DOWNING STREET, LONDON" and the entries it
// leaves (the one address, or none).
struct HeldRefineCase {
    const char *text;
    uint64_t entries;
};

const std::vector<HeldRefineCase> kHeldRefineCases = {
    {"DOW", 1},
    {"DOWNING", 1},
    {"10", 1},
    {"HAMPSTEAD", 0},
};

// What comes between the search and the refine.
enum class HeldRefineBefore { kCount, kNothing, kStepOutAtTop };

class SessionRefineHeld : public CaptureHostTest, public ::testing::WithParamInterface<HeldRefineBefore> {};

INSTANTIATE_TEST_SUITE_P(Before, SessionRefineHeld,
                         ::testing::Values(HeldRefineBefore::kCount, HeldRefineBefore::kNothing,
                                           HeldRefineBefore::kStepOutAtTop));

TEST_P(SessionRefineHeld, VerificationListIsRefinedBySession) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    for (const HeldRefineCase &c : kHeldRefineCases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Search("10 DOWNING STREET, LONDON"), KT_OK);
        if (GetParam() != HeldRefineBefore::kNothing) {
            ASSERT_EQ(Count(), 1u);
        }
        if (GetParam() == HeldRefineBefore::kStepOutAtTop) {
            // The entry is an address; nothing was stepped into.
            EXPECT_EQ(StepIn(0), KT_ERR_UF_CANT_STEP_IN);
            UFRequest out = Block<UFRequest>(KT_UF_FN_STEP_OUT, sizeof(UFRequest));
            Call(out);
        }
        EXPECT_EQ(Refine(c.text), KT_OK);
        StatusCode status = -1;
        int32_t warning = 0;
        EXPECT_EQ(Count(&status, &warning), c.entries);
        EXPECT_EQ(status, KT_OK);
        if (c.entries == 0) {
            EXPECT_EQ(warning, KT_ERR_UF_NO_MATCH);
            continue;
        }
        const HostItem item = Item(0);
        EXPECT_EQ(item.status, KT_OK);
        EXPECT_EQ(item.text.rfind("10 DOWNING STREET LONDON", 0), 0u) << item.text;
    }
    ASSERT_EQ(EndSearch(), KT_OK);
}

}  // namespace
}  // namespace kt::test
