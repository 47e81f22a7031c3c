// Item, ItemText, Address and StepIn straight after the call that made the
// list, with no Count before them, through VODIZED on the GBR sample set:
// each answers as it does once Count has run, on the single-line and the
// verification engines after Search and on the drill-down engine after a
// step into a key or a refine at its second stage (the engines that hand
// their results to the session then hand them over at the first of these
// calls). The streets expected come from the set's writer
// (engine_gbr_set.h); the statuses from the capture header's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_single_line.h"
#include "kt_status_capture.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// A type-ahead form's single-line flags, and the same without expansion
// (a street stays a street, which can be stepped into).
constexpr uint64_t kUncountedTypeAhead = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;
constexpr uint64_t kUncountedStreets = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_BEST_ONLY;
constexpr uint64_t kUncountedTimeLimit = 5000;
constexpr uint64_t kUncountedMaxEntries = 100;

// One call of the journey to the list: Search (text, flags), Refine
// (text) or StepIn (entry 0).
struct UncountedStep {
    enum Kind { kSearch, kRefine, kStepIn } kind;
    const char *text = "";
    uint64_t flags = 0;
};

enum class UncountedOp { kItem, kItemText, kAddress, kStepIn };

struct UncountedCase {
    const char *name;
    uint32_t engine;
    std::vector<UncountedStep> journey;
    const char *street;       // entry 0 names it (Item, ItemText, Address)
    StatusCode stepIn;        // StepIn 0's status
};

const std::vector<UncountedCase> kUncountedCases = {
    {"single-line address", KT_UF_ENGINE_FUZZY,
     {{UncountedStep::kSearch, "10 DOWNI*", kUncountedTypeAhead}}, "10 DOWNING STREET", KT_ERR_UF_CANT_STEP_IN},
    {"single-line street", KT_UF_ENGINE_FUZZY,
     {{UncountedStep::kSearch, "DOWNI*", kUncountedStreets}}, "DOWNING STREET", KT_OK},
    {"verification", KT_UF_ENGINE_VERIFY,
     {{UncountedStep::kSearch, "10 DOWNING STREET, LONDON"}}, "10 DOWNING STREET", KT_ERR_UF_CANT_STEP_IN},
    {"drill-down after a step in", KT_UF_ENGINE_SIEVE,
     {{UncountedStep::kSearch}, {UncountedStep::kRefine, "LON"}, {UncountedStep::kStepIn}}, "DALSTON LANE", KT_OK},
    {"drill-down after a refine at stage two", KT_UF_ENGINE_SIEVE,
     {{UncountedStep::kSearch}, {UncountedStep::kRefine, "LON"}, {UncountedStep::kStepIn},
      {UncountedStep::kRefine, "HI"}},
     "HIGH STREET", KT_OK},
};

// What one operation gave: its status, and its text (Item and ItemText:
// the entry's text; Address: the record's one line; StepIn: the count and
// first entry of the list stepped into), Item's flags.
struct UncountedOutcome {
    StatusCode status = -1;
    std::string text;
    uint64_t flags = 0;
    bool operator==(const UncountedOutcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const UncountedOutcome &o) {
    return out << "status " << o.status << " [" << o.text << "] flags " << o.flags;
}

class SessionUncounted : public CaptureHostTest, public ::testing::WithParamInterface<UncountedOp> {
protected:
    void Run(const std::vector<UncountedStep> &journey) {
        for (const UncountedStep &step : journey) {
            switch (step.kind) {
            case UncountedStep::kSearch: {
                UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
                search.psText = step.text;
                search.qwFlags = step.flags;
                if (step.flags != 0) {
                    search.qwValue1 = kUncountedTimeLimit;
                    search.qwValue2 = kUncountedMaxEntries;
                }
                ASSERT_EQ(Call(search), KT_OK) << step.text;
                break;
            }
            case UncountedStep::kRefine: ASSERT_EQ(Refine(step.text), KT_OK) << step.text; break;
            case UncountedStep::kStepIn: ASSERT_EQ(StepIn(0), KT_OK); break;
            }
        }
    }

    UncountedOutcome Apply(UncountedOp op) {
        UncountedOutcome outcome;
        switch (op) {
        case UncountedOp::kItem: {
            const HostItem item = Item(0);
            outcome = {item.status, item.text, item.flags};
            break;
        }
        case UncountedOp::kItemText: outcome.text = ItemText(0, &outcome.status); break;
        case UncountedOp::kAddress: {
            UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
            address.iIndex = 0;
            address.dwFinal = 1;
            outcome.status = Call(address);
            if (address.ptAddress == nullptr) break;
            UFFormatRequest format = Block<UFFormatRequest>(KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
            format.ptAddress = address.ptAddress;
            format.dwMode = KT_UF_FORMAT_ONE_LINE;
            EXPECT_EQ(Call(format), KT_OK);
            if (format.dwLineCount == 1) outcome.text = format.ppsLines[0];
            break;
        }
        case UncountedOp::kStepIn: {
            outcome.status = StepIn(0);
            if (outcome.status != KT_OK) break;
            const uint64_t entries = Count();
            outcome.text = std::to_string(entries) + (entries > 0 ? " " + Item(0).text : "");
            break;
        }
        }
        return outcome;
    }
};

INSTANTIATE_TEST_SUITE_P(Operations, SessionUncounted,
                         ::testing::Values(UncountedOp::kItem, UncountedOp::kItemText, UncountedOp::kAddress,
                                           UncountedOp::kStepIn));

TEST_P(SessionUncounted, AnswersAsAfterACount) {
    for (const UncountedCase &c : kUncountedCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(UseEngine(c.engine));
        ASSERT_NO_FATAL_FAILURE(Run(c.journey));
        const UncountedOutcome uncounted = Apply(GetParam());

        ASSERT_NO_FATAL_FAILURE(Run(c.journey));
        StatusCode status = -1;
        ASSERT_GT(Count(&status), 0u);
        ASSERT_EQ(status, KT_OK);
        const UncountedOutcome counted = Apply(GetParam());

        EXPECT_EQ(uncounted, counted);
        if (GetParam() == UncountedOp::kStepIn) {
            EXPECT_EQ(uncounted.status, c.stepIn);
        } else {
            EXPECT_EQ(uncounted.status, KT_OK);
            EXPECT_EQ(uncounted.text.rfind(c.street, 0), 0u) << uncounted.text;
        }
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
