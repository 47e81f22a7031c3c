// Which member of a range a set of tags names: numeric members with leading
// zeros and templates holding the byte 7 zero, one or more times, letter
// members, the element tag number, and the order in which items and tags
// are tried.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datastore/lld/lld_combine.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::ItemBuilder;
using kt::test::LLDBuilder;

// Holds one record per test and asks which member of its range some tags name. Range has to run
// before Offset, because range_ points into the record under construction in builder_.
class LLDCombineRangeOffset : public kt::test::KernelTest {
protected:
    // The builder goes before the base class tears down. Left to the destructor of the fixture, it
    // would be released only after TearDown had finished.
    void TearDown() override {
        builder_.reset();
        KernelTest::TearDown();
    }
    // A range of count members; its first item is given to fill.
    ItemBuilder Range(uint64_t count) {
        // A further call replaces the builder, so an ItemBuilder or a range_ taken from an earlier
        // call must not be used afterwards.
        builder_ = std::make_unique<LLDBuilder>();
        range_ = builder_->Object(KT_OBJ_RANGE).Level(0, 1).Range(0, count).get();
        return kt::test::RangeBuilder(range_).Item();
    }
    // An empty vector is passed as a count of 0 together with whatever data() returns, so the case
    // without tags rests on the count alone.
    uint64_t Offset(const std::vector<LLDTag> &tags) {
        return kt::store::ComputeRangeOffset(tags.data(), static_cast<uint32_t>(tags.size()), range_);
    }

    std::unique_ptr<LLDBuilder> builder_;  // made once the library is started
    RangeObject *range_ = nullptr;
};

// The cast only satisfies the field's type. The text is a string literal, so nothing may write
// through the pointer.
LLDTag T(uint32_t number, const char *text) { return LLDTag{number, KT_LLD_UNMATCHED, const_cast<char *>(text)}; }

// The offset counts members from zero; KT_LLD_NONE stands for tags that name no member.
struct OffsetCase {
    const char *what;
    std::vector<LLDTag> tags;
    uint64_t offset;
};

void Check(const OffsetCase &c, uint64_t found) { EXPECT_EQ(found, c.offset) << c.what; }

// A member's value is 2 + 2 * offset, so "8A" gives (8 - 2) / 2 = 3. "20A" gives 9, the last of
// ten, and "22A" would give 10, which is already outside the count.
TEST_F(LLDCombineRangeOffset, NumericMembersStandWhereTheTemplateHasTheByte7) {
    // Members 2, 4, ..., 20; element tag number 1 + 0.
    Range(10).Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 1).Tag(0, "\x07" "A");
    // Among "12A", "4A" and "6A", the middle one has tag number 2 and drops out. The others stand
    // for offsets 5 and 2, and the lower wins although its tag comes later. A null text is passed
    // over, and the tag after it still decides.
    const OffsetCase cases[] = {
        {"the fourth member", {T(1, "8A")}, 3},
        {"the first member", {T(1, "2A")}, 0},
        {"the last member", {T(1, "20A")}, 9},
        {"past the last member", {T(1, "22A")}, KT_LLD_NONE},
        {"between members", {T(1, "7A")}, KT_LLD_NONE},
        {"below the first member", {T(1, "0A")}, KT_LLD_NONE},
        {"another tag number", {T(0, "8A")}, KT_LLD_NONE},
        {"a leading zero", {T(1, "08A")}, KT_LLD_NONE},
        {"without the template's letter", {T(1, "8")}, KT_LLD_NONE},
        {"not a number", {T(1, "xA")}, KT_LLD_NONE},
        {"the lowest member of several tags", {T(1, "12A"), T(2, "4A"), T(1, "6A")}, 2},
        {"a tag without text", {LLDTag{1, 0, nullptr}, T(1, "4A")}, 1},
        {"no tags", {}, KT_LLD_NONE},
    };
    for (const OffsetCase &c : cases) Check(c, Offset(c.tags));
}

