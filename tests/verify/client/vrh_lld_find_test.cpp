// Reading element texts out of an LLD: the alternative that a tag's match
// number chooses, sub-items, the flags, the range node that stands for an
// element without a tag, and bounded output.
#include <gtest/gtest.h>

#include <string>

#include "kt_vrh_lld.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace vrh_lld_find {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// "ONE", public alias "TWO", alternative "THREE".
constexpr const char *kThreeForms = "ONE\x05TWO\x0bTHREE";
constexpr uint32_t kWhole = KT_VRH_SUBITEM_WHOLE;

struct Lookup {
    bool found;
    std::string text;
};

// FindInData into a buffer that holds junk first, so that a miss shows
// whether the text was emptied.
Lookup Find(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag, uint32_t subItem, uint32_t flags,
            size_t size = 64) {
    char buffer[64];
    std::string junk(sizeof buffer - 1, 'j');
    std::memcpy(buffer, junk.c_str(), sizeof buffer);
    const int found = FindInData(lld, object, level, tag, subItem, buffer, size, flags);
    return {found == 1, std::string(buffer)};
}

LLDPtr StreetWith(const char *text, uint32_t matchNum) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(1, 100).Tag(1, text, matchNum);
    return b.Build();
}

class LLDFindInData : public kt::test::KernelTest {};

TEST_F(LLDFindInData, MatchNumberAndFlagsChooseTheAlternative) {
    struct Case {
        const char *text;
        uint32_t matchNum;
        uint32_t subItem;
        uint32_t flags;
        bool found;
        const char *expected;
    };
    const Case cases[] = {
        {kThreeForms, 2, 0, 0, true, "THREE"},
        {kThreeForms, 2, 0, KT_VRH_FIND_FROM_ALIAS, true, "TWO"},
        {kThreeForms, 2, 0, KT_VRH_FIND_IGNORE_MATCH, true, "ONE"},
        {kThreeForms, 1, 0, 0, true, "TWO"},
        {kThreeForms, 0, 0, 0, true, "ONE"},
        {kThreeForms, KT_LLD_UNMATCHED, 0, 0, true, "ONE"},
        {kThreeForms, KT_LLD_UNMATCHED, 0, KT_VRH_FIND_MATCHED_ONLY, false, ""},
        {kThreeForms, 0, 0, KT_VRH_FIND_MATCHED_ONLY, false, ""},
        {kThreeForms, 2, 0, KT_VRH_FIND_MATCHED_ONLY, true, "THREE"},
        // Flag 1 takes the match number as 0, which flag 2 then refuses.
        {kThreeForms, 2, 0, KT_VRH_FIND_IGNORE_MATCH | KT_VRH_FIND_MATCHED_ONLY, false, ""},
        // Only byte 5 starts a public alias: from the alternative after an
        // 11 without a 5 before it, flag 4 goes back to the start.
        {"A\x0b" "B\x0b" "C", 2, 0, KT_VRH_FIND_FROM_ALIAS, true, "A"},
        {"A\x05" "B\x0b" "C\x0b" "D", 3, 0, KT_VRH_FIND_FROM_ALIAS, true, "B"},
        // A match number past the last separator names nothing.
        {"ONE\x05TWO", 3, 0, 0, false, ""},
        {"ONE\x05TWO", 3, 0, KT_VRH_FIND_EMPTY_FOUND, true, ""},
        // An empty alternative, and an empty text.
        {"ONE\x05\x0bTHREE", 1, 0, 0, false, ""},
        {"ONE\x05\x0bTHREE", 1, 0, KT_VRH_FIND_EMPTY_FOUND, true, ""},
        {"", 0, 0, 0, false, ""},
        {"", 0, kWhole, KT_VRH_FIND_EMPTY_FOUND, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "match " << c.matchNum << " flags " << c.flags << " text " << c.text);
        const LLDPtr lld = StreetWith(c.text, c.matchNum);
        const Lookup got = Find(lld.get(), KT_OBJ_STREET, 1, 1, c.subItem, c.flags);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.text, c.expected);
    }
}

TEST_F(LLDFindInData, SubItemsOfTheChosenAlternative) {
    struct Case {
        uint32_t subItem;
        uint32_t flags;
        bool found;
        const char *expected;
    };
    // Alternative 1 (the matched one) has three byte-17 parts.
    const char *text = "X\x11Y\x05" "A\x11" "B\x11" "C\x0bZ";
    const Case cases[] = {
        {0, 0, true, "A"},
        {1, 0, true, "B"},
        {2, 0, true, "C"},
        {3, 0, false, ""},  // never beyond the end of the alternative
        {3, KT_VRH_FIND_EMPTY_FOUND, true, ""},
        {5, 0, true, "A"},  // 5 moves nothing and copies one sub-item
        {6, 0, true, "A B C"},
        {kWhole, 0, true, "A B C"},
        {kWhole, KT_VRH_FIND_IGNORE_MATCH, true, "X Y"},
    };
    const LLDPtr lld = StreetWith(text, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sub-item " << c.subItem << " flags " << c.flags);
        const Lookup got = Find(lld.get(), KT_OBJ_STREET, 1, 1, c.subItem, c.flags);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.text, c.expected);
    }
    // An empty sub-item between two separators is found, empty.
    const LLDPtr empty = StreetWith("A\x11\x11" "C", 0);
    EXPECT_EQ(Find(empty.get(), KT_OBJ_STREET, 1, 1, 1, 0).found, true);
    EXPECT_EQ(Find(empty.get(), KT_OBJ_STREET, 1, 1, 1, 0).text, "");
}

