// Classifying and grouping secondary-address text over one set of
// definitions: UNIT and FLAT (flat, takes a number; definition 0), FLOOR
// (level, takes a number; 1), GROUND FLOOR (level, alone; 2), LEVEL
// (level, a number may follow; 3), X (flat, alone; 4). Also the limits of a
// line record: 48 items and byte positions.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kt_vrh_secinfo.h"
#include "support/kernel_fixture.h"
#include "support/engine/vrh_secinfo_fixture.h"

namespace {

// A group as the tables write it.
struct ExpectedGroup {
    int kind;
    int start;
    int end;
    int definition;
    uint64_t number;
    int letter;
    int careOf;
    bool operator==(const ExpectedGroup &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ExpectedGroup &g) {
    return out << "{kind " << g.kind << ", " << g.start << "-" << g.end << ", def " << g.definition << ", number "
               << g.number << ", letter " << g.letter << ", care-of " << g.careOf << "}";
}

constexpr int kNo = KT_SECINFO_NONE;

ExpectedGroup G(int kind, int start, int end, int definition = 0, uint64_t number = 0, int letter = 0,
                int careOf = kNo) {
    return {kind, start, end, definition, number, letter, careOf};
}

std::vector<ExpectedGroup> GroupsOf(const SecInfoGroup *groups, uint32_t count) {
    std::vector<ExpectedGroup> out;
    for (uint32_t n = 0; n < count; ++n) {
        const SecInfoGroup &g = groups[n];
        out.push_back({g.byKind, g.byStart, g.byEnd, g.byDefinition, g.qwNumber, g.byLetter, g.byCareOf});
    }
    return out;
}

class SecInfoClassify : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        lists_ = std::make_unique<kt::test::SecInfoListsHolder>();
        ASSERT_EQ(lists_->status(), KT_OK);
        ASSERT_EQ(kt::test::AddSampleSecInfoDefinitions(*lists_), KT_OK);
    }
    void TearDown() override {
        lists_.reset();
        KernelTest::TearDown();
    }
    StatusCode Classify(const char *text, SecInfoLine *line, uint32_t skip = 0, const char *numberEnds = "/",
                        const char *tokenEnds = "-") {
        return ClassifyItems(lists_->full(), lists_->complete(), numberEnds, "", tokenEnds, line, text, skip);
    }
    // Classifies one line and groups it in the mode.
    std::vector<ExpectedGroup> Groups(const char *text, uint32_t mode) {
        SecInfoLine line{};
        EXPECT_EQ(Classify(text, &line), KT_OK);
        SecInfoGroup groups[KT_SECINFO_LINE_ITEMS];
        uint32_t count = 0;
        GroupLineItems(mode, groups, &count, 1, 0, line.atItems, line.byItemCount);
        return GroupsOf(groups, count);
    }

    std::unique_ptr<kt::test::SecInfoListsHolder> lists_;
};

constexpr uint32_t kOne = KT_SECINFO_MODE_ONE_LINE;
constexpr uint32_t kAll = KT_SECINFO_MODE_ALL_LINES;
constexpr int kFlat = KT_SECINFO_GROUP_FLAT;
constexpr int kLevel = KT_SECINFO_GROUP_LEVEL;
constexpr int kNumber = KT_SECINFO_GROUP_NUMBER;
constexpr int kText = KT_SECINFO_GROUP_TEXT;

