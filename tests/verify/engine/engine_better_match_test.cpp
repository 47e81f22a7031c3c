// The best-match comparison over hand-set match records: tie-breaks, the
// confidence and PO box preferences, the country rules, the French marks
// and best premise records, and taking a contribution out of a record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/scoring/engine_better_match.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace {

using kt::engine::CategoryRecord;
using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchCategory;
using kt::engine::MatchRecord;
namespace ke = kt::engine;

// The two country-rule tests and the certified French test set this bit in adjust. The same
// records with the bit cleared must fall back to the plain comparison, so it serves as the switch
// between the two behaviours.
constexpr uint64_t kBmCountryRules = ke::kAdjustCountryRules;

// Category scores of a record, in the order street, premise, postcode,
// place, PO box, organisation.
struct BmScores {
    // The field order is part of the contract, because the tables fill the struct by position.
    // {90, 0, 100} means street 90, premise 0 and postcode 100, and {0, 0, 0, 0, 0, 100} sets the
    // organisation alone. Inserting a field in the middle would silently shift the meaning of the
    // tables below.
    uint32_t street = 0, premise = 0, postcode = 0, place = 0, pobox = 0, organisation = 0;
};

// Writes all six blocks, so a category left out of the braces goes back to 0 instead of keeping
// its earlier value. The record's total and the element scores are not touched: a case that
// changes category scores keeps whatever total it set itself, and the two need not add up.
void BmSetScores(CategoryRecord &categories, const BmScores &s) {
    categories.blocks[ke::kCategoryStreet].score = s.street;
    categories.blocks[ke::kCategoryPremise].score = s.premise;
    categories.blocks[ke::kCategoryPostcode].score = s.postcode;
    categories.blocks[ke::kCategoryPlace].score = s.place;
    categories.blocks[ke::kCategoryPoBox].score = s.pobox;
    categories.blocks[ke::kCategoryOrganisation].score = s.organisation;
}

// A plain record: the score, confidence 8 and five words covered.
MatchRecord BmPlain(uint32_t score, const BmScores &s = {}) {
    // Value-initialising keeps unset fields, among them the pointers and the marks, at their
    // defaults. A case therefore differs from its opponent just in what its setup changes.
    MatchRecord r{};
    r.score = score;
    r.confidence = 8;
    r.inputCoverage = 5;
    r.dataCoverage = 5;
    // Two leaves room on both sides: cases set 1 for one exact mapping fewer than the opponent and
    // 3 for one more.
    r.exactMappings = 2;
    r.confidenceCeiling = ke::kNoConfidenceCeiling;
    BmSetScores(r.categories, s);
    return r;
}

// googletest builds a new fixture for each test, so the instance and the records it stores do not
// carry over from one test to the next. They do carry over between the rounds of a loop inside one
// test, which is why the loops set the country, the flags and the log again.
class EngineBetterMatch : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    uint32_t savedTracing = 0;

    void SetUp() override {
        KernelTest::SetUp();
        // The base fixture is set up first because the log buffer comes from the kernel allocator.
        // The tests read this buffer back as text, so it has to exist before the first comparison.
        instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
        ASSERT_NE(instance->log, nullptr);
        // Room for the two-entry maps used further down. The failed-store test lowers this limit
        // to 1 to make the copy of such a map fail.
        instance->settings.maxMapEntries = 8;
        savedTracing = gdwTracing;
        // The expected texts reach the log through tracing, so it has to be switched on here. The
        // variable is global to the process; its old value is saved one line earlier and put back
        // in TearDown, so that tests running later see the setting they expect.
        gdwTracing = 0x2;
    }
    void TearDown() override {
        gdwTracing = savedTracing;
        // The instance is released while the kernel fixture is still up, since its log came from
        // the kernel allocator. Tearing the base down first would reverse the order in which SetUp
        // built things.
        ke::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    std::string Log() const { return instance->log->sText; }
    // Log() reads the buffer up to the first terminator, so a terminator in the first byte is
    // enough to make it read as empty.
    void ClearLog() { instance->log->sText[0] = '\0'; }

    // The defaults describe a neutral call: no preference, no adjustment bits, no LLD and no map.
    // Passing {} therefore compares the two records on their own fields, and a case names just the
    // inputs it is about.
    struct Call {
        uint32_t preferred = 0;
        uint64_t adjust = 0;
        uint32_t maybeBetter = 0;
        uint32_t suppression = 0;
        LLD *lld = nullptr;
        const MapEntry *map = nullptr;
        uint32_t mapCount = 0;
    };
    uint32_t Better(MatchRecord &cand, MatchRecord &best, const Call &call) {
        // The value 7 is neither of the two verdicts, so a call that returned without writing its
        // result would fail the caller's check instead of passing as 0.
        uint32_t better = 7;
        // EXPECT is needed here because the ASSERT macros can be used only in functions returning
        // void. A failed status is still reported, and the caller goes on with whatever verdict
        // was written.
        EXPECT_EQ(ke::BetterMatch(instance.get(), &cand, &best, call.lld, call.map, call.mapCount, call.preferred,
                                  call.adjust, call.maybeBetter, call.suppression, 0, &better),
                  KT_OK);
        return better;
    }
};

// ---- Tie-breaks and preferences ---------------------------------------------

