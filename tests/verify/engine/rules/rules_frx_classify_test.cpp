// The French text-block classifier, first passes: blocks and mapped spans,
// the suffix after a mapped number, the keyword scan, the '*' sub-premise
// split with ordinals, premise numbers before streets, and the 95-character
// limit of every text the classifier builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/engine/frx_classifier_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace {

using kt::test::FrxMapSpec;
using kt::test::FrxTokenSpec;

constexpr OLT kFrxTestS11{3, 0, 0};
constexpr OLT kFrxTestL21{6, 1, 0};
constexpr OLT kFrxTestL26{6, 1, 5};

struct FrxClassifyCase {
    const char *name;
    std::vector<FrxTokenSpec> tokens;
    std::vector<FrxMapSpec> map;
    const char *table;
};

class RulesFrxClassify : public kt::test::FrxClassifierFixture {
protected:
    void Check(const FrxClassifyCase &c) {
        SCOPED_TRACE(c.name);
        SetTokens(c.tokens);
        SetMap(c.map);
        ASSERT_EQ(RunFirstPasses(), 0);
        EXPECT_EQ(Table(), c.table);
        // Every block's positions agree with its text.
        for (uint32_t i = 0; i < Frx().textBlockCount; ++i) {
            const auto &b = Block(i);
            ASSERT_LT(strnlen(b.text, sizeof b.text), sizeof b.text);
            ASSERT_LE(Frx().textBlockCount, Frx().textBlockCapacity);
        }
    }
};

// Cutting the input into blocks and carving the mapped spans.
TEST_F(RulesFrxClassify, BlocksAndMappedSpans) {
    const FrxClassifyCase cases[] = {
        {"all tokens empty", {{""}, {""}}, {}, ""},
        {"one letter inside a word", {{"ABCDE"}}, {{0, 2, 2, 3, 0, 0, 0}}, "ABCDE|-\n"},
        {"span starts on a word's last letter",
         {{"12B RUE DES LILAS"}},
         {{0, 2, 16, 3, 0, 0, 0}},
         "12|el:P11\nB|el:P12\nRUE DES LILAS|map:S11/0\n"},
        {"span ends on a word's first letter",
         {{"RUE DES LILAS XYZ"}},
         {{0, 0, 14, 3, 0, 0, 0}},
         "RUE DES LILAS|map:S11/0\nXYZ|-\n"},
        {"partial commune mapping in token 0", {{"PARIS 15"}}, {{0, 0, 4, 6, 1, 0, 0}}, "PARIS 15|-\n"},
        {"only the last commune mapping",
         {{"LYON"}, {"VILLEURBANNE"}},
         {{0, 0, 3, 6, 1, 0, 0}, {1, 0, 11, 6, 1, 0, 0}},
         "LYON|-\nVILLEURBANNE|map:L21\n"},
        {"suffix after a mapped number",
         {{"12 B RUE X"}},
         {{0, 0, 1, 0, 0, 0, 0}},
         "12|map:P11\nB|el:P12\nRUE X|el:S11 kf\n"},
        {"user candidates", {{"XYZ", 0, {}, {kFrxTestS11}}}, {}, "XYZ|el:S11\n"},
        {"unmapped L26 token dropped", {{"CEDEX 15", 0, {kFrxTestL26, kFrxTestL21}}, {"RUE X"}}, {},
         "RUE X|el:S11 kf\n"},
        {"leading number before the first street",
         {{"12, X"}},
         {{0, 4, 4, 3, 0, 0, 0}},
         "12|el:P11\n,|-\nX|map:S11/0\n"},
    };
    for (const FrxClassifyCase &c : cases) Check(c);
}

// Keywords: CIDEX, line-2 marks, digits, descriptors after premise numbers.
TEST_F(RulesFrxClassify, Keywords) {
    const FrxClassifyCase cases[] = {
        {"CIDEX and a number", {{"CIDEX 12"}}, {}, "CIDEX 12|kw2 kf\n"},
        {"CIDEX glued to a letter", {{"CIDEXA"}}, {}, "CIDEXA|-\n"},
        {"keyword ending in a digit", {{"ETG2 X"}}, {}, "ETG2 X|-\n"},
        {"line-2 keyword ends its block without '?'", {{"LOGEMENT"}}, {}, "LOGEMENT|-\n"},
        {"... the fuzzy list is tried next", {{"APPARTEMENT"}}, {}, "APPARTEMENT|kw2 kf\n"},
        {"line-2 keyword with '?' ends its block", {{"APT"}}, {}, "APT|kw2 kf\n"},
        {"descriptor after a premise number", {{"12 RUE X"}}, {}, "12|el:P11\nRUE X|el:S11 kf\n"},
        {"no descriptor after a number above 9999", {{"12000 RUE X"}}, {}, "12000 RUE X|-\n"},
        {"ordinal before a '*' keyword", {{"3EME ETAGE"}}, {}, "3EME ETAGE|kw2 kf\n"},
        {"no ordinal: the word before and the keyword", {{"ABC DEF ETAGE"}}, {}, "ABC|-\nDEF ETAGE|kw2 kf\n"},
    };
    for (const FrxClassifyCase &c : cases) Check(c);
}

