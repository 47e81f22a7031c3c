// The text comparison of element texts (CompareTags) and the element sort
// operations that move a text's start before it is compared.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/picklist/uf_sort.h"
#include "kt_capture_sort.h"
#include "kt_countrydata.h"
#include "kt_memory.h"
#include "support/capture/capture_fixture.h"
#include "support/memory_fixture.h"
#include "support/plain_memory_fixture.h"

namespace uf_sort_text_test {

using kt::capture::CompareTagTexts;
using kt::capture::ElementSortStart;

class UFSortText : public kt::test::CaptureTest {
protected:
    void TearDown() override {
        KTFreeFixed(Session()->psCompareText1);
        KTFreeFixed(Session()->psCompareText2);
        Session()->psCompareText1 = Session()->psCompareText2 = nullptr;
        Session()->dwCompareTextSize = 0;
        CaptureTest::TearDown();
    }
    int Sign(const char *a, const char *b, uint32_t mode = KT_OBJ_STREET) {
        int r = CompareTags(Session(), nullptr, a, b, mode);
        return (r > 0) - (r < 0);
    }
};

struct SortTextCase {
    const char *first;
    const char *second;
    uint32_t mode;
    int expected;  // sign: -1 first before second
};

TEST_F(UFSortText, ComparesNumbersByValueBeforeWordsAndPostcodesAsWholeTexts) {
    const SortTextCase cases[] = {
        {"Flat 2", "Flat 10", KT_OBJ_PREMISE, -1},
        {"10", "10A", KT_OBJ_PREMISE, -1},
        {"12", "Acacia", KT_OBJ_PREMISE, -1},          // a number before a word
        {"AB2", "AB10", KT_OBJ_STREET, -1},            // numbers by value inside words
        {"AB10", "AB2", KT_UF_COMPARE_POSTCODE, -1},   // postcodes: digits as characters
        {"", "A", KT_OBJ_STREET, -1},                  // an empty text first
        {"high street", "HIGH STREET", KT_OBJ_STREET, 0},  // no locale: case ignored
        {"HIGH\x05" "ALIAS", "HIGH", KT_OBJ_STREET, 0},     // ends at mark 5
        {"HIGH\x0b" "X", "HIGH\x05Y", KT_OBJ_STREET, 0},    // and at mark 11
        {"ST-JAMES", "ST JAMES", KT_OBJ_STREET, 0},    // '-' reads as a blank
        {"ST\x11JAMES", "ST JAMES", KT_OBJ_STREET, 0}, // and so does mark 17
        {"O'NEIL 3", "ONEIL 3", KT_OBJ_STREET, 0},     // only letters and digits of a run count
        {"2 B", "2 A", KT_OBJ_PREMISE, 1},
        {"99999999999999999999", "1", KT_OBJ_PREMISE, 1},  // beyond 64 bits
        // Numbers of any length by value, never cut short to compare equal.
        {"99999999999999999999991", "99999999999999999999992", KT_OBJ_PREMISE, -1},
        {"FLAT 123456789012345678901234 B", "FLAT 123456789012345678901235 A", KT_OBJ_STREET, -1},
        {"100000000000000000000", "99999999999999999999", KT_OBJ_PREMISE, 1},  // more digits: larger
        {"00099999999999999999999999", "99999999999999999999999", KT_OBJ_PREMISE, 0},  // leading zeros dropped
        {"0", "000", KT_OBJ_PREMISE, 0},
        {"007 B", "7 A", KT_OBJ_PREMISE, 1},
    };
    for (const SortTextCase &c : cases) {
        EXPECT_EQ(Sign(c.first, c.second, c.mode), c.expected) << c.first << " / " << c.second;
        EXPECT_EQ(Sign(c.second, c.first, c.mode), -c.expected) << c.second << " / " << c.first;
    }
}

TEST_F(UFSortText, LongTextsAreComparedWhole) {
    std::string a(300, 'A');
    std::string b = a;
    b[200] = 'B';
    EXPECT_LT(CompareTags(Session(), nullptr, a.c_str(), b.c_str(), KT_OBJ_STREET), 0);
    EXPECT_GT(CompareTags(Session(), nullptr, b.c_str(), a.c_str(), KT_OBJ_STREET), 0);
    EXPECT_LT(CompareTags(Session(), nullptr, a.c_str(), b.c_str(), KT_UF_COMPARE_POSTCODE), 0);
    // A word run longer than any fixed buffer, differing at its end.
    std::string c = std::string(250, 'X') + "1";
    std::string d = std::string(250, 'X') + "2";
    EXPECT_LT(CompareTags(Session(), nullptr, c.c_str(), d.c_str(), KT_OBJ_STREET), 0);
    // Without a session the call works in buffers of its own.
    EXPECT_LT(CompareTags(nullptr, nullptr, a.c_str(), b.c_str(), KT_OBJ_STREET), 0);
}

TEST_F(UFSortText, ScratchBuffersOnlyGrowByDoubling) {
    UFInstance *s = Session();
    CompareTags(s, nullptr, "0123456789", "1", KT_OBJ_STREET);
    EXPECT_EQ(s->dwCompareTextSize, 11u);  // the first growth takes the longer text
    std::string longText(300, 'Q');
    CompareTags(s, nullptr, "A", longText.c_str(), KT_OBJ_STREET);
    EXPECT_EQ(s->dwCompareTextSize, 352u);  // 11 doubled until 301 fits
    char *kept = s->psCompareText1;
    CompareTags(s, nullptr, "A", "B", KT_OBJ_STREET);
    EXPECT_EQ(s->dwCompareTextSize, 352u);
    EXPECT_EQ(s->psCompareText1, kept);
}

TEST_F(UFSortText, SkippedBeginningsDecideWhenTheRestIsEqual) {
    // "rue Dupont" and "avenue Dupont" from past their descriptors.
    EXPECT_GT(CompareTagTexts(Session(), nullptr, "rue Dupont", "avenue Dupont", KT_OBJ_STREET, 4, 7), 0);
    EXPECT_LT(CompareTagTexts(Session(), nullptr, "rue Dupont", "avenue Martin", KT_OBJ_STREET, 4, 7), 0);
    // One start at 0: the beginnings do not count.
    EXPECT_EQ(CompareTagTexts(Session(), nullptr, "Dupont", "rue Dupont", KT_OBJ_STREET, 0, 4), 0);
    // Offsets beyond the text are clamped.
    EXPECT_EQ(CompareTagTexts(Session(), nullptr, "AB", "AB", KT_OBJ_STREET, 90, 90), 0);
}

class UFSortTextMemory : public kt::test::PlainAllocatorTest<kt::test::CaptureTest> {};

TEST_F(UFSortTextMemory, ScratchBuffersThatCannotGrowCompareEqual) {
    kt::test::SetHeapLimit(kt::test::Usage().qwHeapBytes);
    int r = CompareTags(Session(), nullptr, "A", "B", KT_OBJ_STREET);
    kt::test::SetHeapLimit(0xFFFFFFFFu);
    EXPECT_EQ(r, 0);
    EXPECT_LT(CompareTags(Session(), nullptr, "A", "B", KT_OBJ_STREET), 0);
    KTFreeFixed(Session()->psCompareText1);
    KTFreeFixed(Session()->psCompareText2);
    Session()->psCompareText1 = Session()->psCompareText2 = nullptr;
}

struct SortRuleCase {
    uint32_t operation;
    uint32_t count;      // the word or separator count
    const char *list;    // StringsInc / StringsExc
    const char *text;
    const char *expectedRest;
};

TEST_F(UFSortText, ElementSortOperationsMoveTheStart) {
    const SortRuleCase cases[] = {
        {KT_CDF_SORT_OP_WORDS, 1, "", "rue de la Paix", "de la Paix"},
        {KT_CDF_SORT_OP_WORDS, 0, "", "12 rue Dupont", "rue Dupont"},
        {KT_CDF_SORT_OP_WORDS, 9, "", "rue Dupont", "rue Dupont"},  // too few words: no move
        {KT_CDF_SORT_OP_LOWER, 0, "", "rue de la PAIX", "PAIX"},
        {KT_CDF_SORT_OP_LOWER, 0, "", "rue 12", "12"},
        {KT_CDF_SORT_OP_UPPER, 0, "", "RUE Dupont", "Dupont"},
        {KT_CDF_SORT_OP_TITLE, 0, "", "12 rue Dupont", "rue Dupont"},
        {KT_CDF_SORT_OP_TITLE, 0, "", "12 VIA Roma", "VIA Roma"},  // the letter before an upper-case one after a letter
        {KT_CDF_SORT_OP_SEPS, 1, "", "CALLE\x11" "DE\x11MAYO", "DE\x11MAYO"},
        {KT_CDF_SORT_OP_SEPS, 5, "", "CALLE\x11" "DE\x11MAYO", "MAYO"},  // fewer: after the last
        {KT_CDF_SORT_OP_SEPS, 1, "", "CALLE MAYO", "CALLE MAYO"},
        {KT_CDF_SORT_OP_STRINGS_INC, 0, "{ RUE [ AVENUE ", "AVENUE DU PARC", "DU PARC"},
        {KT_CDF_SORT_OP_STRINGS_INC, 0, "{ RUE ", "GRANDE RUE", "GRANDE RUE"},  // no blank behind: no move
        {KT_CDF_SORT_OP_STRINGS_EXC, 0, "{ DEL", "PASEO DEL MAR", "DEL MAR"},
        {KT_CDF_SORT_OP_STRINGS_EXC, 0, "{MAR", "PASEO DEL MAR", "MAR"},
        {KT_CDF_SORT_OP_LOWER, 0, "", "abc\x05XYZ", "abc\x05XYZ"},  // a scan stops at mark 5
    };
    for (const SortRuleCase &c : cases) {
        ElementSortOrder rule{};
        rule.dwObject = KT_OBJ_STREET;
        rule.adwOperations[0] = c.operation;
        rule.dwOperationCount = 1;
        rule.dwWords = c.count;
        rule.dwSeparators = c.count;
        std::strcpy(rule.sStringsInc, c.list);
        std::strcpy(rule.sStringsExc, c.list);
        ElementSortOrder *rules[] = {&rule};
        Session()->ptElementSortRules = rules;
        Session()->dwElementSortRules = 1;
        size_t start = ElementSortStart(Session(), KT_OBJ_STREET, 0, 0, c.text);
        EXPECT_STREQ(c.text + start, c.expectedRest) << c.text << " op " << c.operation;
    }
    Session()->ptElementSortRules = nullptr;
    Session()->dwElementSortRules = 0;
}

TEST_F(UFSortText, TheFirstRuleForTheElementApplies) {
    ElementSortOrder otherObject{};
    otherObject.dwObject = KT_OBJ_PLACE;
    otherObject.adwOperations[0] = KT_CDF_SORT_OP_LOWER;
    otherObject.dwOperationCount = 1;
    ElementSortOrder level1{};
    level1.dwObject = KT_OBJ_STREET;
    level1.bLevelGiven = 1;
    level1.dwLevel = 1;
    level1.adwOperations[0] = KT_CDF_SORT_OP_LOWER;
    level1.dwOperationCount = 1;
    ElementSortOrder anyLevel{};
    anyLevel.dwObject = KT_OBJ_STREET;
    anyLevel.adwOperations[0] = KT_CDF_SORT_OP_WORDS;
    anyLevel.adwOperations[1] = KT_CDF_SORT_OP_UPPER;  // operations run in order
    anyLevel.dwOperationCount = 2;
    anyLevel.dwWords = 1;
    ElementSortOrder *rules[] = {&otherObject, &level1, &anyLevel};
    Session()->ptElementSortRules = rules;
    Session()->dwElementSortRules = 3;
    const char *text = "rue DE Paix";
    EXPECT_STREQ(text + ElementSortStart(Session(), KT_OBJ_STREET, 1, 0, text), "DE Paix");
    EXPECT_STREQ(text + ElementSortStart(Session(), KT_OBJ_STREET, 0, 0, text), "Paix");
    EXPECT_EQ(ElementSortStart(Session(), KT_OBJ_POSTCODE, 0, 0, text), 0u);
    Session()->ptElementSortRules = nullptr;
    Session()->dwElementSortRules = 0;
}

}  // namespace uf_sort_text_test
