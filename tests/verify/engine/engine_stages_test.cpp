// The stage-script parsers: the Engines record, Terms, TermFilters with the
// country's element groups, EditDistance with the edit distance a term
// gets, the NecessaryTerms and TermsNotPresent lists, the numbers and the
// StopAt block, the script variables, the refusals, and the release.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "support/engine/engine_tokens.h"
#include "support/kernel_fixture.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/settings/engine_stages.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::StageScripts;

// Two refusals are told apart throughout: the syntax status for a text that cannot be read, and
// the invalid-value status for an argument out of range, such as stage 20, a variable index not
// below the count, a minimum of -1, or a null block with a length of 3.
constexpr StatusCode kStagesSyntax = KT_ERR_VOV_SCRIPT_SYNTAX;
constexpr StatusCode kStagesInvalid = KT_ERR_VOV_INVALID_VALUE;
// Object codes of the letters the filters use.
constexpr uint32_t kStagesStreet = 3, kStagesPostcode = 4, kStagesPlace = 6;

// Filter elements as (ObjectCode, level, item).
using StagesItems = std::vector<std::array<uint32_t, 3>>;
// Copies the triples into plain arrays so that one EXPECT_EQ compares count, order and values
// together. An empty filter has a null array, which is not touched because its count is 0.
StagesItems StagesFilterItems(const kt::engine::TermFilter &filter) {
    StagesItems items;
    for (uint32_t i = 0; i < filter.count; ++i) {
        items.push_back({filter.filters[i].wObjectCode, filter.filters[i].wLevel, filter.filters[i].wTag});
    }
    return items;
}

// Each test starts with a new instance holding three tokens, and every expected triple of booleans
// in the tests follows their order: "12", "HIGHSTREETS", "AB1 2CD". The element lists give the
// filter codes something to expand into.
class EngineStages : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
        // Filter codes with an open item digit draw on these lists. S00 takes all three street
        // elements, S20 only the two at level 1, and L10 the place items 1 and 2 at level 0,
        // leaving out item 3 at level 1.
        SetElements(kt::engine::kCountryStreet, {{kStagesStreet, 0, 1}, {kStagesStreet, 1, 2}, {kStagesStreet, 1, 5}});
        SetElements(kt::engine::kCountryPlace, {{kStagesPlace, 0, 1}, {kStagesPlace, 0, 2}, {kStagesPlace, 1, 3}});
        // A numeric token, a textual street token, a postcode token.
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), {{.search = "12"},
                                                              {.search = "HIGHSTREETS", .batch = {{kStagesStreet, 0, 1}}},
                                                              {.search = "AB1 2CD", .lineMark = 1}}),
                  0);
    }
    void TearDown() override {
        // The instance is released while the object still exists and before the base class is torn
        // down, because the blocks made for it came from the kernel's allocator.
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        KernelTest::TearDown();
    }
    // The vector ends with the call, so the instance gets a block of its own. Call it once for
    // each kind: the pointer is overwritten without freeing an earlier block. A failed allocation
    // leaves this helper early, with the count unset.
    void SetElements(kt::engine::CountryElementKind kind, std::vector<OLT> items) {
        kt::engine::ElementArray &array = instance_->settings.countryElements[kind];
        array.items = static_cast<OLT *>(_AllocFixed(0, sizeof(OLT) * items.size()));
        ASSERT_NE(array.items, nullptr);
        std::memcpy(array.items, items.data(), sizeof(OLT) * items.size());
        array.count = static_cast<uint32_t>(items.size());
    }
    // The index is not checked here, whereas the parsers themselves refuse 20 and above.
    StageScripts &Stage(uint32_t s) { return instance_->settings.stages.stages[s]; }
    // Which of the three tokens the tree holds for.
    std::vector<bool> Holds(const kt::engine::ExprNode *root) {
        // The loop is fixed at the three tokens of SetUp, so this does not fit a test that
        // installs a different number, as the edit distance test does with four.
        std::vector<bool> result;
        for (uint32_t t = 0; t < 3; ++t) result.push_back(kt::engine::ExprHolds(instance_.get(), t, root));
        return result;
    }
    static std::string NewestError() {
        // An absent log entry becomes an empty string, since building a std::string from null is
        // undefined; a search for an error text in it then fails as an ordinary expectation.
        const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
        return text != nullptr ? text : "";
    }

    std::unique_ptr<EngineInstance> instance_;
};

