// KTCDF_GetBatchSettings: the switches, rows and threshold of the chosen
// side, and the stage-script lines of the engine lines whose search modes
// hold the mode asked for, appended to the caller's lists.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kt_cdf_settings.h"
#include "kt_status_kernel.h"
#include "tests/countrydata/settings/cdf_settings_fixture.h"

namespace cdf_settings_batch_test {

using Strings = std::vector<std::string>;

// The ten caller lists, in argument order.
enum CallerList { kVars, kEngines, kTerms, kTermFilters, kEdits, kNecessary, kNotPresent, kStopAt, kMinTerms,
                  // kCallerListCount is not a list but the size of the arrays. A new list goes
                  // before it and also has to be passed in Deliver.
                  kConfidence, kCallerListCount };

// The outputs start at values the tests do not expect, such as -1 and 99, so one that the call
// leaves unwritten fails its check.
struct Delivery {
    StatusCode status = KT_OK;
    int32_t filters = -1, placeScan = -1, tokenScore = -1, preferred = -1;
    uint64_t adjust = 99, range = 99;
    int32_t constraintCount = -1, mistakeCount = -1, prioritise = -1, highRes = -1;
    // Both pointers lead into the settings of cd_ and own nothing, so they may be read only while
    // that country is loaded and must not be freed.
    const KTCDFItemConstraint *constraints = nullptr;
    const KTCDFMistakeCheck *mistakes = nullptr;
    uint64_t threshold = 0, engineLines = 99, scriptVars = 99;
    std::array<Strings, kCallerListCount> lists;
};

class CdfSettingsBatch : public kt::test::CdfSettingsTest {
protected:
    // Runs the call with fresh lists and turns the results into plain strings. The status is
    // handed back unchecked, because one test expects a failure.
    Delivery Deliver(int certified, uint32_t mode) {
        Delivery d;
        std::array<HLIST, kCallerListCount> lists{};
        // The lists have to exist before the call, which appends to them.
        for (HLIST &list : lists) list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        // A marker for the one argument whose value must come back untouched.
        int reserved = 0x5A;
        d.status = KTCDF_GetBatchSettings(
            cd_, certified, mode, &d.filters, &d.placeScan, &d.tokenScore, &d.preferred, &d.adjust, &d.range,
            &reserved, &d.constraintCount, &d.constraints, &d.mistakeCount, &d.mistakes, &d.prioritise, &d.highRes,
            &d.threshold, &d.engineLines, &d.scriptVars, &lists[kVars], &lists[kEngines], &lists[kTerms],
            &lists[kTermFilters], &lists[kEdits], &lists[kNecessary], &lists[kNotPresent], &lists[kStopAt],
            &lists[kMinTerms], &lists[kConfidence]);
        EXPECT_EQ(reserved, 0x5A);
        for (size_t i = 0; i < lists.size(); ++i) {
            // The texts are copied out before the list is deleted. This happens after a failed
            // call as well, so partly filled lists can be examined and are still released.
            d.lists[i] = Texts(lists[i]);
            KTListDelete(lists[i]);
        }
        return d;
    }
};

// Three engine lines with a line of every companion key each.
std::string ThreeEngines(const std::string &modes) {
    // The digit at the end ties the lines together: E1 belongs with Terms1, StopAt1 and so on,
    // which lets a test see which line a delivered text came from.
    std::string keys = "Engines=E0\n+E1\n+E2\n";
    for (const char *key : {"Terms", "TermFilters", "EditDistance", "NecessaryTerms", "TermsNotPresent", "StopAt",
                            "MinTerms", "StoppingConfidence"}) {
        keys += std::string(key) + "=" + key + "0\n+" + key + "1\n+" + key + "2\n";
    }
    return keys + modes;
}

TEST_F(CdfSettingsBatch, SearchModesSelectTheEngineLines) {
    // Mode 0 looks for V, mode 1 for F and mode 2 for E in each line's letters. With V, FE and VE,
    // mode 2 therefore takes the second and third lines. Lower case counts too: v is found for
    // mode 0.
    const struct {
        const char *modes;
        uint32_t mode;
        Strings engines;
    } cases[] = {
        {"SearchModes=V\n+FE\n+VE\n", 0, {"E0", "E2"}},
        {"SearchModes=V\n+FE\n+VE\n", 1, {"E1"}},
        {"SearchModes=V\n+FE\n+VE\n", 2, {"E1", "E2"}},
        {"SearchModes=v\n+f\n+xyz\n", 0, {"E0"}},
        {"SearchModes=v\n+f\n+xyz\n", 2, {}},
        // No SearchModes: every line for modes 0 to 2, none beyond.
        {"", 0, {"E0", "E1", "E2"}},
        {"", 2, {"E0", "E1", "E2"}},
        {"", 3, {}},
        {"", 40, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.modes) + " mode " + std::to_string(c.mode));
        ASSERT_NE(Loaded(ThreeEngines(c.modes)), nullptr);
        const Delivery d = Deliver(1, c.mode);
        EXPECT_EQ(d.status, KT_OK);
        EXPECT_EQ(d.engineLines, c.engines.size());
        EXPECT_EQ(d.lists[kEngines], c.engines);
        // The companions of each delivered line, in their own lists.
        for (int list = kTerms; list < kCallerListCount; ++list) {
            // An ASSERT because the loop below indexes by the number of engines, and a shorter
            // list would be read past its end.
            ASSERT_EQ(d.lists[list].size(), c.engines.size()) << list;
            for (size_t i = 0; i < c.engines.size(); ++i) {
                // Compares the closing digits. When E0 and E2 are delivered, the second companion
                // must end in 2, so companions are chosen by the engine's line number and not by
                // its place among the results.
                EXPECT_EQ(d.lists[list][i].back(), c.engines[i].back()) << list;
            }
        }
    }
}