TEST_F(EngineBetterMatch, GeneralComparisonCases) {
    struct Case {
        const char *name;
        // The setup receives two identical records with a total of 90 and a neutral call. A case
        // thus states its differences and nothing else; the comma operators merely keep several
        // assignments in one statement.
        std::function<void(MatchRecord &, MatchRecord &, EngineBetterMatch::Call &)> setup;
        uint32_t expected;
        const char *trace;  // must be in the log; null: the log stays empty
    };
    const std::vector<Case> cases = {
        {"equal scores, one more exact mapping outweighs one more mismatch",
         [](MatchRecord &c, MatchRecord &, Call &) { c.exactMappings += 1, c.mismatch += 1; }, 1, nullptr},
        {"equal scores, no advantage", [](MatchRecord &, MatchRecord &, Call &) {}, 0, nullptr},
        {"higher-confidence rule: lower confidence ends the search for advantages",
         [](MatchRecord &c, MatchRecord &, Call &k) {
             // The candidate has 3 exact mappings against 2, which would win the tie as in the
             // first case. Its confidence of 7 against 8 is looked at before that and closes the
             // matter, so the verdict is 0.
             k.adjust = ke::kAdjustHigherConfidence;
             c.exactMappings += 1, c.confidence = 7;
         },
         0, nullptr},
        {"higher-confidence rule: higher confidence is an advantage",
         [](MatchRecord &c, MatchRecord &, Call &k) {
             // The counterpart: three mismatches against none would speak against the candidate,
             // yet confidence 9 against 8 is enough for it to win the tie.
             k.adjust = ke::kAdjustHigherConfidence;
             c.mismatch = 3, c.confidence = 9;
         },
         1, nullptr},
        {"fewer aliases count only with the alias bit",
         [](MatchRecord &c, MatchRecord &b, Call &) { b.alias = 1; }, 0, nullptr},
        {"fewer aliases with the alias bit",
         [](MatchRecord &c, MatchRecord &b, Call &k) { b.alias = 1, k.adjust = ke::kAdjustFewerAliases; }, 1, nullptr},
        {"a data coverage advantage needs equal input coverage",
         [](MatchRecord &c, MatchRecord &b, Call &) { c.dataCoverage = 9, b.inputCoverage = 6; }, 0, nullptr},
        {"confidence rule: best at 9 keeps out a candidate 10 above",
         [](MatchRecord &c, MatchRecord &b, Call &k) {
             // A candidate at confidence 8 with 110 points loses to a stored 100 at confidence 9,
             // although its total is higher. The next case gives it 111 and it wins, so the two
             // together fix the limit: the lead over a confident best has to exceed 10 points.
             k.adjust = ke::kAdjustConfidence, b.score = 100, b.confidence = 9, c.score = 110;
         },
         0, "\nBUT adjusted score inferior to best so far\n\n"},
        {"confidence rule: a candidate 11 above wins",
         [](MatchRecord &c, MatchRecord &b, Call &k) {
             k.adjust = ke::kAdjustConfidence, b.score = 100, b.confidence = 9, c.score = 111;
         },
         1, nullptr},
        {"confidence rule: a maybe-better candidate at 9 wins with a lower score",
         [](MatchRecord &c, MatchRecord &, Call &k) {
             // A candidate of 80 at confidence 9 meets a stored 90 at confidence 8. The
             // maybe-better input is what lets it win, since the next case uses the same records
             // without that input and expects 0.
             k.adjust = ke::kAdjustConfidence, k.maybeBetter = 1, c.confidence = 9, c.score = 80;
         },
         1, "\nBUT adjusted score superior to best so far\n\n"},
        {"confidence rule: not maybe-better, the lower score loses",
         [](MatchRecord &c, MatchRecord &, Call &k) { k.adjust = ke::kAdjustConfidence, c.confidence = 9, c.score = 80; },
         0, nullptr},
        {"a suppression candidate below confidence 9 never wins",
         [](MatchRecord &c, MatchRecord &, Call &k) { k.suppression = 1, c.score = 120; }, 0,
         "\nSuppression match rejected as not high confidence\n\n"},
        {"a suppression candidate at confidence 9 wins",
         [](MatchRecord &c, MatchRecord &, Call &k) { k.suppression = 1, c.score = 120, c.confidence = 9; }, 1,
         nullptr},
        {"PO box preferred: confident PO box candidate beats a higher street score",
         [](MatchRecord &c, MatchRecord &, Call &k) { k.preferred = 1, c.poBoxFlag = 1, c.confidence = 9, c.score = 70; },
         1, "\n[High confidence PO Box match preferred to stored street address]\n\n"},
        {"PO box preferred: a confident stored PO box stays",
         [](MatchRecord &c, MatchRecord &b, Call &k) { k.preferred = 1, b.poBoxFlag = 1, b.confidence = 9, c.score = 120; },
         0, "\n[Stored high confidence PO Box match preferred to street address]\n\n"},
        {"street preferred: confident street candidate beats a stored PO box",
         [](MatchRecord &c, MatchRecord &b, Call &k) { k.preferred = 2, b.poBoxFlag = 1, c.confidence = 9, c.score = 70; },
         1, "\n[High confidence street address match preferred to stored PO Box]\n\n"},
        {"street preferred: a confident stored street stays",
         [](MatchRecord &c, MatchRecord &b, Call &k) { k.preferred = 2, c.poBoxFlag = 1, b.confidence = 9, c.score = 120; },
         0, "\n[Stored high confidence street address match preferred to PO Box]\n\n"},
        {"preference 3 applies neither: the lower PO box score loses",
         [](MatchRecord &c, MatchRecord &, Call &k) { k.preferred = 3, c.poBoxFlag = 1, c.confidence = 9, c.score = 70; },
         0, nullptr},
        {"preference 3 applies neither: the lower street score loses",
         [](MatchRecord &c, MatchRecord &b, Call &k) { k.preferred = 3, b.poBoxFlag = 1, c.confidence = 9, c.score = 70; },
         0, nullptr},
    };
    // The rounds share one instance and so one log. It is emptied first, because a text left from
    // an earlier case would satisfy the search for a trace or break the check for an empty log.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        MatchRecord cand = BmPlain(90);
        MatchRecord best = BmPlain(90);
        Call call;
        c.setup(cand, best, call);
        EXPECT_EQ(Better(cand, best, call), c.expected);
        if (c.trace != nullptr) {
            EXPECT_NE(Log().find(c.trace), std::string::npos) << Log();
        } else {
            // Stricter than a search for a missing text: in these cases the comparison must come
            // to its verdict without tracing anything at all.
            EXPECT_EQ(Log(), "");
        }
    }
}

