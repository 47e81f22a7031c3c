// The term recognisers, case tables per recogniser: the house-number forms
// each country accepts, the leading characters they pass over, the token's
// end at a blank with a fraction after it, and NULL texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_mvs.h"

namespace {

struct RecogniserCase {
    const char *text;
    int expected;
};

struct RecogniserTable {
    const char *name;
    MVSRecogniser recogniser;
    std::vector<RecogniserCase> cases;
};

const RecogniserTable kRecogniserTables[] = {
    {"IsFormat1",
     IsFormat1,
     {{"12", 1}, {"12A", 1}, {"12AB", 0}, {"A12", 0}, {"12 1/2", 1}, {"12 B", 0}, {"1", 1}, {"1A2", 1},
      {"12-3", 1}, {"-12", 1}, {"(12", 1}, {"*12", 0}, {"12\t1/2", 1}, {"12 ", 0}, {"", 0}, {"12\xC9", 1}}},
    {"IsCANNumber",
     IsCANNumber,
     {{"A", 1}, {"-b", 1}, {"\xC9", 1}, {"AB", 0}, {"A ", 0}, {"12A", 1}, {"12AB", 0}, {"", 0}}},
    {"IsFRANumber", IsFRANumber, {{"A", 1}, {"AB", 0}, {"12A", 1}, {"12 1/2", 1}}},
    {"IsDEUNumber",
     IsDEUNumber,
     {{"12AB", 1}, {"12A", 1}, {"12", 1}, {"12ABC", 0}, {"A12", 0}, {"AB", 0}, {"12AB 1/2", 1}, {"12AB X", 0}}},
    {"IsNORNumber",
     IsNORNumber,
     {{"12-A", 1}, {"12A", 1}, {"12-AB", 0}, {"A-B", 0}, {"12AB", 0}}},
    {"IsNLDNumber",
     IsNLDNumber,
     {{"12", 1}, {"12-abcdef", 1}, {"12-abcdefg", 0}, {"12abcdef", 1}, {"12 a", 1}, {"12-", 1},
      {"123456789", 1}, {"12-a.b", 0}, {"12--a", 0}, {"A12", 0}, {"", 0}}},
    {"IsSGPNumber",
     IsSGPNumber,
     {{"12", 1}, {"12A", 1}, {"blk 12", 1}, {"BLK12A", 1}, {"Blk 12AB", 0}, {"A", 1}, {"A12", 1}, {"A-5", 1},
      {"A12B", 0}, {"A-B", 0}, {"AB12", 0}, {"", 0}}},
    {"IsUSANumber",
     IsUSANumber,
     {{"12", 1}, {"N123", 1}, {"12A", 1}, {"A12B", 1}, {"12 1/2", 1}, {"12 B", 0}, {"NW", 1}, {"N", 1},
      {"NNW", 0}, {"NW 5", 1}, {"N-W", 0}, {"", 0}}},
    {"IsFraction",
     IsFraction,
     {{"1/2", 1}, {"  1/2", 1}, {"1/2A", 1}, {"1/2A3", 1}, {"1/2AB", 0}, {"1/2A3B", 0}, {"1/", 0}, {"/2", 0},
      {"12", 0}, {"1/2 X", 1}, {"", 0}}},
    {"IsGridRef",
     IsGridRef,
     {{"N123W45", 1}, {"w1n2", 1}, {"W1N2", 1}, {"N123", 0}, {"N123W", 0}, {"NW45", 0}, {"N123N45", 0},
      {"N123W45X", 0}, {"N123W45 ", 0}, {"", 0}}},
    {"IsSingleAlpha",
     IsSingleAlpha,
     {{"A", 1}, {"  A  ", 1}, {"-A", 1}, {"AB", 0}, {"A B", 0}, {"*", 0}, {"?A", 0}, {"1", 0}, {"", 0}}},
};

TEST(MvsRecognisersTest, CaseTables) {
    for (const RecogniserTable &table : kRecogniserTables) {
        for (const RecogniserCase &c : table.cases) {
            EXPECT_EQ(table.recogniser(c.text), c.expected) << table.name << "(\"" << c.text << "\")";
        }
        EXPECT_EQ(table.recogniser(nullptr), 0) << table.name << "(NULL)";
    }
}

// What the classification of a search relies on: under the DEU recogniser
// 12AB is number-like (the term does not count), under the USA one NW is
// (only the letter rule of the classification makes it count), and a grid
// reference is number-like wherever the recogniser looks at digits.
TEST(MvsRecognisersTest, ResultsTheClassificationBuildsOn) {
    EXPECT_EQ(IsDEUNumber("12AB"), 1);
    EXPECT_EQ(IsFormat1("12AB"), 0);
    EXPECT_EQ(IsUSANumber("NW"), 1);
    EXPECT_EQ(IsUSANumber("NNW"), 0);
    EXPECT_EQ(IsUSANumber("N123"), 1);
    EXPECT_EQ(IsGridRef("N123"), 0);
    EXPECT_EQ(IsGridRef("N123W45"), 1);
}

struct PostcodeCase {
    std::vector<const char *> templates;
    const char *text;
    int expected;
};

TEST(MvsPostcodeTest, TemplateTable) {
    const PostcodeCase cases[] = {
        {{"NNNN?AA"}, "1234AB", 1},
        {{"NNNN?AA"}, "1234 AB", 1},
        {{"NNNN?AA"}, "1234   AB", 1},
        {{"NNNN?AA"}, "1234 A", 0},
        {{"NNNN?AA"}, "1234AB.", 1},
        {{"NNNN?AA"}, "1234AB C", 0},
        {{"NNNN?AA"}, "1234ABC", 0},
        {{"NNNN?AA"}, "12?4AB", 1},   // a '?' of the text stands for any template character
        {{"NNNN?AA"}, "1234A?", 1},
        {{"NNNN?AA"}, "A234AB", 0},
        {{"NNNN"}, "123", 0},         // the text ends before the template
        {{"N-N"}, "1x2", 1},          // other template characters take any one character
        {{"[NN]"}, "12", 0},
        {{"[NN]", "NN"}, "12", 1},    // the next template is tried
        {{"AN", "NNNN?AA"}, "1234 AB", 1},
        {{}, "1234", 0},
    };
    for (const PostcodeCase &c : cases) {
        EXPECT_EQ(IsPostcode(c.templates.data(), static_cast<uint32_t>(c.templates.size()), c.text), c.expected)
            << (c.templates.empty() ? "" : c.templates[0]) << " / \"" << c.text << "\"";
    }
    const char *const one[] = {"NN"};
    EXPECT_EQ(IsPostcode(nullptr, 1, "12"), 0);
    EXPECT_EQ(IsPostcode(one, 1, nullptr), 0);
    const char *const withNull[] = {nullptr, "NN"};
    EXPECT_EQ(IsPostcode(withNull, 2, "12"), 1);
}

}  // namespace
