// CleanInputString and ReverseString.
#include <gtest/gtest.h>

#include <string>

#include "kt_cdf_words.h"
#include "tests/countrydata/words/cdf_prep_fixture.h"

namespace {

using kt::test::CdfPrepTest;

TEST_F(CdfPrepTest, CleanInputStringSubstitutesSeparatesAndCapitalises) {
    CountryData *cd = Prepared("");
    ASSERT_NE(cd, nullptr);
    Retain(cd, '&', " AND ");
    Retain(cd, '.', ".");
    struct Row {
        const char *input;
        uint32_t capitalise;
        int separator;
        const char *output;
    };
    // A substitute is written with its own blanks, which are not merged with those around the
    // character: the blanks beside & and the ones in " AND " leave two on each side of the word.
    const Row rows[] = {
        {"-smith & co , ltd  ", 1, ',', "SMITH  AND  CO, LTD"},
        {"-smith & co , ltd  ", 0, ',', "smith  AND  co, ltd"},
        {"-a-b", 1, ',', "A-B"},              // punctuation dropped at the very start only
        {"&x", 1, ',', " AND X"},             // a listed character is substituted even there
        {"a   /b /", 1, '/', "A/B/"},
        {"   ", 1, ',', ""},
        {"st. john", 1, ',', "ST. JOHN"},
    };
    for (const Row &row : rows) {
        cd->tSettings.bCapitaliseFilter = row.capitalise;
        cd->tSettings.iItemSeparator = row.separator;
        // The prefill makes the row of blanks prove that an empty string is written, not that the
        // buffer was left alone.
        char output[64] = "unchanged";
        CleanInputString(cd, row.input, output, sizeof output);
        EXPECT_STREQ(output, row.output) << row.input;
    }
    // Five characters and the terminator fit. The full result, X AND YZ, needs nine bytes, so it
    // is cut inside the substitute, before its closing blank.
    char small[6];
    cd->tSettings.bCapitaliseFilter = 1;
    cd->tSettings.iItemSeparator = ',';
    CleanInputString(cd, "x&yz", small, sizeof small);
    EXPECT_STREQ(small, "X AND");
}

TEST(ReverseString, ReversesInPlaceAndGivesTheLength) {
    struct Row {
        const char *input;
        const char *output;
    };
    for (const Row &row : {Row{"abc", "cba"}, Row{"ab", "ba"}, Row{"a", "a"}, Row{"", ""}, Row{"abcd", "dcba"}}) {
        // The reversal writes into its argument, so each literal is copied into a string first.
        // The size does not change and serves as the expected length, 0 for the empty text.
        std::string text = row.input;
        EXPECT_EQ(ReverseString(text.data()), text.size());
        EXPECT_EQ(text, row.output);
    }
}

}  // namespace
