// Request code 11 through KTLL2Access: the tested part of the input for
// letter and numeric items, the text ahead of it found in the item's tag,
// the mask in and out, the residue, and the match text that each fitting
// item keeps as its own copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "datastore/match/range_fits.h"
#include "kt_store.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::RangeBuilder;

struct ItemsOutcome {
    StatusCode status;
    uint64_t mask;
    const char *residue;
};

class RangeTestItems : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        builder_ = std::make_unique<LLDBuilder>();
    }
    void TearDown() override {
        builder_.reset();
        KernelTest::TearDown();
    }

    RangeBuilder NewRange(uint64_t count) { return builder_->Object(KT_OBJ_RANGE).Level(0, 100).Range(0, count); }

    static ItemsOutcome Test(RangeObject *range, const char *input, uint64_t mask = ~uint64_t{0}) {
        LL2Request request{};
        request.qwSize = sizeof request;
        request.dwVersion = 5;
        request.dwFunction = KT_LL2_RANGE_TEST;
        request.pvInstance = range;
        KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(input);
        KT_LL2_SLOT(&request, 6) = mask;
        KT_LL2_SLOT(&request, 7) = 0x5A5A;  // must be replaced
        KTLL2Access(&request);
        return {static_cast<StatusCode>(request.iStatus), KT_LL2_SLOT(&request, 6),
                reinterpret_cast<const char *>(KT_LL2_SLOT(&request, 7))};
    }

    std::unique_ptr<LLDBuilder> builder_;  // made once the library is started
};

