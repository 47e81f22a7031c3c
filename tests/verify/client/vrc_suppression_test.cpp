// Suppression settings: the data set's suppression sets copied into the
// settings, the key Suppression choosing the searched set and its priority,
// every refusal with its two texts at their levels, the 32-rule limit of a
// searched set, a searched set beyond the first ten, and the release when
// memory runs out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"
#include "support/datasets/vrc_suppression_sets.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_settings.h"
#include "verify/client/settings/vrc_suppression.h"

namespace vrc_suppression_test {

using kt::test::IniText;
using kt::test::VrcSupprSet;
using kt::test::VrcSupprSetWithRules;

// Each test builds a country data object from this small GBR text, stores suppression sets in it
// and runs CreateSuppressionSettings over a one-section layout. The fixture's Run does this and
// may be called repeatedly in one test; results are then read through S() or from the thread's
// error history. Expected set numbers are positions in the stored list, so reordering
// StandardSupprSets changes them. The memory test bypasses Run and repeats the call on one country
// data object with growing free room.
constexpr const char kSupprCountry[] =
    "[GBR]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
    "StreetLevels=1,1\n+Name\nPlaceLevels=1,1\n+Town\n";
constexpr const char kSupprKeyText[] = "Configuration setting 'Suppression' invalid";

// The text is an owned copy, so an entry stays readable after the callback that delivered it has
// returned.
struct SupprErrorEntry {
    int code;
    std::string text;
    int level;
};

// The user pointer must be the vector that SupprErrorHistory passes in. A null text is stored as
// an empty string, because std::string cannot be built from a null pointer.
const char *CollectSupprEntry(void *user, int code, const char *text, int level, int) {
    static_cast<std::vector<SupprErrorEntry> *>(user)->push_back({code, text != nullptr ? text : "", level});
    return nullptr;
}

// The calling thread's error history, newest first.
std::vector<SupprErrorEntry> SupprErrorHistory() {
    std::vector<SupprErrorEntry> entries;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_EQ(KTErrorLogListEx(nullptr, KT_ERRQUERY_ALL, &CollectSupprEntry, &entries, nullptr), KT_OK);
    return entries;
}

// How the history shows a -8709 with its detail text.
std::string HistoryText(const std::string &detail) { return "Error -8709 (" + detail + ")"; }

// Sets of the standard fixture, in this order.
std::vector<VrcSupprSet> StandardSupprSets() {
    // Positions count from 0: SUP is 0, ALT 1, R32 2, R33 3 and WIDE 4. In a subset pair the code
    // comes second, so SUP.MV is valid and SUP.Movers is not a code.
    return {
        {"SUP", {"S=Y", "S=MOVED"}, {{"Movers", "MV"}, {"Gone", "GONE"}}},
        VrcSupprSetWithRules("ALT", 2),
        VrcSupprSetWithRules("R32", 32),
        VrcSupprSetWithRules("R33", 33),
        VrcSupprSetWithRules("WIDE", 1, [] {
            // Builds the codes W0 to W39 in a lambda that is called on the spot, so the last valid
            // subset code is W39.
            std::vector<std::string> codes;
            for (int i = 0; i < 40; ++i) codes.push_back("W" + std::to_string(i));
            return codes;
        }()),
    };
}

class VrcSuppression : public kt::test::CountryDataTest {
protected:
    void TearDown() override {
        // The settings are released before the texts they were built from, and the base fixture is
        // torn down last.
        kt::vrc::DestroySettings(&instance_.tSettings);
        layout_.reset();
        country_.reset();
        CountryDataTest::TearDown();
    }
    // Runs CreateSuppressionSettings over the sets and a layout section
    // holding the lines, as CreateSettings calls it (plain lookup).
    StatusCode Run(const std::string &lines, const std::vector<VrcSupprSet> &sets = StandardSupprSets()) {
        // The table tests call Run once per row, so the arrays of the previous row must be
        // released before the settings are overwritten. On the first call the settings are still
        // all zero, which DestroySettings has to accept.
        kt::vrc::DestroySettings(&instance_.tSettings);
        instance_.tSettings = VerifySettings{};
        country_ = std::make_unique<IniText>(kSupprCountry);
        CountryData *cd = CreateLoaded(*country_, "GBR", "ENG", KT_CDF_CREATE_VERIFY);
        EXPECT_NE(cd, nullptr);
        // Stops before the null pointer reaches StoreVrcSupprSets. The code returned is neither
        // KT_OK nor the refusal code, so the status check of the calling test fails as well.
        if (cd == nullptr) return KT_ERR_NO_MEMORY;
        EXPECT_EQ(kt::test::StoreVrcSupprSets(cd, sets), KT_OK);
        layout_ = std::make_unique<IniText>("[Layout1]\n" + lines);
        EXPECT_TRUE(layout_->ok());
        instance_.ptCountryData = cd;
        return kt::vrc::CreateSuppressionSettings(&instance_, layout_->get(), "Layout1", layout_->get(), "Layout1");
    }
    const VerifySettings &S() const { return instance_.tSettings; }

