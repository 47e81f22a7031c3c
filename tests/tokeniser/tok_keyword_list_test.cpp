// Keyword lists: which entry's keyword a text begins with, the field
// scanned, the word-end test, marker bits, control marks and the order of
// entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_list.h"
#include "kt_tokeniser.h"
#include "support/kernel_fixture.h"

namespace tok_keyword_list_test {

// One scan and its expected result. An entry holds comma-separated fields, and marker characters
// after a keyword become bits rather than text to match.
struct KeywordCase {
    const char *name;
    std::vector<const char *> entries;
    // Counts from 1: with "BIS,B", column 2 scans for "B". An entry lacking the field acts as an
    // empty keyword, found with length 0 before a blank or punctuation but not before a letter.
    uint32_t column;
    const char *text;
    // Nonzero lets a digit end the word, so "BIS" is found in "BIS2"; a letter still continues it.
    uint32_t digitEnds;
    int found;
    uint32_t markers;   // when found
    // Characters used up in the text, not the keyword's size: "DE LA" against "DE \x01 LA" gives
    // 7, as the control mark and the extra blank count.
    uint32_t length;    // when found
};

class TokKeywordList : public kt::test::KernelTest {
protected:
    // Unsorted, so entries are tried in the order given, which the first-match cases rely on. The
    // caller frees the list with KTListDelete.
    HLIST MakeList(const std::vector<const char *> &entries) {
        HLIST list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        EXPECT_NE(list, nullptr);
        for (const char *entry : entries) EXPECT_EQ(_ListAdd(list, entry, nullptr), KT_OK);
        return list;
    }
};

TEST_F(TokKeywordList, CasesAsOneTable) {
    const KeywordCase cases[] = {
        {"SecondFieldShortForm", {"BIS,B"}, 2, "B 2", 0, 1, 0, 1},
        {"SecondFieldNotAPrefixOfAWord", {"BIS,B"}, 2, "BAT 2", 0, 0, 0, 0},
        {"FirstFieldWholeText", {"BIS,B"}, 1, "BIS", 0, 1, 0, 3},
        {"FirstFieldLongerWord", {"BIS,B"}, 1, "BISTRO", 0, 0, 0, 0},
        {"CaseIgnored", {"BIS,B"}, 1, "bis 4", 0, 1, 0, 3},
        {"TextShorterThanKeyword", {"BIS,B"}, 1, "BI", 0, 0, 0, 0},
        {"MarkersFollowTheKeyword", {"ESC,ESCALIER!#"}, 2, "ESCALIER A", 0, 1, 12, 8},
        {"EveryMarker", {"K*?!#^$&~,L"}, 1, "K", 0, 1, 255, 1},
        {"ControlMarkPassedAndCounted", {"DE LA"}, 1, "DE \x01 LA VILLE", 0, 1, 0, 7},
        {"DeleteIsAControlMark", {"DE LA"}, 1, "DE \x7f LA", 0, 1, 0, 7},
        {"MissingFieldIsEmptyKeywordBlank", {"X"}, 2, " ROAD", 0, 1, 0, 0},
        {"MissingFieldIsEmptyKeywordPunctuation", {"X"}, 2, "-ROAD", 0, 1, 0, 0},
        {"EmptyKeywordBeforeALetter", {"X"}, 2, "ROAD", 0, 0, 0, 0},
        {"ShortEntryFailsTheWordEnd", {"A", "AB"}, 1, "AB D", 0, 1, 0, 2},
        {"FirstMatchingEntryWins", {"A", "AB"}, 1, "A B", 0, 1, 0, 1},
        {"DigitContinuesTheWord", {"BIS"}, 1, "BIS2", 0, 0, 0, 0},
        {"DigitEndsTheWordWhenAsked", {"BIS"}, 1, "BIS2", 1, 1, 0, 3},
        {"LetterNeverEndsTheWord", {"BIS"}, 1, "BISA", 1, 0, 0, 0},
        {"EmptyText", {"BIS"}, 1, "", 0, 0, 0, 0},
        {"EmptyList", {}, 1, "BIS", 0, 0, 0, 0},
    };
    for (const KeywordCase &c : cases) {
        HLIST list = MakeList(c.entries);
        // 999 is a value no case expects, so it shows that a failed scan leaves both outputs
        // unwritten.
        uint32_t markers = 999, length = 999;
        // For entries "A", "AB" and text "AB D", "A" fails because a letter follows, and the scan
        // goes on to "AB", length 2.
        EXPECT_EQ(ScanKeywordList(list, c.column, c.text, 0, &markers, &length, c.digitEnds), c.found) << c.name;
        EXPECT_EQ(markers, c.found ? c.markers : 999u) << c.name;
        EXPECT_EQ(length, c.found ? c.length : 999u) << c.name;
        // The outputs are optional.
        EXPECT_EQ(ScanKeywordList(list, c.column, c.text, 0, nullptr, nullptr, c.digitEnds), c.found) << c.name;
        KTListDelete(list);
    }
}

TEST_F(TokKeywordList, NullListAndTextFindNothing) {
    HLIST list = MakeList({"A"});
    // A null list or null text counts as not found, the same 0 as an ordinary miss.
    EXPECT_EQ(ScanKeywordList(nullptr, 1, "A", 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ScanKeywordList(list, 1, nullptr, 0, nullptr, nullptr, 0), 0);
    KTListDelete(list);
}

}  // namespace tok_keyword_list_test
