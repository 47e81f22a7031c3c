// The word patterns and the small word tests of French premise splitting
// over texts with word marks (byte 17): which text a pattern or test
// covers from a position, as the text left after it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tokeniser/tok_prem_split_fixture.h"

namespace tok_prem_split_words_test {

namespace prem = kt::tokeniser::prem;

// "|" in a case's text stands for the word mark.
std::string PremWordsMarked(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c == '|') c = prem::kPremMark;
    }
    return out;
}

// What is left of the text after the match, or "-" for no match.
std::string PremWordsRest(const std::string &text, size_t end) {
    return end == prem::kPremNoMatch ? "-" : "[" + text.substr(end) + "]";
}

struct PatternCase {
    const char *pattern;
    const char *text;   // |: the word mark
    size_t pos;
    const char *rest;   // "[...]": the text after the match; "-": none
};

TEST(TokPremWords, PatternsOverMarkedTexts) {
    const PatternCase cases[] = {
        {" *NN* ", " | 12 | X", 0, "[X]"},
        {" *NN* ", "12", 0, "[]"},                // the text ends inside "N* "
        {" *NN* ", " | X", 0, "-"},
        {" *NN* ", "12X", 0, "-"},                // a number must end at white space
        {" *NN* ", "ETAGE | 3", 5, "[]"},
        {" *A ", " | A | ESC", 0, "[ESC]"},
        {" *A ", " | A", 0, "[]"},                // only the final blank is left
        {" *A ", " | AB", 0, "-"},                // the letter must stand alone
        {" *A ", "A", 0, "[]"},
        {" *A ", "\tA", 0, "[]"},
        {" *A ", " | 2", 0, "-"},
        {" *NN* *A ", " | 12 | B | X", 0, "[X]"},
        {" *NN* *A ", " | 12B", 0, "[]"},
        {" *NN* *A ", " | 12", 0, "-"},          // the letter is missing
        {"NN* *A ", "12 | B", 0, "[]"},
        {"NN* *A ", " 12 B", 0, "-"},            // no blank before the number
        {"NN* *A ", "12 | BIS", 0, "-"},
        {"NN* ", "7", 0, "[]"},
        {"NN* ", "7 | X", 0, "[X]"},
        {"NN* ", "X7", 0, "-"},
        {"NN* ", "X7", 1, "[]"},
    };
    for (const PatternCase &c : cases) {
        const std::string text = PremWordsMarked(c.text);
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        EXPECT_EQ(PremWordsRest(text, prem::PremMatchPattern(c.pattern, text.c_str(), c.pos)), PremWordsMarked(c.rest));
    }
}

struct WordCase {
    const char *text;
    size_t pos;
    const char *rest;
};

TEST(TokPremWords, NextWord) {
    const WordCase cases[] = {
        {"12 | RUE", 0, "[RUE]"}, {"12 | RUE", 2, "[RUE]"}, {"RUE", 0, "[]"}, {"", 0, "[]"}, {"A.B", 0, "[]"},
    };
    for (const WordCase &c : cases) {
        const std::string text = PremWordsMarked(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PremWordsRest(text, prem::PremNextWord(text.c_str(), c.pos)), PremWordsMarked(c.rest));
    }
}

TEST(TokPremWords, SideWord) {
    const WordCase cases[] = {
        {"PORTE | GAUCHE", 5, "[]"},     {"PORTE | droite | X", 5, "[ | X]"}, {" | FACE", 0, "[]"},
        {" | FACES", 0, "-"},            {" | GAUCH", 0, "-"},                {"PORTE | EN FACE", 5, "-"},
    };
    for (const WordCase &c : cases) {
        const std::string text = PremWordsMarked(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PremWordsRest(text, prem::PremSideWordAt(text.c_str(), c.pos)), PremWordsMarked(c.rest));
    }
}

TEST(TokPremWords, LetterBoxAndRoadWord) {
    const struct {
        const char *text;
        bool letterBox;
    } boxes[] = {
        {"BOITE | AUX | LETTRES", true}, {"boite a lettre", true},       {"BOITE | AU | LETTRE | 3", true},
        {"BOITE AUXLETTRES", false},     {"BOITE | A | LETTRESX", false}, {"BOITEAUX LETTRES", false},
        {"BOITE | AUX", false},
    };
    for (const auto &c : boxes) {
        EXPECT_EQ(prem::PremLetterBoxAt(PremWordsMarked(c.text).c_str(), 0), c.letterBox) << c.text;
    }
    const struct {
        const char *text;   // the position is that of the last word
        bool road;
    } roads[] = {
        {"ROUTE | N", true}, {"rte. | N", true}, {"R | N", true},     {"R. | N", true}, {"Rue | N", true},
        {"RTE | N", true},   {"RUES | N", false}, {"X | N", false},    {"N", false},     {"AR | N", false},
    };
    for (const auto &c : roads) {
        const std::string text = PremWordsMarked(c.text);
        EXPECT_EQ(prem::PremRoadWordBefore(text.c_str(), text.rfind('N')), c.road) << c.text;
    }
}