// With names in the input, a tie-break advantage has to be backed by the name scores. A higher
// name score wins unless the candidate has fewer exact mappings, and a lower one needs an
// additional exact mapping. Equal scores above 0 leave it to the mismatches: 50 against 50 with an
// exact mapping more but the same mismatches still gives 0. If both scores are 0 the advantage
// decides, as it does without names in the input.
TEST_F(EngineBetterMatch, NamesInTheInputMustConfirmATie) {
    struct Case {
        const char *name;
        // The stored record is fixed at 2 exact mappings and 1 mismatch, so the last two columns
        // read relative to that. An exact count of 3 is one more and 1 is one fewer, while a
        // mismatch count of 0 is the advantage of one fewer.
        uint32_t namesPresent, candName, bestName, candExact, candMismatch;
        uint32_t expected;
    };
    // The candidate always has a tie-break advantage (more exact mappings or
    // fewer mismatches); the names decide.
    const Case cases[] = {
        {"no names in the input: the advantage decides", 0, 10, 90, 3, 1, 1},
        {"lower name score, one more exact mapping", 1, 10, 90, 3, 1, 1},
        {"lower name score, equal exact mappings", 1, 10, 90, 2, 0, 0},
        {"higher name score, equal exact mappings", 1, 90, 10, 2, 0, 1},
        {"higher name score, fewer exact mappings", 1, 90, 10, 1, 0, 0},
        {"equal names, fewer mismatches", 1, 50, 50, 2, 0, 1},
        {"equal names, same mismatches", 1, 50, 50, 3, 1, 0},
        {"both without names", 1, 0, 0, 3, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag lives in the shared instance and not in the records, so it has to be written in
        // each round. Otherwise the first case's 0 would stay in force for those after it.
        instance->input.namesPresent = c.namesPresent;
        MatchRecord cand = BmPlain(90);
        MatchRecord best = BmPlain(90);
        // Without a mismatch in the stored record the candidate could not have fewer, and the
        // cases with equal or lower exact mappings would have no advantage for the names to
        // confirm or refuse.
        best.mismatch = 1;
        cand.nameScore = c.candName, best.nameScore = c.bestName;
        cand.exactMappings = c.candExact, cand.mismatch = c.candMismatch;
        EXPECT_EQ(Better(cand, best, {}), c.expected);
    }
}

// ---- Country rules -----------------------------------------------------------

struct BmRuleCase {
    // One pair of records is judged twice, with and without the country rules. Where the two
    // expected verdicts differ, the rule overturned the plain result. Where they are equal, the
    // verdict says nothing about the rule, and the trace columns have to show whether it fired.
    const char *name;
    uint32_t country;
    uint32_t flagWord;
    uint32_t namesPresent;
    // The third argument is the instance's own interim best and not a copy, so scores written
    // there are what the comparison sees. Setups that leave it alone run against interim scores of
    // 0.
    std::function<void(MatchRecord &c, MatchRecord &b, CategoryRecord &interim)> setup;
    uint32_t expected;        // with the country rules
    uint32_t withoutRules;    // the same records without them
    // Checked just in the run with the country rules. Null means that no text is required, not
    // that the log has to be empty.
    const char *trace;
    const char *absent;       // must not be traced (null: nothing)
};

// The French cases expect this text too, so a change of wording affects both countries. In the
// interim cases it is the text that must be absent, which shows that the interim scores and not
// the stored best's turned the candidate down.
constexpr const char *kBmNldBest = "\nBUT better street and postcode combination address already stored\n\n";
constexpr const char *kBmInterim = "\nBUT interim street and postcode combination is better so rejecting this match\n\n";
constexpr const char *kBmNldCand = "\nBUT inferior score address preferred with better street and postcode combination\n\n";

// Best scores lower but has fewer mismatches and covers more.
void BmCleanerBest(MatchRecord &c, MatchRecord &b) {
    // On totals the candidate wins with 90 against 80, which is the verdict expected without the
    // rules. The best keeps the 5 words of coverage from BmPlain against the candidate's 4, and
    // exact mappings stay equal at 2. Category scores are left to the caller.
    b.score = 80, c.score = 90;
    b.mismatch = 0, c.mismatch = 1;
    c.inputCoverage = 4, c.dataCoverage = 4;
}
void BmCleanerCandidate(MatchRecord &c, MatchRecord &b) {
    // The mirror image: the candidate is behind with 80 against 90 and loses on totals, so a
    // verdict of 1 can come only from a country rule preferring it.
    c.score = 80, b.score = 90;
    c.mismatch = 0, b.mismatch = 1;
    b.inputCoverage = 4, b.dataCoverage = 4;
}

const std::vector<BmRuleCase> &BmRuleCases() {
    using CR = CategoryRecord;
    // A function-local static is built on the first call and then shared, so the callables in the
    // table are constructed once and the returned reference stays valid for the rest of the run.
    static const std::vector<BmRuleCase> cases = {
        {"NLD best: better street and postcode stored", ke::kCountryNld, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             BmCleanerBest(c, b);
             // The street scores are equal at 90 and the stored postcode is better, 100 against
             // 50. That is enough for the stored 80 to hold out against a total of 90.
             BmSetScores(b.categories, {90, 0, 100}), BmSetScores(c.categories, {90, 0, 50});
         },
         0, 1, kBmNldBest, nullptr},
        {"NLD best: the interim combination", ke::kCountryNld, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &i) {
             b.score = 80, c.score = 90;
             // The stored best has no category scores here, so it cannot stop the candidate
             // itself. The interim record can: its street of 90 beats 50 while the postcode is
             // equal at 100.
             BmSetScores(c.categories, {50, 0, 100}), BmSetScores(i, {90, 0, 100});
         },
         0, 1, kBmInterim, kBmNldBest},
        {"NLD candidate: better street and postcode", ke::kCountryNld, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             BmCleanerCandidate(c, b);
             BmSetScores(c.categories, {90, 0, 100}), BmSetScores(b.categories, {90, 0, 50});
         },
         1, 0, kBmNldCand, nullptr},
        {"FRP best: better street, same postcode", ke::kCountryFrp, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             BmCleanerBest(c, b);
             // The French condition is the other way round from the Dutch one above: here the
             // postcode is equal at 50 and the street is better, 90 against 50.
             BmSetScores(b.categories, {90, 0, 50}), BmSetScores(c.categories, {50, 0, 50});
         },
         0, 1, kBmNldBest, nullptr},
        {"FRX uncertified best: the interim combination", ke::kCountryFrx, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &i) {
             b.score = 80, c.score = 90;
             BmSetScores(c.categories, {50, 0, 100}), BmSetScores(i, {90, 0, 100});
         },
         0, 1, kBmInterim, kBmNldBest},
        {"FRP candidate: better street, same postcode", ke::kCountryFrp, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             BmCleanerCandidate(c, b);
             BmSetScores(c.categories, {90, 0, 50}), BmSetScores(b.categories, {50, 0, 50});
         },
         1, 0, kBmNldCand, nullptr},
        {"NLD rules are not FRP's: same street, better postcode stored, but a worse street", ke::kCountryNld, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             BmCleanerBest(c, b);
             // These are exactly the scores of the French best case, now judged under NLD. The
             // better street with an equal postcode of 50 does not trigger the rule there, so the
             // candidate wins on its total in both runs.
             BmSetScores(b.categories, {90, 0, 50}), BmSetScores(c.categories, {50, 0, 50});
         },
         1, 1, nullptr, kBmNldBest},
        {"GBR best: premise and postcode", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {0, 100, 100}), BmSetScores(c.categories, {0, 50, 100});
         },
         0, 1, "\nBUT better premise and postcode combination address exists\n\n", nullptr},
        {"GBR candidate: premise and postcode", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             BmSetScores(c.categories, {0, 100, 100}), BmSetScores(b.categories, {0, 50, 100});
         },
         1, 0, "\nBUT inferior score address preferred with better premise and postcode\n\n", nullptr},
        {"GBR best: premise", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {90, 100, 100, 100}), BmSetScores(c.categories, {90, 50, 100, 100});
             // With the premise at 100 against 50 and the other categories equal, the rule also
             // looks at the quality of the rest. The candidate covers 4 words against 5 on both
             // sides and has 1 exact mapping against 2, so the stored 80 is kept.
             c.dataCoverage = 4, c.inputCoverage = 4, c.exactMappings = 1;
         },
         0, 1, "\nBUT better premise address match exists\n\n", nullptr},
        {"GBR premise rule needs lower coverage and exact mappings", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {90, 100, 100, 100}), BmSetScores(c.categories, {90, 50, 100, 100});
             // The same as the case before except that the exact mappings stay equal at 2. That
             // one missing condition switches the rule off, and the total of 90 wins.
             c.dataCoverage = 4, c.inputCoverage = 4;
         },
         1, 1, nullptr, "\nBUT better premise address match exists\n\n"},
        {"GBR candidate: premise", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             BmSetScores(c.categories, {90, 100, 100, 100}), BmSetScores(b.categories, {90, 50, 100, 100});
             b.dataCoverage = 4, b.inputCoverage = 4, b.exactMappings = 1;
         },
         1, 0, "\nBUT inferior score premise address match preferred\n\n", nullptr},
        {"GBR best: organisation", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {0, 0, 0, 0, 0, 100}), BmSetScores(c.categories, {0, 0, 0, 0, 0, 50});
             c.dataCoverage = 4, c.inputCoverage = 4, c.exactMappings = 1;
         },
         0, 1, "\nBUT better organisation address exists\n\n", nullptr},
        {"GBR candidate: organisation", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             BmSetScores(c.categories, {0, 0, 0, 0, 0, 100}), BmSetScores(b.categories, {0, 0, 0, 0, 0, 50});
             b.dataCoverage = 4, b.inputCoverage = 4, b.exactMappings = 1;
         },
         1, 0, "\nBUT inferior score organisation address preferred\n\n", nullptr},
        {"GBR best: interim street and postcode", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &i) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {50, 0, 50}), BmSetScores(c.categories, {50, 0, 50});
             // The stored best and the candidate have identical street and postcode scores, so the
             // rejection can come only from these interim scores, 90 and 100 against 50 and 50.
             BmSetScores(i, {90, 0, 100});
         },
         0, 1, "\nBUT better street and postcode combination exists\n\n", nullptr},
        {"GBR best: name level", ke::kCountryGbr, 0, 1,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             // A name score of 90 against 50 comes with one exact mapping more, 3 against 2. The
             // next case repeats the records with the names flag at 0, and the rule then stays
             // silent.
             b.nameScore = 90, c.nameScore = 50, b.exactMappings = 3;
         },
         0, 1, "\nBUT better name level address already stored\n\n", nullptr},
        {"GBR name rules need names in the input", ke::kCountryGbr, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             b.nameScore = 90, c.nameScore = 50, b.exactMappings = 3;
         },
         1, 1, nullptr, "\nBUT better name level address already stored\n\n"},
        {"GBR candidate: name level", ke::kCountryGbr, 0, 1,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             c.nameScore = 90, b.nameScore = 50, c.exactMappings = 3;
         },
         1, 0, "\nBUT inferior score address preferred with better name match\n\n", nullptr},
        {"SGF best: street and postcode", ke::kCountrySgf, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &i) {
             b.score = 80, c.score = 90;
             // The interim postcode of 100 is set along with the stored best's 90 and 100, while
             // its street is left at 0. The candidate's 50 and 50 fall short of the stored best in
             // both categories.
             BmSetScores(b.categories, {90, 0, 100}), BmSetScores(c.categories, {50, 0, 50}), BmSetScores(i, {0, 0, 100});
         },
         0, 1, "\nBUT better street and postcode combination address exists\n\n", nullptr},
        {"SGF best: premise and postcode (D2)", ke::kCountrySgf, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             // The postcode is 0 in both records and still the premise, 100 against 50, decides
             // under SGF. The DEU premise branch further down behaves differently and does not
             // fire on a postcode of 0.
             BmSetScores(b.categories, {0, 100, 0}), BmSetScores(c.categories, {0, 50, 0});
         },
         0, 1, "\nBUT better premise and postcode combination address exists\n\n", nullptr},
        {"SGF candidate: better item matches (D3)", ke::kCountrySgf, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             BmSetScores(c.categories, {90, 0, 100}), BmSetScores(b.categories, {50, 0, 100});
         },
         1, 0, "\nBUT inferior score address preferred with better item matches\n\n", nullptr},
        {"DEU best: street and postcode", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {90, 0, 100}), BmSetScores(c.categories, {50, 0, 100});
         },
         0, 1, "\nBUT better street and postcode combination address exists\n\n", nullptr},
        {"DEU street rule passes over a postcode above best's and the interim's", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90;
             // The stored street is better, 90 against 50, but the candidate's postcode of 100
             // lies above both the stored 50 and the interim 0. The rule then does not apply, and
             // the candidate wins on totals.
             BmSetScores(b.categories, {90, 0, 50}), BmSetScores(c.categories, {50, 0, 100});
         },
         1, 1, nullptr, "\nBUT better street and postcode combination address exists\n\n"},
        {"DEU best: premise and postcode (D2)", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &i) {
             b.score = 80, c.score = 90;
             BmSetScores(b.categories, {0, 100, 100}), BmSetScores(c.categories, {0, 50, 50}), BmSetScores(i, {0, 0, 100});
         },
         0, 1, "\nBUT better premise and postcode combination address exists\n\n", nullptr},
        {"DEU best: incomplete premise data (flag word)", ke::kCountryDeu, 0x10000, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             // Totals and street scores are equal, and the premise is 100 against 0. The verdict
             // would be 0 without the rules as well, so this case and the next, which has the same
             // records but a flag word of 0, are told apart by the trace text alone.
             BmSetScores(b.categories, {90, 100}), BmSetScores(c.categories, {90, 0});
             b.DEUPremiseExact = 1;
         },
         0, 0,
         "\nBUT Equal total and street scores but incomplete premise data in this match imply exact premise score is "
         "preferable\n\n",
         "\nBUT premise match is worse\n\n"},
        {"DEU best: premise match worse (no flag word)", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             BmSetScores(b.categories, {90, 100}), BmSetScores(c.categories, {90, 0});
             b.DEUPremiseExact = 1;
         },
         0, 0, "\nBUT premise match is worse\n\n", "incomplete premise"},
        {"DEU candidate: better item matches (D3)", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             BmSetScores(c.categories, {0, 100, 100}), BmSetScores(b.categories, {0, 50, 100});
         },
         1, 0, "\nBUT inferior score address preferred with better item matches\n\n", nullptr},
        {"DEU D3 premise branch needs a postcode score", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90;
             // The premise is better, 100 against 50, as in the case before, but with postcode
             // scores of 0 the branch does not fire. The candidate's 80 then loses to 90 with or
             // without the rules.
             BmSetScores(c.categories, {0, 100, 0}), BmSetScores(b.categories, {0, 50, 0});
         },
         0, 0, nullptr, "better item matches"},
        {"DEU candidate: incomplete premise data (flag word)", ke::kCountryDeu, 0x10000, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             // Here the flag word case changes the verdict and not just the text: two records tied
             // at 90 would give 0, but the exact premise lets the candidate replace the stored
             // one.
             BmSetScores(c.categories, {90, 100}), BmSetScores(b.categories, {90, 0});
             c.DEUPremiseExact = 1;
         },
         1, 0,
         "\nEqual total and street scores but incomplete premise data implies exact premise score is preferable\n\n",
         "inexact"},
        {"DEU candidate: exact premise", ke::kCountryDeu, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) { c.DEUPremiseExact = 1; }, 1, 0,
         "\nExact premise match is better than inexact\n\n", nullptr},
        {"USA candidate: better confidence and coverage", ke::kCountryUsa, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             c.score = 80, b.score = 90, c.confidence = 9;
             // The candidate has the worse premise, 50 against 100, and the lower total.
             // Confidence 9 against 8 and coverage of 6 against 5 on both sides still outweigh
             // that.
             BmSetScores(c.categories, {90, 50, 100, 100}), BmSetScores(b.categories, {90, 100, 100, 100});
             c.inputCoverage = 6, c.dataCoverage = 6;
         },
         1, 0, "\nBUT inferior score address preferred with better confidence and coverage\n\n", nullptr},
        {"USA best: better confidence and coverage", ke::kCountryUsa, 0, 0,
         [](MatchRecord &c, MatchRecord &b, CR &) {
             b.score = 80, c.score = 90, b.confidence = 9;
             BmSetScores(b.categories, {90, 50, 100, 100}), BmSetScores(c.categories, {90, 100, 100, 100});
             b.inputCoverage = 6, b.dataCoverage = 6;
         },
         0, 1, "\nBUT better confidence and coverage combination address exists\n\n", nullptr},
    };
    return cases;
}