TEST_F(RangeTestItems, LetterAfterTheTextOfItsTag) {
    RangeBuilder range = NewRange(5);
    RangeItem *item = range.Item().Letter('A').Step(1).Tag(0, "12\x07").get();
    struct Case {
        const char *input;
        uint64_t mask;
        const char *match;
    };
    const Case cases[] = {
        {"12A", 1, "A"},
        {"12c", 1, "c"},
        {"12F", 0, nullptr},  // beyond the letters
        {"13A", 0, nullptr},  // "13" is not in the tag
        {"A", 1, "A"},        // nothing ahead of the letter
        {"", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        KTFreeFixed(item->psMatch);
        item->psMatch = nullptr;
        const ItemsOutcome out = Test(range.get(), c.input);
        EXPECT_EQ(out.status, KT_OK);
        EXPECT_EQ(out.mask, c.mask);
        if (c.match != nullptr) {
            ASSERT_NE(item->psMatch, nullptr);
            EXPECT_STREQ(item->psMatch, c.match);
            EXPECT_STREQ(out.residue, "");
        } else {
            EXPECT_EQ(item->psMatch, nullptr);
            EXPECT_EQ(out.residue, nullptr);
        }
    }
}

TEST_F(RangeTestItems, MemberMarkInsideTheTagTakesTheTextBehindIt) {
    RangeBuilder range = NewRange(5);
    RangeItem *item = range.Item().Letter('A').Step(1).Tag(0, "Flat\x11\x07\x11North").get();
    const ItemsOutcome out = Test(range.get(), "Flat C North");
    EXPECT_EQ(out.mask, 1u);
    ASSERT_NE(item->psMatch, nullptr);
    EXPECT_STREQ(item->psMatch, "C North");
}

TEST_F(RangeTestItems, NumericItemsReadFromTheFirstDigit) {
    RangeBuilder range = NewRange(5);
    RangeItem *tagged = range.Item().Numeric(10).Step(1).Tag(0, "Flat\x11").get();
    RangeItem *plain = range.Item().Numeric(10).Step(1).get();
    struct Case {
        const char *input;
        uint64_t mask;
    };
    const Case cases[] = {
        {"Flat 12", 0b01},  // the space matches the byte 17 of the tag
        {"12", 0b11},
        {"House 12", 0b00},
        {"Flat 15", 0b00},
        {"Flat", 0b00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Test(range.get(), c.input).mask, c.mask);
    }
    // Only the items of the mask are tested.
    KTFreeFixed(plain->psMatch);
    plain->psMatch = nullptr;
    EXPECT_EQ(Test(range.get(), "12", 0b01).mask, 0b01u);
    EXPECT_EQ(plain->psMatch, nullptr);
    EXPECT_STREQ(tagged->psMatch, "12");
}

TEST_F(RangeTestItems, ResidueIsTheShortestRestOfAFittingItem) {
    RangeBuilder range = NewRange(5);
    range.Item().Numeric(1).Step(2);  // 1 to 9: "9" is its last member
    range.Item().Numeric(9).Step(1);  // 9 to 13: "9" is its first member
    const char *input = "9 B";
    ItemsOutcome out = Test(range.get(), input, 0b01);
    EXPECT_EQ(out.mask, 0b01u);
    EXPECT_EQ(out.residue, input + 2);
    out = Test(range.get(), input, 0b10);
    EXPECT_EQ(out.mask, 0b10u);
    EXPECT_STREQ(out.residue, "");
    out = Test(range.get(), input);
    EXPECT_EQ(out.mask, 0b11u);
    EXPECT_STREQ(out.residue, "");
}

TEST_F(RangeTestItems, StepZeroAdmitsTheStartAlone) {
    RangeBuilder range = NewRange(0);
    range.Item().Numeric(20).Step(0);
    range.Item().Letter('B').Step(0);
    EXPECT_EQ(Test(range.get(), "20").mask, 0b01u);
    EXPECT_EQ(Test(range.get(), "40").mask, 0u);
    EXPECT_EQ(Test(range.get(), "b").mask, 0b10u);
    EXPECT_EQ(Test(range.get(), "C").mask, 0u);
}

TEST_F(RangeTestItems, MatchTextIsACopyOwnedByTheItem) {
    RangeBuilder range = NewRange(5);
    RangeItem *item = range.Item().Letter('A').Step(1).Tag(0, "12\x07").Match("old").get();
    auto input = std::make_unique<char[]>(8);
    std::strcpy(input.get(), "12B");
    ASSERT_EQ(Test(range.get(), input.get()).mask, 1u);
    // The earlier match text was freed (the leak check proves it), the new
    // one lies outside the caller's buffer and outlives it.
    EXPECT_TRUE(item->psMatch < input.get() || item->psMatch >= input.get() + 8);
    std::memset(input.get(), 'X', 7);
    input.reset();
    EXPECT_STREQ(item->psMatch, "B");
    // Testing again replaces the copy; destroying the range frees only the
    // item's own texts.
    ASSERT_EQ(Test(range.get(), "12C").mask, 1u);
    EXPECT_STREQ(item->psMatch, "C");
    kt::test::LLDPtr lld = builder_->Build();
    lld.reset();
}

TEST_F(RangeTestItems, NoRangeOrNoInputFitsNothing) {
    RangeBuilder range = NewRange(5);
    range.Item().Numeric(1).Step(1);
    for (const ItemsOutcome &out : {Test(nullptr, "3"), Test(range.get(), nullptr)}) {
        EXPECT_EQ(out.status, KT_OK);
        EXPECT_EQ(out.mask, 0u);
        EXPECT_EQ(out.residue, nullptr);
    }
}

TEST_F(RangeTestItems, FindPrefixInTagComparesFromEveryOccurrence) {
    struct Case {
        const char *tag;
        const char *input;
        uint64_t n;
        int found;
    };
    const Case cases[] = {
        {"12\x07", "12A", 2, 1},
        {"Flat\x11" "B", "Flat B", 6, 1},
        {"Flat B", "Flat\x11" "B", 6, 0},
        {"ab", "abc", 3, 0},  // the tag is used up
        {"aab", "ab", 2, 1},  // found at the second 'a'
        {"xyz", "ab", 0, 1},
        {"", "a", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " / " << c.input);
        EXPECT_EQ(kt::store::FindPrefixInTag(c.tag, c.input, c.n), c.found);
    }
}

}  // namespace