class TokPremListWords : public kt::test::TokPremSplitTest {};

TEST_F(TokPremListWords, OrdinalAndNumero) {
    prem::PremLists lists = Lists();
    const WordCase ordinals[] = {
        {"3EME", 0, "[]"},                    // E fails the word end, EME follows
        {"3 | EME | ETAGE", 0, "[ | ETAGE]"}, // the ending after white space
        {"1ER", 0, "[]"},
        {"PREMIER | ETAGE", 0, "[ | ETAGE]"},
        {"REZ | DE | CHAUSSEE", 0, "[]"},     // a keyword of words across marks
        {"3EMES", 0, "-"},
        {"EME", 0, "-"},
        {"3", 0, "-"},
    };
    for (const WordCase &c : ordinals) {
        const std::string text = PremWordsMarked(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PremWordsRest(text, prem::PremOrdinalAt(lists, text.c_str(), c.pos)), PremWordsMarked(c.rest));
    }
    const WordCase numeros[] = {
        {" | N | 12", 0, "[]"},
        {"NUMERO | 12", 0, "[]"},
        {"numero | 12", 0, "[]"},
        {"N. | 12 | BIS | X", 0, "[ | X]"},   // a number with a premise suffix
        {"NO | 12 | B | X", 0, "[X]"},
        {"N.O. | 5", 0, "[]"},
        {"N12", 0, "[]"},
        {"NORD | 12", 0, "-"},
        {"N | X", 0, "-"},
        {"NUMEROS | 12", 0, "-"},
    };
    for (const WordCase &c : numeros) {
        const std::string text = PremWordsMarked(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PremWordsRest(text, prem::PremNumeroAt(lists, text.c_str(), c.pos)), PremWordsMarked(c.rest));
    }
    EXPECT_EQ(lists.status, KT_OK);
}

TEST_F(TokPremListWords, KeywordsPrepositionsAndStreetDescriptors) {
    prem::PremLists lists = Lists();
    const struct {
        const char *text;
        uint32_t length;     // 0: none
        uint32_t markers;
        uint32_t listBit;
    } keywords[] = {
        {"BAT | A", 3, KT_TOK_KEYWORD_QUERY, prem::kPremList2},
        {"ETAGE", 5, KT_TOK_KEYWORD_STAR, prem::kPremList3},
        {"PORTE", 5, KT_TOK_KEYWORD_CARET | KT_TOK_KEYWORD_HASH, prem::kPremList2},
        {"BATIMENT", 0, 0, 0},   // column 2 holds the keyword
        {"BATA", 0, 0, 0},
        {" | BAT", 0, 0, 0},     // white space before it
    };
    for (const auto &c : keywords) {
        prem::PremKeyword keyword;
        const bool found = prem::PremSubPremKeyword(lists, PremWordsMarked(c.text).c_str(), &keyword);
        EXPECT_EQ(found, c.length != 0) << c.text;
        if (!found) continue;
        EXPECT_EQ(keyword.length, c.length) << c.text;
        EXPECT_EQ(keyword.markers, c.markers) << c.text;
        EXPECT_EQ(keyword.listBit, c.listBit) << c.text;
    }
    EXPECT_TRUE(prem::PremIsPreposition(lists, "DE \x11 LA"));
    EXPECT_TRUE(prem::PremIsPreposition(lists, "La"));
    EXPECT_FALSE(prem::PremIsPreposition(lists, "DELA"));
    EXPECT_FALSE(prem::PremIsPreposition(lists, "D"));
    EXPECT_EQ(prem::PremScanList(lists, prem::PremList::kStreetDesc, "AVENUE \x11 X"), 6u);
    EXPECT_EQ(prem::PremScanList(lists, prem::PremList::kStreetDesc, "RUES"), 0u);
    EXPECT_EQ(prem::PremScanList(lists, prem::PremList::kPremiseSuffix, "TER"), 3u);
    EXPECT_EQ(lists.status, KT_OK);
}

TEST(TokPremWords, WordMarking) {
    const struct {
        const char *text;
        const char *marked;   // |: the word mark
        bool fits;
    } cases[] = {
        {"12 RUE", "12 | RUE", true},
        {"12   RUE", "12 | RUE", true},
        {"R. X", "R. | X", true},
        {"R.X", "R. | X", true},
        {"RTE.", "RTE. | ", true},
    };
    for (const auto &c : cases) {
        char out[KT_TOK_TEXT_SIZE];
        EXPECT_EQ(prem::PremMarkWords(c.text, out), c.fits) << c.text;
        EXPECT_EQ(std::string(out), PremWordsMarked(c.marked)) << c.text;
    }
    // 32 one-letter words need 187 characters marked: cut at 95.
    std::string many;
    for (int n = 0; n < 32; ++n) many += n ? " A" : "A";
    char out[KT_TOK_TEXT_SIZE];
    EXPECT_FALSE(prem::PremMarkWords(many.c_str(), out));
    EXPECT_EQ(std::strlen(out), KT_TOK_TEXT_SIZE - 1);
}

}  // namespace tok_prem_split_words_test
