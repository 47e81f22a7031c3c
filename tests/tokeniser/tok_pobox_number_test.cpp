// The PO box number pattern: single elements, repetitions, groups,
// choices whose members fail or match, patterns that begin with a group
// or choice, and patterns that are not closed.
#include <gtest/gtest.h>

#include "tokeniser/postcode/tok_pobox_number.h"

namespace tok_pobox_number_test {

struct NumberCase {
    const char *pattern;
    const char *text;
    bool matches;
    size_t length;   // when it matches
};

TEST(TokPOBoxNumber, GrammarAsOneTable) {
    const NumberCase cases[] = {
        {"d", "5", true, 1},
        {"d", "x", false, 0},
        {"a", "b7", true, 1},
        {"a", "7", false, 0},
        {"\\-d", "-5", true, 2},
        {"\\-d", "5", false, 0},
        {"\\a", "A", false, 0},          // the escaped character is matched exactly
        {"\\a", "a", true, 1},
        {"d?d", "1  2", true, 4},
        {"d?d", "12", false, 0},
        {"x", "x", false, 0},            // not an element of the grammar
        {"+d", "123A", true, 3},
        {"+d", "", false, 0},
        {"++d", "A", true, 0},
        {"d+d", "1", false, 0},
        {"+(da)", "1A2B3", true, 4},
        {"d(da)", "11A", true, 3},
        {"d(da)", "11", false, 0},
        {"+(++d)", "12", true, 2},       // a member covering nothing ends the repetition
        {"++(++d)", "", true, 0},
        {"(dd)a", "12X", true, 2},       // a leading group is the whole pattern
        {"[ad]x", "5", true, 1},         // so is a leading choice
        {"[ad]", "5", true, 1},          // a failing single element lets the next be tried
        {"[ad]", "-", false, 0},         // nothing ended the choice
        {"d[da]", "1B", true, 2},
        {"[(dd)a]", "12X", true, 3},     // a matching group lets the walk go on
        {"[(dd)a]", "12", false, 0},     // ... and the closing bracket then fails it
        {"[(dd)a]", "1X", false, 0},     // a failing group fails the choice
        {"[[a]d]", "5", false, 0},       // so does a failing nested choice
        {"[+da]", "A", false, 0},        // and a failing repetition
        {"d[+da]", "112X", true, 4},
        {"d(d", "12", false, 0},         // brackets not closed
        {"(d", "1", false, 0},
        {"[d", "1", false, 0},
        {"d\\", "1", false, 0},
        {"d+", "1", false, 0},
    };
    for (const NumberCase &c : cases) {
        size_t length = 999;
        EXPECT_EQ(kt::tokeniser::MatchPOBoxNumber(c.pattern, c.text, &length), c.matches)
            << c.pattern << " on " << c.text;
        EXPECT_EQ(length, c.matches ? c.length : 999u) << c.pattern << " on " << c.text;
    }
}

}  // namespace tok_pobox_number_test
