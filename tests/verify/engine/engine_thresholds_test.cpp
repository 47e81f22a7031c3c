// The score thresholds: the minimum and high verdicts of the default, French
// and strict Australian tables, the French element exceptions (and that an
// "any instance" request meets only the exceptions for any instance), the
// codes beyond the eight named ones, and the choice made when an instance's
// scoring settings are initialised.
#include <gtest/gtest.h>

#include <memory>

#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/engine_sources.h"

namespace {

using kt::engine::EngineInstance;

// One row is one request: the country and mode choose the tables, the next four fields say which
// element is judged, and both verdicts are then asked for the same score.
struct ThresholdCase {
    const char *what;
    uint32_t country;
    // Passed to SetScoringThreshold. In these rows it changes a verdict only for Australia with
    // mode 1; Great Britain with mode 1 still passes a street at 55.
    uint32_t mode;
    // An exception depends on more than the object code. For FRX, object code 6 at level 2 fails
    // with 79 under tag 0, yet passes with 62 under tag 1.
    uint32_t objectCode, level, tag, instance;
    uint32_t score;
    // Expected answers as exact values 0 or 1. They are separate because a score can reach the
    // minimum and miss the high threshold: a default street gives 1, 0 at 55 and 1, 1 at 80.
    uint32_t passesMinimum, isExact;
};

// Instance value that stands for "any instance" in a request. A French street asked this way fails
// at 54, although instance 1 already passes at 40.
constexpr uint32_t kThresholdTestAny = 255;

// Thresholds are inclusive, so scores sit on a boundary or one below it: a default street fails at
// 54 and passes at 55. A pair such as 60/85 in a row's text is minimum/high, which is why a
// premise at 84 passes but is not exact. When a table changes, move the scores on both sides of
// the boundary.
const ThresholdCase kThresholdCases[] = {
    {"default street at 55 passes, close", kt::engine::kCountryGbr, 0, 3, 0, 0, 0, 55, 1, 0},
    {"default street at 54 fails", kt::engine::kCountryGbr, 0, 3, 0, 0, 0, 54, 0, 0},
    {"default street at 80 exact", kt::engine::kCountryGbr, 0, 3, 0, 0, 0, 80, 1, 1},
    {"default postcode needs 100", kt::engine::kCountryGbr, 0, 4, 0, 0, 0, 99, 0, 0},
    {"default postcode 100", kt::engine::kCountryGbr, 0, 4, 0, 0, 0, 100, 1, 1},
    {"default premise 60/85", kt::engine::kCountryUsa, 0, 0, 0, 0, 0, 84, 1, 0},
    {"default organisation 51/80", kt::engine::kCountryUsa, 0, 2, 0, 0, 0, 51, 1, 0},
    {"FRX street instance 1 at 40", kt::engine::kCountryFrx, 0, 3, 0, 0, 1, 40, 1, 0},
    {"FRX street instance 1 exact at 60", kt::engine::kCountryFrx, 0, 3, 0, 0, 1, 60, 1, 1},
    {"FRX street instance 2 at 49", kt::engine::kCountryFrx, 0, 3, 0, 0, 2, 49, 0, 0},
    {"FRX street any instance uses the table", kt::engine::kCountryFrx, 0, 3, 0, 0, kThresholdTestAny, 54, 0, 0},
    {"FRX street any instance 55/80", kt::engine::kCountryFrx, 0, 3, 0, 0, kThresholdTestAny, 80, 1, 1},
    {"FRX street instance 0 uses the table", kt::engine::kCountryFrx, 0, 3, 0, 0, 0, 60, 1, 0},
    {"FRX place level 2 needs 80", kt::engine::kCountryFrx, 0, 6, 2, 0, 4, 79, 0, 0},
    {"FRX place level 2 exact at 90", kt::engine::kCountryFrx, 0, 6, 2, 0, kThresholdTestAny, 90, 1, 1},
    {"FRX place level 3 58/80", kt::engine::kCountryFrx, 0, 6, 3, 0, 0, 58, 1, 0},
    {"FRX place level 1 uses the table 62", kt::engine::kCountryFrx, 0, 6, 1, 0, 0, 61, 0, 0},
    {"FRX place level 1 exact at 80", kt::engine::kCountryFrx, 0, 6, 1, 0, 0, 80, 1, 1},
    {"FRX organisation high 75", kt::engine::kCountryFrx, 0, 2, 0, 0, 0, 75, 1, 1},
    {"FRX place tag 1 is no exception", kt::engine::kCountryFrx, 0, 6, 2, 1, 0, 62, 1, 0},
    {"exceptions are French only", kt::engine::kCountryFra, 0, 3, 0, 0, 1, 40, 0, 0},
    {"AUS mode 1 street needs 100", kt::engine::kCountryAus, 1, 3, 0, 0, 0, 99, 0, 0},
    {"AUS mode 1 premise needs 100", kt::engine::kCountryAus, 1, 0, 0, 0, 0, 99, 0, 0},
    {"AUS mode 1 place at 58 passes, and is exact", kt::engine::kCountryAus, 1, 6, 0, 0, 0, 58, 1, 1},
    {"AUS mode 1 place high is 58 too", kt::engine::kCountryAus, 1, 6, 0, 0, 0, 79, 1, 1},
    {"AUS mode 0 is the default", kt::engine::kCountryAus, 0, 3, 0, 0, 0, 55, 1, 0},
    {"AUS mode 2 is the default", kt::engine::kCountryAus, 2, 3, 0, 0, 0, 80, 1, 1},
    {"mode 1 elsewhere is the default", kt::engine::kCountryGbr, 1, 3, 0, 0, 0, 55, 1, 0},
    {"country always passes", kt::engine::kCountryGbr, 0, 7, 0, 0, 0, 0, 1, 1},
    {"country always passes (AUS 1)", kt::engine::kCountryAus, 1, 7, 0, 0, 0, 0, 1, 1},
    {"code 8 needs 100", kt::engine::kCountryGbr, 0, 8, 0, 0, 0, 99, 0, 0},
    {"code 8 at 100", kt::engine::kCountryGbr, 0, 8, 0, 0, 0, 100, 1, 1},
    {"code 11 needs 100 (FRX)", kt::engine::kCountryFrx, 0, 11, 0, 0, 0, 99, 0, 0},
    {"code 11 at 100 (AUS 1)", kt::engine::kCountryAus, 1, 11, 0, 0, 0, 100, 1, 1},
    {"code past the table needs 100", kt::engine::kCountryGbr, 0, 40, 0, 0, 0, 99, 0, 0},
};

TEST(EngineThresholds, VerdictsByCountryModeAndElement) {
    for (const ThresholdCase &c : kThresholdCases) {
        // A new instance for each row, so tables chosen for one country cannot affect the next
        // row.
        auto instance = std::make_unique<EngineInstance>();
        // Must come before SetScoringThreshold, which is given only the instance and the mode and
        // so has to find the country in the settings.
        instance->settings.country = c.country;
        // A failed choice ends the test, since the verdicts after it would mean nothing. The
        // checks below only record a failure, so the remaining rows still run.
        ASSERT_EQ(kt::engine::SetScoringThreshold(instance.get(), c.mode), KT_OK) << c.what;
        // The last argument picks the threshold: 1 asks for the minimum, 0 for the high one.
        EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), c.objectCode, c.level, c.tag, c.instance, c.score, 1),
                  c.passesMinimum)
            << c.what;
        EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), c.objectCode, c.level, c.tag, c.instance, c.score, 0),
                  c.isExact)
            << c.what;
    }
}

