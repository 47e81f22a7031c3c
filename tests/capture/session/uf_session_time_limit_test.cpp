// A search stopped by its time limit (Search's qwValue1, in milliseconds;
// 0 is none) through VODIZED on the GBR sample set: Search answers the
// engine's status (-8661 single-line, -8711 verification), and Count warns
// -4344 (the list holds what was found so far) instead of -4334 (no match),
// keeping the entries found before the limit; with information entries the
// list ends in that warning's entry. The time is never measured: the
// single-line server's poll seam makes every check of the clock a poll and
// its limit counts polls (one per second of the limit), so each limit stops
// the search at the same point on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "dictionary/glue/slg_messages_glue.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "kt_status_capture.h"
#include "kt_status_verify.h"
#include "verify/client/vrc_seams.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

constexpr uint64_t kTimeLimitMsPerPoll = 1000;
constexpr uint64_t kTimeLimitMostPolls = 400;

struct TimeLimitCase {
    const char *name;
    uint64_t flags;  // Search flags
};

void PrintTo(const TimeLimitCase &c, std::ostream *out) { *out << c.name; }

const TimeLimitCase kTimeLimitCases[] = {
    {"matches as found", KT_UF_SEARCH_NO_TAB},
    {"best rank only", KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY},
};

class SessionTimeLimit : public CaptureHostTest, public ::testing::WithParamInterface<TimeLimitCase> {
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

    StatusCode LimitedSearch(const char *text, uint64_t limitMs, uint64_t flags) {
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = flags;
        search.psText = text;
        search.qwValue1 = limitMs;
        return Call(search);
    }

    // Count's status, warning and the entries' texts.
    struct Listed {
        StatusCode status = 0;
        int32_t warning = 0;
        uint64_t autoStep = 0;  // Count's auto step-in advice
        std::vector<std::string> entries;
    };
    Listed List() {
        Listed listed;
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        listed.status = Call(count);
        listed.warning = count.iWarningStatus;
        listed.autoStep = count.qwCountFlags & 3;
        for (uint64_t i = 0; i < count.qwResultCount; ++i) listed.entries.push_back(Item(i).text);
        return listed;
    }

    uint64_t saved_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Modes, SessionTimeLimit, ::testing::ValuesIn(kTimeLimitCases));

// Each entry is one of the set's HIGH STREETs or an address on them.
void ExpectHighStreetEntries(const std::vector<std::string> &entries) {
    for (const std::string &text : entries)
        EXPECT_TRUE(text.rfind("12 HIGH STREET", 0) == 0 || text.rfind("HIGH STREET", 0) == 0) << text;
}

TEST_P(SessionTimeLimit, CountWarnsOfTheLimitAndKeepsWhatWasFound) {
    const TimeLimitCase &c = GetParam();
    const char *text = "HIGH STREET";
    // No limit: the whole search, whatever the number of polls.
    ASSERT_EQ(LimitedSearch(text, 0, c.flags), KT_OK);
    const Listed whole = List();
    EXPECT_EQ(whole.status, KT_OK);
    EXPECT_EQ(whole.warning, KT_OK);
    ASSERT_FALSE(whole.entries.empty());
    ExpectHighStreetEntries(whole.entries);

    // Limits of one poll, two polls, ... until the search ends by itself.
    bool keptSome = false;
    uint64_t polls = 1;
    for (; polls <= kTimeLimitMostPolls; ++polls) {
        SCOPED_TRACE(polls);
        const StatusCode status = LimitedSearch(text, polls * kTimeLimitMsPerPoll, c.flags);
        const Listed listed = List();
        EXPECT_EQ(listed.status, KT_OK);
        if (status == KT_OK) {
            EXPECT_EQ(listed.warning, KT_OK);
            EXPECT_EQ(listed.entries, whole.entries);
            break;
        }
        ASSERT_EQ(status, KT_ERR_MVC_TIME_LIMIT);
        EXPECT_EQ(listed.warning, KT_ERR_UF_TIME_LIMIT);
        // What was found so far may not be all: no entry is the only choice.
        EXPECT_EQ(listed.autoStep, 0u);
        ExpectHighStreetEntries(listed.entries);
        keptSome = keptSome || !listed.entries.empty();
    }
    EXPECT_LE(polls, kTimeLimitMostPolls) << "the search never ended";
    EXPECT_GT(polls, 1u) << "the limit never stopped the search";
    EXPECT_TRUE(keptSome) << "no limited search kept what it had found";
}

// With information entries, the list a time limit cut short ends in the
// warning's entry, which cannot be picked; the next search, unlimited,
// warns of nothing.
TEST_P(SessionTimeLimit, TheInformationEntryTellsOfTheLimit) {
    const TimeLimitCase &c = GetParam();
    ASSERT_EQ(LimitedSearch("HIGH STREET", 1, c.flags | KT_UF_SEARCH_INFORMATION), KT_ERR_MVC_TIME_LIMIT);
    // Item needs no Count before it.
    EXPECT_EQ(Item(0).status, KT_OK);
    const uint64_t n = Count();
    ASSERT_GT(n, 0u);
    const HostItem last = Item(n - 1);
    EXPECT_EQ(last.text, KTErrMsg(KT_ERR_UF_TIME_LIMIT));
    EXPECT_NE(last.flags & KT_UF_ITEM_CANT_SELECT, 0u);
    EXPECT_EQ(StepIn(n - 1), KT_ERR_UF_CANT_STEP_IN);

    ASSERT_EQ(LimitedSearch("HIGH STREET", 0, c.flags), KT_OK);
    const Listed listed = List();
    EXPECT_EQ(listed.warning, KT_OK);
    ExpectHighStreetEntries(listed.entries);
}

// The interactive verification engine reads the same field, checked at the
// engine's progress messages; the test moves the search's clock ahead by a
// day so that a limit of an hour has passed. The engine keeps no match of
// a search cut short: Count warns of the limit with an empty list. No limit
// (0), and all bits set (read as the longest limit, 2^32 - 1 ms, never as
// one already passed), find the address.
class SessionTimeLimitVerify : public CaptureHostTest {
protected:
    void TearDown() override {
        kt::vrc::g_vrcClockAheadMs = 0;
        CaptureHostTest::TearDown();
    }
};

TEST_F(SessionTimeLimitVerify, CountWarnsOfTheLimitNotOfNoMatch) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    kt::vrc::g_vrcClockAheadMs = 24 * 3600 * 1000ull;
    const struct {
        uint64_t limitMs;
        StatusCode search;
        uint64_t entries;
        int32_t warning;
    } cases[] = {
        {3600 * 1000ull, KT_ERR_VRC_TIME_LIMIT, 0, KT_ERR_UF_TIME_LIMIT},
        {0, KT_OK, 1, KT_OK},
        {UINT64_MAX, KT_OK, 1, KT_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limitMs);
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.psText = "10 DOWNING STREET, LONDON";
        search.qwValue1 = c.limitMs;
        EXPECT_EQ(Call(search), c.search);
        StatusCode status = -1;
        int32_t warning = -1;
        EXPECT_EQ(Count(&status, &warning), c.entries);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(warning, c.warning);
    }
}

}  // namespace
}  // namespace kt::test