TEST_F(SecInfoClassify, LinesGiveTheirGroups) {
    struct Case {
        const char *text;
        uint32_t mode;
        std::vector<ExpectedGroup> groups;
    };
    const Case cases[] = {
        // Number forms: digits and one letter; more letters or digits are text.
        {"12A", kOne, {G(kNumber, 0, 3, 0, 12, 'A')}},
        {"12AB", kOne, {G(kText, 0, 4)}},
        {"1234567", kOne, {G(kText, 0, 7)}},
        {"12345", kOne, {G(kNumber, 0, 5, 0, 12345)}},
        {"12\xC9", kOne, {G(kNumber, 0, 3, 0, 12, 0xC9)}},  // an accented letter, kept as written
        // An ordinal joins a designator that takes a number.
        {"3RD FLOOR", kOne, {G(kLevel, 0, 9, 1, 3)}},
        {"1th floor", kOne, {G(kLevel, 0, 9, 1, 1)}},
        {"21ST LEVEL", kOne, {G(kText, 0, 4), G(kLevel, 5, 10, 3)}},
        {"21ST LEVEL", kAll, {G(kLevel, 0, 10, 3, 21)}},
        {"3RD X", kAll, {G(kText, 0, 3), G(kFlat, 4, 5, 4)}},
        // A designator that takes a number.
        {"UNIT 5", kOne, {G(kFlat, 0, 6, 0, 5)}},
        {"unit 5", kOne, {G(kFlat, 0, 6, 0, 5)}},
        {"FLAT 7B", kOne, {G(kFlat, 0, 7, 0, 7, 'B')}},
        {"UNIT", kOne, {G(kText, 0, 4)}},
        {"UNIT A", kOne, {G(kFlat, 0, 6, 0, 0, 'A')}},
        {"UNIT X", kOne, {G(kFlat, 0, 6, 0, 0, 'X')}},     // X is a designator, read as a letter here
        {"FLOOR X", kOne, {G(kLevel, 0, 7, 1, 0, 'X')}},   // through its alternative
        {"UNIT AB", kOne, {G(kText, 0, 4), G(kText, 5, 7)}},
        // A number may follow: joined in mode 1 only.
        {"LEVEL 2", kAll, {G(kLevel, 0, 7, 3, 2)}},
        {"LEVEL 2", kOne, {G(kLevel, 0, 5, 3), G(kNumber, 6, 7, 0, 2)}},
        {"LEVEL", kOne, {G(kLevel, 0, 5, 3)}},
        // A designator that stands alone; a one-letter designator.
        {"X", kOne, {G(kFlat, 0, 1, 4)}},
        {"X 5", kAll, {G(kFlat, 0, 1, 4), G(kNumber, 2, 3, 0, 5)}},
        {"B", kOne, {G(kText, 0, 1)}},
        {"B C 12AB D", kOne, {G(kText, 0, 10)}},  // a run of letters and other words
        // LOT and its number.
        {"LOT 7", kOne, {G(kText, 0, 5)}},
        {"lot 12A", kOne, {G(kText, 0, 7)}},
        {"LOT", kOne, {G(kText, 0, 3)}},
        {"LOTS 7", kOne, {G(kText, 0, 4), G(kNumber, 5, 6, 0, 7)}},
        // Whole words only; words with blanks match only in full.
        {"FLATS 3", kOne, {G(kText, 0, 5), G(kNumber, 6, 7, 0, 3)}},
        {"GROUND FLOOR", kOne, {G(kLevel, 0, 12, 2)}},
        {"GROUND  FLOOR", kOne, {G(kText, 0, 6), G(kText, 8, 13)}},
        {"GROUND 2", kOne, {G(kText, 0, 6), G(kNumber, 7, 8, 0, 2)}},
        {"GROUND FLOORS", kOne, {G(kText, 0, 13)}},
        // Terminators: the first sets end numbers, the third every token.
        {"UNIT 5/12", kOne, {G(kFlat, 0, 6, 0, 5), G(kText, 6, 9)}},
        {"12A/3", kOne, {G(kNumber, 0, 3, 0, 12, 'A'), G(kText, 3, 5)}},
        {"3RD/FLOOR", kOne, {G(kText, 0, 9)}},
        {"3RD-FLOOR", kOne, {G(kText, 0, 3), G(kText, 3, 9)}},
        {"UNIT-5", kOne, {G(kText, 0, 6)}},
        {"  \t", kOne, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.mode == kAll ? " (all lines)" : " (one line)"));
        EXPECT_EQ(Groups(c.text, c.mode), c.groups);
    }
}