TEST_F(EngineBetterMatch, CountryRules) {
    for (const BmRuleCase &rc : BmRuleCases()) {
        SCOPED_TRACE(rc.name);
        instance->settings.country = rc.country;
        instance->settings.flagWord = rc.flagWord;
        instance->input.namesPresent = rc.namesPresent;
        // The run with the rules comes first and the one without them second. Both build their
        // records afresh, because the comparison takes them by non-const pointer and may write
        // marks into them.
        for (uint64_t adjust : {kBmCountryRules, uint64_t{0}}) {
            ClearLog();
            MatchRecord cand = BmPlain(90);
            MatchRecord best = BmPlain(90);
            // Setups write straight into the instance, so scores from an earlier case would stay
            // there and could reject the candidate of a case that does not use the interim record.
            // It must be cleared before the setup and not after it.
            instance->search.interimBest = CategoryRecord{};
            rc.setup(cand, best, instance->search.interimBest);
            Call call;
            call.adjust = adjust;
            EXPECT_EQ(Better(cand, best, call), adjust != 0 ? rc.expected : rc.withoutRules) << "adjust " << adjust;
            if (adjust == 0) continue;
            if (rc.trace != nullptr) {
                EXPECT_NE(Log().find(rc.trace), std::string::npos) << Log();
            }
            if (rc.absent != nullptr) {
                EXPECT_EQ(Log().find(rc.absent), std::string::npos) << Log();
            }
        }
    }
}