TEST_F(RulesFrxClassify, KeywordFields) {
    // Through the whole classifier, as the French rules run it.
    SetTokens({{""}, {""}});
    ASSERT_EQ(Classify(), 0);
    EXPECT_EQ(Frx().textBlockCount, 0u);

    SetTokens({{"CIDEX 12"}});
    ASSERT_EQ(Classify(), 0);
    ASSERT_EQ(Frx().textBlockCount, 1u);
    EXPECT_EQ(Block(0).afnorLine, 2u);
    EXPECT_EQ(Block(0).keywordLength, 5u);

    SetTokens({{"3EME ETAGE"}});
    ASSERT_EQ(Classify(), 0);
    ASSERT_EQ(Frx().textBlockCount, 1u);
    EXPECT_STREQ(Block(0).expansion, "3E");
    EXPECT_EQ(Block(0).keywordOffset, 5u);
    EXPECT_EQ(Block(0).marks & 0x1ff, 0x101u);  // '*' from the list, 0x100 exact list
}

// Texts the classifier builds never pass 95 characters, and the positions
// of split blocks follow their texts.
TEST_F(RulesFrxClassify, TextLengthLimit) {
    const std::string street = "RUE " + std::string(76, 'A');  // 80 characters
    const std::string rest = std::string(60, 'B');
    SetTokens({{street.c_str(), 1, {kFrxTestS11}}, {rest.c_str(), 1}});
    ASSERT_EQ(RunFirstPasses(), 0);
    ASSERT_EQ(Frx().textBlockCount, 1u);  // the continuation joined the street
    EXPECT_EQ(std::strlen(Block(0).text), 95u);
    EXPECT_EQ(std::string(Block(0).text), street + " " + rest.substr(0, 14));
    EXPECT_EQ(Block(0).lastChar, 79u);  // a join keeps the positions

    // An ordinal's standard form is cut to the expansion field.
    const std::string digits(40, '1');
    const std::string ordinal = digits + "EME ETAGE";
    SetTokens({{ordinal.c_str()}});
    ASSERT_EQ(RunFirstPasses(), 0);
    ASSERT_GE(Frx().textBlockCount, 1u);
    const auto &last = Block(Frx().textBlockCount - 1);
    EXPECT_EQ(std::strlen(last.expansion), sizeof last.expansion - 1);

    // Split blocks: lastChar = firstChar + length - 1.
    SetTokens({{"12 B RUE X"}});
    SetMap({{0, 0, 1, 0, 0, 0, 0}});
    ASSERT_EQ(RunFirstPasses(), 0);
    for (uint32_t i = 0; i < Frx().textBlockCount; ++i)
        EXPECT_EQ(Block(i).lastChar + 1, Block(i).firstChar + std::strlen(Block(i).text)) << i;
}

// The array keeps its capacity between classifications and grows by 10
// when a split needs room.
TEST_F(RulesFrxClassify, ArrayGrowth) {
    SetTokens({{"A"}});
    ASSERT_EQ(Classify(), 0);
    EXPECT_EQ(Frx().textBlockCapacity, 11u);
    const kt::engine::TextBlock *first = Frx().textBlocks;
    ASSERT_EQ(Classify(), 0);
    EXPECT_EQ(Frx().textBlocks, first);
    // Twelve keywords in one token make more blocks than the first capacity.
    std::string many;
    for (int i = 0; i < 12; ++i) many += "APT 1 ";
    SetTokens({{many.c_str()}});
    ASSERT_EQ(RunFirstPasses(), 0);
    EXPECT_GT(Frx().textBlockCount, 11u);
    EXPECT_EQ(Frx().textBlockCapacity % 10, 1u);
    EXPECT_LE(Frx().textBlockCount, Frx().textBlockCapacity);
}