TEST_F(SecInfoClassify, ItemsCarryTheirFields) {
    SecInfoLine line{};
    ASSERT_EQ(Classify("UNIT A X 3RD 7", &line), KT_OK);
    ASSERT_EQ(line.byItemCount, 5u);
    const SecInfoItem &unit = line.atItems[0];
    EXPECT_EQ(unit.byType, KT_SECINFO_ITEM_DESIGNATOR);
    EXPECT_EQ(unit.byDefinition, 0u);
    EXPECT_EQ(unit.byKind, KT_SECINFO_KIND_FLAT);
    EXPECT_EQ(unit.byClass, KT_SECINFO_CLASS_NUMBER);
    EXPECT_EQ(unit.qwValue, KT_SECINFO_NO_VALUE);
    EXPECT_EQ(unit.byAltType, KT_SECINFO_ITEM_OTHER);
    EXPECT_EQ(unit.qwAltValue, KT_SECINFO_NO_VALUE);
    const SecInfoItem &a = line.atItems[1];
    EXPECT_EQ(a.byType, KT_SECINFO_ITEM_LETTER);
    EXPECT_EQ(a.qwValue, 0u);
    EXPECT_EQ(a.byLetter, 'A');
    EXPECT_EQ(a.byDefinition, kNo);
    EXPECT_EQ(a.byCareOf, kNo);
    const SecInfoItem &x = line.atItems[2];
    EXPECT_EQ(x.byType, KT_SECINFO_ITEM_DESIGNATOR);
    EXPECT_EQ(x.byDefinition, 4u);
    EXPECT_EQ(x.byClass, KT_SECINFO_CLASS_SINGLE);
    EXPECT_EQ(x.byAltType, KT_SECINFO_ITEM_LETTER);
    EXPECT_EQ(x.qwAltValue, 0u);
    EXPECT_EQ(x.byAltLetter, 'X');
    const SecInfoItem &ordinal = line.atItems[3];
    EXPECT_EQ(ordinal.byType, KT_SECINFO_ITEM_ORDINAL);
    EXPECT_EQ(ordinal.qwValue, 3u);
    EXPECT_EQ(ordinal.byStart, 9u);
    EXPECT_EQ(ordinal.byEnd, 12u);
    EXPECT_EQ(line.atItems[4].byType, KT_SECINFO_ITEM_NUMBER);
    EXPECT_EQ(line.atItems[4].qwValue, 7u);
}

// The client puts a care-of item in front and classifies after its prefix:
// positions still count from the start of the text, the group after the
// prefix starts at 0 and carries its form, the next group has none.
TEST_F(SecInfoClassify, CareOfMarksTheNextGroupOnly) {
    const char *text = "C/O UNIT 5 LOT 7";
    SecInfoLine line{};
    SecInfoItem careOf{};
    careOf.byType = KT_SECINFO_ITEM_CARE_OF;
    careOf.byEnd = 3;
    careOf.byDefinition = careOf.byKind = careOf.byClass = KT_SECINFO_NONE;
    careOf.qwValue = careOf.qwAltValue = KT_SECINFO_NO_VALUE;
    careOf.byCareOf = 2;
    careOf.byAltType = KT_SECINFO_ITEM_OTHER;
    ASSERT_EQ(StoreItem(&line, &careOf), 1u);
    ASSERT_EQ(Classify(text, &line, 3), KT_OK);
    SecInfoGroup groups[KT_SECINFO_LINE_ITEMS];
    uint32_t count = 0;
    GroupLineItems(kOne, groups, &count, 1, 0, line.atItems, line.byItemCount);
    EXPECT_EQ(GroupsOf(groups, count), (std::vector<ExpectedGroup>{G(kFlat, 0, 10, 0, 5, 0, 2), G(kText, 11, 16)}));
}

TEST_F(SecInfoClassify, SkipStopsAtTheEndOfTheText) {
    SecInfoLine line{};
    EXPECT_EQ(Classify("UNIT 5", &line, 1000), KT_OK);
    EXPECT_EQ(line.byItemCount, 0u);
    EXPECT_EQ(Classify("UNIT 5", &line, 2), KT_OK);  // "IT" and "5"
    ASSERT_EQ(line.byItemCount, 2u);
    EXPECT_EQ(line.atItems[0].byType, KT_SECINFO_ITEM_OTHER);
    EXPECT_EQ(line.atItems[0].byStart, 2u);
}