// Gives each parser its plainest accepted text and checks that the stage ends up asking for
// nothing special: no filters, no distance rules, no expression lists, a minimum of one term and a
// confidence of 0.
TEST_F(EngineStages, DefaultStageScripts) {
    EngineInstance *in = instance_.get();
    const uint8_t rule[] = {1, 2, 3, 4};
    ASSERT_EQ(kt::engine::ParseEngineScript(in, 0, "SVi"), 0);
    ASSERT_EQ(kt::engine::ParseTermExpr(in, 0, "A"), 0);
    ASSERT_EQ(kt::engine::ParseFilterScript(in, 0, "DEF:NF"), 0);
    ASSERT_EQ(kt::engine::ParseEDScript(in, 0, "DEF:0"), 0);
    ASSERT_EQ(kt::engine::ParseNecessaryTerms(in, 0, "NULL"), 0);
    ASSERT_EQ(kt::engine::ParseTermsNotPresent(in, 0, "NULL"), 0);
    ASSERT_EQ(kt::engine::ParseMinTerms(in, 0, "1"), 0);
    ASSERT_EQ(kt::engine::ParseStoppingConfidence(in, 0, "0"), 0);
    ASSERT_EQ(kt::engine::SetStopAtRule(in, 0, rule, sizeof rule), 0);

    const StageScripts &s = Stage(0);
    EXPECT_EQ(s.stage.engine, kt::engine::kStageEngineSieve);
    EXPECT_EQ(s.stage.immediate, 1u);
    // The flag belongs to the instance, not to the stage: an SVi stage leaves it at 0, while
    // EnginesTexts finds it at 1 after its MVS texts.
    EXPECT_EQ(in->settings.stagesUseDictionary, 0u);
    // The expression A holds for every token, whether numeric, street or postcode, which is why
    // other tests use it when only the filter list matters.
    EXPECT_EQ(Holds(s.terms), (std::vector<bool>{true, true, true}));
    ASSERT_NE(s.filters, nullptr);  // one empty filter record
    EXPECT_EQ(s.filterCount, 0u);
    EXPECT_EQ(s.filters[0].count, 0u);
    EXPECT_EQ(s.filters[0].filters, nullptr);
    EXPECT_EQ(s.filters[0].expr, nullptr);
    EXPECT_EQ(in->settings.stages.filtersFallback, 0u);
    EXPECT_EQ(s.edCount, 0u);
    // With no rules the answer is the default from "DEF:0", whatever the token.
    for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(kt::engine::StageEditDistance(in, 0, t), 0u);
    EXPECT_EQ(s.necessaryCount, 0u);
    EXPECT_EQ(s.notPresentCount, 0u);
    EXPECT_EQ(s.minTerms, 1u);
    EXPECT_EQ(s.stoppingConfidence, 0u);
    // The length must be asserted before the bytes are compared, or memcmp could read past a
    // shorter block.
    ASSERT_EQ(s.stopAtLength, sizeof rule);
    EXPECT_EQ(std::memcmp(s.stopAt, rule, sizeof rule), 0);
    // 0xffff means that no stage uses that kind of place lookup. The Terms text A names none, so
    // every entry keeps it.
    for (uint32_t first : in->settings.stages.firstPlaceLookup) EXPECT_EQ(first, 0xffffu);
}