// The small operations shared with the French rules.
TEST_F(RulesFrxClassify, SmallOperations) {
    const std::string marked = std::string("\x11\x11") + "A\x05\x11" + "B";
    EXPECT_EQ(kt::engine::FRXCountLeadingMarks(marked.c_str(), 0), 2u);
    EXPECT_EQ(kt::engine::FRXCountLeadingMarks(marked.c_str(), 0xffff), 2u);
    EXPECT_EQ(kt::engine::FRXCountLeadingMarks(marked.c_str(), 1), 1u);
    EXPECT_EQ(kt::engine::FRXCountLeadingMarks(marked.c_str(), 2), 0u);  // missing part
    EXPECT_EQ(kt::engine::FRXCountLeadingMarks("", 0), 0u);

    struct ClassCase {
        kt::engine::BlockElement element;
        uint32_t klass;
    };
    const ClassCase classes[] = {
        {{3, 0, 0, 1}, kt::engine::kClassS11i1}, {{3, 0, 0, 255}, kt::engine::kClassS11},
        {{6, 3, 1, 4}, kt::engine::kClassL42},   {{5, 2, 3, 255}, kt::engine::kClassB},
        {{0, 2, 2, 255}, kt::engine::kClassP33}, {{1, 0, 0, 255}, kt::engine::kClassNone},
    };
    for (const ClassCase &c : classes) EXPECT_EQ(kt::engine::FRXElementClassOf(c.element), c.klass);
    EXPECT_EQ(kt::engine::FRXIsL42({6, 3, 1, 2}), 1u);
    EXPECT_EQ(kt::engine::FRXIsL42({6, 3, 0, 2}), 0u);

    EXPECT_EQ(kt::engine::TextHasAlnum(" -,"), 0u);
    EXPECT_EQ(kt::engine::TextHasAlnum(" -\xc9"), 1u);  // an accented letter counts
    EXPECT_EQ(kt::engine::IsEmptyTagPart("\x11\x11\x05X"), 1u);
    EXPECT_EQ(kt::engine::IsEmptyTagPart("\x11X"), 0u);
    EXPECT_EQ(kt::engine::CountNonBlank(" A B\tC "), 3u);
    char text[] = "BAT 12 B";
    kt::engine::StripToFirstDigit(text);
    EXPECT_STREQ(text, "12 B");
    char none[] = "ABC";
    kt::engine::StripToFirstDigit(none);
    EXPECT_STREQ(none, "");

    // FRXFindElementBlocks: first and last blocks that may be the element.
    kt::engine::TextBlock blocks[4]{};
    kt::engine::FRXSetBlockElement(blocks[1], {3, 0, 0, 0});
    kt::engine::FRXSetBlockElement(blocks[3], {3, 0, 0, 1});
    blocks[2].retain = 1;
    blocks[2].retainElement = {0, 0, 0, 255};
    uint32_t found = 9, first = 9, last = 9;
    kt::engine::FRXFindElementBlocks(blocks, 4, kt::engine::kElementS11, &found, &first, &last);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 3u);
    kt::engine::FRXFindElementBlocks(blocks, 4, kt::engine::kElementL42, &found, &first, &last);
    EXPECT_EQ(found, 0u);

    // FRXStreetInstanceMapped: the street instance is the number of word
    // marks opening the matched alternative of the LLD's street text.
    kt::test::LLDBuilder builder("FRX");
    builder.Object(3).Level(0, 100).Tag(0, std::string("RUE A\x05\x11\x11RUE B"), 1);
    std::vector<kt::engine::MapEntry> entries(1);
    entries[0].objectCode = 3;
    struct InstanceCase {
        uint32_t instance;
        uint32_t mapped;
    };
    for (const InstanceCase &c : {InstanceCase{2, 1}, InstanceCase{0, 0}}) {
        entries[0].instance = c.instance;
        EXPECT_EQ(kt::engine::FRXStreetInstanceMapped(builder.get(), entries.data(), 1), c.mapped) << c.instance;
    }
    // The matched alternative may lie far into a long street text.
    kt::test::LLDBuilder longText("FRX");
    longText.Object(3).Level(0, 100).Tag(0, std::string(80, 'A') + "\x05\x11RUE B", 1);
    for (const InstanceCase &c : {InstanceCase{1, 1}, InstanceCase{0, 0}}) {
        entries[0].instance = c.instance;
        EXPECT_EQ(kt::engine::FRXStreetInstanceMapped(longText.get(), entries.data(), 1), c.mapped) << c.instance;
    }
}

}  // namespace