// A line record holds 48 items: the classifier stores 48 and stops there,
// also between a designator and the letter it would take.
TEST_F(SecInfoClassify, FullRecordEndsTheLine) {
    std::string letters;
    for (int n = 0; n < 60; ++n) letters += "B ";
    std::string designatorLast;
    for (int n = 0; n < 47; ++n) designatorLast += "7 ";
    designatorLast += "UNIT A 9";
    struct Case {
        std::string text;
        int lastType;
    };
    for (const Case &c : {Case{letters, KT_SECINFO_ITEM_LETTER}, Case{designatorLast, KT_SECINFO_ITEM_DESIGNATOR}}) {
        SCOPED_TRACE(c.text);
        SecInfoLine line{};
        EXPECT_EQ(Classify(c.text.c_str(), &line), KT_OK);
        ASSERT_EQ(line.byItemCount, KT_SECINFO_LINE_ITEMS);
        EXPECT_EQ(line.atItems[47].byType, c.lastType);
        EXPECT_EQ(Classify("5", &line), KT_OK);  // a full record takes nothing more
        EXPECT_EQ(line.byItemCount, KT_SECINFO_LINE_ITEMS);
        const SecInfoItem before = line.atItems[47];
        EXPECT_EQ(StoreItem(&line, &line.atItems[0]), 0u);
        EXPECT_EQ(std::memcmp(&line.atItems[47], &before, sizeof before), 0);
        SecInfoGroup groups[KT_SECINFO_LINE_ITEMS];
        uint32_t count = 0;
        GroupLineItems(kAll, groups, &count, 1, 0, line.atItems, line.byItemCount);
        EXPECT_LE(count, KT_SECINFO_LINE_ITEMS);
    }
}

// Positions are bytes: the classifier stops before a token that would end
// past position 255, keeping what it stored (status 0).
TEST_F(SecInfoClassify, TokensEndingPastPosition255EndTheLine) {
    struct Case {
        size_t blanks;
        const char *rest;
        std::vector<int> endsStored;
    };
    const Case cases[] = {
        {250, "12345 UNIT 5", {255}},      // ends exactly at 255, UNIT would end at 260
        {251, "12345", {}},                // would end at 256
        {240, "UNIT 5 UNIT A", {244, 246, 251, 253}},
        {253, "UNIT A", {}},
        {250, "UNIT A", {254}},            // the designator fits, its letter would end at 256
        {200, "7 GROUND FLOOR", {201, 214, 255}},  // the 9 after 40 blanks ends at 255
    };
    for (const Case &c : cases) {
        const std::string text = std::string(c.blanks, ' ') + c.rest + std::string(40, ' ') + "9";
        SCOPED_TRACE(std::to_string(c.blanks) + " blanks, " + c.rest);
        SecInfoLine line{};
        EXPECT_EQ(Classify(text.c_str(), &line), KT_OK);
        std::vector<int> ends;
        for (uint32_t n = 0; n < line.byItemCount; ++n) ends.push_back(line.atItems[n].byEnd);
        EXPECT_EQ(ends, c.endsStored);
    }
    SecInfoLine line{};
    const std::string long_word(300, 'Q');
    EXPECT_EQ(Classify(long_word.c_str(), &line), KT_OK);
    EXPECT_EQ(line.byItemCount, 0u);
}

// Grouping reads at most 48 items whatever count it is given.
TEST_F(SecInfoClassify, GroupingReadsNoMoreThan48Items) {
    std::vector<SecInfoItem> items(KT_SECINFO_LINE_ITEMS);  // exactly 48: reading on would be caught
    for (size_t n = 0; n < items.size(); ++n) {
        items[n].byType = KT_SECINFO_ITEM_NUMBER;
        items[n].byStart = static_cast<uint8_t>(2 * n);
        items[n].byEnd = static_cast<uint8_t>(2 * n + 1);
        items[n].qwValue = n;
    }
    std::vector<SecInfoGroup> groups(KT_SECINFO_LINE_ITEMS);
    uint32_t count = 0;
    GroupLineItems(kOne, groups.data(), &count, 1, 0, items.data(), 200);
    EXPECT_EQ(count, KT_SECINFO_LINE_ITEMS);
    EXPECT_EQ(groups[47].qwNumber, 47u);
}

TEST_F(SecInfoClassify, UnusedItemsAreGroupedLineByLine) {
    SecInfoLine lines[3]{};
    ASSERT_EQ(Classify("LEVEL 4", &lines[0]), KT_OK);
    ASSERT_EQ(Classify("C 9", &lines[2]), KT_OK);
    SecInfoGroup groups[3 * KT_SECINFO_LINE_ITEMS];
    uint32_t count = 77;
    EXPECT_EQ(GroupUnusedItems(groups, &count, lines, 3), 3u);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(GroupsOf(groups, count), (std::vector<ExpectedGroup>{G(kLevel, 0, 7, 3, 4), G(kText, 0, 1),
                                                                   G(kNumber, 2, 3, 0, 9)}));
    EXPECT_EQ(groups[0].byLine, 0u);
    EXPECT_EQ(groups[1].byLine, 2u);
    EXPECT_EQ(groups[2].byLine, 2u);
}

}  // namespace