// Each shape keeps start 2 and step 2, so the value 6 is at offset 2 and 8 at offset 3; only the
// way the number is written changes.
TEST_F(LLDCombineRangeOffset, TemplatesAndWidthsShapeTheMemberText) {
    struct Shape {
        const char *what;
        const char *templateText;  // none: an item without tags
        uint8_t digits;
        const char *member2;       // the texts of the members 6 and 8
        const char *member3;
    };
    // Without the byte 7 the number follows the template text; with it, each occurrence is
    // replaced by the number. A width of 0 adds no zeros. The width of 30 exceeds the 20 digits a
    // 64-bit value can have, so the zeros go beyond what any number could fill.
    const Shape shapes[] = {
        {"no template", nullptr, 0, "6", "8"},
        {"template without the byte 7", "FLAT ", 0, "FLAT 6", "FLAT 8"},
        {"the byte 7 twice", "\x07-\x07", 0, "6-6", "8-8"},
        {"leading zeros", "\x07", 3, "006", "008"},
        {"many leading zeros", "\x07", 30, "000000000000000000000000000006", "000000000000000000000000000008"},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.what);
        LLDBuilder b;
        auto item = kt::test::RangeBuilder(b.Object(KT_OBJ_RANGE).Level(0, 1).Range(0, 10).get()).Item();
        item.Numeric(2, s.digits).Step(2).Element(KT_OBJ_PREMISE, 0, 4);
        // With a null template no tag is added at all, which differs from adding an empty one.
        if (s.templateText != nullptr) item.Tag(0, s.templateText);
        const RangeObject *range = b.get()->pptObj[0]->pptLevel[0]->ptRange;
        // The two texts are passed one at a time. Passed together, the lower offset would win and
        // a failure to find the second would go unnoticed.
        const LLDTag tags[] = {T(4, s.member2), T(4, s.member3)};
        EXPECT_EQ(kt::store::ComputeRangeOffset(&tags[0], 1, range), 2u);
        EXPECT_EQ(kt::store::ComputeRangeOffset(&tags[1], 1, range), 3u);
    }
    // The byte 7 twice with two different values names nothing.
    LLDBuilder b;
    kt::test::RangeBuilder(b.Object(KT_OBJ_RANGE).Level(0, 1).Range(0, 10).get())
        .Item()
        .Numeric(2)
        .Step(2)
        .Tag(0, "\x07-\x07");
    // Both 8 and 6 are values of the range, so a search that looked at only one of the two places
    // would answer 3 or 2.
    const LLDTag mixed = T(0, "8-6");
    EXPECT_EQ(kt::store::ComputeRangeOffset(&mixed, 1, b.get()->pptObj[0]->pptLevel[0]->ptRange), KT_LLD_NONE);
}

// The offset is the distance from the first letter: C - A = 2. E is at distance 4, equal to the
// count and so outside, and "AB" fails although it begins with a member.
TEST_F(LLDCombineRangeOffset, LetterMembersAreSingleLetters) {
    // Letters A, B, C, ... without tags; element tag number 5.
    Range(4).Letter('A').Step(1).Element(KT_OBJ_PREMISE, 0, 5);
    const OffsetCase cases[] = {
        {"the letter after B", {T(5, "C")}, 2},
        {"the first letter", {T(5, "A")}, 0},
        {"past the member count", {T(5, "E")}, KT_LLD_NONE},
        {"two letters", {T(5, "AB")}, KT_LLD_NONE},
        {"another tag number", {T(4, "C")}, KT_LLD_NONE},
    };
    for (const OffsetCase &c : cases) Check(c, Offset(c.tags));
}

// The expected offsets differ between items so that the deciding item shows: 12 is 12 - 10 = 2 in
// the first but 12 - 1 = 11 in the second. 5 lies below the first item's start and gives 5 - 1 = 4
// in the second.
TEST_F(LLDCombineRangeOffset, TheFirstItemThatFitsDecides) {
    // Item 1: 10, 11, ...; item 2: 1, 2, ...; item 3: letters from a.
    ItemBuilder first = Range(20).Numeric(10).Step(1).Element(KT_OBJ_PREMISE, 0, 0);
    ItemBuilder second = first.Next().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 0);
    second.Next().Letter('a').Step(1).Element(KT_OBJ_PREMISE, 0, 0);
    EXPECT_EQ(Offset({T(0, "12")}), 2u) << "both numeric items hold 12: the first decides";
    EXPECT_EQ(Offset({T(0, "5")}), 4u) << "only the second holds 5";
    EXPECT_EQ(Offset({T(0, "c")}), 2u) << "only the letters hold c";
    // No tags and no range are both answered with KT_LLD_NONE, even when the tag pointer is null.
    EXPECT_EQ(kt::store::ComputeRangeOffset(nullptr, 0, range_), KT_LLD_NONE);
    const LLDTag tag = T(0, "12");
    EXPECT_EQ(kt::store::ComputeRangeOffset(&tag, 1, nullptr), KT_LLD_NONE);
}

}  // namespace