TEST_F(LLDFindInData, TheFirstTagOfTheElementAcrossObjectsAndLevelsIsTheOne) {
    LLDBuilder b;
    b.Object(KT_OBJ_PLACE).Level(1, 10).Tag(1, "OTHER OBJECT");
    b.NewObject(KT_OBJ_STREET).Level(2, 20).Tag(1, "OTHER LEVEL");
    b.NewObject(KT_OBJ_STREET).Level(1, 30).Tag(0, "OTHER TAG").Tag(1, "FIRST").Tag(1, "SECOND");
    b.NewObject(KT_OBJ_STREET).Level(1, 40).Tag(1, "LATER OBJECT");
    const LLDPtr lld = b.Build();
    EXPECT_EQ(Find(lld.get(), KT_OBJ_STREET, 1, 1, 0, 0).text, "FIRST");
    // A found tag that gives nothing does not fall back to a later one.
    LLDBuilder e;
    e.Object(KT_OBJ_STREET).Level(1, 30).Tag(1, "").Tag(1, "SECOND");
    const LLDPtr first = e.Build();
    EXPECT_FALSE(Find(first.get(), KT_OBJ_STREET, 1, 1, 0, 0).found);
    EXPECT_FALSE(Find(lld.get(), KT_OBJ_STREET, 1, 9, 0, 0).found);
    EXPECT_FALSE(Find(nullptr, KT_OBJ_STREET, 1, 1, 0, 0).found);
    EXPECT_EQ(Find(nullptr, KT_OBJ_STREET, 1, 1, 0, 0).text, "");
}

TEST_F(LLDFindInData, TheTextIsCutToTheBufferAndNothingIsWrittenIntoNoRoom) {
    const LLDPtr lld = StreetWith(kThreeForms, 2);
    EXPECT_EQ(Find(lld.get(), KT_OBJ_STREET, 1, 1, 0, 0, 4).text, "THR");
    EXPECT_EQ(Find(lld.get(), KT_OBJ_STREET, 1, 1, 0, 0, 1).text, "");
    char untouched = 'u';
    EXPECT_EQ(FindInData(lld.get(), KT_OBJ_STREET, 1, 1, 0, &untouched, 0, 0), 1);
    EXPECT_EQ(untouched, 'u');
}

// An LLD whose only stand-in for the element is the first node of a range:
// tag number 1 + 2 = 3 of (object, level 0), with the node's tag text and
// match text.
LLDPtr RangeStandIn(uint32_t object, const char *tagText, const char *match) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
    auto item = b.Object(KT_OBJ_RANGE).Level(0, 200).Range(0, 1).Item();
    item.Numeric(1).Step(1).Element(object, 0, 1).Match(match);
    if (tagText != nullptr) item.Tag(2, tagText);
    return b.Build();
}

TEST_F(LLDFindInData, AWholeRangeTextJoinsTagAndMatchWithABlankUnlessANumberMeetsItsLetter) {
    struct Case {
        uint32_t object;
        const char *tagText;  // none: the node has no tag
        const char *match;
        const char *expected;
    };
    const Case cases[] = {
        {KT_OBJ_PREMISE, "12", "A", "12A"},         // digit-letter
        {KT_OBJ_PREMISE, "B", "7", "B7"},           // letter-digit
        {KT_OBJ_POBOX, "BOX", "7", "BOX7"},         // PO box too
        {KT_OBJ_PREMISE, "12", "\xc9" "X", "12\xc9X"},  // an accented letter through the code page
        {KT_OBJ_PREMISE, "12", "14", "12 14"},      // digit-digit
        {KT_OBJ_PREMISE, "FLAT", "B", "FLAT B"},    // letter-letter
        {KT_OBJ_STREET, "12", "A", "12 A"},         // not premise or PO box
        {KT_OBJ_PREMISE, nullptr, "7", "7"},        // no tag: no blank
        {KT_OBJ_PREMISE, "", "7", "7"},             // empty tag text: no blank
        // Inner bytes 17 become blanks; a last one stays until the end, so
        // the junction is not letter-digit and the blank goes in.
        {KT_OBJ_PREMISE, "KING\x11ST", "5", "KING ST5"},
        {KT_OBJ_PREMISE, "UNIT\x11", "5", "UNIT 5"},
        {KT_OBJ_PREMISE, "\x11UNIT", "5", "UNIT5"},
        // Bytes 17 of the match text are dropped too.
        {KT_OBJ_STREET, "A", "1\x11" "2", "A 12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " tag " << (c.tagText ? c.tagText : "<none>")
                                        << " match " << c.match);
        const LLDPtr lld = RangeStandIn(c.object, c.tagText, c.match);
        const uint32_t tag = c.tagText != nullptr ? 3 : 1;
        const Lookup got = Find(lld.get(), c.object, 0, tag, kWhole, 0);
        EXPECT_TRUE(got.found);
        EXPECT_EQ(got.text, c.expected);
    }
    const LLDPtr lld = RangeStandIn(KT_OBJ_PREMISE, "UNIT\x11", "12345");
    // The match text is cut to the buffer before the bytes 17 go.
    EXPECT_EQ(Find(lld.get(), KT_OBJ_PREMISE, 0, 3, kWhole, 0, 8).text, "UNIT 1");
}