TEST_F(CdfSettingsBatch, AShortCompanionKeyFailsAfterTheLinesBeforeIt) {
    ASSERT_NE(Loaded("Engines=E0\n+E1\nTerms=T0\nTermFilters=F0\n+F1\nEditDistance=D0\n+D1\nNecessaryTerms=N0\n+N1\n"
                     "TermsNotPresent=P0\n+P1\nStopAt=S0\n+S1\nMinTerms=M0\n+M1\nStoppingConfidence=C0\n+C1\n"
                     "ScriptVar=a=1\n+b=2\nFlagMistakes=L11:1:2\n"),
              nullptr);
    const Delivery d = Deliver(1, 0);
    EXPECT_EQ(d.status, KT_ERR_INDEX_PAST_END);
    // The count is 2 although the second line was not delivered in full, so after a failure it
    // does not give the length of the companion lists.
    EXPECT_EQ(d.engineLines, 2u);
    EXPECT_EQ(d.lists[kEngines], (Strings{"E0", "E1"}));  // the second line's engine went in before Terms failed
    EXPECT_EQ(d.lists[kTerms], Strings{"T0"});
    // C1 exists in the settings but is not delivered: the second line ended at its missing Terms
    // entry, before the later companions.
    EXPECT_EQ(d.lists[kConfidence], Strings{"C0"});
    // Only the first equals sign separates key and value, so ScriptVar=a=1 yields a=1.
    EXPECT_EQ(d.lists[kVars], (Strings{"a=1", "b=2"}));
    EXPECT_EQ(d.scriptVars, 2u);
    // Written after the failure too.
    EXPECT_EQ(d.mistakeCount, 1);
    // Neither postcode key is in the loaded text, so 1 and 0 are the defaults. SidesAndScalars
    // loads the opposite values.
    EXPECT_EQ(d.prioritise, 1);
    EXPECT_EQ(d.highRes, 0);
}

TEST_F(CdfSettingsBatch, SidesAndScalars) {
    ASSERT_NE(Loaded("Engines=MVS\nTerms=T\nTermFilters=F\nEditDistance=D\nNecessaryTerms=N\nTermsNotPresent=P\n"
                     "StopAt=S\nMinTerms=M\nStoppingConfidence=C\nNonCertScriptVar=v=1\n"
                     "ItemConstraints=S11:1:2:3\n+L11:1:2:3\nNonCertItemConstraints=P11:1:2:3\n"
                     "FlagMistakes=L11:1:2\nMorvaneThreshold=400\nNonCertMorvaneThreshold=300\n"
                     "FiltersAsEquivalences=0\nPlaceScan=R\nPreferredAddress=S\nAdjustScore=H\n"
                     "RangeMatching=N\nPrioritisePostcode=0\nHighResPostcode=1\n"),
              nullptr);
    Delivery d = Deliver(1, 0);
    EXPECT_EQ(d.status, KT_OK);
    EXPECT_EQ(d.filters, 0);
    // Letters in the settings come back as numbers: PlaceScan=R gives 0, PreferredAddress=S and
    // AdjustScore=H give 2, and RangeMatching=N gives 4.
    EXPECT_EQ(d.placeScan, 0);
    EXPECT_EQ(d.tokenScore, 1);
    EXPECT_EQ(d.preferred, 2);
    EXPECT_EQ(d.adjust, 2u);
    EXPECT_EQ(d.range, 4u);
    EXPECT_EQ(d.constraintCount, 2);
    EXPECT_EQ(d.constraints, Settings().aptItemConstraints[kt::cdf::kSideCertified]);  // not copied
    EXPECT_EQ(d.mistakeCount, 1);
    EXPECT_EQ(d.mistakes, Settings().ptMistakeChecks);
    EXPECT_EQ(d.threshold, 400u);
    EXPECT_EQ(d.prioritise, 0);
    EXPECT_EQ(d.highRes, 1);
    EXPECT_EQ(d.engineLines, 1u);
    // The only script variable belongs to the NonCert key, and the certified side does not fall
    // back on it.
    EXPECT_EQ(d.scriptVars, 0u);
    // The NonCert side: no NonCertEngines, so no engine line even though
    // Engines has one.
    d = Deliver(0, 0);
    // A side without engines is a valid result with empty lists, not an error.
    EXPECT_EQ(d.status, KT_OK);
    EXPECT_EQ(d.engineLines, 0u);
    EXPECT_TRUE(d.lists[kEngines].empty());
    EXPECT_EQ(d.lists[kVars], Strings{"v=1"});
    EXPECT_EQ(d.constraintCount, 1);
    // The row comes from NonCertItemConstraints, whose P11 is a premise; the certified rows start
    // with S11 and L11.
    EXPECT_EQ(d.constraints->byObject, KT_OBJ_PREMISE);
    EXPECT_EQ(d.threshold, 300u);
}

}  // namespace cdf_settings_batch_test