// The USA rule for two records of one address: the street and place objects
// must agree, and a lower postcode score needs the same postcode and
// premise texts.
TEST_F(EngineBetterMatch, UsaSameAddressRule) {
    instance->settings.country = ke::kCountryUsa;
    struct Case {
        const char *name;
        // The flags go into USASubPremiseExpected and the kinds into USARangeHoldsPremise. Kind 0
        // is the record without range data: against a stored kind of 1 the candidate is preferred,
        // and with the values swapped the stored record stays. Where the kinds are equal, a flag
        // set just on the candidate can decide.
        uint32_t candFlag, bestFlag, candKind, bestKind;
        uint64_t bestStreetPos;
        uint32_t bestPostcodeScore;
        const char *bestPostcode;
        uint32_t expected;
        const char *trace;  // null: none of the three texts
    };
    const Case cases[] = {
        {"high-rise default", 1, 0, 0, 0, 500, 100, "90210", 1, "\n[Prefer default highrise match]\n\n"},
        {"candidate without range data", 0, 0, 0, 1, 500, 100, "90210", 1,
         "\n[Prefer this address with a non primary number range match]\n\n"},
        {"stored record without range data", 0, 0, 1, 0, 500, 100, "90210", 0,
         "\n[Prefer previously stored address with a non primary number range match]\n\n"},
        {"same kinds and flags", 0, 0, 1, 1, 500, 100, "90210", 0, nullptr},
        {"different street object", 1, 0, 0, 0, 501, 100, "90210", 0, nullptr},
        {"lower postcode score, same texts ignoring case", 1, 0, 0, 0, 500, 100, "90210", 1,
         "\n[Prefer default highrise match]\n\n"},
        {"lower postcode score, different texts", 1, 0, 0, 0, 500, 100, "90211", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        kt::test::LLDBuilder candBuilder("TEST");
        // The positions given to Level identify the objects. A stored street at 500 is the same
        // object as this one, while 501 makes it another street although the text MAIN ST is
        // unchanged, and the preference is then lost.
        candBuilder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "MAIN ST");
        candBuilder.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "SPRINGFIELD");
        candBuilder.Object(KT_OBJ_POSTCODE).Level(0, 50).Tag(0, "90210");
        candBuilder.Object(KT_OBJ_PREMISE).Level(0, 600).Tag(0, "12a");
        kt::test::LLDPtr candLld = candBuilder.Build();
        kt::test::LLDBuilder bestBuilder("TEST");
        bestBuilder.Object(KT_OBJ_STREET).Level(0, c.bestStreetPos).Tag(0, "MAIN ST");
        bestBuilder.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "SPRINGFIELD");
        bestBuilder.Object(KT_OBJ_POSTCODE).Level(0, 50).Tag(0, c.bestPostcode);
        // The candidate has 12a. The difference in case is deliberate: with a lower postcode score
        // the premise texts are compared, and they have to count as equal regardless of case.
        bestBuilder.Object(KT_OBJ_PREMISE).Level(0, 600).Tag(0, "12A");
        kt::test::LLDPtr bestLld = bestBuilder.Build();

        // The case name is an input here. A name containing this text lowers the candidate's
        // postcode score to 80 against the stored 100, so renaming a case can change what it
        // tests.
        const bool lowerPostcode = std::strstr(c.name, "lower postcode") != nullptr;
        MatchRecord cand = BmPlain(90, {90, 100, lowerPostcode ? 80u : 100u, 100});
        MatchRecord best = BmPlain(90, {90, 100, c.bestPostcodeScore, 100});
        cand.USASubPremiseExpected = c.candFlag, best.USASubPremiseExpected = c.bestFlag;
        cand.USARangeHoldsPremise = c.candKind, best.USARangeHoldsPremise = c.bestKind;
        // The record merely borrows the LLD, which bestLld owns for the length of the round. The
        // pointer is cleared after the call so that the record does not go on referring to it. The
        // candidate's LLD is passed as an argument instead.
        best.lld = bestLld.get();
        Call call;
        call.adjust = kBmCountryRules;
        call.lld = candLld.get();
        EXPECT_EQ(Better(cand, best, call), c.expected);
        best.lld = nullptr;
        if (c.trace != nullptr) {
            EXPECT_NE(Log().find(c.trace), std::string::npos) << Log();
        } else {
            // The three preference texts share this beginning, so one search rules them all out
            // while other trace output stays allowed.
            EXPECT_EQ(Log().find("[Prefer"), std::string::npos) << Log();
        }
    }
}