    std::unique_ptr<IniText> country_, layout_;
    VRCInstance instance_{};
};

TEST_F(VrcSuppression, SetsAreCopiedInTheDataSetsOrder) {
    ASSERT_EQ(Run("Suppression=SUP,1\n"), KT_OK);
    ASSERT_EQ(S().qwSuppressionSetCount, 5u);
    const SuppressionSetEntry &sup = S().ptSuppressionSets[0];
    EXPECT_STREQ(sup.sCode, "SUP");
    // StandardSupprSets gives SUP only a code, rules and subsets; this name and the store name
    // below come from the support code.
    EXPECT_STREQ(sup.sName, "Set SUP");
    EXPECT_STREQ(sup.sAdsName, "STORE");
    ASSERT_EQ(sup.qwRuleCount, 2u);
    EXPECT_STREQ(sup.ppsRules[0], "S=Y");
    EXPECT_STREQ(sup.ppsRules[1], "S=MOVED");
    ASSERT_EQ(sup.qwSubsetCount, 2u);
    EXPECT_STREQ(sup.ppsSubsetCodes[0], "MV");
    EXPECT_STREQ(sup.ppsSubsetCodes[1], "GONE");
    EXPECT_EQ(S().ptSuppressionSets[1].ppsSubsetCodes, nullptr);  // no subsets: no array
    EXPECT_STREQ(S().ptSuppressionSets[4].sCode, "WIDE");
    EXPECT_EQ(S().ptSuppressionSets[4].qwSubsetCount, 40u);
}

// A searched set is recorded as an index into ptSuppressionSets. A subset code selects the set it
// belongs to, so sup.mv gives index 0 and WIDE.W39 gives index 4.
TEST_F(VrcSuppression, AcceptedLinesMarkOneSetWithItsPriority) {
    const struct {
        const char *lines;
        uint64_t searched;
        uint32_t suppressAllow;
    } cases[] = {
        {"Suppression=SUP,1\n", 0, 0},
        {"Suppression=sup.mv,1\nSuppressAllow=Y\n", 0, 1},  // codes ignore case
        {"Suppression=ALT,1\n", 1, 0},
        {"Suppression=R32,1\n", 2, 0},   // 32 rules fit the engine's reply
        {"Suppression=WIDE.W39,1\n", 4, 0},  // 40 subsets size nothing
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Run(c.lines), KT_OK) << c.lines;
        ASSERT_EQ(S().qwSearchedSetCount, 1u) << c.lines;
        EXPECT_EQ(S().pqwSearchedSets[0], c.searched) << c.lines;
        EXPECT_EQ(S().ptSuppressionSets[c.searched].dwPriority, 1u) << c.lines;
        EXPECT_EQ(S().bSuppressAllow, c.suppressAllow) << c.lines;
        // Looks at the sets that were not named too, whose priority must stay 0.
        for (uint64_t i = 0; i < S().qwSuppressionSetCount; ++i) {
            const uint32_t expected = i == c.searched ? 1u : 0u;
            EXPECT_EQ(S().ptSuppressionSets[i].dwPriority, expected) << c.lines << " set " << i;
        }
    }
}

