// A host that switches engines in the middle of a search: the pick lists of
// the engine that goes point into its results, so after the switch the
// session holds no list (a count finds nothing to read), and a search with
// the new engine, or with the first one again, finds the address anew. The
// sanitizer build catches any read of the closed engine's results.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

class SessionEngineSwitch : public CaptureHostTest {};

TEST_F(SessionEngineSwitch, AListOfTheEngineThatWentIsNeverRead) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    ASSERT_EQ(Search("10 DOWNING STREET, LONDON"), KT_OK);
    ASSERT_EQ(Count(), 1u);

    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    EXPECT_EQ(Count(), 0u);
    ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
    ASSERT_EQ(Refine("LON"), KT_OK);
    EXPECT_EQ(Count(), 1u);

    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    EXPECT_EQ(Count(), 0u);
    ASSERT_EQ(Search("10 DOWNING STREET, LONDON"), KT_OK);
    EXPECT_EQ(Count(), 1u);
}

}  // namespace
}  // namespace kt::test