// ---- France -----------------------------------------------------------------

TEST_F(EngineBetterMatch, FrenchAmbiguityAndEquivalence) {
    instance->settings.country = ke::kCountryFrx;
    struct Case {
        const char *name;
        // Data coverage is the sole difference between the records; totals and input coverage are
        // equal, so the higher data coverage wins. Two values count as close if they differ by at
        // most 3 or if the lower is at least 90 percent of the higher. 10 against 7 passes by the
        // difference and 95 against 100 by the ratio, while 10 against 6 fails both.
        uint32_t candData, bestData;
        uint32_t better, candAmbiguous, bestAmbiguous, equivalent;
    };
    const Case cases[] = {
        {"52 against 50: better, ambiguous", 52, 50, 1, 1, 0, 0},
        {"60 against 50: better, not ambiguous", 60, 50, 1, 0, 0, 0},
        {"50 against 52: worse, the stored best is marked", 50, 52, 0, 0, 1, 0},
        {"95 against 100: within 90 percent", 95, 100, 0, 0, 1, 0},
        {"10 against 7: within 3", 10, 7, 1, 1, 0, 0},
        {"10 against 6: neither within 3 nor 90 percent", 10, 6, 1, 0, 0, 0},
        {"50 against 50: equivalent", 50, 50, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        MatchRecord cand = BmPlain(90);
        MatchRecord best = BmPlain(90);
        cand.dataCoverage = c.candData, best.dataCoverage = c.bestData;
        EXPECT_EQ(Better(cand, best, {}), c.better);
        // The mark goes on the record that comes out on top: the candidate if it wins, the stored
        // best if it stays. Equal coverage sets neither mark and is reported as equivalent
        // instead.
        EXPECT_EQ(cand.ambiguous, c.candAmbiguous);
        EXPECT_EQ(best.ambiguous, c.bestAmbiguous);
        EXPECT_EQ(cand.frxComparison.equivalent, c.equivalent);
        const bool traced =
            Log().find("\nCurrent match is ambiguous when compared to overall best match\n\n") != std::string::npos;
        // The sum is 1 if either record is marked and 0 otherwise, so the text must appear in
        // exactly the cases that set a mark.
        EXPECT_EQ(traced, c.candAmbiguous + c.bestAmbiguous != 0) << Log();
    }
}

// A French candidate with a premise object compared with a street-only best
// loses its premise contribution for the comparison, and gets it back.
TEST_F(EngineBetterMatch, FrenchComparisonTakesOutAPremiseTheBestLacks) {
    instance->settings.country = ke::kCountryFrx;
    // The candidate's total of 100 includes a premise score of 20. Without it 80 stands against
    // the stored 90, which is why the higher total loses. The two checks after the verdict make
    // sure that the total and the premise score are back at 100 and 20 afterwards.
    MatchRecord cand = BmPlain(100, {60, 20});
    cand.categories.streetAdded = 1;
    // objectsPresent is a bit set indexed by object code. The premise bit here against its absence
    // in the stored record is what makes the two differ in shape.
    cand.objectsPresent = (1u << KT_OBJ_PREMISE) | (1u << KT_OBJ_STREET);
    MatchRecord best = BmPlain(90, {90});
    best.objectsPresent = 1u << KT_OBJ_STREET;
    EXPECT_EQ(Better(cand, best, {}), 0u);
    EXPECT_EQ(cand.score, 100u);
    EXPECT_EQ(cand.categories.blocks[ke::kCategoryPremise].score, 20u);
    // The same records elsewhere compare their totals.
    instance->settings.country = ke::kCountryFra;
    EXPECT_EQ(Better(cand, best, {}), 1u);
    // With an organisation present nothing is taken out.
    instance->settings.country = ke::kCountryFrx;
    // The bit is added to the stored record alone, and that already suffices: the totals of 100
    // and 90 are compared as they stand.
    best.objectsPresent |= 1u << KT_OBJ_ORGANISATION;
    EXPECT_EQ(Better(cand, best, {}), 1u);
}

// A certified FRX search judges by the accreditation rules and their
// weighted scores: a higher total without any matched element loses to a
// complete address, and the candidate keeps the comparison's marks.
TEST_F(EngineBetterMatch, CertifiedFrenchSearchUsesTheAccreditationRules) {
    instance->settings.country = ke::kCountryFrx;
    instance->settings.certified = 1;
    // The candidate has 200 points but category scores of 0. The stored record has just 10 points,
    // with street, postcode and place at 100 each, so the two ways of judging lead to opposite
    // verdicts.
    MatchRecord cand = BmPlain(200);
    MatchRecord best = BmPlain(10, {100, 0, 100, 100});
    Call call;
    call.adjust = kBmCountryRules;
    EXPECT_EQ(Better(cand, best, call), 0u);
    EXPECT_EQ(cand.frxComparison.interimCompared, 1u);
    // Without the country-rules bit the totals decide.
    MatchRecord again = BmPlain(200);
    EXPECT_EQ(Better(again, best, {}), 1u);
    EXPECT_EQ(again.frxComparison.interimCompared, 0u);
}

// Adds an LLD and two maps to the base fixture, so that a candidate can be stored as a best
// premise record. The arrays belong to the fixture and the LLD to its smart pointer; the tests
// compare addresses to show that a stored record holds copies of its own.
class EngineBetterMatchPremise : public EngineBetterMatch {
protected:
    MapEntry map[2] = {};
    MapEntry second[1] = {};
    kt::test::LLDPtr lld;

    void SetUp() override {
        EngineBetterMatch::SetUp();
        instance->settings.country = ke::kCountryFrx;
        kt::test::LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "RUE HAUTE");
        builder.Object(KT_OBJ_PREMISE).Level(0, 600).Tag(0, "12");
        lld = builder.Build();
        map[0].objectCode = KT_OBJ_PREMISE, map[0].score = 100;
        map[1].objectCode = KT_OBJ_STREET, map[1].score = 100, map[1].token = 1;
        // The score of 77 occurs nowhere else in the fixture, so finding it in a stored record
        // shows that the second map was copied with its contents.
        second[0].objectCode = KT_OBJ_POSTCODE, second[0].score = 77;
    }
    void TearDown() override {
        // The LLD goes before the base fixture is torn down, while the kernel environment it was
        // built in still exists.
        lld.reset();
        EngineBetterMatch::TearDown();
    }
    // A premise candidate of the given score; suffix: the (0,0,1) element scored.
    MatchRecord Candidate(uint32_t score, bool suffix) {
        MatchRecord cand = BmPlain(score, {90, 100});
        // Both kinds have a street score of 90, a premise score of 100 and this first element.
        // They differ in the second element alone, which decides whether the record with or
        // without suffix is the one to be replaced.
        cand.categories.blocks[ke::kCategoryPremise].elementScores[0] = 100;
        cand.categories.blocks[ke::kCategoryPremise].elementScores[1] = suffix ? 100 : 0;
        cand.secondMap = second;
        cand.secondMapCount = 1;
        return cand;
    }
    // Hands the status back instead of expecting success, so that the failed-store test can check
    // it. The preference, adjustment, maybe-better and suppression inputs are all 0 here.
    StatusCode Run(MatchRecord &cand, MatchRecord &best, uint32_t *better) {
        return ke::BetterMatch(instance.get(), &cand, &best, lld.get(), map, 2, 0, 0, 0, 0, 0, better);
    }
};