// The final letter decides the immediate field, i giving 1 and a giving 0. Unlike the filter and
// distance parsers, this one writes the record even when it refuses the text: "MVSi,foo,sp"
// returns the syntax status, yet engine, immediate and scoreParents are all set to 1.
TEST_F(EngineStages, EnginesTexts) {
    struct Case {
        const char *text;
        StatusCode status;
        kt::engine::SearchStage expected;  // engine, oneTerm, ca, immediate, min, sp, st
    } cases[] = {
        {"MVSi,min:12,ca,st", 0, {1, 0, 1, 1, 12, 0, 1}},
        {"MVSa", 0, {1, 0, 0, 0, 0, 0, 0}},
        {"SVSi", 0, {3, 0, 0, 1, 0, 0, 0}},
        {"SVa,sp", 0, {2, 0, 0, 0, 0, 1, 0}},
        {"MVSi,min:7", 0, {1, 0, 0, 1, 7, 0, 0}},
        {"MVSi,mvsoneterm", 0, {1, 1, 0, 1, 0, 0, 0}},
        {"MVSi,min:x", kStagesSyntax, {1, 0, 0, 1, 0, 0, 0}},
        {"MVSi,foo,sp", kStagesSyntax, {1, 0, 0, 1, 0, 1, 0}},  // later options still count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A record from an earlier text keeps none of its options.
        Stage(1).stage = {2, 1, 1, 1, 99, 1, 1};
        EXPECT_EQ(kt::engine::ParseEngineScript(instance_.get(), 1, c.text), c.status);
        const kt::engine::SearchStage &r = Stage(1).stage;
        EXPECT_EQ(r.engine, c.expected.engine);
        EXPECT_EQ(r.oneTerm, c.expected.oneTerm);
        EXPECT_EQ(r.resultsNotCounted, c.expected.resultsNotCounted);
        EXPECT_EQ(r.immediate, c.expected.immediate);
        EXPECT_EQ(r.minStepMatches, c.expected.minStepMatches);
        EXPECT_EQ(r.scoreParents, c.expected.scoreParents);
        EXPECT_EQ(r.scanTree, c.expected.scanTree);
    }
    EXPECT_EQ(instance_->settings.stagesUseDictionary, 1u);
    // The engine name needs a known mode letter after it, so "MVSx" and "MVS" both fail, and the
    // match is case-sensitive, so "mvsi" fails too.
    for (const char *bad : {"XYZi", "MVSx", "MVS", "", "mvsi"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(kt::engine::ParseEngineScript(instance_.get(), 2, bad), kStagesSyntax);
        EXPECT_NE(NewestError().find("VOV: Error parsing engines script"), std::string::npos) << NewestError();
    }
}

// Follows a filter text from its codes to the stored elements. An entry is an expression, a colon
// and a list of codes; the expression says which tokens the entry is for, and the list becomes
// (object, level, item) triples.
TEST_F(EngineStages, TermFilterEntriesExpandTheirGroups) {
    EngineInstance *in = instance_.get();
    ASSERT_EQ(kt::engine::ParseFilterScript(in, 0, "DEF:BF;A:S00"), 0);
    // BF turns the fallback flag on and NF turns it off, as the second text below shows.
    EXPECT_EQ(in->settings.stages.filtersFallback, 1u);
    ASSERT_EQ(Stage(0).filterCount, 1u);
    EXPECT_EQ(StagesFilterItems(Stage(0).filters[0]), (StagesItems{{kStagesStreet, 0, 1}, {kStagesStreet, 1, 2}, {kStagesStreet, 1, 5}}));
    EXPECT_EQ(Holds(Stage(0).filters[0].expr), (std::vector<bool>{true, true, true}));

    // The same stage parsed again holds only the new entries.
    ASSERT_EQ(kt::engine::ParseFilterScript(in, 0, "DEF:NF;N:C11,L10;T:S00"), 0);
    EXPECT_EQ(in->settings.stages.filtersFallback, 0u);
    ASSERT_EQ(Stage(0).filterCount, 2u);
    // C11 names one exact element, so it works although no postcode list was set up. L10 leaves
    // the item open and is expanded from the place list, giving two triples; together the entry
    // holds three.
    EXPECT_EQ(StagesFilterItems(Stage(0).filters[0]), (StagesItems{{kStagesPostcode, 0, 0}, {kStagesPlace, 0, 1}, {kStagesPlace, 0, 2}}));
    // N holds for "12" alone: the postcode "AB1 2CD" contains digits but does not count as
    // numeric.
    EXPECT_EQ(Holds(Stage(0).filters[0].expr), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(StagesFilterItems(Stage(0).filters[1]), (StagesItems{{kStagesStreet, 0, 1}, {kStagesStreet, 1, 2}, {kStagesStreet, 1, 5}}));
    EXPECT_EQ(Holds(Stage(0).filters[1].expr), (std::vector<bool>{false, true, false}));

    // Each digit in a code is one more than the value it stands for, and 0 leaves that part open.
    // S1B is level 0 and, B being 11, item 10. S20 is level 1 with its items taken from the
    // country list. S02 keeps an open level as 0xffff instead of expanding it.
    struct Case {
        const char *text;
        StagesItems items;
    } cases[] = {
        {"DEF:NF;A:S1B", {{kStagesStreet, 0, 10}}},           // hexadecimal item digit
        {"DEF:NF;A:S20", {{kStagesStreet, 1, 2}, {kStagesStreet, 1, 5}}},
        {"DEF:NF;A:S02", {{kStagesStreet, 0xffff, 1}}},       // any level, one item
        {"DEF:NF;A:R11", {{0xffff, 0, 0}}},                   // a letter of no object: an item nothing has
        {"DEF:NF;A:S11;", {{kStagesStreet, 0, 0}}},           // a trailing ';' adds no entry
        {"DEF:NF;A:", {}},
        {"DEF:NF;A", {}},                                     // no ':': the entry has no list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Stage 3 is reused for every text, so the count of 1 also shows that each parse replaces
        // the entry before it.
        ASSERT_EQ(kt::engine::ParseFilterScript(in, 3, c.text), 0);
        ASSERT_EQ(Stage(3).filterCount, 1u);
        EXPECT_EQ(StagesFilterItems(Stage(3).filters[0]), c.items);
    }
    ASSERT_EQ(kt::engine::ParseFilterScript(in, 3, "DEF:NF;"), 0);
    EXPECT_EQ(Stage(3).filterCount, 0u);
    // Even with no entries the array is allocated, as with "DEF:NF" alone, so a null pointer is
    // not the sign of an empty filter list; the count is.
    ASSERT_NE(Stage(3).filters, nullptr);
}

TEST_F(EngineStages, TermFilterListsHoldAtMost255Items) {
    std::string text = "DEF:NF;A:";
    // The text ends in a comma after the 255th code. That trailing comma adds no item, so the
    // first parse is exactly at the limit, and the "S11" appended below becomes item 256.
    for (int i = 0; i < 255; ++i) text += "S11,";
    ASSERT_EQ(kt::engine::ParseFilterScript(instance_.get(), 0, text.c_str()), 0);
    EXPECT_EQ(Stage(0).filters[0].count, 255u);
    text += "S11";
    EXPECT_EQ(kt::engine::ParseFilterScript(instance_.get(), 0, text.c_str()), kStagesSyntax);
    EXPECT_EQ(Stage(0).filters[0].count, 255u);  // the stage keeps what it held
}

// A good text first leaves recognisable values: flag 1 and the single triple (3, 0, 0). Most bad
// texts ask for NF, so a parser that stored the flag before it had read the whole text would be
// caught.
TEST_F(EngineStages, TermFilterFailures) {
    EngineInstance *in = instance_.get();
    ASSERT_EQ(kt::engine::ParseFilterScript(in, 0, "DEF:BF;A:S11"), 0);
    // R00 and R10 fail where R11 was accepted, because an open item has to be expanded from a list
    // and R has none. The double space in "parsing  filter" belongs to the text searched for and
    // must stay.
    struct Case {
        const char *text;
        const char *detail;  // part of the newest error text, or none
    } cases[] = {
        {"DEF:NF;A:R00", "VOV: Error parsing  filter script"},
        {"DEF:NF;A:R10", "VOV: Error while parsing filter script"},
        {"DEF:NF;A:X00", "VOV: Error parsing  filter script"},  // no country list for X
        {"DEF:NF;A:S1G", "VOV: Error parsing  filter script"},
        {"DEF:NF;A:Sa1", "VOV: Error parsing  filter script"},
        {"DEF:NF;A:S1", "VOV: Error parsing  filter script"},
        {"DEF:", nullptr},                                      // no fallback
        {"DEF:XF;A:S11", nullptr},
        {"DEF:nf;A:S11", nullptr},
        {"DEF:NFA:S11", nullptr},
        {"NF;A:S11", nullptr},
        {"", nullptr},
        {"DEF:NF;A:S11;NOT:S11", nullptr},   // the second entry fails: nothing stays
        {"DEF:NF;FOO:S11", nullptr},         // no expression
        {"DEF:NF;A:S11;;T:S11", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kt::engine::ParseFilterScript(in, 0, c.text), kStagesSyntax);
        // Where no detail is given only the status is checked, because the newest log entry may
        // still come from an earlier case.
        if (c.detail != nullptr) {
            EXPECT_NE(NewestError().find(c.detail), std::string::npos) << NewestError();
        }
        // The stage and the fallback flag stay as the last good text left them.
        EXPECT_EQ(in->settings.stages.filtersFallback, 1u);
        ASSERT_EQ(Stage(0).filterCount, 1u);
        EXPECT_EQ(StagesFilterItems(Stage(0).filters[0]), (StagesItems{{kStagesStreet, 0, 0}}));
    }
}

TEST_F(EngineStages, EditDistanceTakesTheFirstRuleThatHolds) {
    EngineInstance *in = instance_.get();
    // Replaces the three tokens of SetUp with four chosen by length and kind: "HIGHSTREETS" has 11
    // characters and "123456789" has 9, so both pass LEN>8, but only the second is numeric as
    // well.
    ASSERT_EQ(kt::test::SetEngineTokens(in, {{.search = "12"}, {.search = "HIGHSTREETS", .batch = {{kStagesStreet, 0, 1}}},
                                             {.search = "ABC", .batch = {{kStagesStreet, 0, 1}}}, {.search = "123456789"}}),
              0);
    // The order of the rules matters. "123456789" satisfies both and gets 2 from the first; with
    // N:0 written first it would get 0.
    ASSERT_EQ(kt::engine::ParseEDScript(in, 0, "DEF:1;LEN>8:2;N:0"), 0);
    EXPECT_EQ(Stage(0).edDefault, 1u);
    ASSERT_EQ(Stage(0).edCount, 2u);
    EXPECT_EQ(Stage(0).edRules[0].distance, 2u);
    EXPECT_EQ(Stage(0).edRules[1].distance, 0u);
    // "12": N; "HIGHSTREETS": LEN>8; "ABC": none; "123456789": both, the first counts.
    const uint32_t expected[] = {0, 2, 1, 2};
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(kt::engine::StageEditDistance(in, 0, t), expected[t]) << t;
    EXPECT_EQ(kt::engine::StageEditDistance(in, 0, 9), 1u);  // no such token: the default

    // The "DEF:" entry may stand anywhere; parsing again replaces the rules.
    ASSERT_EQ(kt::engine::ParseEDScript(in, 0, "N:3;def:12"), 0);
    // The prefix is accepted in lower case and the distance may have two digits. Token 2, "ABC",
    // is not numeric, so it falls through to this new default of 12.
    EXPECT_EQ(Stage(0).edDefault, 12u);
    ASSERT_EQ(Stage(0).edCount, 1u);
    EXPECT_EQ(kt::engine::StageEditDistance(in, 0, 0), 3u);
    EXPECT_EQ(kt::engine::StageEditDistance(in, 0, 2), 12u);
}

// Exactly one DEF entry is required, and distances have one or two digits: 12 was accepted above,
// 123 is refused here. A trailing semicolon is an error, unlike in a filter text. After every
// refusal the default 4 and its one rule remain.
TEST_F(EngineStages, EditDistanceFailures) {
    EngineInstance *in = instance_.get();
    ASSERT_EQ(kt::engine::ParseEDScript(in, 0, "DEF:4;N:1"), 0);
    for (const char *text : {"", "N:1", "DEF:1;DEF:2", "DEF:1;N", "DEF:1;N:x", "DEF:", "DEF:123", "DEF1",
                             "DEF:1;NOT:2", "DEF:1;N:1;", "DEF:1;FOO:2", "DEF:1;N:"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(kt::engine::ParseEDScript(in, 0, text), kStagesSyntax);
        EXPECT_EQ(Stage(0).edDefault, 4u);
        EXPECT_EQ(Stage(0).edCount, 1u);
    }
}

TEST_F(EngineStages, ExpressionLists) {
    using Parser = StatusCode (*)(EngineInstance *, uint32_t, const char *);
    // Both parsers follow the same rules but fill different fields, so member pointers let one
    // loop body check each parser against its own count and roots.
    struct List {
        Parser parse;
        uint32_t StageScripts::*count;
        kt::engine::ExprNode **StageScripts::*roots;
    } lists[] = {{kt::engine::ParseNecessaryTerms, &StageScripts::necessaryCount, &StageScripts::necessary},
                 {kt::engine::ParseTermsNotPresent, &StageScripts::notPresentCount, &StageScripts::notPresent}};
    for (const List &list : lists) {
        StageScripts &s = Stage(5);
        // NULL, in either case, stands for an empty list only when it is the whole text; "NULL;T"
        // is among the refused texts below.
        EXPECT_EQ(list.parse(instance_.get(), 5, "NULL"), 0);
        EXPECT_EQ(s.*list.count, 0u);
        EXPECT_EQ(list.parse(instance_.get(), 5, "null"), 0);
        EXPECT_EQ(s.*list.count, 0u);
        ASSERT_EQ(list.parse(instance_.get(), 5, "POSTCODE;T"), 0);
        ASSERT_EQ(s.*list.count, 2u);
        // Each root keeps its place in the text: the first, POSTCODE, holds for the third token
        // only, and the second, T, for the street token only.
        EXPECT_EQ(Holds((s.*list.roots)[0]), (std::vector<bool>{false, false, true}));
        EXPECT_EQ(Holds((s.*list.roots)[1]), (std::vector<bool>{false, true, false}));
        // "POSTCODE;NOT" has a good first expression and a bad second one. The count staying at 2
        // shows that a partly read list does not replace the old one.
        for (const char *bad : {"POSTCODE;NOT", "POSTCODE;", "POSTCODE;;T", "", "NOT;T", "NULL;T"}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(list.parse(instance_.get(), 5, bad), kStagesSyntax);
            EXPECT_EQ(s.*list.count, 2u);
        }
    }
}

TEST_F(EngineStages, ScriptVariables) {
    EngineInstance *in = instance_.get();
    // The count has to be set first, since it decides which indices can be filled: with 2, indices
    // 0 and 1 are accepted and 2 is refused as an invalid value, not as bad syntax.
    ASSERT_EQ(kt::engine::SetScriptVariableCount(in, 2), 0);
    EXPECT_EQ(kt::engine::ParseVariableScript(in, 0, "X"), kStagesSyntax);
    EXPECT_NE(NewestError().find("VOV: Error parsing variable script"), std::string::npos);
    EXPECT_EQ(kt::engine::ParseVariableScript(in, 2, "PC:POSTCODE"), kStagesInvalid);
    ASSERT_EQ(kt::engine::ParseVariableScript(in, 0, "PC:POSTCODE"), 0);
    // Overlong parts are cut silently and the call still succeeds: 200 characters of name become
    // 127, and 300 of value become 255.
    const std::string longName(200, 'N');
    ASSERT_EQ(kt::engine::ParseVariableScript(in, 1, (longName + ":" + std::string(300, 'v')).c_str()), 0);
    EXPECT_EQ(std::string(in->settings.stages.variables[1].name), longName.substr(0, 127));
    EXPECT_EQ(std::string(in->settings.stages.variables[1].value), std::string(255, 'v'));
    // $PC stands for the text stored under PC, so the expression behaves as POSTCODE and holds for
    // the third token only.
    ASSERT_EQ(kt::engine::ParseTermExpr(in, 0, "$PC"), 0);
    EXPECT_EQ(Holds(Stage(0).terms), (std::vector<bool>{false, false, true}));
    // A new count empties the entries.
    ASSERT_EQ(kt::engine::SetScriptVariableCount(in, 1), 0);
    EXPECT_EQ(in->settings.stages.variables[0].name[0], '\0');
}

// A text without a leading number reads as 0 and is accepted, as "abc" and the empty text show,
// and a 0x prefix is read as hexadecimal. Only the negative number is refused.
TEST_F(EngineStages, NumbersAndStopAt) {
    EngineInstance *in = instance_.get();
    struct Case {
        const char *text;
        StatusCode status;
        uint32_t value;
    } cases[] = {{"1", 0, 1}, {"12", 0, 12}, {"0x10", 0, 16}, {"abc", 0, 0}, {"", 0, 0}, {"-1", kStagesInvalid, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 7 separates a stored 0 from a field left alone: "abc" must change it to 0,
        // while "-1" must leave the 7.
        Stage(4).minTerms = Stage(4).stoppingConfidence = 7;
        EXPECT_EQ(kt::engine::ParseMinTerms(in, 4, c.text), c.status);
        EXPECT_EQ(kt::engine::ParseStoppingConfidence(in, 4, c.text), c.status);
        EXPECT_EQ(Stage(4).minTerms, c.value);
        EXPECT_EQ(Stage(4).stoppingConfidence, c.value);
    }
    const uint8_t first[] = {9, 8, 7};
    const uint8_t second[] = {5};
    ASSERT_EQ(kt::engine::SetStopAtRule(in, 4, first, sizeof first), 0);
    // The shorter rule replaces the longer one completely, so the length falls from 3 to 1 with no
    // bytes of the first rule counted.
    ASSERT_EQ(kt::engine::SetStopAtRule(in, 4, second, sizeof second), 0);
    ASSERT_EQ(Stage(4).stopAtLength, 1u);
    EXPECT_EQ(Stage(4).stopAt[0], 5);
    // Null with length 0 is the way to remove a rule; null with any length claimed, as in the last
    // check, is refused.
    ASSERT_EQ(kt::engine::SetStopAtRule(in, 4, nullptr, 0), 0);
    EXPECT_EQ(Stage(4).stopAt, nullptr);
    EXPECT_EQ(kt::engine::SetStopAtRule(in, 4, nullptr, 3), kStagesInvalid);
}

TEST_F(EngineStages, StageIndexOf20OrMoreIsRefused) {
    EngineInstance *in = instance_.get();
    const uint8_t rule[] = {1};
    // The entry points take different arguments, so each is wrapped to take just the stage index.
    // A new parser that takes a stage index should be added here.
    const std::function<StatusCode(uint32_t)> parsers[] = {
        [&](uint32_t s) { return kt::engine::ParseEngineScript(in, s, "SVi"); },
        [&](uint32_t s) { return kt::engine::ParseTermExpr(in, s, "A"); },
        [&](uint32_t s) { return kt::engine::ParseFilterScript(in, s, "DEF:NF"); },
        [&](uint32_t s) { return kt::engine::ParseEDScript(in, s, "DEF:0"); },
        [&](uint32_t s) { return kt::engine::ParseNecessaryTerms(in, s, "NULL"); },
        [&](uint32_t s) { return kt::engine::ParseTermsNotPresent(in, s, "NULL"); },
        [&](uint32_t s) { return kt::engine::ParseMinTerms(in, s, "1"); },
        [&](uint32_t s) { return kt::engine::ParseStoppingConfidence(in, s, "0"); },
        [&](uint32_t s) { return kt::engine::SetStopAtRule(in, s, rule, sizeof rule); },
    };
    for (size_t i = 0; i < std::size(parsers); ++i) {
        SCOPED_TRACE(i);
        // 19 is the last stage and 20 the first index past it. The largest 32-bit value would
        // catch a check done on a signed number, where it would pass as -1.
        EXPECT_EQ(parsers[i](19), 0);
        EXPECT_EQ(parsers[i](20), kStagesInvalid);
        EXPECT_EQ(parsers[i](0xffffffffu), kStagesInvalid);
    }
}

// Each entry holds the lowest stage that uses its kind of lookup. PLBLe occurs in stages 1 and 2,
// so its entry, the third, stays at 1; the second entry is 2 because stage 1 names nothing of that
// kind.
TEST_F(EngineStages, FirstPlaceLookupStagesStartWithStageZero) {
    EngineInstance *in = instance_.get();
    ASSERT_EQ(kt::engine::ParseTermExpr(in, 0, "A"), 0);
    for (uint32_t first : in->settings.stages.firstPlaceLookup) EXPECT_EQ(first, 0xffffu);
    ASSERT_EQ(kt::engine::ParseTermExpr(in, 1, "OR(PLS1n,PLBLe)"), 0);
    ASSERT_EQ(kt::engine::ParseTermExpr(in, 2, "OR(PLL1n,PLBLe,PL_DATAPNRLn)"), 0);
    const uint32_t expected[] = {1, 2, 1};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(in->settings.stages.firstPlaceLookup[k], expected[k]) << k;
    // Reading the Terms texts again starts afresh at stage 0.
    ASSERT_EQ(kt::engine::ParseTermExpr(in, 0, "PLBLe"), 0);
    // Parsing stage 0 clears every entry, even though stage 1 still has its tree with PLS1n: the
    // first entry goes from 1 back to 0xffff. The Terms texts must therefore be read from stage 0
    // upwards, or the later stages' entries are lost.
    EXPECT_EQ(in->settings.stages.firstPlaceLookup[2], 0u);
    EXPECT_EQ(in->settings.stages.firstPlaceLookup[0], 0xffffu);
    // A failing Terms text keeps the stage's tree.
    EXPECT_EQ(kt::engine::ParseTermExpr(in, 0, "NOT"), kStagesSyntax);
    ASSERT_NE(Stage(0).terms, nullptr);
}

// Fills the first and the last stage with everything a stage can own, so a release that stopped
// short at either end would leave pointers behind.
TEST_F(EngineStages, ReleaseFreesAndZeroesEveryStage) {
    EngineInstance *in = instance_.get();
    const uint8_t rule[] = {1, 2};
    ASSERT_EQ(kt::engine::SetScriptVariableCount(in, 1), 0);
    ASSERT_EQ(kt::engine::ParseVariableScript(in, 0, "V:N"), 0);
    for (uint32_t s : {0u, 19u}) {
        // Every parser twice: what a stage held is replaced, never leaked.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(kt::engine::ParseEngineScript(in, s, "MVSi,min:3"), 0);
            // $V needs the variable set before the loop, and the nested operators give the release
            // a tree with several levels to free.
            ASSERT_EQ(kt::engine::ParseTermExpr(in, s, "AND(NOT($V),LO(R(T)))"), 0);
            ASSERT_EQ(kt::engine::ParseFilterScript(in, s, "DEF:BF;N:C11,L10;T:S00"), 0);
            ASSERT_EQ(kt::engine::ParseEDScript(in, s, "DEF:1;LEN>8:2;N:0"), 0);
            ASSERT_EQ(kt::engine::ParseNecessaryTerms(in, s, "T;N"), 0);
            ASSERT_EQ(kt::engine::ParseTermsNotPresent(in, s, "POSTCODE"), 0);
            ASSERT_EQ(kt::engine::SetStopAtRule(in, s, rule, sizeof rule), 0);
        }
    }
    kt::engine::ReleaseStageScripts(in);
    const kt::engine::EngineStages zero{};
    // Comparing the raw bytes covers every pointer, count and variable at once. It also means
    // firstPlaceLookup is 0 after a release, not the 0xffff that reading a Terms text at stage 0
    // puts there.
    EXPECT_EQ(std::memcmp(&in->settings.stages, &zero, sizeof zero), 0);
    kt::engine::ReleaseStageScripts(in);  // an empty instance releases nothing
}

}  // namespace