// Uses one instance throughout, so the second choice has to replace the first.
TEST(EngineThresholds, StrategySwitchesBackToTheDefaults) {
    auto instance = std::make_unique<EngineInstance>();
    instance->settings.country = kt::engine::kCountryAus;
    ASSERT_EQ(kt::engine::SetScoringThreshold(instance.get(), 1), KT_OK);
    // The score 90 separates the two tables: it is below the strict street minimum of 100 but
    // above the default 55, so the same request turns from 0 to 1.
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 3, 0, 0, 0, 90, 1), 0u);
    ASSERT_EQ(kt::engine::SetScoringThreshold(instance.get(), 0), KT_OK);
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 3, 0, 0, 0, 90, 1), 1u);
}

// An instance whose tables were never chosen (or were released) judges by
// the default tables rather than reading through a null table.
TEST(EngineThresholds, UnchosenTablesAreTheDefaults) {
    // SetScoringThreshold is deliberately not called here; the checks run on the instance as
    // constructed.
    auto instance = std::make_unique<EngineInstance>();
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 3, 0, 0, 0, 55, 1), 1u);
    // One below the default street high of 80, so the fallback must supply the high thresholds as
    // well as the minimums.
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 3, 0, 0, 0, 79, 0), 0u);
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 9, 0, 0, 0, 99, 1), 0u);
}

// The initialise handler's scoring step chooses the country's tables.
TEST(EngineThresholds, InitialisingTheScoringSettingsChoosesTheCountrysTables) {
    auto instance = std::make_unique<EngineInstance>();
    instance->settings.country = kt::engine::kCountryFrx;
    ASSERT_EQ(kt::engine::InitialiseScoringSettings(instance.get()), KT_OK);
    // 60 lies between the default place minimum of 58 and the French 62, so failing shows that the
    // French table is in use.
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 6, 1, 0, 0, 60, 1), 0u);  // FRX place 62
    // The default organisation high is 80, so 75 is exact only under the French tables.
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 2, 0, 0, 0, 75, 0), 1u);  // FRX organisation 75
    instance->settings.country = kt::engine::kCountryAus;
    // Initialising the same instance again must replace the French choice: the place score of 60
    // that failed above now passes.
    ASSERT_EQ(kt::engine::InitialiseScoringSettings(instance.get()), KT_OK);
    EXPECT_EQ(kt::engine::CheckThresholdScore(instance.get(), 6, 1, 0, 0, 60, 1), 1u);  // mode 0: default 58
}

}  // namespace