TEST_F(EngineBetterMatchPremise, StoresTheCandidateAsTheBestPremiseRecordOfItsKind) {
    struct Case {
        bool suffix;
        const char *trace;
    };
    // Both rounds run on the same instance on purpose. The second one stores a record with suffix
    // and then checks that the record without suffix from the first round still has its score of
    // 150.
    for (const Case &c : {Case{false, "\n[Match stored as best PREMISE WITHOUT SUFFIX match to date]\n\n"},
                          Case{true, "\n[Match stored as best PREMISE WITH SUFFIX match to date]\n\n"}}) {
        SCOPED_TRACE(c.trace);
        ClearLog();
        MatchRecord cand = Candidate(150, c.suffix);
        MatchRecord best = BmPlain(200, {90});  // a street best: differs in the premise scores
        uint32_t better = 7;
        ASSERT_EQ(Run(cand, best, &better), KT_OK);
        EXPECT_EQ(better, 0u);  // the premise record is kept although the best stays
        MatchRecord &stored = c.suffix ? instance->matches.frxBestWithSuffix : instance->matches.frxBestWithoutSuffix;
        const MatchRecord &other = c.suffix ? instance->matches.frxBestWithoutSuffix : instance->matches.frxBestWithSuffix;
        EXPECT_EQ(stored.score, 150u);
        // The assertion stops the test before the pointer is used in the lines below, and the
        // checks of the map counts do the same for the array accesses.
        ASSERT_NE(stored.lld, nullptr);
        EXPECT_NE(stored.lld, lld.get());  // its own copy
        EXPECT_EQ(kt::test::Describe(stored.lld), kt::test::Describe(lld.get()));
        ASSERT_EQ(stored.mapCount, 2u);
        EXPECT_NE(stored.map, map);
        EXPECT_EQ(stored.map[1].objectCode, static_cast<uint32_t>(KT_OBJ_STREET));
        ASSERT_EQ(stored.secondMapCount, 1u);
        EXPECT_NE(stored.secondMap, second);
        EXPECT_EQ(stored.secondMap[0].score, 77u);
        if (c.suffix) {
            EXPECT_EQ(other.score, 150u);  // the first round's record is untouched
        }
        EXPECT_NE(Log().find(c.trace), std::string::npos) << Log();
    }
    // A weaker candidate of the same kind leaves the stored record alone.
    ClearLog();
    // 120 points against the 150 stored in the second round. The candidate has the same kind and
    // faces the same stronger street best, so the stored premise record's score is what keeps it
    // out.
    MatchRecord weaker = Candidate(120, true);
    MatchRecord best = BmPlain(200, {90});
    uint32_t better = 7;
    ASSERT_EQ(Run(weaker, best, &better), KT_OK);
    EXPECT_EQ(instance->matches.frxBestWithSuffix.score, 150u);
    EXPECT_EQ(Log().find("PREMISE WITH SUFFIX"), std::string::npos) << Log();
}