TEST_F(VrcSuppression, RefusedLinesSignalTheKeyThenTheirDetail) {
    // A line starting with + adds a further entry to the key, so a bare + is an entry without
    // priority. Priorities 0 and 101 are out of range, while 2 is in range but fails because no
    // entry has priority 1. The entry sup.GONE names set 0 again, so a repeat is recognised by set
    // and not by spelling, and the detail quotes the code as written.
    const struct {
        const char *lines;
        const char *detail;
    } cases[] = {
        {"", "VRC: Suppression sets are not defined"},
        {"Suppression=\n", "VRC: Suppression sets are not defined"},
        {"Suppression=SUP\n", "VRC: Suppression line does not have priority level"},
        {"Suppression=SUP,1\n+\n", "VRC: Suppression line does not have priority level"},
        {"Suppression=NONE,1\n", "VRC: Suppression set code 'NONE' invalid"},
        {"Suppression=SUP.XX,1\n", "VRC: Suppression set code 'SUP.XX' invalid"},
        {"Suppression=ALT.MV,1\n", "VRC: Suppression set code 'ALT.MV' invalid"},
        {"Suppression=SUP,0\n", "VRC: Suppression set 'SUP' has invalid priority level"},
        {"Suppression=SUP,101\n", "VRC: Suppression set 'SUP' has invalid priority level"},
        {"Suppression=SUP,2\n", "VRC: Suppression priority level 1 not present"},
        {"Suppression=SUP,1\n+ALT,2\n", "VRC: No more than one suppression set can be searched at a time"},
        {"Suppression=SUP,1\n+sup.GONE,2\n", "VRC: Suppression set 'sup.GONE' already has priority set"},
        {"Suppression=R33,1\n", "VRC: Suppression set 'R33' has more than 32 rules"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(Run(c.lines), KT_ERR_VRC_SETTING_INVALID);
        const std::vector<SupprErrorEntry> history = SupprErrorHistory();
        // Only the two newest entries are examined, so older ones in the history do no harm. The
        // key text is signalled first and the detail second, which puts the detail at index 0.
        ASSERT_GE(history.size(), 2u);
        EXPECT_EQ(history[0].code, KT_ERR_VRC_SETTING_INVALID);
        EXPECT_EQ(history[0].text, HistoryText(c.detail));
        EXPECT_EQ(history[0].level, 0);
        EXPECT_EQ(history[1].code, KT_ERR_VRC_SETTING_INVALID);
        EXPECT_EQ(history[1].text, HistoryText(kSupprKeyText));
        EXPECT_EQ(history[1].level, 1);
        // A refused line must leave no half-made search list behind, neither a count nor an array.
        EXPECT_EQ(S().qwSearchedSetCount, 0u);
        EXPECT_EQ(S().pqwSearchedSets, nullptr);
    }
}

TEST_F(VrcSuppression, AnySetOfTheDataSetCanBeSearched) {
    std::vector<VrcSupprSet> sets;
    // The codes run from S1 to S12, so S12 sits at index 11. S1 is a prefix of S12, so a lookup
    // that compared only the beginning would wrongly stop at index 0.
    for (int i = 1; i <= 12; ++i) sets.push_back(VrcSupprSetWithRules("S" + std::to_string(i), 1));
    ASSERT_EQ(Run("Suppression=S12,1\n", sets), KT_OK);
    ASSERT_EQ(S().qwSuppressionSetCount, 12u);
    ASSERT_EQ(S().qwSearchedSetCount, 1u);
    EXPECT_EQ(S().pqwSearchedSets[0], 11u);
    EXPECT_EQ(S().ptSuppressionSets[11].dwPriority, 1u);
}

class VrcSuppressionMemory : public kt::test::LimitedMemoryTest<4000000> {};

TEST_F(VrcSuppressionMemory, EveryFailedAllocationIsNoMemoryAndReleases) {
    IniText countryText(kSupprCountry);
    IniText layout("[Layout1]\nSuppression=SUP.GONE,1\n");
    ASSERT_TRUE(countryText.ok() && layout.ok());
    CountryData *cd = nullptr;
    // The country data is created and filled before memory is restricted, so the failures in the
    // loop can come only from the call under test.
    ASSERT_EQ(kt::cdf::CreateCountryData(&cd, countryText.get(), "GBR", "ENG", KT_CDF_CREATE_VERIFY, nullptr), KT_OK);
    ASSERT_EQ(kt::test::StoreVrcSupprSets(cd, StandardSupprSets()), KT_OK);
    auto instance = std::make_unique<VRCInstance>();
    instance->ptCountryData = cd;
    bool failed = false, succeeded = false;
    // Each round leaves 16 more than the last, so the failure moves on to later allocations until
    // the call succeeds.
    for (uint64_t room = 0; room < 65536 && !succeeded; room += 16) {
        SCOPED_TRACE(room);
        // Counted before the filler is taken, so the comparison at the end of the round covers
        // both the filler and the settings.
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        // Without a filler the room is not restricted and the round would prove nothing.
        if (filler == nullptr) continue;
        instance->tSettings = VerifySettings{};
        const StatusCode status =
            kt::vrc::CreateSuppressionSettings(instance.get(), layout.get(), "Layout1", layout.get(), "Layout1");
        KTFreeFixed(filler);
        succeeded = status == KT_OK;
        if (!succeeded) {
            failed = true;
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        } else {
            EXPECT_EQ(instance->tSettings.pqwSearchedSets[0], 0u);
        }
        // Runs after failed calls as well, so DestroySettings must cope with whatever state a
        // failure leaves.
        kt::vrc::DestroySettings(&instance->tSettings);
        ASSERT_EQ(kt::test::Usage().qwDataCount, blocks);
    }
    // Both flags are needed: without a failure no allocation error was exercised, and without a
    // success the sweep ended before reaching the last allocation.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
    KTCDF_Delete(cd);
}

}  // namespace vrc_suppression_test
