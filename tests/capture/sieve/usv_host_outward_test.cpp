// The drill-down engine's postcode-first road as a host meets it through
// VODIZED on the GBR sample set: an outward code typed and stepped into
// lists the addresses it serves, each entry showing what the user picks it
// by (premise number, street, town and postcode, in the order of the set's
// one-line layout), and the final address of each entry is that address;
// the outward code's own entry reads as its town and outward code.
// The truth is the set writer's own records (engine_gbr_set.h).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

class UsvHostOutward : public CaptureHostTest {
protected:
    void SetUp() override {
        CaptureHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    }
};

// The set's addresses by the outward code of their postcodes.
std::map<std::string, std::vector<std::string>> UsvOutwardAddresses(const EngineGbrSet &set) {
    std::map<std::string, std::vector<std::string>> byOutward;
    for (const EngineGbrAddress &a : set.addresses) {
        const std::string outward = a.postcode.substr(0, a.postcode.find(' '));
        byOutward[outward].push_back(a.premise + " " + a.street + " " + a.place + " " + a.postcode);
    }
    return byOutward;
}

// The town the set's addresses of each outward code share, empty when they
// have none in common.
std::map<std::string, std::string> UsvOutwardTowns(const EngineGbrSet &set) {
    std::map<std::string, std::string> towns;
    std::map<std::string, bool> conflicting;
    for (const EngineGbrAddress &a : set.addresses) {
        const std::string outward = a.postcode.substr(0, a.postcode.find(' '));
        const auto [at, fresh] = towns.emplace(outward, a.place);
        if (!fresh && at->second != a.place) conflicting[outward] = true;
    }
    for (const auto &[outward, none] : conflicting) towns[outward].clear();
    return towns;
}

// The outward code's own entry, before and after the step into it, reads
// as the partial address the user typed: the town its addresses share and
// the outward code, in the order of the set's one-line layout (town, then
// postcode); Address gives that record, the outward code as its postcode.
TEST_F(UsvHostOutward, AnOutwardCodeEntryIsItsTownAndOutwardCode) {
    const auto towns = UsvOutwardTowns(gbr_);
    ASSERT_EQ(towns.size(), 6u);
    for (const auto &[outward, town] : towns) {
        SCOPED_TRACE(outward);
        const std::string expected = town.empty() ? outward : town + " " + outward;
        ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
        ASSERT_EQ(Refine(outward.c_str()), KT_OK);
        ASSERT_EQ(Count(), 1u);
        StatusCode status = -1;
        EXPECT_EQ(ItemText(0, &status), expected);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(FinalLines(0, 0), std::vector<std::string>{expected});
        ASSERT_EQ(StepIn(0), KT_OK);
        EXPECT_EQ(ItemText(-1, &status), expected);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(FinalLines(-1, 0), std::vector<std::string>{expected});
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

TEST_F(UsvHostOutward, EntriesUnderAnOutwardCodeAreItsAddressesWhole) {
    const auto byOutward = UsvOutwardAddresses(gbr_);
    ASSERT_EQ(byOutward.size(), 6u);
    for (const auto &[outward, addresses] : byOutward) {
        SCOPED_TRACE(outward);
        ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
        ASSERT_EQ(Refine(outward.c_str()), KT_OK);
        ASSERT_EQ(Count(), 1u);
        ASSERT_EQ(StepIn(0), KT_OK);
        ASSERT_EQ(Count(), addresses.size());
        for (uint64_t i = 0; i < addresses.size(); ++i) {
            // The outward codes of the set serve one address each.
            EXPECT_EQ(Item(i).text, addresses[i]);
            StatusCode status = -1;
            EXPECT_EQ(ItemText(static_cast<int64_t>(i), &status), addresses[i]);
            EXPECT_EQ(status, KT_OK);
            EXPECT_EQ(FinalLines(static_cast<int64_t>(i)), std::vector<std::string>{addresses[i]});
            // An address: nothing below it to step into.
            EXPECT_EQ(StepIn(i), KT_ERR_UF_CANT_STEP_IN);
        }
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