TEST_F(EngineBetterMatchPremise, SamePremiseShapeUsesTheFirstVerdict) {
    MatchRecord cand = Candidate(150, false);
    // Both records have the same premise element scores, so there is no second comparison by kind.
    // The candidate's 150 loses to 200, and the premise record stays empty, unlike in the test
    // before, where the stored best had no premise score.
    MatchRecord best = Candidate(200, false);  // same premise shape: the lost comparison stands
    uint32_t better = 7;
    ASSERT_EQ(Run(cand, best, &better), KT_OK);
    EXPECT_EQ(better, 0u);
    EXPECT_EQ(instance->matches.frxBestWithoutSuffix.score, 0u);
    EXPECT_EQ(instance->matches.frxBestWithoutSuffix.lld, nullptr);
    // An outright winner, 250 against 200, is entered as the best premise record as well, so the
    // separate record does not depend on the candidate having lost the overall comparison.
    MatchRecord winner = Candidate(250, false);
    ASSERT_EQ(Run(winner, best, &better), KT_OK);
    EXPECT_EQ(better, 1u);
    EXPECT_EQ(instance->matches.frxBestWithoutSuffix.score, 250u);
}

TEST_F(EngineBetterMatchPremise, AFailedStoreReturnsItsStatusAndKeepsNothing) {
    instance->settings.maxMapEntries = 1;  // the candidate's map of 2 does not fit
    MatchRecord cand = Candidate(150, false);
    MatchRecord best = BmPlain(200, {90});
    uint32_t better = 7;
    EXPECT_EQ(Run(cand, best, &better), KT_ERR_VOV_INVALID_VALUE);
    // The score is checked along with the pointers: a record that kept its 150 points without an
    // LLD or a map would keep out later candidates although there is nothing behind it.
    const MatchRecord &stored = instance->matches.frxBestWithoutSuffix;
    EXPECT_EQ(stored.score, 0u);
    EXPECT_EQ(stored.lld, nullptr);
    EXPECT_EQ(stored.map, nullptr);
}

// ---- Taking a contribution out -------------------------------------------------

TEST_F(EngineBetterMatch, RemoveFromMatchTakesOutOneCategory) {
    MapEntry map[3] = {};
    // An exact street span of two words and three data items.
    map[0].objectCode = KT_OBJ_STREET, map[0].quality = 1, map[0].score = 100;
    // The word and item ranges include both ends: words 0 to 1 make two, items 0 to 2 make three.
    map[0].firstWord = 0, map[0].lastWord = 1, map[0].firstItem = 0, map[0].lastItem = 2;
    // A premise span, exact.
    map[1].objectCode = KT_OBJ_PREMISE, map[1].quality = 1, map[1].score = 100;
    map[1].firstWord = 2, map[1].lastWord = 2, map[1].firstItem = 0, map[1].lastItem = 0;
    // A weak street span: coverage only.
    map[2].objectCode = KT_OBJ_STREET, map[2].quality = 2, map[2].score = 100;
    // This entry has quality 2. Taking the street out still removes its one word and one item from
    // the coverage, but it does not lower the count of exact mappings.
    map[2].firstWord = 3, map[2].lastWord = 3, map[2].firstItem = 4, map[2].lastItem = 4;

    struct Case {
        const char *name;
        uint32_t objectCode, streetAdded, flagWord;
        // Each record starts with a total of 100, street 40, premise 20, coverage 10 and 10, and 3
        // exact mappings. Taking out the street gives a total of 100 - 40 = 60, input coverage 10
        // - 2 - 1 = 7, data coverage 10 - 3 - 1 = 6 and 3 - 1 = 2 exact mappings. If the street
        // was not added, the total stays at 100 while the rest changes alike.
        uint32_t score, street, premise, input, data, exact;
        // Starts at 3. Removing the street clears it, while removing the premise leaves it as it
        // was.
        int32_t partial;
    };
    const Case cases[] = {
        {"street, added to the total", KT_OBJ_STREET, 1, 0, 60, 0, 20, 7, 6, 2, 0},
        {"street, not added", KT_OBJ_STREET, 0, 0, 100, 0, 20, 7, 6, 2, 0},
        {"premise", KT_OBJ_PREMISE, 1, 0, 80, 40, 0, 9, 9, 2, 3},
        {"premise with unknown premises highlighted: entries kept", KT_OBJ_PREMISE, 1, 0x10000, 80, 40, 0, 10, 10, 3,
         3},
        {"another object changes nothing", KT_OBJ_POSTCODE, 1, 0, 100, 40, 20, 10, 10, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        instance->settings.flagWord = c.flagWord;
        MatchRecord r = BmPlain(100, {40, 20});
        r.categories.streetAdded = c.streetAdded;
        // Set to the same 40 as the street's block score, so that one expected column can check
        // that the two are cleared or kept together.
        r.categories.blocks[ke::kCategoryStreet].elementScores[0] = 40;
        r.inputCoverage = 10, r.dataCoverage = 10, r.exactMappings = 3, r.frxPartialChars = 3;
        const uint32_t walked = ke::RemoveFromMatch(instance.get(), &r, map, 3, c.objectCode);
        // The result counts the map entries passed over and not those that matched: it is 3 for
        // the street with two entries as well as for the premise with one, and also when the flag
        // word keeps the entries. An object it does not handle returns 0.
        EXPECT_EQ(walked, c.objectCode == KT_OBJ_POSTCODE ? 0u : 3u);
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.categories.blocks[ke::kCategoryStreet].score, c.street);
        EXPECT_EQ(r.categories.blocks[ke::kCategoryStreet].elementScores[0], c.street);
        EXPECT_EQ(r.categories.blocks[ke::kCategoryPremise].score, c.premise);
        EXPECT_EQ(r.inputCoverage, c.input);
        EXPECT_EQ(r.dataCoverage, c.data);
        EXPECT_EQ(r.exactMappings, c.exact);
        EXPECT_EQ(r.frxPartialChars, c.partial);
    }
}

}  // namespace
