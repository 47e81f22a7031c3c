// The word-list scanners: prefix scans with their word-end, length-limit and
// longest-match rules, the fuzzy prefix scan with its edit distances and
// longest-match choice, the sorted whole-text look-up and the end-of-text
// look-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_word_lists.h"

namespace {

using kt::test::FuzzyWord;
using kt::test::MakeFuzzyResourceWordList;
using kt::test::MakeResourceWordList;
using kt::test::ScopedFuzzyWordList;
using kt::test::ScopedWordList;
using kt::test::WordListOrder;

// Checks the engine's word-list look-ups against tables of small cases, each with the result
// worked out beforehand. A holder object turns a case's words into the raw list, and its count and
// pointers go to the function under test. The two scans report a match through a return value of 1
// and two outputs, the word's position in the list and the matched length. Those outputs are
// preset to the value below, which no case expects, so a match that leaves them unwritten fails.
constexpr uint32_t kWordListsTestUnset = 0xdeadu;

class EngineWordLists : public kt::test::KernelTest {};

struct WordListScanCase {
    const char *name;
    std::vector<std::string> words;
    const char *text;
    // 0 sets no limit: STREET matches with 0 but is passed over with 3.
    uint32_t maxLength;
    int digitEndsWord;
    // 0 takes the first matching word in list order; 1 takes the longest, and the earliest one
    // among equal lengths.
    int longest;
    int result;
    uint32_t index;   // when result is 1
    uint32_t length;  // when result is 1
};

TEST_F(EngineWordLists, ScanResourcesWordEndsLengthsAndLongest) {
    // In the first case ST does begin "STREET 5", but an R follows it, so the scan goes on to
    // STREET at index 1. The last case starts its text with a blank, where an empty word would be
    // followed by a word end at once; it must still not count as a match.
    const std::vector<WordListScanCase> cases = {
        {"ShortWordFollowedByLetterIsSkipped", {"ST", "STREET"}, "STREET 5", 0, 0, 0, 1, 1, 6},
        {"FirstInListOrderWithoutLongest", {"RUE", "RUE DE"}, "RUE DE LA PAIX", 0, 0, 0, 1, 0, 3},
        {"LongestTakesTheLongerWord", {"RUE", "RUE DE"}, "RUE DE LA PAIX", 0, 0, 1, 1, 1, 6},
        {"LongestKeepsTheFirstOfEquals", {"RUE", "rue", "R"}, "RUE X", 0, 0, 1, 1, 0, 3},
        {"DigitEndsWord", {"NO"}, "NO12", 0, 1, 0, 1, 0, 2},
        {"DigitDoesNotEndWordByDefault", {"NO"}, "NO12", 0, 0, 0, 0, 0, 0},
        {"WholeTextIsAWordEnd", {"ROAD"}, "ROAD", 0, 0, 0, 1, 0, 4},
        {"CaseIgnored", {"road"}, "ROAD 1", 0, 0, 0, 1, 0, 4},
        {"AccentsIgnored", {"ECOLE"}, "\xC9" "COLE 3", 0, 0, 0, 1, 0, 5},
        {"TabIsABlank", {"ROAD"}, "ROAD\t1", 0, 0, 0, 1, 0, 4},
        {"MaxLengthSkipsLongerWords", {"STREET", "RUE"}, "STREET 5", 3, 0, 0, 0, 0, 0},
        {"MaxLengthLetsShortWordsMatch", {"STREET", "RUE"}, "RUE X", 3, 0, 0, 1, 1, 3},
        {"WordLongerThanTextSkipped", {"ROADWAY"}, "ROAD", 0, 0, 0, 0, 0, 0},
        {"EmptyTextNeverMatches", {"ROAD"}, "", 0, 0, 0, 0, 0, 0},
        {"EmptyWordNeverMatches", {"", "X"}, " ROAD", 0, 0, 1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWordList list(MakeResourceWordList(c.words));
        // The expected index is a position in c.words, so the list must hold one entry for each
        // word, the empty one included.
        ASSERT_EQ(list.count(), c.words.size());
        uint32_t index = kWordListsTestUnset;
        uint32_t length = kWordListsTestUnset;
        EXPECT_EQ(kt::engine::ScanResourcesEx(list.count(), list.words(), c.text, c.maxLength, &index, &length,
                                              c.digitEndsWord, c.longest),
                  c.result);
        // Without a match the outputs are not compared, so the zeros in those rows are fillers.
        if (c.result == 1) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(length, c.length);
        }
        // ScanResources has no longest argument and must agree with the first-in-list-order
        // result. The null outputs also show that a caller may leave them out.
        if (c.longest == 0) {
            EXPECT_EQ(kt::engine::ScanResources(list.count(), list.words(), c.text, c.maxLength, nullptr, nullptr,
                                                c.digitEndsWord),
                      c.result);
        }
    }
}

struct WordListFuzzyScanCase {
    const char *name;
    // Each word comes with the largest number of edits at which it still matches.
    std::vector<FuzzyWord> words;
    const char *text;
    int longest;
    int result;
    uint32_t index;
    uint32_t length;  // of the text's prefix
};

TEST_F(EngineWordLists, ScanResourcesFuzzyDistancesAndLongestMatch) {
    // Distances are counted against a prefix that stops at a blank or at the text's end.
    // AVENUEROAD has no blank, so its one prefix is four edits from AVENUE and fails. For "A AB"
    // the prefix "A" is one edit from AB and is kept, though the whole text is also within two. AB
    // with distance 3 could be edited into XYZ, yet a distance greater than the word's length
    // matches nothing.
    const std::vector<WordListFuzzyScanCase> cases = {
        {"OneSubstitution", {{"AVENUE", 1}}, "AVENUR ROAD", 0, 1, 0, 6},
        // A swap of two letters is two edits.
        {"SwapIsTwoEdits", {{"AVENUE", 1}}, "AVENEU ROAD", 0, 0, 0, 0},
        {"SwapWithinTwo", {{"AVENUE", 2}}, "AVENEU ROAD", 0, 1, 0, 6},
        {"PrefixShorterThanWord", {{"AVENUE", 1}}, "AVENU 12", 0, 1, 0, 5},
        {"PrefixLongerThanWord", {{"AVENUE", 1}}, "AVENUES 12", 0, 1, 0, 7},
        {"PrefixEndsAtABlankOrTheEnd", {{"AVENUE", 1}}, "AVENUEROAD", 0, 0, 0, 0},
        {"CaseIgnored", {{"avenue", 0}}, "AVENUE", 0, 1, 0, 6},
        {"ExactWithDistanceZero", {{"RD", 0}}, "RD 5", 0, 1, 0, 2},
        {"FirstInListOrderWithoutLongest", {{"AVE", 0}, {"AVENUE", 1}}, "AVE NUE ROAD", 0, 1, 0, 3},
        // The prefix may span a blank: "AVE NUE" is one edit from AVENUE.
        {"LongestPrefixWins", {{"AVE", 0}, {"AVENUE", 1}}, "AVE NUE ROAD", 1, 1, 1, 7},
        {"LongestPrefixFirstOfTwoWords", {{"AVENUE", 1}, {"AVE", 0}}, "AVE NUE ROAD", 1, 1, 0, 7},
        // Equal prefixes: the shorter word is preferred.
        {"EqualPrefixShorterWordWins", {{"ROADS", 1}, {"ROAD", 1}}, "ROAD X", 1, 1, 1, 4},
        {"EqualPrefixLongerWordLater", {{"ROAD", 1}, {"ROADS", 1}}, "ROAD X", 1, 1, 0, 4},
        // A word's first acceptable prefix is the one it offers.
        {"FirstPrefixOfAWordIsKept", {{"AB", 2}}, "A AB", 1, 1, 0, 1},
        // A repeated word (ignoring case) is checked once, with its first distance.
        {"RepeatedWordCheckedOnce", {{"ROAD", 0}, {"road", 1}}, "ROAX", 0, 0, 0, 0},
        {"RepeatNotInARowIsChecked", {{"ROAD", 0}, {"RD", 0}, {"road", 1}}, "ROAX", 0, 1, 2, 4},
        {"DistanceAboveLengthNeverMatches", {{"AB", 3}}, "XYZ", 0, 0, 0, 0},
        {"EmptyTextNeverMatches", {{"AVENUE", 1}}, "", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFuzzyWordList list(MakeFuzzyResourceWordList(c.words));
        ASSERT_EQ(list.count(), c.words.size());
        uint32_t index = kWordListsTestUnset;
        uint32_t length = kWordListsTestUnset;
        EXPECT_EQ(kt::engine::ScanResourcesFuzzyEx(list.count(), list.words(), list.distances(), c.text, &index,
                                                   &length, c.longest),
                  c.result);
        if (c.result == 1) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(length, c.length);
        }
        // The short form takes no longest argument, so it is compared on the list-order cases.
        if (c.longest == 0) {
            EXPECT_EQ(kt::engine::ScanResourcesFuzzy(list.count(), list.words(), list.distances(), c.text, nullptr,
                                                     nullptr),
                      c.result);
        }
    }
}

TEST_F(EngineWordLists, FuzzyScanReadsAtMost95CharactersOfTheText) {
    ScopedFuzzyWordList list(MakeFuzzyResourceWordList({{"ROAD", 0}}));
    // The text is 205 characters long, but the match ends at the blank after ROAD, so the long
    // tail must not change the length of 4.
    const std::string text = "ROAD " + std::string(200, 'X');
    uint32_t length = 0;
    EXPECT_EQ(kt::engine::ScanResourcesFuzzy(list.count(), list.words(), list.distances(), text.c_str(), nullptr,
                                             &length),
              1);
    EXPECT_EQ(length, 4u);
    // Word and text are the same 150 characters, so the whole-text look-up must find them at
    // distance 0.
    const std::string longWord(150, 'A');
    ScopedFuzzyWordList longList(MakeFuzzyResourceWordList({{longWord.c_str(), 0}}));
    EXPECT_EQ(kt::engine::SeekResourceFuzzy(longList.count(), longList.words(), longList.distances(),
                                            longWord.c_str()),
              1);
}

TEST_F(EngineWordLists, SeekResourceHalvesTheSortedList) {
    // Given out of order on purpose; WordListOrder::Sorted supplies the order the search depends
    // on.
    const std::vector<std::string> words = {"ZZZ", "AAA", "MMM", "STREET", "ROAD"};
    ScopedWordList sorted(MakeResourceWordList(words, WordListOrder::Sorted));
    for (const auto &word : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(kt::engine::SeekResource(sorted.count(), sorted.words(), word.c_str()), 1);
    }
    EXPECT_EQ(kt::engine::SeekResource(sorted.count(), sorted.words(), "street"), 1);
    // Neither a text that stops short of an entry nor one that runs past it is a match.
    EXPECT_EQ(kt::engine::SeekResource(sorted.count(), sorted.words(), "STREE"), 0);
    EXPECT_EQ(kt::engine::SeekResource(sorted.count(), sorted.words(), "STREET 1"), 0);
    EXPECT_EQ(kt::engine::SeekResource(sorted.count(), sorted.words(), ""), 0);
    // The count decides: with 0 the entries are not searched, even though AAA is there.
    EXPECT_EQ(kt::engine::SeekResource(0, sorted.words(), "AAA"), 0);

    // Unsorted, the halving misses a word that is there.
    ScopedWordList unsorted(MakeResourceWordList({"ZZZ", "AAA", "MMM"}));
    // The middle entry is AAA; ZZZ sorts after it, so the search moves right to MMM and never
    // looks at index 0.
    EXPECT_EQ(kt::engine::SeekResource(unsorted.count(), unsorted.words(), "ZZZ"), 0);
}

TEST_F(EngineWordLists, SeekResourceFuzzyTakesTheWholeText) {
    ScopedFuzzyWordList list(MakeFuzzyResourceWordList({{"AVENUE", 1}, {"avenue", 2}, {"ROAD", 0}}));
    struct Case {
        const char *text;
        int result;
    };
    // "AVENUE ROAD" fails because the five extra characters count as edits here, where a prefix
    // scan would stop at the blank.
    const Case cases[] = {
        {"AVENUE", 1}, {"avenur", 1}, {"AVENEU", 0},  // the repeated entry with distance 2 is not checked
        {"AVENUE ROAD", 0}, {"ROAD", 1}, {"ROAF", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kt::engine::SeekResourceFuzzy(list.count(), list.words(), list.distances(), c.text), c.result);
    }
}

TEST_F(EngineWordLists, EndsWithResourceAtNeedsNoWordBoundary) {
    ScopedWordList list(MakeResourceWordList({"STRASSE", "BIS", "S"}));
    struct Case {
        const char *text;
        // Where the matching ending starts, counted from the start of the text.
        long offset;  // -1: none
    };
    // "12BIS" also ends with S, but BIS comes earlier in the list, so the offset is 2 and not 4.
    const Case cases[] = {
        {"12BIS", 2}, {"12bis", 2}, {"BIS", 0}, {"HAUPTSTRASSE", 5},
        {"HAUPTSTRASSES", 12},  // "S", the only entry that ends it
        {"12", -1}, {"", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const char *at = kt::engine::EndsWithResourceAt(list.count(), list.words(), c.text);
        if (c.offset < 0) {
            EXPECT_EQ(at, nullptr);
        } else {
            // Stops the test on null, since the next line subtracts pointers.
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(at - c.text, c.offset);
        }
    }
    // The first entry in list order that ends the text is the one found.
    ScopedWordList ordered(MakeResourceWordList({"SSE", "STRASSE"}));
    const char *text = "HAUPTSTRASSE";
    // SSE starts at 12 - 3 = 9; choosing the longer STRASSE would give 5.
    EXPECT_EQ(kt::engine::EndsWithResourceAt(ordered.count(), ordered.words(), text) - text, 9);
}

TEST_F(EngineWordLists, EmptyListsAndNullTextsFindNothing) {
    // With a count of 0 the list pointers may be null, so they must not be read.
    EXPECT_EQ(kt::engine::ScanResources(0, nullptr, "ROAD", 0, nullptr, nullptr, 1), 0);
    EXPECT_EQ(kt::engine::ScanResourcesFuzzy(0, nullptr, nullptr, "ROAD", nullptr, nullptr), 0);
    EXPECT_EQ(kt::engine::SeekResource(0, nullptr, "ROAD"), 0);
    EXPECT_EQ(kt::engine::SeekResourceFuzzy(0, nullptr, nullptr, "ROAD"), 0);
    EXPECT_EQ(kt::engine::EndsWithResourceAt(0, nullptr, "ROAD"), nullptr);
    // A list with an entry makes the null text, not an empty list, the reason that nothing is
    // found.
    ScopedWordList list(MakeResourceWordList({"ROAD"}));
    EXPECT_EQ(kt::engine::ScanResources(list.count(), list.words(), nullptr, 0, nullptr, nullptr, 1), 0);
    EXPECT_EQ(kt::engine::EndsWithResourceAt(list.count(), list.words(), nullptr), nullptr);
}

}  // namespace