TEST_F(LLDFindInData, ASingleRangeSubItemIsTakenFromTagAndMatchTextJoined) {
    const LLDPtr lld = RangeStandIn(KT_OBJ_PREMISE, "12\x11X", "A\x11" "B");
    struct Case {
        uint32_t subItem;
        bool found;
        const char *expected;
    };
    const Case cases[] = {{0, true, "12"}, {1, true, "XA"}, {2, true, "B"}, {3, false, ""}, {5, false, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subItem);
        const Lookup got = Find(lld.get(), KT_OBJ_PREMISE, 0, 3, c.subItem, 0);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.text, c.expected);
    }
}

TEST_F(LLDFindInData, ARangeNodeStandsInOnlyForItsElementWithAMatchText) {
    const LLDPtr lld = RangeStandIn(KT_OBJ_PREMISE, "12", "A");
    EXPECT_FALSE(Find(lld.get(), KT_OBJ_PREMISE, 0, 1, kWhole, 0).found);  // the tag number is 1 + 2
    EXPECT_FALSE(Find(lld.get(), KT_OBJ_PREMISE, 1, 3, kWhole, 0).found);
    EXPECT_FALSE(Find(lld.get(), KT_OBJ_POBOX, 0, 3, kWhole, 0).found);
    const LLDPtr noMatch = RangeStandIn(KT_OBJ_PREMISE, "12", "");
    EXPECT_FALSE(Find(noMatch.get(), KT_OBJ_PREMISE, 0, 3, kWhole, 0).found);
    // A tag of the element itself comes before the range node.
    LLDPtr both = RangeStandIn(KT_OBJ_PREMISE, "12", "A");
    ASSERT_EQ(AddItemToData(both.get(), 0, KT_OBJ_PREMISE, 0, 3, "OWN"), KT_OK);
    EXPECT_EQ(Find(both.get(), KT_OBJ_PREMISE, 0, 3, kWhole, 0).text, "OWN");
}

TEST(LLDGrabSubItem, TakesOneSubItemOfTheFirstAlternative) {
    struct Case {
        const char *text;
        uint32_t subItem;
        bool found;
        const char *expected;
    };
    const Case cases[] = {
        {"A\x11" "B\x11" "C", 0, true, "A"},
        {"A\x11" "B\x11" "C", 2, true, "C"},
        {"A\x11" "B\x11" "C", 3, false, ""},
        {"A\x11\x11" "C", 1, true, ""},
        {"A\x11", 1, true, ""},
        {"A\x05" "B\x11" "C", 1, false, ""},
        {"A\x11" "B\x0b" "C\x11" "D", 1, true, "B"},
        {"A\x11" "B\x0b" "C\x11" "D", 2, false, ""},
        {"", 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.subItem << " of " << c.text);
        char buffer[16] = "junk";
        EXPECT_EQ(GrabSubItem(c.text, c.subItem, buffer, sizeof buffer) == 1, c.found);
        EXPECT_STREQ(buffer, c.expected);
    }
    char small[3];
    EXPECT_EQ(GrabSubItem("ABCDE\x11" "F", 0, small, sizeof small), 1);
    EXPECT_STREQ(small, "AB");
}

TEST(LLDCalcRangeTagNum, AddsTheNodeTagsNumber) {
    LLDTag tag{4, 0, nullptr};
    RangeItem node{};
    node.wTagNumber = 3;
    EXPECT_EQ(CalcRangeTagNum(&node), 3u);
    node.ptTag = &tag;
    node.wTagCount = 1;
    EXPECT_EQ(CalcRangeTagNum(&node), 7u);
}

}  // namespace vrh_lld_find
