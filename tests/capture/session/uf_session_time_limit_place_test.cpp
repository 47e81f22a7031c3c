// The time limit of a single-line search that expands a place into its
// addresses, through VODIZED on a written set whose place KELMSTON holds
// 3,200 addresses: more than one reply of the server carries. Best-only
// results travel in one reply, so with no limits at all `KELMSTON*`
// answers -8655 (too many matches) and Count warns -4338. With a time
// limit the expansion itself looks at the clock (every 128 addresses), so
// the limit stops it inside the place, and the answer is the limit's
// (-8661, Count -4344) also when what was found no longer fits one reply
// (the list is empty then). As in uf_session_time_limit_test.cpp the poll
// seam makes every check of the clock a poll: a limit of n seconds stops
// the search at its n-th poll, nothing is timed.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dictionary/glue/slg_messages_glue.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "kt_status_capture.h"
#include "support/capture/capture_host_fixture.h"
#include "support/datasets/engine_gbr_bulk_set.h"

namespace kt::test {
namespace {

constexpr uint64_t kPlaceMsPerPoll = 1000;
constexpr uint64_t kPlaceExpandPollEvery = 128;  // addresses between two clock checks of an expansion
constexpr uint64_t kPlaceFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;

class SessionTimeLimitPlace : public CaptureHostTest {
protected:
    void SetUp() override {
        saved_ = kt::slg::g_slgPollIntervalMs;
        kt::slg::g_slgPollIntervalMs = 0;
        CaptureHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    }
    void TearDown() override {
        CaptureHostTest::TearDown();
        kt::slg::g_slgPollIntervalMs = saved_;
    }

    // Two places, KELMSTON and BRADWICK, of 80 streets of 40 premises each.
    void WriteInstallation() override {
        EngineGbrBulkOptions options;
        options.places = 2;
        options.streets = 160;
        options.premisesPerStreet = 40;
        ASSERT_NO_THROW(names_ = MakeEngineGbrBulkNames(options));
        ASSERT_EQ(names_.places.front(), "KELMSTON");
        ASSERT_NO_THROW(WriteEngineGbrBulkInstallation(DataDir(), names_));
        for (uint32_t s = 0; s < names_.streets.size(); ++s) {
            const EngineGbrBulkStreet &street = names_.streets[s];
            if (street.place != 0) continue;
            for (uint32_t p = 1; p <= options.premisesPerStreet; ++p)
                kelmston_.insert(std::to_string(p) + " " + street.name + " KELMSTON " + names_.Postcode(s, p));
        }
    }

    StatusCode PlaceSearch(uint64_t limitMs, uint64_t mostEntries) {
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = kPlaceFlags;
        search.psText = "KELMSTON*";
        search.qwValue1 = limitMs;
        search.qwValue2 = mostEntries;
        return Call(search);
    }

    struct Listed {
        int32_t warning = 0;
        std::vector<std::string> entries;
    };
    Listed List() {
        Listed listed;
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        EXPECT_EQ(Call(count), KT_OK);
        listed.warning = count.iWarningStatus;
        for (uint64_t i = 0; i < count.qwResultCount; ++i) listed.entries.push_back(Item(i).text);
        return listed;
    }

    EngineGbrBulkNames names_;
    std::set<std::string> kelmston_;  // the writer's addresses of KELMSTON
    uint64_t saved_ = 0;
};

TEST_F(SessionTimeLimitPlace, NoLimitsAnswerTooManyWhenTheAddressesPassOneReply) {
    ASSERT_EQ(kelmston_.size(), 3200u);
    EXPECT_EQ(PlaceSearch(0, 0), KT_ERR_MVC_TOO_MANY);
    const Listed listed = List();
    EXPECT_EQ(listed.warning, KT_ERR_UF_TOO_MANY);
    EXPECT_TRUE(listed.entries.empty());
}

// Every limit below the expansion's own number of clock checks stops the
// search inside the place: the answer is the limit's, the list holds some
// of KELMSTON's addresses while they fit one reply and none once they do
// not, never an address of elsewhere.
TEST_F(SessionTimeLimitPlace, TheLimitStopsTheExpansionOfAPlace) {
    const uint64_t expansionPolls = kelmston_.size() / kPlaceExpandPollEvery;
    ASSERT_GT(expansionPolls, 2u);
    bool cutShort = false;      // some addresses of the place, not all
    bool pastOneReply = false;  // none after some: more than one reply carries
    size_t most = 0;
    for (uint64_t polls = 1; polls < expansionPolls; ++polls) {
        SCOPED_TRACE(polls);
        ASSERT_EQ(PlaceSearch(polls * kPlaceMsPerPoll, 0), KT_ERR_MVC_TIME_LIMIT);
        const Listed listed = List();
        EXPECT_EQ(listed.warning, KT_ERR_UF_TIME_LIMIT);
        for (const std::string &entry : listed.entries) EXPECT_EQ(kelmston_.count(entry), 1u) << entry;
        cutShort = cutShort || (!listed.entries.empty() && listed.entries.size() < kelmston_.size());
        pastOneReply = pastOneReply || (most > 0 && listed.entries.empty());
        most = std::max(most, listed.entries.size());
    }
    EXPECT_TRUE(cutShort) << "no limit stopped the expansion inside the place";
    EXPECT_TRUE(pastOneReply) << "what was found always fitted one reply: the case is not reached";
}

}  // namespace
}  // namespace kt::test
