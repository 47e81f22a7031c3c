// The push rule compiler: the tree each condition gives, the texts it
// refuses, the action and leaf lengths, and the freeing of a partly built
// tree when memory runs out.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/push/cdf_push.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace cdf_push_rule_test {

using kt::cdf::CompiledRule;
using kt::cdf::CompileRule;
using kt::cdf::DestroyPushInvalidRules;
using kt::cdf::RuleNode;

// The tree in a readable form: and(..,..), or(..,..), not(..), alpha(..),
// num(..), from(..), and a leaf as its text in quotes.
std::string Render(const RuleNode *node) {
    if (node == nullptr) return "<null>";
    switch (node->dwKind) {
    case kt::cdf::kRuleLeaf: return "'" + std::string(node->sLeaf) + "'";
    case kt::cdf::kRuleAnd: return "and(" + Render(node->ptFirst) + "," + Render(node->ptSecond) + ")";
    case kt::cdf::kRuleOr: return "or(" + Render(node->ptFirst) + "," + Render(node->ptSecond) + ")";
    case kt::cdf::kRuleNot: return "not(" + Render(node->ptFirst) + ")";
    case kt::cdf::kRuleAlpha: return "alpha(" + Render(node->ptFirst) + ")";
    case kt::cdf::kRuleNumeric: return "num(" + Render(node->ptFirst) + ")";
    case kt::cdf::kRuleFrom: return "from(" + Render(node->ptFirst) + ")";
    default: return "?" + std::to_string(node->dwKind);
    }
}

class CdfPushRule : public kt::test::KernelTest {};

struct CompiledCase {
    const char *text;
    const char *tree;
    const char *action;
};

TEST_F(CdfPushRule, CompilesConditionsIntoTrees) {
    const CompiledCase cases[] = {
        {"(S11.P21),cP21", "and('S11','P21')", "cP21"},
        {"S11.!P,P11", "and('S11',not('P'))", "P11"},
        // Both operators bind equally and group to the right.
        {"A.B+C,x", "and('A',or('B','C'))", "x"},
        {"A+B.C,x", "or('A',and('B','C'))", "x"},
        {"(A.B)+C,x", "or(and('A','B'),'C')", "x"},
        {"S11.hP21,cP21", "and('S11',from('P21'))", "cP21"},
        {"!(hS11+hC11).L3.!P.!S.n,cB11",
         "and(not(or(from('S11'),from('C11'))),and('L3',and(not('P'),and(not('S'),num('')))))", "cB11"},
        {"!(hS11+hC11).a,O11", "and(not(or(from('S11'),from('C11'))),alpha(''))", "O11"},
        {"((S11)),P11", "'S11'", "P11"},
        {"(A).(B),P11", "and('A','B')", "P11"},
        {"!(A.B),P11", "not(and('A','B'))", "P11"},
        {"aS11.nP11,P11", "and(alpha('S11'),num('P11'))", "P11"},
        {",P11", "''", "P11"},
        // Leading small letters of a leaf are passed over; a leaf keeps at
        // most 10 characters and an action at most 9.
        {"cS11,P11", "'S11'", "P11"},
        {"S11ABCDEFGHIJ,P11", "'S11ABCDEFG'", "P11"},
        {"S11,clP11ABCDEFG", "'S11'", "clP11ABCD"},
        // Only the first separator ends the condition.
        {"S11,P11,Q", "'S11'", "P11,Q"},
    };
    for (const CompiledCase &c : cases) {
        CompiledRule rule{};
        ASSERT_EQ(CompileRule(&rule, c.text, ','), KT_OK) << c.text;
        EXPECT_EQ(Render(&rule.tRoot), c.tree) << c.text;
        EXPECT_STREQ(rule.sAction, c.action) << c.text;
        DestroyPushInvalidRules(&rule, 1);
    }
}

TEST_F(CdfPushRule, RefusesTextsThatDoNotCompile) {
    const char *const cases[] = {
        "S11",            // no separator
        "!nS11,P11",      // a prefix directly under another
        "!(nS11),P11",    // ... also inside parentheses
        "S11!P,P11",      // a prefix not at the start of its span
        "S1a,P11",        // a small "a" inside a leaf is a misplaced prefix
        "(S11,P11",       // an unclosed parenthesis
        "S11),P11",       // a stray closing one
        "(S11)P21,P11",   // parentheses left in a leaf
        "A.(B+!nC),P11",  // refused deep in the tree: what was built is freed
    };
    for (const char *text : cases) {
        CompiledRule rule{};
        EXPECT_EQ(CompileRule(&rule, text, ','), KT_ERR_CDF_RULE_LIST) << text;
        EXPECT_EQ(rule.tRoot.ptFirst, nullptr) << text;
        EXPECT_EQ(rule.tRoot.ptSecond, nullptr) << text;
    }
}

TEST_F(CdfPushRule, UsesTheSeparatorGiven) {
    CompiledRule rule{};
    ASSERT_EQ(CompileRule(&rule, "S11.L21;SA1", ';'), KT_OK);
    EXPECT_EQ(Render(&rule.tRoot), "and('S11','L21')");
    EXPECT_STREQ(rule.sAction, "SA1");
    DestroyPushInvalidRules(&rule, 1);
    EXPECT_EQ(CompileRule(&rule, "S11.L21,SA1", ';'), KT_ERR_CDF_RULE_LIST);
}

// The plain allocator takes every block from the heap layer, so that a
// limit just above the bytes in use fails the next allocations.
class CdfPushRuleMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(CdfPushRuleMemory, NodeFailureFreesWhatWasBuilt) {
    // Every allocation of the compile fails in turn: each attempt gives
    // -1001 and leaves no block behind, until there is memory enough.
    const char *text = "!(hS11+hC11).L3.!P.!S.n,cB11";
    const uint64_t saved = gdwMaxMemBytes;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    for (uint64_t extra = 0; status == KT_ERR_NO_MEMORY && extra < 4096; extra += 16) {
        const uint64_t before = kt::test::Usage().qwDataCount;
        CompiledRule rule{};
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        status = CompileRule(&rule, text, ',');
        gdwMaxMemBytes = saved;
        if (status == KT_ERR_NO_MEMORY) {
            ++failures;
            EXPECT_EQ(kt::test::Usage().qwDataCount, before) << "blocks left after a failure with room " << extra;
            EXPECT_EQ(rule.tRoot.ptFirst, nullptr);
        } else {
            EXPECT_EQ(Render(&rule.tRoot),
                      "and(not(or(from('S11'),from('C11'))),and('L3',and(not('P'),and(not('S'),num('')))))");
            DestroyPushInvalidRules(&rule, 1);
        }
    }
    EXPECT_EQ(status, KT_OK);
    EXPECT_GT(failures, 1);
}

}  // namespace cdf_push_rule_test
